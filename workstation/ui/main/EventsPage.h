#pragma once
// The Realtime Events tab of the main window: the last events of the area,
// or those the search finds, read again on Refresh.
//
// Controls: bRefreshEvents cbLastEventCount eSearch lEventsSearching dbgEvents.
#include <memory>

#include "MainModels.h"
#include "MainPage.h"

class QComboBox;
class QLineEdit;
class QTableView;
class QToolButton;

namespace mainwin {

class TAreaPage;
class TEventSearch;

class TEventsPage : public TMainPage {
 public:
  TEventsPage(TMainFrame& frame, const TAreaPage& area);
  ~TEventsPage() override;

  QWidget* Build(const TMainActions& actions);
  void Connect();
  void FitColumns();
  // Reads the events of the browsed area on the search's worker.
  void LoadEvents();
  // Stops the search (a running read is cancelled) and empties the grid.
  void Clear();
  void FillOptions(dme::DMEOptions& o) const;

  TEventModel& Model() { return *FEvents; }

 private:
  const TAreaPage& FAreaPage;
  std::unique_ptr<TEventModel> FEvents;
  std::unique_ptr<TEventSearch> FEventSearch;  // feeds FEvents

  QTableView* dbgEvents = nullptr;
  QToolButton* bRefreshEvents = nullptr;
  QComboBox* cbLastEventCount = nullptr;
  QLineEdit* eSearch = nullptr;
};

}  // namespace mainwin
