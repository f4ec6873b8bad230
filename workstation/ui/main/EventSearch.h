#pragma once
// The events grid's side of its reads: the read itself runs off the window's
// thread in the data module (dme::TEventSearch); the window hands its
// outcome back to its own thread by a queued call, feeds the rows to the
// events model and reports the error. The busy label beside the search box
// shows while a read runs or waits.
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

#include "DMEEventSearch.h"
#include "MainModels.h"

class QWidget;

namespace dme {
class TDME;
}

namespace mainwin {

class TEventSearch : public QObject {
  Q_OBJECT

 public:
  using TErrorHandler = std::function<void(const std::string&)>;

  // The busy label is made as a child of labelParent, hidden; the caller
  // places it. Errors of a read go to onError, on the window's thread.
  TEventSearch(QWidget* labelParent, TEventModel& model, TErrorHandler onError);
  TEventSearch(const TEventSearch&) = delete;
  TEventSearch& operator=(const TEventSearch&) = delete;

  // Reads the events the module's selection and options ask for (error when
  // the module is not connected).
  void Start(dme::TDME& module);
  // Forgets every read asked for; the running one is cancelled.
  void Stop() { FSearch.Stop(); }
  // Whether a read runs or waits.
  bool Busy() const { return FSearch.Busy(); }
  QLabel* BusyLabel() const { return FLabel; }

  static constexpr const char* BusyLabelName = "lEventsSearching";
  static constexpr const char* BusyText = "Searching...";

 private:
  QPointer<QLabel> FLabel;
  // Last: its worker ends before the label and the model go.
  dme::TEventSearch FSearch;
};

}  // namespace mainwin
