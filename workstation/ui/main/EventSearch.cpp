/*
 * Wires the data module's event search (dme::TEventSearch) to the window. A finished read is
 * handed back by a queued call on this object, so the rows reset the events model and errors reach
 * onError on the window's thread, while the busy callback shows or hides the label.
 */
#include "EventSearch.h"

#include <QLabel>
#include <QMetaObject>
#include <utility>

#include "DME.h"

namespace mainwin {

TEventSearch::TEventSearch(QWidget* labelParent, TEventModel& model, TErrorHandler onError)
    : QObject(labelParent),
      FLabel(new QLabel(BusyText, labelParent)),
      FSearch(
          // The hand-back: the outcome comes to the window's thread by a queued call.
          [this](std::function<void()> call) {
            // Queued on this object, so the call runs later from the event loop of the thread this
            // object lives in, not on the search's worker.
            QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
          },
          [&model](std::vector<dme::TEventRow>&& rows) { model.Reset(std::move(rows)); }, std::move(onError),
          [this](bool busy) {
            // The label is a child of labelParent and can be destroyed first; the QPointer is then
            // null and the busy signal is ignored.
            if (FLabel) FLabel->setVisible(busy);
          }) {
  setObjectName("EventSearch");
  FLabel->setObjectName(BusyLabelName);
  FLabel->setVisible(false);
}

void TEventSearch::Start(dme::TDME& module) { FSearch.Start(module.Data()); }

}  // namespace mainwin
