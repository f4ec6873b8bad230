// The events grid is read on a worker with an attachment of its own: the
// window's loop keeps running while a slow search runs, a newer search
// cancels the running one in the engine and only its rows are shown, and a
// database error of the worker is reported as the window reports database
// errors. The searches are slow for real: over an area of many generated
// events, where a text that matches none looks at every event.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "EventSearch.h"
#include "MainWindowFixture.h"
#include "StderrCapture.h"
#include "Trace.h"

using mainwintest::TMainFixture;

namespace {

constexpr int kManyEvents = 300000;
constexpr const char* kNoMatch = "no such event";

// count events of the area, one a second from 2026-01-01 on, E_MORE
// "Generated <n>" (n from 0), type 1, no card and no door; one statement.
void AddManyEvents(db::TDatabase& database, int32_t areaId, int count) {
  db::TTransaction transaction(database, db::tkReadCommitted);
  transaction.Start();
  database.ExecuteImmediate(
      transaction,
      "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < " + std::to_string(count) +
          ") DO BEGIN "
          "INSERT INTO EVENTS (E_ID, E_TIME, E_USER, E_MORE, E_TYPE, AREA_A_ID) VALUES (NEXT VALUE FOR G_E_ID, "
          "DATEADD(:i SECOND TO TIMESTAMP '2026-01-01 00:00:00'), -1, 'Generated ' || :i, 1, " +
          std::to_string(areaId) + "); i = i + 1; END END");
  transaction.Commit();
}

std::vector<int32_t> ShownIds(TMainFixture& f) {
  std::vector<int32_t> ids;
  for (const dme::TEventRow& r : f.w->EventModel().Rows()) ids.push_back(r.E_ID);
  return ids;
}

std::vector<int32_t> ExpectedIds(TMainFixture& f, const std::string& search) {
  std::vector<int32_t> ids;
  for (const dme::TEventRow& r : f.h.dme->Data().OpenEvents(f.h.area, 0, search)->All()) ids.push_back(r.E_ID);
  return ids;
}

// Runs the window's loop until a statement of another attachment (the
// worker's) runs in the engine.
bool WaitForStatementInEngine(TMainFixture& f) {
  QElapsedTimer clock;
  clock.start();
  const auto running = [&] {
    return dbtest::QueryInt(f.h.other,
                            "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND "
                            "MON$ATTACHMENT_ID <> CURRENT_CONNECTION") > 0;
  };
  while (!running()) {
    if (clock.elapsed() > 30000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The user types a search text into eSearch and presses Enter.
void Search(TMainFixture& f, const QString& text) {
  auto* edit = f.Find<QLineEdit>("eSearch");
  edit->setText(text);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(edit, &enter);
}

struct TSearchFixture : TMainFixture {
  TSearchFixture() {
    AddManyEvents(h.other, h.area, kManyEvents);
    Open();
    w->show();
    auto* tabs = Find<QTabWidget>("Tabs");
    tabs->setCurrentWidget(Find<QWidget>("tsEvents"));
    QApplication::processEvents();
    search = w->findChild<mainwin::TEventSearch*>();
    busy = Find<QLabel>("lEventsSearching");
  }
  mainwin::TEventSearch* search = nullptr;
  QLabel* busy = nullptr;
};

}  // namespace

// The worker's cancel, on the database layer: a cancel from another thread
// ends the running search in the engine with a cancel error, and the
// attachment reads on; a cancel while nothing runs changes nothing.
TEST(EventSearch, ACancelEndsTheRunningQueryAndTheAttachmentReadsOn) {
  dbtest::TOpenDatabase d;
  AddManyEvents(d.database, dbtest::seed::Area1, kManyEvents);
  db::TDatabase worker;
  worker.Open(d.copy.File(), d.database.Options());
  const db::TCanceller canceller = worker.Canceller();
  // Cancels until the search has ended: a cancel that comes before the
  // search reaches the engine finds nothing to cancel (on a loaded machine
  // preparing the search can take longer than any fixed pause).
  std::atomic<bool> ended{false};
  std::thread cancelling([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    while (!ended) {
      canceller.Cancel();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  try {
    dme::OpenEventList(worker, 200, dbtest::seed::Area1, kNoMatch)->All();
    ADD_FAILURE() << "the search was not cancelled";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Kind(), db::dbeCancelled) << e.what();
  }
  ended = true;
  cancelling.join();
  // The engine may apply a cancel that came just as a call ended to the next
  // call (the worker then reads again): one such cancel is allowed here.
  const auto count = [&](std::string_view search) {
    try {
      return dme::OpenEventList(worker, 200, dbtest::seed::Area1, search)->All().size();
    } catch (const db::EDatabaseError& e) {
      if (e.Kind() != db::dbeCancelled) throw;
      return dme::OpenEventList(worker, 200, dbtest::seed::Area1, search)->All().size();
    }
  };
  EXPECT_EQ(count(""), 200u);
  canceller.Cancel();
  EXPECT_EQ(dme::OpenEventList(worker, 200, dbtest::seed::Area1, "Generated 1234")->All().size(), 111u);
  worker.Detach();
  canceller.Cancel();  // detached: nothing to do
}

TEST(EventSearch, TheWindowKeepsRunningWhileASearchRuns) {
  TSearchFixture f;
  ASSERT_NE(f.search, nullptr);
  EXPECT_EQ(f.w->EventModel().rowCount(), 200);
  EXPECT_FALSE(f.busy->isVisible());

  int ticks = 0, ticksWhileBusy = 0, labelShown = 0;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    if (!f.search->Busy()) return;
    ++ticksWhileBusy;
    if (f.busy->isVisible() && f.busy->text() == "Searching...") ++labelShown;
  });
  timer.start();
  QElapsedTimer clock;
  clock.start();
  Search(f, kNoMatch);
  EXPECT_TRUE(f.search->Busy());
  ASSERT_TRUE(f.WaitForEvents());
  const qint64 searchMs = clock.elapsed();
  timer.stop();

  // The search looked at every event for a while, and the loop ran on meanwhile.
  EXPECT_GE(searchMs, 50);
  EXPECT_GE(ticksWhileBusy, 3) << searchMs << " ms, " << ticks << " ticks";
  EXPECT_EQ(labelShown, ticksWhileBusy);
  EXPECT_FALSE(f.busy->isVisible());
  EXPECT_EQ(f.w->EventModel().rowCount(), 0);
  EXPECT_TRUE(f.reports.empty());
}

TEST(EventSearch, ANewerSearchCancelsTheRunningOneAndOnlyItsRowsAreShown) {
  TSearchFixture f;
  int resets = 0;
  QObject::connect(&f.w->EventModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
  const std::string newer = "Generated 12345";
  const std::vector<int32_t> expected = ExpectedIds(f, newer);
  ASSERT_EQ(expected.size(), 11u);  // 12345 and 123450 to 123459, newest first

  comm::trace::SetLevel(comm::trace::Level::Error);
  testsupport::TStderrCapture capture(f.h.copy.Folder() / "trace.txt");
  Search(f, kNoMatch);
  // The worker is in the engine with the first search.
  ASSERT_TRUE(WaitForStatementInEngine(f));
  EXPECT_TRUE(f.search->Busy());
  Search(f, QString::fromStdString(newer));
  ASSERT_TRUE(f.WaitForEvents());
  const std::string trace = capture.Finish();
  comm::trace::SetLevel(comm::trace::Level::Off);

  EXPECT_EQ(resets, 1);
  EXPECT_EQ(ShownIds(f), expected);
  EXPECT_NE(trace.find("operation was cancelled"), std::string::npos) << trace;
  EXPECT_TRUE(f.reports.empty());
}

TEST(EventSearch, ADatabaseErrorOfTheWorkerIsReportedAsTheWindowReportsThem) {
  TMainFixture f;
  dbtest::AddEvents(f.h.other, f.h.area, 30, comm::TDateTime(2026, 3, 1, 8));
  f.Open();
  ASSERT_EQ(f.w->EventModel().rowCount(), 30);
  // Every attachment but the module's and this one is the worker's: it is
  // shut down under the worker, which notices at its next read.
  {
    const char* kOwnId = "SELECT CURRENT_CONNECTION FROM RDB$DATABASE";
    const int64_t module = dbtest::QueryInt(f.h.dme->Data().Database(), kOwnId);
    const int64_t own = dbtest::QueryInt(f.h.other, kOwnId);
    db::TTransaction transaction(f.h.other, db::tkReadCommitted);
    transaction.Start();
    f.h.other.ExecuteImmediate(transaction, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID NOT IN (" +
                                                std::to_string(module) + ", " + std::to_string(own) + ")");
    transaction.Commit();
  }
  f.Click("bRefreshEvents");
  ASSERT_EQ(f.reports.size(), 1u);
  EXPECT_NE(f.reports[0].find("connection shutdown"), std::string::npos) << f.reports[0];
  EXPECT_FALSE(f.Find<QLabel>("lEventsSearching")->isVisibleTo(f.w.get()));
  EXPECT_EQ(f.w->EventModel().rowCount(), 30);  // the rows shown stay

  // The next read attaches again.
  dbtest::AddEvents(f.h.other, f.h.area, 5, comm::TDateTime(2026, 3, 2, 8));
  f.Click("bRefreshEvents");
  EXPECT_EQ(f.reports.size(), 1u);
  EXPECT_EQ(f.w->EventModel().rowCount(), 35);
}
