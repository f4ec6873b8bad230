#pragma once
// The Realtime Events tab of the main window: the last events of the area,
// or those the search finds, read again on Refresh.
//
// Controls: bRefreshEvents cbLastEventCount eSearch dbgEvents.
#include <memory>

#include "MainModels.h"
#include "MainPage.h"

class QComboBox;
class QLineEdit;
class QTableView;
class QToolButton;

namespace mainwin {

class TAreaPage;

class TEventsPage : public TMainPage {
 public:
  TEventsPage(TMainFrame& frame, const TAreaPage& area);

  QWidget* Build(const TMainActions& actions);
  void Connect();
  void FitColumns();
  // Reads the events of the browsed area.
  void LoadEvents();
  void Clear() { FEvents->Clear(); }
  void FillOptions(dme::DMEOptions& o) const;

  TEventModel& Model() { return *FEvents; }

 private:
  const TAreaPage& FAreaPage;
  std::unique_ptr<TEventModel> FEvents;

  QTableView* dbgEvents = nullptr;
  QToolButton* bRefreshEvents = nullptr;
  QComboBox* cbLastEventCount = nullptr;
  QLineEdit* eSearch = nullptr;
};

}  // namespace mainwin
