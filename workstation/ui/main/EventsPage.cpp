/*
 * Builds and wires the Realtime Events tab. The Refresh button, a pause in typing, Enter in the
 * search box and a change of the event count all run one handler: it pushes the page's options
 * into the module through SyncOptions and asks the module's link to refresh events. The module's
 * later dlEvents notification reaches LoadEvents, which starts the background read through
 * TEventSearch only while the area editor browses. Clear stops that read before emptying the
 * model, so no late rows refill it.
 */
#include "EventsPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "AreaPage.h"
#include "EventSearch.h"

namespace mainwin {

TEventsPage::TEventsPage(TMainFrame& frame, const TAreaPage& area)
    : TMainPage(frame), FAreaPage(area), FEvents(MakeEventModel(frame.Window())) {}

TEventsPage::~TEventsPage() = default;

QWidget* TEventsPage::Build(const TMainActions& actions) {
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  auto* tools = new QHBoxLayout;
  bRefreshEvents = new QToolButton(w);
  bRefreshEvents->setObjectName("bRefreshEvents");
  bRefreshEvents->setText("Refresh");
  tools->addWidget(bRefreshEvents);
  cbLastEventCount = new QComboBox(w);
  cbLastEventCount->setObjectName("cbLastEventCount");
  // Ten entries, 200 to 2000 in steps of 200 (indexes 0 to 9), then an empty entry at index 10;
  // FillOptions passes the index, not the number.
  for (int n = 200; n <= 2000; n += 200) cbLastEventCount->addItem(QString("Show last %1 events").arg(n));
  cbLastEventCount->addItem(QString());
  cbLastEventCount->setCurrentIndex(0);
  tools->addWidget(cbLastEventCount);
  eSearch = Edit(w, "eSearch", nullptr);
  eSearch->setMaxLength(248);
  eSearch->setPlaceholderText("Search events here");
  tools->addWidget(eSearch, 1);
  // Read errors go to the frame's Report; the busy label is made as a child of w and placed in the
  // tool row.
  FEventSearch = std::make_unique<TEventSearch>(w, *FEvents, [this](const std::string& e) { Report(e); });
  tools->addWidget(FEventSearch->BusyLabel());
  column->addLayout(tools);
  dbgEvents = new QTableView(w);
  dbgEvents->setObjectName("dbgEvents");
  dbgEvents->setModel(FEvents.get());
  dbgEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbgEvents->setContextMenuPolicy(Qt::ActionsContextMenu);
  dbgEvents->addAction(actions.eExport);
  column->addWidget(dbgEvents, 1);
  return w;
}

void TEventsPage::Connect() {
  auto refreshEvents = [this] {
    // Guard turns a thrown error into a warning or report instead of letting it leave the signal
    // handler.
    Guard([this] {
      SyncOptions();
      if (Module()) Module()->Link().RefreshEvents();
    });
  };
  connect(bRefreshEvents, &QToolButton::clicked, this, refreshEvents);
  // The search runs once typing pauses, or at once on Enter: not on every keystroke.
  auto* searchPause = new QTimer(this);
  searchPause->setSingleShot(true);
  // Single-shot and restarted by every textChanged, so typing "abc" quickly runs one refresh 300
  // ms after the last key.
  searchPause->setInterval(300);
  connect(searchPause, &QTimer::timeout, this, refreshEvents);
  connect(eSearch, &QLineEdit::textChanged, searchPause, qOverload<>(&QTimer::start));
  // Enter stops the pending pause timer first, so the same text is not searched a second time when
  // it fires.
  connect(eSearch, &QLineEdit::returnPressed, this, [searchPause, refreshEvents] {
    searchPause->stop();
    refreshEvents();
  });
  connect(cbLastEventCount, &QComboBox::currentIndexChanged, this, refreshEvents);
}

void TEventsPage::FitColumns() {
  // The event text stretches; the other columns fit their titles and the
  // values the program makes itself (event names of downloaded cards, made doors).
  SizeColumns(dbgEvents, 4,
              {"2026-12-31 23:59:59", "Downloaded from (ID:1) 0000012345", "Ctrl:254 Door:1/2", "0", "Access granted"},
              4);
}

void TEventsPage::FillOptions(dme::DMEOptions& o) const {
  // currentIndex is -1 when the box has no current entry; that case is sent as index 0.
  o.EventCountIndex = std::max(0, cbLastEventCount->currentIndex());
  o.EventSearch = S(eSearch->text());
}

void TEventsPage::LoadEvents() {
  // Without a module, or while the area editor is not browsing, no read starts and the grid keeps
  // its rows.
  if (!Module() || FAreaPage.State() != esBrowse) return;
  FEventSearch->Start(*Module());
}

void TEventsPage::Clear() {
  // FEventSearch is null until Build has run, so Clear before Build only empties the model.
  if (FEventSearch) FEventSearch->Stop();
  FEvents->Clear();
}

}  // namespace mainwin
