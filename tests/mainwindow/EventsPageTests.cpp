// The search edits of the cards and events pages: each refreshes its list,
// and typing a word refreshes the events once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>

#include "BaseController.h"
#include "Main.h"
#include "MainWindowFixture.h"

using namespace mainwin;

namespace {

using TFixture = mainwintest::TMainFixture;

// Runs the event loop for about ms milliseconds, timers included.
void PumpFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

// --- the search edits refresh their lists ---

TEST(MainWindowHandlers, SearchEditsRefreshTheirLists) {
  TFixture f;
  f.Open();
  EXPECT_EQ(f.w->CardModel().rowCount(), 2);
  f.Find<QLineEdit>("eSearchCardName")->setText("Bob");
  ASSERT_EQ(f.w->CardModel().rowCount(), 1);
  EXPECT_EQ(f.w->CardModel().At(0)->CD_NAME, "Bob");
  dbtest::AddEvents(f.h.other, f.h.area, 450, comm::TDateTime(2026, 1, 1));
  f.Click("bRefreshEvents");
  EXPECT_EQ(f.w->EventModel().rowCount(), 200);
  f.Pick("cbLastEventCount", 10);  // the empty entry: up to 2,200
  EXPECT_EQ(f.Find<QComboBox>("cbLastEventCount")->currentText(), "");
  while (f.w->EventModel().canFetchMore({})) f.w->EventModel().fetchMore({});
  EXPECT_EQ(f.w->EventModel().rowCount(), 450);
  // The event search runs once typing pauses.
  f.Find<QLineEdit>("eSearch")->setText("no such event text");
  EXPECT_EQ(f.w->EventModel().rowCount(), 450);
  PumpFor(400);
  ASSERT_TRUE(f.WaitForEvents());
  EXPECT_EQ(f.w->EventModel().rowCount(), 0);
}

TEST(MainWindowHandlers, TypingASearchWordRefreshesTheEventsOnce) {
  TFixture f;
  f.Open();
  auto* search = f.Find<QLineEdit>("eSearch");
  int refreshes = 0;
  QObject::connect(&f.w->EventModel(), &QAbstractItemModel::modelReset, [&] { ++refreshes; });
  auto type = [&](const QString& word) {
    for (QChar c : word) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(search, &press);
      PumpFor(50);
    }
  };
  type("Alice");
  EXPECT_EQ(search->text(), "Alice");
  EXPECT_EQ(refreshes, 0);
  PumpFor(400);
  ASSERT_TRUE(f.WaitForEvents());
  EXPECT_EQ(refreshes, 1);

  // Enter runs it at once (its rows come from the worker), and the pause
  // after it runs nothing more.
  type(" x");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(search, &enter);
  ASSERT_TRUE(f.WaitForEvents());
  EXPECT_EQ(refreshes, 2);
  PumpFor(400);
  EXPECT_EQ(refreshes, 2);
}
