// The main window offscreen over the data module, a real database file and
// the simulators (virtual time): golden dumps of its states, the editors and
// their faults, the handlers, the actions and the close rule.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>

#include "About.h"
#include "BaseController.h"
#include "CsvExport.h"
#include "IOPanel.h"
#include "IOTexts.h"
#include "CommHarness.h"
#include "ConfigTextHelpers.h"
#include "GuiApp.h"
#include "Main.h"
#include "MainWindowFixture.h"
#include "ScriptedPrompt.h"
#include "StderrCapture.h"
#include "Trace.h"
#include "WidgetDump.h"
#include "Zarn200SimSetup.h"

using dmetest::TCommHarness;
using namespace mainwin;

namespace {

using TFixture = mainwintest::TMainFixture;

// Runs the event loop for about ms milliseconds, timers included.
void PumpFor(int ms) {
  // Each round processes events for at most 10 ms, so timers that fall due within ms milliseconds
  // get to fire.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The dump on one tab, with Qt's own inner widgets left out and the moving
// parts masked: times, the version in the caption, the controller log's
// traffic (its line count stays) and the statistics panel.
std::string Dump(TfMain& w, int tab) {
  // The tab is switched and the actions updated before dumping, so enabled and visible states
  // match that tab.
  w.findChild<QTabWidget*>("Tabs")->setCurrentIndex(tab);
  w.UpdateActions();
  std::string out;
  for (QString line : guitest::DumpWidgets(&w).split('\n', Qt::SkipEmptyParts)) {
    // Lines with these prefixes are dropped so the dump stays the same whatever the Qt version or
    // scroll position.
    if (line.startsWith("qt_") || line.startsWith("Scroll")) continue;
    // Any timestamp such as 2026-01-01 08:00:00 becomes <time>, so a dump taken at another moment
    // still matches.
    line.replace(QRegularExpression("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"), "<time>");
    line.replace(QRegularExpression("Veltrana Tool - ver [^\"]*"), "Veltrana Tool - ver <version>");
    if (line.startsWith("mCtrlLog ")) {
      // The escaped text holds one \n per break: "a\nb" gives 1 + 1 = 2 lines, while an empty text
      // ("") ends with two quotes and gives 0.
      const int n = line.count("\\n") + (line.endsWith("\"\"") ? 0 : 1);
      line = line.left(line.indexOf('"')) + QString("<%1 lines>").arg(n);
    }
    // The statistics panel changes with every run, so only its name is kept.
    if (line.startsWith("StatusPanel1 ")) line = line.left(line.indexOf('"')) + "<statistics>";
    out += line.toStdString() + "\n";
  }
  return out;
}

void CheckGolden(const std::string& name, const std::string& dump) {
  // GOLDEN_DIR comes from the build; each dump has its own .txt file there.
  const std::filesystem::path file = std::filesystem::path(GOLDEN_DIR) / (name + ".txt");
  // With the variable set, the dump overwrites the golden file and nothing is compared, so such a
  // run cannot fail on a difference.
  if (std::getenv("VELTRANA_UPDATE_GOLDEN")) {
    std::ofstream(file, std::ios::binary) << dump;
    return;
  }
  std::ifstream in(file, std::ios::binary);
  // A missing golden file ends this function only; the calling test goes on and reports the
  // failure.
  ASSERT_TRUE(in.good()) << file;
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(dump, golden.str()) << name;
}

}  // namespace

// --- golden dumps ---

TEST(MainWindowGolden, NewArea) {
  TFixture f;
  // A new, unposted area: the window opens in insert state and shows the areas tab.
  f.Open(-1, true);
  CheckGolden("new_area", Dump(*f.w, 0));
}

TEST(MainWindowGolden, Browsing) {
  TFixture f;
  f.Open();
  CheckGolden("browsing", Dump(*f.w, 1));
}

TEST(MainWindowGolden, ControllerEditing) {
  TFixture f;
  f.Open();
  // Clicking Insert puts the controller editor into insert state before the controllers tab is
  // dumped.
  f.Click("dbnControllersInsert");
  EXPECT_EQ(f.w->ControllerState(), esInsert);
  CheckGolden("controller_editing", Dump(*f.w, 2));
}

TEST(MainWindowGolden, CardEditing) {
  TFixture f;
  f.Open();
  f.SelectCard(f.h.cardAlice);
  // The card is selected first so that Edit loads its row into the editor.
  f.Click("dbnCardsEdit");
  EXPECT_EQ(f.w->CardState(), esEdit);
  CheckGolden("card_editing", Dump(*f.w, 3));
}

TEST(MainWindowGolden, CommunicatingWithAReadyZarn200) {
  TFixture f;
  f.Open();
  f.SelectController(f.h.cZarn);
  // Communication runs until the cZarn controller has read its configuration, so the dump shows
  // the communicating state.
  ASSERT_TRUE(f.StartAndWait());
  CheckGolden("communicating", Dump(*f.w, 2));
}

// The titles each grid shows above its columns; the events grid names the
// card holder "Name", as the cards grid does.
TEST(MainWindowGrids, ColumnTitles) {
  TFixture f;
  f.Open();
  struct TCase {
    const char* grid;
    QStringList titles;
  };
  // Each grid's header titles are read from its model, one per column, and compared in order.
  for (const TCase& c : std::vector<TCase>{{"dbgControllers", {"Controller", "Address"}},
                                           {"dbgCards", {"Name", "Card", "TS", "Active"}},
                                           {"dbgEvents", {"Time Stamp", "Name", "Door", "Reader", "Event"}}}) {
    const QAbstractItemModel* model = f.Find<QTableView>(c.grid)->model();
    QStringList titles;
    for (int col = 0; col < model->columnCount(); ++col)
      titles << model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(titles, c.titles) << c.grid;
  }
}

// --- creation, shown message, clock, caption ---

TEST(MainWindowCreation, StepsInOrderCaptionAndSystemLog) {
  TFixture f;
  // Make alone builds the window without opening an area, so only the creation steps have run.
  f.Make();
  // The about box, the exception report and the startup check run in this order, and the report is
  // named after the caption.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"about made Veltrana Tool",
                                                "report " + f.w->Caption().toStdString(), "startup check"}));
  EXPECT_TRUE(f.w->Caption().startsWith("Veltrana Tool - ver "));
  EXPECT_EQ(f.w->Caption().toStdString(), "Veltrana Tool - ver " + f.w->VersionInfo().at("FileVersion"));
  // The only line logged on creation is the start line with its time.
  ASSERT_EQ(f.w->LogLines().size(), 1u);
  EXPECT_TRUE(QString::fromStdString(f.w->LogLines()[0])
                  .contains(QRegularExpression("^System started \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")));
  EXPECT_EQ(f.Find<QTabWidget>("Tabs")->currentIndex(), 0);
  EXPECT_FALSE(f.w->SelfUpdateStarted());
  // One clock tick fills the first status panel with the current time.
  f.w->ClockTick();
  EXPECT_TRUE(f.Find<QLabel>("StatusPanel0")->text().contains(
      QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")));
  EXPECT_EQ(f.Find<QLabel>("StatusPanel0")->width(), 150);
  // The statistics panel holds the statistics of a long run uncut.
  auto* statistics = f.Find<QLabel>("StatusPanel1");
  // The panel must be wider than the sample text in its own font, so a long run's statistics are
  // not cut.
  EXPECT_GT(statistics->width(), statistics->fontMetrics().horizontalAdvance(text::StatisticsSample));
}

TEST(MainWindowCreation, ShownMessageOnlyForANewArea) {
  {
    // Each block makes and destroys its own fixture, so the two windows never exist together.
    TFixture f;
    f.Open(-1, true);
    EXPECT_EQ(f.prompt.Texts(guitest::TPromptRecord::pkMessage),
              (std::vector<QString>{text::NewAreaMessage}));
    EXPECT_EQ(f.w->AreaState(), esInsert);
  }
  {
    TFixture f;
    f.Open();
    // Opening an existing area shows no prompt at all.
    EXPECT_TRUE(f.prompt.Records().empty());
    EXPECT_EQ(f.w->AreaState(), esBrowse);
  }
}

TEST(MainWindowCreation, ANewAreaPostedOpensItsLists) {
  TFixture f;
  f.Open(-1, true);
  // The port list stays inactive until the new area has been posted.
  EXPECT_EQ(f.w->PortState(), esInactive);
  f.Type("eAName", "Site B");
  f.Click("dbnAreaPost");
  EXPECT_EQ(f.w->AreaState(), esBrowse);
  EXPECT_EQ(f.w->PortState(), esBrowse);
  // The posted name is read back through the harness's own query, straight from the database.
  EXPECT_EQ(f.h.QueryText("select A_NAME from AREA where A_ID = ?", {f.w->AreaBuffer().A_ID}), "Site B");
}

// --- tabs ---

TEST(MainWindowTabs, ChangeRefusedWhileAnEditorEdits) {
  TFixture f;
  f.Open();
  auto* tabs = f.Find<QTabWidget>("Tabs");
  // Switching tabs is free while no editor edits.
  tabs->setCurrentIndex(3);
  EXPECT_EQ(tabs->currentIndex(), 3);
  f.Click("dbnCardsInsert");
  tabs->setCurrentIndex(0);
  // While the card editor is inserting, a change of tab is refused and the tab stays at 3.
  EXPECT_EQ(tabs->currentIndex(), 3);
  f.Click("dbnCardEditCancel");
  tabs->setCurrentIndex(0);
  EXPECT_EQ(tabs->currentIndex(), 0);
  // Typing in the area name alone puts the area into edit state, which again locks the tabs.
  f.Type("eAName", "changed");
  EXPECT_EQ(f.w->AreaState(), esEdit);
  tabs->setCurrentIndex(2);
  EXPECT_EQ(tabs->currentIndex(), 0);
}

// --- fault 1: handlers react to the user only ---

TEST(MainWindowHandlers, ShowingAnEthernetRowStartsNoEdit) {
  TFixture f;
  // The area and its port are written through the harness's other connection before the window
  // opens, so the window reads them.
  const int32_t area = dbtest::AddArea(f.h.other, "LAN area");
  const int32_t port = dbtest::AddPort(f.h.other, area, "LAN", "10.0.0.5:5001");
  f.Open(area);
  EXPECT_EQ(f.Find<QLineEdit>("IP")->text(), "10.0.0.5");
  EXPECT_EQ(f.Find<QLineEdit>("eIPPort")->text(), "5001");
  EXPECT_EQ(f.w->PortState(), esBrowse);
  EXPECT_TRUE(TabChangeAllowed(f.w->State()));
  EXPECT_EQ(f.w->PortBuffer().P_NAME, "LAN");
  // Typing starts the edit and names the port.
  f.Type("IP", "10.0.0.7");
  EXPECT_EQ(f.w->PortState(), esEdit);
  // The port's name follows the typed address as "IP :" plus the address.
  EXPECT_EQ(f.w->PortBuffer().P_NAME, "IP :10.0.0.7");
  f.Click("dbnPortsLANCancel");
  EXPECT_EQ(f.w->PortState(), esBrowse);
  EXPECT_EQ(f.w->PortBuffer().P_NAME, "LAN");
  // Picking an address in cbIPs does, too.
  auto* ips = f.Find<QComboBox>("cbIPs");
  ips->addItem("10.0.0.8");
  // The combo holds only the added address, so index 0 picks it.
  f.Pick("cbIPs", 0);
  EXPECT_EQ(f.Find<QLineEdit>("IP")->text(), "10.0.0.8");
  EXPECT_EQ(f.w->PortState(), esEdit);
  EXPECT_EQ(f.w->PortBuffer().P_NAME, "IP :10.0.0.8");
  // The LAN page must be current, as only the Post on the page that started the edit writes the
  // row.
  f.Find<QTabWidget>("pcPorts")->setCurrentIndex(1);
  f.Click("dbnPortsLANPost");
  EXPECT_EQ(f.w->PortState(), esBrowse);
  EXPECT_EQ(f.h.QueryText("select P_ADDRESS from PORTS where P_ID = ?", {port}), "10.0.0.8:5001");
}

TEST(MainWindowHandlers, EditingWithoutAPortRowStartsOne) {
  TFixture f;
  const int32_t area = dbtest::AddArea(f.h.other, "Empty area");
  f.Open(area);
  EXPECT_EQ(f.w->PortState(), esBrowse);
  f.Find<QTabWidget>("pcPorts")->setCurrentIndex(1);
  // With no port row in the area, typing starts an insert rather than an edit.
  f.Type("IP", "10.1.1.1");
  EXPECT_EQ(f.w->PortState(), esInsert);
  f.Click("dbnPortsLANPost");
  // Exactly one port row is written for the area, named after the typed address.
  EXPECT_EQ(f.h.Query("select count(*) from PORTS where AREA_A_ID = ?", {area}), 1);
  EXPECT_EQ(f.h.QueryText("select P_NAME from PORTS where AREA_A_ID = ?", {area}), "IP :10.1.1.1");
}

TEST(MainWindowHandlers, SerialPortPickSetsAddressAndName) {
  TFixture f;
  f.Open();
  auto* box = f.Find<QComboBox>("dbcbPorts");
  box->addItem("ttyUSB7");
  // The added name is the last item, so count() - 1 picks it.
  f.Pick("dbcbPorts", box->count() - 1);
  EXPECT_EQ(f.w->PortState(), esEdit);
  // A serial pick sets the address and the name to the same text.
  EXPECT_EQ(f.w->PortBuffer().P_ADDRESS, "ttyUSB7");
  EXPECT_EQ(f.w->PortBuffer().P_NAME, "ttyUSB7");
}

TEST(MainWindowHandlers, TSFlagOnlyFromUserActions) {
  TFixture f;
  f.Open();
  f.SelectCard(f.h.cardAlice);
  f.Click("dbnCardsEdit");
  // Entering edit loads the row without setting the flag.
  EXPECT_FALSE(f.w->TSFlag());  // loading the row sets nothing
  f.Pick("cbTS", 3);
  EXPECT_TRUE(f.w->TSFlag());
  EXPECT_EQ(f.w->CardBuffer().CD_TS, 3);
  f.Click("dbnCardEditCancel");
  EXPECT_FALSE(f.w->TSFlag());
  f.Click("dbnCardsEdit");
  f.Click("cbActive");
  EXPECT_TRUE(f.w->TSFlag());
  // Clicking the checked Active box clears it, so the buffer holds 0.
  EXPECT_EQ(f.w->CardBuffer().CD_ACTIVE, 0);
  // A refused post keeps the flag for the next one; a post clears it.
  f.Find<QLineEdit>("eCDName")->setMaxLength(100);
  f.Type("eCDName", QString(61, QChar('x')));
  f.Click("dbnCardEditPost");
  // The refusal is one message to the user and nothing goes to the exception report.
  ASSERT_EQ(f.prompt.Texts(guitest::TPromptRecord::pkMessage).size(), 1u);
  EXPECT_TRUE(f.reports.empty());
  EXPECT_TRUE(f.w->TSFlag());
  f.Type("eCDName", "Alice");
  f.Click("dbnCardEditPost");
  EXPECT_EQ(f.w->CardState(), esBrowse);
  EXPECT_FALSE(f.w->TSFlag());
}

// --- fault 3 ---

TEST(MainWindowEditors, AScheduleAbove15IsKeptWhenOtherFieldsArePosted) {
  TFixture f;
  {
    // CD_TS is set to 200 outside the window, a value the schedule combo does not list.
    db::TTransaction t(f.h.other, db::tkReadCommitted);
    t.Start();
    f.h.other.ExecuteImmediate(t, "update USERS set CD_TS = 200 where CD_ID = " + std::to_string(f.h.cardAlice));
    t.Commit();
  }
  f.Open();
  f.SelectCard(f.h.cardAlice);
  f.Click("dbnCardsEdit");
  // The combo shows the stored 200 as its text rather than one of its items.
  EXPECT_EQ(f.Find<QComboBox>("cbTS")->currentText(), "200");
  f.Type("eCDName", "Alice B");
  f.Click("dbnCardEditPost");
  EXPECT_TRUE(f.reports.empty()) << f.reports.front();
  // Posting another field keeps 200 rather than overwriting it with a listed item.
  EXPECT_EQ(f.h.Query("select CD_TS from USERS where CD_ID = ?", {f.h.cardAlice}), 200);
  EXPECT_EQ(f.h.QueryText("select CD_NAME from USERS where CD_ID = ?", {f.h.cardAlice}), "Alice B");
  // Picking an item writes it.
  f.SelectCard(f.h.cardAlice);
  f.Click("dbnCardsEdit");
  // Picking item 2 writes 2, replacing the 200.
  f.Pick("cbTS", 2);
  f.Click("dbnCardEditPost");
  EXPECT_EQ(f.h.Query("select CD_TS from USERS where CD_ID = ?", {f.h.cardAlice}), 2);
}

// --- fault 2 ---

TEST(MainWindowEditors, AnOpenEditorKeepsItsBufferAndRowOnListChanged) {
  TFixture f;
  f.Open();
  f.SelectCard(f.h.cardBob);
  f.Click("dbnCardsEdit");
  f.Type("eCDName", "Bob edited");
  // A list change asking for another card arrives while Bob's row is being edited.
  f.w->ListChanged(dme::dlCards, f.h.cardAlice);
  EXPECT_EQ(f.w->CardState(), esEdit);
  EXPECT_EQ(f.w->CardBuffer().CD_ID, f.h.cardBob);
  EXPECT_EQ(f.w->CardBuffer().CD_NAME, "Bob edited");
  EXPECT_EQ(f.Find<QLineEdit>("eCDName")->text(), "Bob edited");
  // The data module's selected card stays on Bob while the editor edits.
  EXPECT_EQ(f.h.dme->SelectedCard(), f.h.cardBob);
  f.Click("dbnCardEditPost");
  EXPECT_EQ(f.h.QueryText("select CD_NAME from USERS where CD_ID = ?", {f.h.cardBob}), "Bob edited");
  // Browsing: the grid follows the requested row.
  f.w->ListChanged(dme::dlCards, f.h.cardAlice);
  // Outside an edit the requested card becomes the selected one.
  EXPECT_EQ(f.h.dme->SelectedCard(), f.h.cardAlice);
  // The controller editor likewise.
  f.SelectController(f.h.cRfl);
  f.Click("dbnControllersInsert");
  f.Type("eCName", "New one");
  // The controller editor in insert state keeps its typed name through a list change too.
  f.w->ListChanged(dme::dlControllers, f.h.cZarn);
  EXPECT_EQ(f.w->ControllerState(), esInsert);
  EXPECT_EQ(f.w->ControllerBuffer().C_NAME, "New one");
}

TEST(MainWindowEditors, ARefusedPostKeepsTheBufferAndIsAWarning) {
  TFixture f;
  f.Open();
  f.SelectCard(f.h.cardAlice);
  f.Click("dbnCardsEdit");
  // Sixty-one characters, one past the column's 60.
  const QString tooLong(61, QChar(0x0416));
  auto* name = f.Find<QLineEdit>("eCDName");
  EXPECT_EQ(name->maxLength(), 60);
  // Past the edit's own limit, as an imported or filled value could be.
  name->setMaxLength(100);
  f.Type("eCDName", tooLong);
  f.Click("dbnCardEditPost");
  // A refused post is a warning in the prompt, not an exception report.
  EXPECT_TRUE(f.reports.empty());
  const std::vector<QString> messages = f.prompt.Texts(guitest::TPromptRecord::pkMessage);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(f.prompt.Records().back().MessageKind, ui::TMessageKind::mkWarning);
  EXPECT_EQ(messages[0], "Name: at most 60 characters");
  // The same text is also added to the system log.
  EXPECT_EQ(f.w->LogLines().back(), "Name: at most 60 characters");
  EXPECT_EQ(f.w->CardState(), esEdit);
  EXPECT_EQ(QString::fromStdString(f.w->CardBuffer().CD_NAME), tooLong);
  // The stored name is unchanged, while the buffer keeps the refused text for correction.
  EXPECT_EQ(f.h.QueryText("select CD_NAME from USERS where CD_ID = ?", {f.h.cardAlice}), "Alice");
}

TEST(MainWindowEditors, EditsTakeTheColumnLimits) {
  TFixture f;
  f.Open();
  // The search edits take at most 248 characters and the IP edit 15.
  EXPECT_EQ(f.Find<QLineEdit>("eSearch")->maxLength(), 248);
  EXPECT_EQ(f.Find<QLineEdit>("eSearchCardName")->maxLength(), 248);
  EXPECT_EQ(f.Find<QLineEdit>("IP")->maxLength(), 15);
  for (const char* name : {"eAName", "eACPerson", "eACPPhone", "eAPass", "ePortName", "eCName", "eCDName",
                           "eCDNumber", "eCDPass"})
    EXPECT_LT(f.Find<QLineEdit>(name)->maxLength(), 32767) << name;
}

// --- search edits ---

TEST(MainWindowHandlers, SearchEditsRefreshTheirLists) {
  TFixture f;
  f.Open();
  // The harness's area has two cards.
  EXPECT_EQ(f.w->CardModel().rowCount(), 2);
  // setText emits no textEdited, yet the card list still narrows, so the filter follows every
  // change of text.
  f.Find<QLineEdit>("eSearchCardName")->setText("Bob");
  ASSERT_EQ(f.w->CardModel().rowCount(), 1);
  EXPECT_EQ(f.w->CardModel().At(0)->CD_NAME, "Bob");
  // 450 events go in through the other connection; the refresh then shows only the first 200.
  dbtest::AddEvents(f.h.other, f.h.area, 450, comm::TDateTime(2026, 1, 1));
  f.Click("bRefreshEvents");
  EXPECT_EQ(f.w->EventModel().rowCount(), 200);
  f.Pick("cbLastEventCount", 10);  // the empty entry: up to 2,200
  EXPECT_EQ(f.Find<QComboBox>("cbLastEventCount")->currentText(), "");
  while (f.w->EventModel().canFetchMore({})) f.w->EventModel().fetchMore({});
  EXPECT_EQ(f.w->EventModel().rowCount(), 450);
  // The event search runs once typing pauses.
  f.Find<QLineEdit>("eSearch")->setText("no such event text");
  // Straight after the change the event list is unchanged; the search waits for a pause in typing.
  EXPECT_EQ(f.w->EventModel().rowCount(), 450);
  // 400 ms is longer than the pause, and WaitForEvents then waits for the worker's rows.
  PumpFor(400);
  ASSERT_TRUE(f.WaitForEvents());
  // No event holds the text, so the list is empty.
  EXPECT_EQ(f.w->EventModel().rowCount(), 0);
}

TEST(MainWindowHandlers, TypingASearchWordRefreshesTheEventsOnce) {
  TFixture f;
  f.Open();
  auto* search = f.Find<QLineEdit>("eSearch");
  int refreshes = 0;
  // Every refresh resets the model, so counting resets counts refreshes.
  QObject::connect(&f.w->EventModel(), &QAbstractItemModel::modelReset, [&] { ++refreshes; });
  auto type = [&](const QString& word) {
    for (QChar c : word) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(search, &press);
      // 50 ms between keys is shorter than the pause, so no search starts while typing.
      PumpFor(50);
    }
  };
  type("Alice");
  EXPECT_EQ(search->text(), "Alice");
  EXPECT_EQ(refreshes, 0);
  PumpFor(400);
  ASSERT_TRUE(f.WaitForEvents());
  // The five keys of "Alice" lead to exactly one refresh once typing pauses.
  EXPECT_EQ(refreshes, 1);

  // Enter runs it at once (its rows come from the worker), and the pause
  // after it runs nothing more.
  type(" x");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Return runs the search at once, without waiting for the pause.
  QApplication::sendEvent(search, &enter);
  ASSERT_TRUE(f.WaitForEvents());
  EXPECT_EQ(refreshes, 2);
  PumpFor(400);
  // The pause after Return adds no second refresh.
  EXPECT_EQ(refreshes, 2);
}

// --- actions ---

TEST(MainWindowActions, StartTwice) {
  TFixture f;
  f.Open();
  QAction* start = f.Action("aStartComm");
  EXPECT_EQ(start->text().toStdString(), "Start Communication");
  // The action's data holds 0 when stopped and 1 when communicating.
  EXPECT_EQ(start->data().toInt(), 0);
  ASSERT_TRUE(start->isEnabled());
  start->trigger();
  EXPECT_EQ(start->text().toStdString(), "Stop Communication");
  EXPECT_EQ(start->data().toInt(), 1);
  EXPECT_TRUE(f.h.dme->Communication());
  // The harness's area has two ports, and each gets an open port while communicating.
  EXPECT_EQ(f.h.dme->PortList.size(), 2u);
  // The controller search wizard is off while communicating.
  EXPECT_FALSE(f.Action("aControllerSearch")->isEnabled());
  // The controllers report their long queues while they are set up: no stop meanwhile.
  if (f.h.dme->InQueue()) {
    f.w->UpdateActions();
    EXPECT_FALSE(start->isEnabled());
  }
  ASSERT_TRUE(f.h.RunUntil([&] { return !f.h.dme->InQueue(); }));
  f.w->UpdateActions();
  ASSERT_TRUE(start->isEnabled());
  start->trigger();
  // After a stop the caption is "Start communication" with a lower-case c.
  EXPECT_EQ(start->text().toStdString(), "Start communication");
  EXPECT_EQ(start->data().toInt(), 0);
  EXPECT_FALSE(f.h.dme->Communication());
  EXPECT_TRUE(f.h.dme->PortList.empty());
  // The pending fake work is run before the wizard action becomes available again.
  f.h.fake.RunPending();
  EXPECT_TRUE(f.Action("aControllerSearch")->isEnabled());
}

TEST(MainWindowActions, SendWithoutCommunicationAsksToStartIt) {
  TFixture f;
  f.Open();
  f.SelectCard(f.h.cardAlice);
  f.Action("aSendCard")->trigger();
  EXPECT_EQ(f.w->LogLines().back(), "Start communication");
}

namespace {
// The configuration writes of a Zarn200 (time schedule, holidays, mode,
// readers, duress, IO table, masks, APB, output schedules).
std::vector<int> ConfigurationWrites(const TCommHarness& h, size_t from) {
  // The request codes the helper counts as configuration writes.
  static const std::set<int> kWrites = {0xD3, 0xD4, 0xD5, 0xD6, 0xD8, 0xD9, 0xDD, 0xDE, 0xDF};
  std::vector<int> out;
  const std::vector<zsim::Request> heard = h.zarn.Requests();
  // Only framed requests heard since index from are kept, in the order they came.
  for (size_t i = from; i < heard.size(); ++i)
    if (heard[i].Framed && kWrites.count(heard[i].Code)) out.push_back(heard[i].Code);
  return out;
}
}  // namespace

TEST(MainWindowActions, SetupThroughTheFactory) {
  TFixture f;
  // Attached to the simulator's configuration, so the writes it receives change what the device
  // holds.
  zsim::SimSetup device(f.h.zarn, f.h.zarn.Config());  // the device stores what it is sent
  f.Open();
  f.SelectController(f.h.cZarn);
  ASSERT_TRUE(f.StartAndWait());
  ASSERT_TRUE(f.h.RunUntil([&] { return !f.h.dme->InQueue(); }));
  EXPECT_TRUE(f.Action("aCtrlSetup")->isVisible());
  f.SelectController(f.h.cZarn);  // the data module may have moved it to a controller it reported on
  // Requests before this mark belong to the start-up and are not counted.
  size_t mark = f.h.zarn.Requests().size();
  // An empty answer is the dialog's Cancel.
  f.setupAnswer = std::nullopt;
  f.Action("aCtrlSetup")->trigger();
  // The fake records the dialog number and 1 for the non-empty configuration text it was handed.
  ASSERT_EQ(f.calls.back(), "setup 3 1");  // the Zarn200 dialog with the controller's text
  comm::TBaseController* c = f.h.Controller(f.h.cZarn);
  EXPECT_FALSE(c->ConfigurationPending());  // Cancel hands nothing over
  f.h.Run(std::chrono::seconds(2));
  EXPECT_TRUE(ConfigurationWrites(f.h, mark).empty());

  // OK with the anti-passback switched: the edited text becomes the pending
  // configuration, and the controller sends the one write that the key
  // belongs to; the device then holds the new value.
  const std::string before = c->GenConfiguration();
  // The current anti-passback value is flipped: "0" becomes "1", anything else "0".
  const std::string apb = dlgtest::Value(before, "APB") == "0" ? "1" : "0";
  comm::TStringList edited;
  edited.SetText(before);
  edited.SetValue("APB", apb);
  // The dialog's OK returns the whole text with only that one key changed.
  f.setupAnswer = edited.Text();
  mark = f.h.zarn.Requests().size();
  f.calls.clear();
  f.SelectController(f.h.cZarn);
  f.Action("aCtrlSetup")->trigger();
  ASSERT_EQ(f.calls, std::vector<std::string>{"setup 3 1"});
  EXPECT_TRUE(f.reports.empty());
  ASSERT_TRUE(c->ConfigurationPending());
  EXPECT_EQ(c->PendingConfiguration().Text(), edited.Text());
  // Waits until the pending configuration is taken and at least one write has been heard.
  ASSERT_TRUE(f.h.RunUntil([&] { return !c->ConfigurationPending() && !ConfigurationWrites(f.h, mark).empty(); }));
  f.h.Run(std::chrono::seconds(2));
  // The extra two seconds show that the changed key leads to exactly one write and no others.
  EXPECT_EQ(ConfigurationWrites(f.h, mark), std::vector<int>{0xDE});
  EXPECT_EQ(device.Writes(0xDE), 1);
  EXPECT_EQ(device.Refused(), 0);
  // The simulator's memory now holds the new value, read back as a number.
  EXPECT_EQ(f.h.zarn.Config().Memory().Apb, std::stoi(apb));
  EXPECT_EQ(dlgtest::Value(c->GenConfiguration(), "APB"), apb);
  EXPECT_TRUE(f.reports.empty());
}

TEST(MainWindowActions, AddAllAsksAndRunsOnlyOnYes) {
  TFixture f;
  f.Open();
  f.SelectController(f.h.cZarn);
  ASSERT_TRUE(f.StartAndWait());
  ASSERT_TRUE(f.Action("aAddAllUsers")->isEnabled());
  const int64_t before = f.h.Query("select count(*) from USERS_DOORS");
  // No answer was scripted for this question, which counts as No.
  f.Action("aAddAllUsers")->trigger();  // closed box: No
  f.prompt.AnswerNo();
  f.Action("aAddAllUsers")->trigger();
  EXPECT_EQ(f.h.Query("select count(*) from USERS_DOORS"), before);
  EXPECT_EQ(f.prompt.Texts(guitest::TPromptRecord::pkQuestion),
            (std::vector<QString>{text::AddAllQuestion, text::AddAllQuestion}));
  f.prompt.AnswerYes();
  f.Action("aAddAllUsers")->trigger();
  // Only the Yes run adds rights.
  EXPECT_GT(f.h.Query("select count(*) from USERS_DOORS"), before);
}

TEST(MainWindowActions, CardAndControllerDeletesAsk) {
  TFixture f;
  f.Open();
  f.SelectCard(f.h.cardBob);
  f.prompt.AnswerNo();
  // No to the delete question keeps Bob's row.
  f.Click("dbnCardsDelete");
  EXPECT_EQ(f.h.Query("select count(*) from USERS where CD_ID = ?", {f.h.cardBob}), 1);
  EXPECT_EQ(f.prompt.Texts(guitest::TPromptRecord::pkQuestion), (std::vector<QString>{text::DeleteRecord}));
  // Yes, then the data module's own question (communication is off): Yes.
  f.prompt.AnswerYes();
  f.prompt.AnswerYes();
  f.SelectCard(f.h.cardBob);
  f.Click("dbnCardsDelete");
  EXPECT_EQ(f.h.Query("select count(*) from USERS where CD_ID = ?", {f.h.cardBob}), 0);

  // The controller delete takes its doors and every right on them: it asks
  // first, and No keeps all of it.
  dbtest::AddRight(f.h.other, f.h.cardAlice, f.h.dRfl1, false);
  auto rows = [&] {
    return std::vector<int64_t>{
        f.h.Query("select count(*) from CONTROLLERS where C_ID = ?", {f.h.cRfl}),
        f.h.Query("select count(*) from DOORS where CONTROLLERS_C_ID = ?", {f.h.cRfl}),
        f.h.Query("select count(*) from USERS_DOORS where DOORS_D_ID = ?", {f.h.dRfl1})};
  };
  f.prompt.Clear();
  f.SelectController(f.h.cRfl);
  f.prompt.AnswerNo();
  f.Click("dbnControllersDelete");
  EXPECT_EQ(f.prompt.Texts(guitest::TPromptRecord::pkQuestion), (std::vector<QString>{text::DeleteRecord}));
  // Controller, door and right rows are counted in that order; No keeps all three.
  EXPECT_EQ(rows(), (std::vector<int64_t>{1, 1, 1}));
  EXPECT_EQ(f.w->ControllerModel().rowCount(), 3);
  f.prompt.AnswerYes();
  f.SelectController(f.h.cRfl);
  f.Click("dbnControllersDelete");
  EXPECT_EQ(rows(), (std::vector<int64_t>{0, 0, 0}));
  // The grid's three controllers drop to two after the Yes.
  EXPECT_EQ(f.w->ControllerModel().rowCount(), 2);
  EXPECT_TRUE(f.reports.empty());
}

TEST(MainWindowActions, WizardPlanInsertsOnlyNewAddresses) {
  TFixture f;
  f.Open();
  ui::TAutoDetectOutcome o;
  o.ScannedAddress = "ttyS0";
  o.FamilyTag = 11;
  // The scan reports bus addresses 1 and 4, and AddAll asks to insert both.
  o.Found = {1, 4};
  o.AddAll = true;
  f.wizardAnswer = o;
  f.Action("aControllerSearch")->trigger();
  // The wizard is given the serial port's address as its port.
  EXPECT_EQ(f.calls.back(), "wizard ttyS0");
  EXPECT_EQ(f.h.Query("select count(*) from CONTROLLERS where PORTS_P_ID = ? and C_ADDRESS = 1", {f.h.portSerial}), 1);
  EXPECT_EQ(f.h.Query("select count(*) from CONTROLLERS where PORTS_P_ID = ? and C_ADDRESS = 4", {f.h.portSerial}), 1);
  f.wizardAnswer = std::nullopt;  // cancelled
  f.Action("aControllerSearch")->trigger();
  // Four controllers are on the serial port afterwards; the cancelled run added none.
  EXPECT_EQ(f.h.Query("select count(*) from CONTROLLERS where PORTS_P_ID = ?", {f.h.portSerial}), 4);
}

TEST(MainWindowActions, UpdateShowsMrOKForResult1AndAboutShows) {
  TFixture f;
  f.Open();
  f.updateAnswer = 0;
  f.Action("aUpdate")->trigger();
  // Result 0 shows nothing.
  EXPECT_TRUE(f.prompt.Texts(guitest::TPromptRecord::pkMessage).empty());
  f.updateAnswer = 1;
  f.Action("aUpdate")->trigger();
  // Result 1 shows one message with the text "mrOK".
  EXPECT_EQ(f.prompt.Texts(guitest::TPromptRecord::pkMessage), (std::vector<QString>{"mrOK"}));
  f.Action("aAbout")->trigger();
  EXPECT_EQ(f.calls.back(), "about shown");
}

// --- close ---

TEST(MainWindowClose, RefusedWhileInQueueElseWritesTheLog) {
  TFixture f;
  f.Open();
  ASSERT_TRUE(f.StartAndWait());
  comm::TBaseController* zarn = f.h.Controller(f.h.cZarn);
  // A start notification of queue processing makes the data module report a queue in progress.
  f.h.dme->OnSystemNotifications(zarn, comm::sjProccessQueue, comm::snStart, 0);
  // While in the queue the close is refused, communication stays on and no log file is written.
  EXPECT_FALSE(f.w->close());
  EXPECT_TRUE(f.h.dme->Communication());
  EXPECT_FALSE(std::filesystem::exists(f.logFile));
  // The finish notification ends the queue, so the next close may go through.
  f.h.dme->OnSystemNotifications(zarn, comm::sjProccessQueue, comm::snFinish, 0);
  // The log of an earlier run, longer than this one's: replaced, not extended.
  {
    std::ofstream old(f.logFile);
    // A log file of 500 lines from an earlier run, longer than this run's log.
    for (int i = 0; i < 500; ++i) old << "earlier run line " << i << "\n";
  }
  f.w->DoLog("last line");
  const std::vector<std::string> lines = f.w->LogLines();
  EXPECT_TRUE(f.w->close());
  EXPECT_FALSE(f.h.dme->Communication());
  std::ifstream in(f.logFile);
  std::vector<std::string> written;
  for (std::string line; std::getline(in, line);) written.push_back(line);
  // The file holds exactly the window's lines, so the earlier 500 were replaced, not appended to.
  EXPECT_EQ(written, lines);
  EXPECT_EQ(written.back(), "last line");
}

// Texts from devices reach the system log: in the file their control
// characters and terminal escapes are written as the trace writes them, so
// a terminal showing the file never runs them.
TEST(MainWindowClose, ControlCharactersAreEscapedInTheLogFile) {
  TFixture f;
  f.Open();
  // A device text with escape, bell, delete and tab bytes and a two-byte C1 control, the kind of
  // text a terminal would act on.
  const std::string device = "Card \x1b[2J\x1b]0;owned\x07 bell\x7f del \xc2\x9b" "31m csi\ttab";
  f.w->DoLog("Adding " + device + " to ID:1");
  f.w->DoLog("(ID:1) name: ");
  // The appended part goes onto the last line, not onto a line of its own.
  f.w->AppendToLastLogLine("\x1b[8m" "hidden");
  f.w->DoLog("Кирилица stays");
  ASSERT_TRUE(f.w->close());
  std::ifstream in(f.logFile);
  std::vector<std::string> written;
  for (std::string line; std::getline(in, line);) written.push_back(line);
  ASSERT_GE(written.size(), 3u);
  const std::vector<std::string> last(written.end() - 3, written.end());
  EXPECT_EQ(last, (std::vector<std::string>{
                      "Adding Card \\x1B[2J\\x1B]0;owned\\x07 bell\\x7F del \\u009B31m csi\\x09tab to ID:1",
                      "(ID:1) name: \\x1B[8mhidden", "Кирилица stays"}));
  // No line of the file holds a control byte any more.
  for (const std::string& line : written)
    for (const char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << line;
}

// A port that keeps failing: its error line is written once, then counted;
// the pane and the log file show the count before the next line, and when
// communication stops.
TEST(MainWindowLog, RepeatedErrorLinesAreCollapsedInThePaneAndTheFile) {
  TFixture f;
  f.Open();
  // Each open of the serial port now fails with this error.
  f.h.serial.SetOpenError("No such file or directory");
  // Each controller of the port switches it on, and each time it fails.
  f.Action("aStartComm")->trigger();
  f.h.Run(std::chrono::milliseconds(100));
  const std::string error =
      "(ID:" + std::to_string(f.h.portSerial) + ") Port Error Code 200. Status 0: No such file or directory";
  std::vector<std::string> lines = f.w->LogLines();
  const auto first = std::find(lines.begin(), lines.end(), error);
  ASSERT_NE(first, lines.end()) << testing::PrintToString(lines);
  ASSERT_NE(first + 1, lines.end());
  // The second failure, from the port's second controller, is counted under the first line instead
  // of being repeated.
  EXPECT_EQ(*(first + 1), "(repeated 1 times)");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), error), 1) << testing::PrintToString(lines);
  // It goes on failing until communication stops.
  const size_t before = lines.size();
  comm::TBasePort* port = f.h.dme->PortList.at("ttyS0").get();
  // Four more failures come after the snapshot.
  for (int i = 0; i < 4; ++i) f.h.dme->OnPortError(port, comm::peErrorOpenPort, 200);
  f.h.dme->SetCommunication(false);
  EXPECT_TRUE(f.w->close());
  lines = f.w->LogLines();
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
  // The four failures give the error line once and a count for the other three, written when
  // communication stops.
  EXPECT_EQ(lines, (std::vector<std::string>{error, "(repeated 3 times)"}));
  std::ifstream in(f.logFile);
  std::vector<std::string> written;
  for (std::string line; std::getline(in, line);) written.push_back(line);
  // The file holds the same collapsed lines as the pane.
  EXPECT_EQ(written, f.w->LogLines());
}

// The log panes follow new lines at every width and after the splitter
// moves; a pane the user scrolled up stays where the user put it.
TEST(MainWindowLog, PanesAtTheirEndFollowNewLinesAfterEveryReWrap) {
  TFixture f;
  f.Open();
  // A fixed window size makes the wrap widths the same on every run.
  f.w->resize(1400, 700);
  auto* pane = f.Find<QPlainTextEdit>("SysLog");
  auto* split = f.w->findChild<QSplitter*>();
  ASSERT_NE(split, nullptr);
  QScrollBar* bar = pane->verticalScrollBar();
  int n = 0;
  auto append = [&](int count) {
    for (int i = 0; i < count; ++i, ++n)
      f.w->DoLog("(ID:" + std::to_string(n) + ") Port Error Code 200. Status 0: No such file or directory");
    guitest::ProcessEvents();
  };
  // Gives the right-hand part of the splitter w pixels and the left the rest, so the log pane
  // re-wraps.
  auto width = [&](int w) {
    const int total = split->sizes()[0] + split->sizes()[1];
    split->setSizes({total - w, w});
    guitest::ProcessEvents();
  };
  // Widths narrow and widen again, so each direction of re-wrap is checked while the pane sits at
  // its end.
  for (int w : {600, 300, 140, 300, 600}) {
    SCOPED_TRACE(w);
    width(w);
    EXPECT_EQ(bar->value(), bar->maximum()) << "after the re-wrap";
    append(40);
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "after the appends";
  }
  // The user scrolls up: the pane keeps its first line through appends and re-wraps.
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  guitest::ProcessEvents();
  // The line at the top-left corner of the view is the first line the user sees.
  const int top = pane->cursorForPosition(QPoint(0, 0)).blockNumber();
  append(20);
  EXPECT_EQ(pane->cursorForPosition(QPoint(0, 0)).blockNumber(), top);
  EXPECT_LT(bar->value(), bar->maximum());
  // A re-wrap too must keep the first line the user scrolled to.
  width(300);
  append(5);
  EXPECT_EQ(pane->cursorForPosition(QPoint(0, 0)).blockNumber(), top);
  EXPECT_LT(bar->value(), bar->maximum());
  // Back at the end, it follows again.
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  append(5);
  width(140);
  append(5);
  EXPECT_EQ(bar->value(), bar->maximum());

  // The controller log follows too.
  auto* ctrl = f.Find<QPlainTextEdit>("mCtrlLog");
  f.w->findChild<QTabWidget*>("Tabs")->setCurrentIndex(2);
  guitest::ProcessEvents();
  // 200 long lines fill the controller log well past one screen.
  for (int i = 0; i < 200; ++i) f.w->CtrlLog("ID 1 > poll reply " + std::to_string(i) + " with a long text that wraps");
  guitest::ProcessEvents();
  width(600);
  f.w->CtrlLog("ID 1 > last");
  guitest::ProcessEvents();
  EXPECT_GT(ctrl->verticalScrollBar()->maximum(), 0);
  // After the re-wrap and one more line the controller log is still at its end.
  EXPECT_EQ(ctrl->verticalScrollBar()->value(), ctrl->verticalScrollBar()->maximum());
}

// A card PIN never reaches a dump: not in the trace at any level, not in the
// controller error or the system log, not in the log file, which its owner
// alone may read (an earlier, readable one too). The controller log pane:
// DmeHandlers.NoPinInTheControllerLogOrTheSystemLog.
TEST(MainWindowClose, NoPinInAnyDumpAndTheLogFileIsTheOwnersOnly) {
  TFixture f;
  f.Open();
  ASSERT_TRUE(f.StartAndWait());
  ASSERT_TRUE(f.h.RunUntil([&] { return !f.h.dme->InQueue(); }));
  { std::ofstream old(f.logFile); }
  // 0644 lets others read it; the close must leave owner read and write only.
  std::filesystem::permissions(f.logFile, std::filesystem::perms(0644));
  comm::TBaseController* c = f.h.Controller(f.h.cZarn);
  ASSERT_NE(c, nullptr);
  // The test's own comment says this is how a frame carries PIN 5824; it must appear nowhere.
  const std::string pinDump = "$5 $8 $2 $4 ";  // PIN 5824 as a frame carries it

  const comm::trace::Level before = comm::trace::GetLevel();
  comm::trace::SetLevel(comm::trace::Level::Method);
  // Everything the trace writes to standard error goes into this file until Finish.
  testsupport::TStderrCapture capture(f.h.copy.Folder() / "trace.txt");
  // A write the device refuses (its card memory is full), one it takes, and
  // a read whose event carries the PIN.
  f.h.store.Capacity = f.h.store.Cards.size();
  c->cmdAddUser("0055512345", "5824", "", "x", 1, 1, 2, -1);
  const auto failed = [&] {
    for (const std::string& l : f.w->LogLines())
      if (l.find("Cards memory full") != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(f.h.RunUntil(failed));
  // With room again the second write is taken.
  f.h.store.Capacity = 1000;
  c->cmdAddUser("0055512346", "5824", "", "x", 1, 1, 2, -1);
  ASSERT_TRUE(f.h.RunUntil([&] { return f.h.store.FindCard("0055512346") != nullptr; }));
  const comm::TDateTime now = f.h.fake.NowLocal();
  const zsim::DevTime at{now.Year(), now.Month(), now.Day(), now.Hour(), now.Minute(), now.Second(), 1};
  // A granted read carrying the same PIN, stamped with the fake clock's current time.
  f.h.store.Push(f.h.store.CardRead(1, "0055512346", "5824", zsim::ReadKind::Granted, at));
  // Waits until the controller has read every stored event.
  ASSERT_TRUE(f.h.RunUntil([&] { return f.h.store.StoredEvents() == 0; }));
  f.h.Run(std::chrono::seconds(1));
  const std::string trace = capture.Finish();
  // The trace level is restored before any assertion can stop the test.
  comm::trace::SetLevel(before);
  ASSERT_TRUE(f.h.RunUntil([&] { return !f.h.dme->InQueue(); }));
  ASSERT_TRUE(f.w->close());

  std::ifstream in(f.logFile);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The refused write reaches the log file with its transmitted frame.
  EXPECT_NE(file.find("Cards memory full(E7) | Tx-"), std::string::npos) << file;
  // The PIN bytes of the frame are masked as four "$** " groups.
  EXPECT_NE(file.find("$** $** $** $** "), std::string::npos) << file;
  EXPECT_EQ(file.find(pinDump), std::string::npos) << file;
  EXPECT_NE(trace.find("$** $** $** $** "), std::string::npos);
  EXPECT_EQ(trace.find(pinDump), std::string::npos) << trace;
  // The event record's PIN bytes hold 0x58 0x24.
  EXPECT_EQ(trace.find("$58 $24 "), std::string::npos) << trace;
  // Only the permission bits are compared; the close left the file readable by its owner alone.
  EXPECT_EQ(std::filesystem::status(f.logFile).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// --- actions on the simulators ---

namespace {
zsim::SimCard SimCardOf(const std::string& number, const std::string& pin) {
  zsim::SimCard c;
  c.Number = number;
  c.Pin = pin;
  // A card with time schedule 1 on the first door.
  c.TS = {1, 0, 0, 0};
  c.DoorByte = 0x01;
  return c;
}
size_t SysInits(TCommHarness& h) {
  size_t n = 0;
  // Counts every request with that code, framed or not, from the start of the simulator's history.
  for (const zsim::Request& r : h.zarn.Requests())
    if (r.Code == 0xDC) ++n;
  return n;
}
}  // namespace

// Deleting all cards and the system initialisation cannot be undone: each
// asks first, naming the controller, and logs one line when sent; No sends
// nothing. Deleting the events asks nothing.
TEST(MainWindowActions, TheInitialisationsThatWipeCardsAskFirstAndAreLogged) {
  TFixture f;
  f.Open();
  f.SelectController(f.h.cZarn);
  ASSERT_TRUE(f.StartAndWait());
  // %1 is filled with the controller's name and address, as in the expected question.
  constexpr const char* kCardsQuestion = "This command will delete ALL cards from the controller %1. Continue?";
  constexpr const char* kFullQuestion =
      "This command will initialize the controller %1 and delete ALL its cards. Continue?";
  const dme::TControllerRow row = *f.h.dme->ControllerRow(f.h.cZarn);
  // The name appears as the controller's name followed by "(ID:" and its bus address.
  const QString name = QString("%1 (ID:%2)").arg(QString::fromStdString(row.C_NAME)).arg(*row.C_ADDRESS);
  struct TCase {
    const char* action;
    const char* question;  // null: none
    bool yes;
    const char* logged;    // null: no line
  };
  const std::vector<TCase> cases = {
      {"aSysInitCards", kCardsQuestion, false, nullptr},
      {"aSysInitFull", kFullQuestion, false, nullptr},
      {"aSysInitEvents", nullptr, false, nullptr},
      {"aSysInitCards", kCardsQuestion, true, "Delete all cards from controller sent to "},
      {"aSysInitFull", kFullQuestion, true, "System initialization sent to "},
  };
  // Initialisations heard during start-up are the base for the count.
  size_t expected = SysInits(f.h);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.yes ? " Yes" : " No"));
    // Each case waits until the controller is ready again after the previous one.
    ASSERT_TRUE(f.h.RunUntil([&] { return f.h.Controller(f.h.cZarn)->ConfigReady(); }));
    // The data module moves the selection to a controller it reports on.
    f.SelectController(f.h.cZarn);
    f.prompt.Clear();
    // A scripted answer is queued only for the actions that ask.
    if (c.question) (c.yes ? f.prompt.AnswerYes() : f.prompt.AnswerNo());
    const size_t lines = f.w->LogLines().size();
    f.Action(c.action)->trigger();
    if (c.question) {
      EXPECT_EQ(f.prompt.Texts(guitest::TPromptRecord::pkQuestion), (std::vector<QString>{QString(c.question).arg(name)}));
      EXPECT_TRUE(f.prompt.Texts(guitest::TPromptRecord::pkQuestion)[0].contains(QString::fromStdString(row.C_NAME)));
    } else {
      EXPECT_TRUE(f.prompt.Records().empty());
    }
    // The prompt must have used whatever was scripted, so no answer is left over for the next
    // case.
    EXPECT_TRUE(f.prompt.ScriptUsed());
    // An action is sent on Yes, or when it asks nothing at all.
    const bool sent = c.yes || !c.question;
    if (sent) ++expected;
    EXPECT_TRUE(f.h.RunUntil([&] { return SysInits(f.h) == expected; }));
    // The extra half second checks that no further initialisation follows.
    f.h.Run(std::chrono::milliseconds(500));
    EXPECT_EQ(SysInits(f.h), expected);
    const std::vector<std::string> after = f.w->LogLines();
    if (c.logged) {
      ASSERT_GE(after.size(), lines + 1);
      const std::string want = std::string(c.logged) + name.toStdString();
      // Exactly one line reports the send, in the form given plus the controller's name.
      EXPECT_EQ(std::count(after.begin() + static_cast<long>(lines), after.end(), want), 1) << want;
    } else {
      // No line of this case reports any send.
      for (size_t i = lines; i < after.size(); ++i) EXPECT_EQ(after[i].find(" sent to "), std::string::npos) << after[i];
    }
  }
}

TEST(MainWindowActions, DownloadLeadsToTheImport) {
  TFixture f;
  // The device holds one card before communication starts.
  f.h.store.Cards = {SimCardOf("0011111111", "1111")};
  f.Open();
  f.SelectController(f.h.cZarn);
  ASSERT_TRUE(f.StartAndWait());
  ASSERT_TRUE(f.Action("aReadAllRegisteredCards")->isEnabled());
  f.Action("aReadAllRegisteredCards")->trigger();
  // The download reaches the import, which writes the card into the database.
  ASSERT_TRUE(f.h.RunUntil([&] { return f.h.Query("select count(*) from USERS where CD_NUMBER = '0011111111'") == 1; }));
}

TEST(MainWindowActions, SendAndSendAllKeepTheSelection) {
  TFixture f;
  f.Open();
  f.SelectController(f.h.cZarn);
  ASSERT_TRUE(f.StartAndWait());
  // Doors are known once the controller has reported them; two are expected.
  ASSERT_TRUE(f.h.RunUntil([&] { return f.h.dme->Doors(f.h.cZarn).size() == 2; }));
  const int32_t door1 = f.h.dme->Doors(f.h.cZarn)[0].D_ID;
  dbtest::AddRight(f.h.other, f.h.cardAlice, door1, false);
  const int32_t carol = dbtest::AddCard(f.h.other, f.h.area, "Carol", "0000000077", "7777", 2, true);
  dbtest::AddRight(f.h.other, carol, door1, false);
  // A list change with -1 reloads the cards so the window sees Carol.
  f.w->ListChanged(dme::dlCards, -1);
  f.SelectCard(f.h.cardAlice);
  f.Action("aSendCard")->trigger();
  ASSERT_TRUE(f.h.RunUntil([&] { return f.h.store.FindCard("0012345678") != nullptr; }))
      << ::testing::PrintToString(f.w->LogLines());
  // Sending the selected card sends Alice only, not Carol.
  EXPECT_EQ(f.h.store.FindCard("0000000077"), nullptr);
  f.SelectCard(f.h.cardBob);
  f.SelectController(f.h.cZarn);  // the data module may have moved it to a controller it reported on
  f.w->UpdateActions();
  // Send all needs the controller selected and the actions updated first.
  ASSERT_TRUE(f.Action("aSendAll")->isEnabled());
  f.Action("aSendAll")->trigger();
  ASSERT_TRUE(f.h.RunUntil([&] { return f.h.store.FindCard("0000000077") != nullptr; }));
  // After sending all cards, the selection is still Bob, in the data module and in the grid.
  EXPECT_EQ(f.h.dme->SelectedCard(), f.h.cardBob);
  EXPECT_EQ(f.w->CardModel().At(f.Find<QTableView>("dbgCards")->currentIndex().row())->CD_ID, f.h.cardBob);
}

TEST(MainWindowActions, TheStartCaptionFollowsCommunicationAsItStands) {
  TFixture f;
  const int32_t area = dbtest::AddArea(f.h.other, "Nowhere");
  // The port names a device that does not exist.
  const int32_t port = dbtest::AddPort(f.h.other, area, "Missing", "ttyNone");
  dbtest::AddController(f.h.other, port, "Zarn", 1, 11);
  f.Open(area);
  QAction* start = f.Action("aStartComm");
  ASSERT_TRUE(start->isEnabled());
  start->trigger();
  f.h.Run(std::chrono::milliseconds(100));
  const bool on = f.h.dme->Communication();
  // Whether communication stayed on or was stopped, caption and data follow the state as it
  // stands.
  EXPECT_EQ(start->text().toStdString(), on ? "Stop Communication" : "Start communication");
  EXPECT_EQ(start->data().toInt(), on ? 1 : 0);
}

// --- Autodetect ---

TEST(MainWindowHandlers, AutodetectFillsTheFoundAddresses) {
  TFixture f;
  f.Open();
  std::vector<std::string> queries;
  // Each datagram sent to port 30303 is kept as a discovery query.
  f.h.fake.AddUdpPeer([&](const fake::UdpDatagram& d) {
    if (d.Port == 30303) queries.push_back(d.Bytes);
  });
  // Two answers arrive 100 and 120 ms after the start, within the 600 ms run.
  f.h.fake.InjectDatagram(30303, "BRIDGE-A", "192.168.1.50", std::chrono::milliseconds(100));
  f.h.fake.InjectDatagram(30303, "BRIDGE-B", "192.168.1.51", std::chrono::milliseconds(120));
  f.Click("bAutodetect");
  f.h.Run(std::chrono::milliseconds(600));
  f.h.fake.RunPending();
  ASSERT_FALSE(queries.empty());
  // Every query carries the same discovery text.
  for (const std::string& q : queries) EXPECT_EQ(q, "Discovery: Who is out there?..");
  auto* ips = f.Find<QComboBox>("cbIPs");
  ASSERT_EQ(ips->count(), 2);
  EXPECT_EQ(ips->itemText(0), "192.168.1.50");
  EXPECT_EQ(ips->itemText(1), "192.168.1.51");
  EXPECT_EQ(ips->placeholderText(), "Choose IP");
  // Filling the address list starts no port edit.
  EXPECT_EQ(f.w->PortState(), esBrowse);
  // The discovery socket is closed afterwards.
  EXPECT_FALSE(f.h.fake.IsUdpPortBound(30303));
}

// --- door setup ---

TEST(MainWindowEditors, DoorSetupPostsANewCardFirstAndStaysInEdit) {
  TFixture f;
  f.Open();
  f.Click("dbnCardsInsert");
  f.Type("eCDName", "Dora");
  f.Type("eCDNumber", "0000000099");
  // The new card is posted before the door dialog opens, so the dialog gets its id.
  f.Click("bDoorSetup");
  EXPECT_EQ(f.w->CardState(), esEdit);
  const int32_t id = f.w->CardBuffer().CD_ID;
  EXPECT_EQ(f.calls.back(), "doors " + std::to_string(id));
  // The card reached the database under that id, and the editor stays in edit.
  EXPECT_EQ(f.h.QueryText("select CD_NAME from USERS where CD_ID = ?", {id}), "Dora");
}

TEST(MainWindowActions, ExitStopsCommunicationAndCloses) {
  TFixture f;
  f.Open();
  ASSERT_TRUE(f.StartAndWait());
  ASSERT_TRUE(f.h.RunUntil([&] { return !f.h.dme->InQueue(); }));
  f.Action("aExit")->trigger();
  EXPECT_FALSE(f.h.dme->Communication());
  EXPECT_FALSE(f.w->isVisible());
  // The log file is written on the way out.
  EXPECT_TRUE(std::filesystem::exists(f.logFile));
}

// A Zarn200 whose line is gone gets six cards: its queue is long. Exit and
// the close button are refused alike, each attempt says why in one line, and
// the queued commands stay.
TEST(MainWindowClose, ExitAndCloseAreRefusedWhileAQueueIsLongAndSayWhy) {
  TFixture f;
  f.Open();
  ASSERT_TRUE(f.StartAndWait());
  ASSERT_TRUE(f.h.RunUntil([&] { return !f.h.dme->InQueue(); }));
  comm::TBaseController* zarn = f.h.Controller(f.h.cZarn);
  // With the device gone the commands stay queued.
  f.h.serial.Detach(f.h.zarn);
  // Six card writes are queued with numbers ending 10 to 15.
  for (int i = 0; i < 6; ++i) zarn->cmdAddUser("00123000" + std::to_string(10 + i), "1234", "", "", 1, 0, 2, -1);
  ASSERT_TRUE(f.h.dme->InQueue());
  const uint32_t queued = zarn->Stat().CmdQueue;
  // The refusal names the number of queued commands and the controller's address.
  const std::string why = "Waiting for " + std::to_string(queued) + " queued commands of (ID:1) to finish";
  f.w->UpdateActions();
  // Exit stays enabled so that it can be tried and refused.
  ASSERT_TRUE(f.Action("aExit")->isEnabled());
  const std::vector<std::pair<const char*, std::function<void()>>> attempts = {
      {"Exit", [&] { f.Action("aExit")->trigger(); }},
      {"close button", [&] { EXPECT_FALSE(f.w->close()); }},
      {"Exit again", [&] { f.Action("aExit")->trigger(); }}};
  // Exit, the close button and Exit again each add exactly one line and leave everything running.
  for (const auto& [name, attempt] : attempts) {
    SCOPED_TRACE(name);
    const size_t before = f.w->LogLines().size();
    attempt();
    EXPECT_TRUE(f.w->isVisible());
    EXPECT_TRUE(f.h.dme->Communication());
    EXPECT_EQ(f.h.dme->PortList.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(f.logFile));
    const std::vector<std::string> lines = f.w->LogLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), why);
  }
  // No queued command was dropped by the refusals.
  EXPECT_EQ(zarn->Stat().CmdQueue, queued);
}

TEST(MainWindowEditors, EachStateChangeIsTraced) {
  TFixture f;
  f.Open();
  const comm::trace::Level before = comm::trace::GetLevel();
  // Note level is needed for the state changes to be traced.
  comm::trace::SetLevel(comm::trace::Level::Note);
  testsupport::TStderrCapture capture(f.h.copy.Folder() / "trace.txt");
  f.Click("dbnCardsInsert");
  f.Click("dbnCardEditCancel");
  f.Click("dbnAreaEdit");
  // Three clicks: Insert and Cancel on the cards, then Edit on the area, each leading to one
  // traced change.
  const std::string trace = capture.Finish();
  comm::trace::SetLevel(before);
  EXPECT_NE(trace.find("StateChanget for dsCards to 3"), std::string::npos) << trace;
  EXPECT_NE(trace.find("StateChanget for dsCards to 1"), std::string::npos) << trace;
  EXPECT_NE(trace.find("StateChanget for dsArea to 2"), std::string::npos) << trace;
}

// --- the parts in the window: CSV export, about box, I/O panel ---

namespace {
QByteArray ReadAll(const QString& file) {
  QFile f(file);
  // A file that cannot be opened gives an empty array.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST(MainWindowParts, ExportWritesEachGridsWholeListThroughThePrompt) {
  TFixture f;
  // The real export and about box run, so the export writes actual files.
  f.MakeWithDefaultAboutAndExport();
  f.Open();
  // Thirty events stamped from 8:00 on the first of March 2026, which the first case looks for.
  dbtest::AddEvents(f.h.other, f.h.area, 30, comm::TDateTime(2026, 3, 1, 8));
  f.Click("bRefreshEvents");
  const QDir dir(QString::fromStdString(f.h.copy.Folder().string()));
  struct TCase {
    const char* action;
    const char* caption;
    QAbstractItemModel* model;
    int rows;
    const char* holds;  // a text of the list the file must hold
  };
  for (const TCase& c : std::vector<TCase>{{"eExport", "Export to CSV file", &f.w->EventModel(), 30, "2026-03-01 08:"},
                                           {"aUsersExport", "Export users", &f.w->CardModel(), 2, "0087654321"}}) {
    // Each export writes to its own file in the harness's copy folder.
    const QString file = dir.filePath(QString(c.action) + ".csv");
    f.prompt.Clear();
    f.prompt.ChooseFile(file);
    f.Action(c.action)->trigger();
    // The save dialog was answered from the script with the chosen file.
    ASSERT_TRUE(f.prompt.ScriptUsed()) << c.action;
    const guitest::TPromptRecord& r = f.prompt.Records().back();
    EXPECT_EQ(r.Kind, guitest::TPromptRecord::pkSaveFile);
    EXPECT_EQ(r.Caption, c.caption);
    EXPECT_EQ(r.Filter, mainparts::kCsvFilter);
    const QString text = QString::fromUtf8(ReadAll(file));
    QStringList lines = text.split("\r\n");
    // The file ends with CR LF, so splitting leaves an empty last piece.
    ASSERT_EQ(lines.takeLast(), "") << c.action;  // the last row ends with CR LF too
    // One header line plus one line for each row of the list.
    ASSERT_EQ(lines.size(), 1 + c.rows) << c.action << "\n" << text.toStdString();
    QStringList titles;
    for (int col = 0; col < c.model->columnCount(); ++col)
      titles << c.model->headerData(col, Qt::Horizontal).toString();
    // The header is the grid's column titles joined with semicolons.
    EXPECT_EQ(lines[0], titles.join(';')) << c.action;
    EXPECT_TRUE(text.contains(c.holds)) << c.action << "\n" << text.toStdString();
  }
  EXPECT_TRUE(f.reports.empty());

  // A cancelled choice writes nothing and reports nothing.
  f.prompt.ChooseFile(QString());
  f.Action("aUsersExport")->trigger();
  EXPECT_TRUE(f.reports.empty());

  // A file that cannot be written reaches the exception report with its name.
  const QString bad = dir.filePath("no-such-folder/cards.csv");
  f.prompt.ChooseFile(bad);
  f.Action("aUsersExport")->trigger();
  ASSERT_EQ(f.reports.size(), 1u);
  // The error reaches the exception report and names the file.
  EXPECT_NE(f.reports[0].find(bad.toStdString()), std::string::npos) << f.reports[0];
  EXPECT_FALSE(QFile::exists(bad));
}

TEST(MainWindowParts, AboutOpensTheBoxWithProductAndVersion) {
  TFixture f;
  f.MakeWithDefaultAboutAndExport();
  f.Open();
  ASSERT_TRUE(f.Action("aAbout")->isEnabled());
  std::string seen;
  // The single shot runs inside the modal box's own loop, while the box is shown.
  QTimer::singleShot(0, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<mainparts::TfAbout*>(top);
      if (!box || !box->isVisible()) continue;
      seen = box->objectName().toStdString() + " | " + box->windowTitle().toStdString() + " | " +
             box->ProductName()->text().toStdString() + " | " + box->Version()->text().toStdString() + " | " +
             std::to_string(box->parentWidget() == f.w.get());
      // OK closes the box, so the trigger below returns.
      box->findChild<QAbstractButton*>("OKButton")->click();
    }
  });
  f.Action("aAbout")->trigger();  // returns once the box is closed
  const QString caption = f.w->windowTitle();
  // The version is what follows " - ver " in the window caption, seven characters after its start.
  const QString version = caption.mid(caption.indexOf(" - ver ") + 7);
  // Object name, title, product, version and 1 for the main window as parent.
  EXPECT_EQ(seen, "fAbout | Относно | Veltrana Tool | " + version.toStdString() + " | 1");
}

namespace {
std::vector<zsim::Request> RelayRequests(TCommHarness& h) {
  std::vector<zsim::Request> out;
  for (const zsim::Request& r : h.zarn.Requests())
    if (r.Code == 0xDB) out.push_back(r);
  return out;
}
}  // namespace

TEST(MainWindowParts, AnOutputClickReachesTheSelectedReadyController) {
  TFixture f;
  f.Open();
  f.SelectController(f.h.cZarn);
  ASSERT_TRUE(f.StartAndWait());
  f.Find<QTabWidget>("Tabs")->setCurrentIndex(2);
  guitest::ProcessEvents();
  auto* panel = f.Find<mainparts::TIOPanel>("gbIOs");
  // The I/O panel shows on the controllers tab once the selected controller is ready.
  ASSERT_TRUE(panel->isVisible());
  ASSERT_FALSE(panel->OutputButtons().empty());
  const size_t before = RelayRequests(f.h).size();

  // The click looks the controller up anew: a selected row whose bus address
  // has no controller on the port sends nothing.
  f.SelectController(f.h.cType5);
  f.Find<QToolButton>("bOutput1")->click();
  // The condition is never true, so this runs the full two seconds.
  f.h.RunUntil([] { return false; }, std::chrono::seconds(2));
  EXPECT_EQ(RelayRequests(f.h).size(), before);

  // The ready Zarn200 selected: output 1 (a door relay) is switched on the device.
  f.SelectController(f.h.cZarn);
  f.Find<QToolButton>("bOutput1")->click();
  ASSERT_TRUE(f.h.RunUntil([&] { return RelayRequests(f.h).size() > before; }));
  const zsim::Request r = RelayRequests(f.h).back();
  ASSERT_FALSE(r.Data.empty());
  // The first data byte names the output switched: 1.
  EXPECT_EQ(static_cast<uint8_t>(r.Data[0]), 1) << "relay request for output 1";
}

// --- the controller the window shows ---

namespace {
// Captions and hints of the panel's output buttons, and what they should be
// for a controller.
std::vector<std::string> PanelOutputs(TFixture& f) {
  std::vector<std::string> out;
  for (QToolButton* b : f.Find<mainparts::TIOPanel>("gbIOs")->OutputButtons())
    out.push_back(b->text().toStdString() + " | " + b->toolTip().toStdString());
  return out;
}
std::vector<std::string> OutputsOf(comm::TBaseController& c) {
  std::vector<std::string> out;
  // The texts the panel should show for c, in the same form as PanelOutputs.
  for (const mainparts::TIOButtonText& t : mainparts::OutputTexts(c)) out.push_back(t.Caption + " | " + t.Hint);
  return out;
}
const dme::TControllerRow* Selected(TFixture& f) {
  // The controller row behind the grid's current row.
  return f.w->ControllerModel().At(f.Find<QTableView>("dbgControllers")->currentIndex().row());
}
}  // namespace

// A new controller left at the address the box shows (0) is found by the
// window once it is ready: Setup, the I/O panel and the download.
TEST(MainWindowController, ANewControllerLeftAtAddress0GetsItsTools) {
  // Declared before the fixture, so the simulator is destroyed after the fixture's window and
  // harness.
  zsim::Zarn200Sim atZero(0, *zsim::FindProfile("Zarn110-733"));
  TFixture f;
  f.h.serial.Attach(atZero);
  f.Open();
  f.Find<QTabWidget>("Tabs")->setCurrentIndex(2);
  f.Click("dbnControllersInsert");
  // A new controller starts at address 0, and the test leaves it there.
  EXPECT_EQ(f.Find<QSpinBox>("seCAddress")->value(), 0);
  f.Type("eCName", "At zero");
  f.Click("dbnControllersPost");
  ASSERT_TRUE(f.reports.empty()) << f.reports.front();
  const dme::TControllerRow* row = Selected(f);
  ASSERT_NE(row, nullptr);
  const int32_t id = row->C_ID;
  EXPECT_EQ(row->C_NAME, "At zero");
  EXPECT_EQ(f.h.Query("select count(*) from CONTROLLERS where C_ID = ? and C_ADDRESS = 0", {id}), 1);
  const int gridRow = f.Find<QTableView>("dbgControllers")->currentIndex().row();
  // The grid's address column shows 0.
  EXPECT_EQ(f.w->ControllerModel().index(gridRow, 1).data().toString(), "0");

  f.Action("aStartComm")->trigger();
  ASSERT_TRUE(f.h.RunUntil([&] {
    comm::TBaseController* c = f.h.Controller(id);
    return c && c->ConfigReady();
  }));
  // The actions are updated once the controller at address 0 is ready.
  f.w->UpdateActions();
  EXPECT_EQ(Selected(f)->C_ID, id);
  EXPECT_TRUE(f.Action("aCtrlSetup")->isVisible());
  EXPECT_TRUE(f.Find<QWidget>("gbIOs")->isVisible());
  EXPECT_TRUE(f.Action("aReadAllRegisteredCards")->isEnabled());
  EXPECT_TRUE(f.Action("aAddAllUsers")->isEnabled());
}

// The configuration read of the selected controller fills the details label,
// with one controller on the port and with several.
TEST(MainWindowController, TheDetailsLabelShowsTheSelectedControllerOnceRead) {
  {
    TFixture f;
    const int32_t area = dbtest::AddArea(f.h.other, "One controller");
    const int32_t port = dbtest::AddPort(f.h.other, area, "Line", "ttyS0");
    const int32_t zarn = dbtest::AddController(f.h.other, port, "Zarn110", 1, 11);
    f.Open(area);
    auto* details = f.Find<QLabel>("lControllerDetails");
    // Before any read the label shows its placeholder text.
    EXPECT_EQ(details->text(), "Controller details");
    f.Action("aStartComm")->trigger();
    ASSERT_TRUE(f.h.RunUntil([&] {
      comm::TBaseController* c = f.h.Controller(zarn);
      return c && c->ConfigReady();
    }));
    f.h.Run(std::chrono::milliseconds(500));
    // Once read, the label shows the controller's own friendly name.
    EXPECT_EQ(details->text().toStdString(), f.h.Controller(zarn)->GenFriendlyName());
  }
  {
    TFixture f;
    f.Open();
    // With several controllers on the port, the selected one is chosen before starting.
    f.SelectController(f.h.cRfl);
    ASSERT_TRUE(f.h.StartAndWait());
    f.h.Run(std::chrono::milliseconds(500));
    EXPECT_EQ(Selected(f)->C_ID, f.h.cRfl);
    EXPECT_EQ(f.Find<QLabel>("lControllerDetails")->text().toStdString(),
              f.h.Controller(f.h.cRfl)->GenFriendlyName());
  }
}

// Texts that come from a controller show their characters, markup included.
TEST(MainWindowController, DeviceTextsShowTheirCharacters) {
  TFixture f;
  f.Open();
  const auto shown = [](const QLabel* l) {
    // Plain text, or auto text that does not look like markup, is shown as it stands; anything
    // else is shown rendered.
    if (l->textFormat() == Qt::PlainText || (l->textFormat() == Qt::AutoText && !Qt::mightBeRichText(l->text())))
      return l->text();
    QTextDocument doc;
    doc.setHtml(l->text());
    // Rendered, the tags would disappear, so the comparison below fails if the label took the text
    // as markup.
    return doc.toPlainText();
  };
  const std::string details = "Type:<h1>Zarn110</h1> ID:1 Hardware:<b>7</b>";
  f.w->SetControllerDetails(details);
  f.w->SetStatusText("ID:1/<i>3</i> Cards:2");
  guitest::ProcessEvents();
  // The details show their tags as characters.
  EXPECT_EQ(shown(f.Find<QLabel>("lControllerDetails")).toStdString(), details);
  EXPECT_EQ(shown(f.Find<QLabel>("StatusPanel1")).toStdString(), "ID:1/<i>3</i> Cards:2");
}

// An area with two PORTS rows: a configuration read on the other port moves
// neither the selection nor the panel, and an output click goes to the
// controller the panel shows.
TEST(MainWindowController, AReportFromAnotherPortLeavesPanelAndSelection) {
  TFixture f;
  f.Open();
  f.Find<QTabWidget>("Tabs")->setCurrentIndex(2);
  f.SelectController(f.h.cRfl);
  ASSERT_TRUE(f.h.StartAndWait());
  ASSERT_TRUE(f.h.RunUntil([&] { return !f.h.dme->InQueue(); }));
  comm::TBaseController* z100 = f.h.Controller(f.h.cZ100);
  comm::TBaseController* rfl = f.h.Controller(f.h.cRfl);
  comm::TBaseController* zarn = f.h.Controller(f.h.cZarn);
  ASSERT_TRUE(z100 && rfl && zarn);
  // The two controllers' outputs differ, so a panel switched to the other one would show.
  ASSERT_NE(OutputsOf(*z100), OutputsOf(*zarn));
  const std::string rflDetails = f.Find<QLabel>("lControllerDetails")->text().toStdString();

  // A finished configuration read is reported for the controller on the other port.
  f.h.dme->OnSystemNotifications(z100, comm::sjReadSystemConfig, comm::snFinish, 1);
  guitest::ProcessEvents();
  ASSERT_NE(Selected(f), nullptr);
  EXPECT_EQ(Selected(f)->C_ID, f.h.cRfl);
  EXPECT_EQ(f.h.dme->SelectedController(), f.h.cRfl);
  EXPECT_EQ(PanelOutputs(f), OutputsOf(*rfl));
  // Neither the selection nor the panel nor the details label moved.
  EXPECT_EQ(f.Find<QLabel>("lControllerDetails")->text().toStdString(), rflDetails);

  f.SelectController(f.h.cZarn);
  // The same report comes again with cZarn selected.
  f.h.dme->OnSystemNotifications(z100, comm::sjReadSystemConfig, comm::snFinish, 1);
  guitest::ProcessEvents();
  EXPECT_EQ(Selected(f)->C_ID, f.h.cZarn);
  EXPECT_EQ(PanelOutputs(f), OutputsOf(*zarn));
  const size_t before = RelayRequests(f.h).size();
  f.Find<QToolButton>("bOutput1")->click();
  ASSERT_TRUE(f.h.RunUntil([&] { return RelayRequests(f.h).size() > before; }));
  // The output click goes to the controller the panel shows.
  EXPECT_EQ(static_cast<uint8_t>(RelayRequests(f.h).back().Data.at(0)), 1);
}

// --- the ports page ---

// While communicating the port's boxes are read-only; a port edit started on
// one page is written only by that page's Post.
TEST(MainWindowHandlers, PortBoxesWhileCommunicatingAndThePageThatWrites) {
  {
    TFixture f;
    f.Open();
    ASSERT_TRUE(f.StartAndWait());
    f.w->UpdateActions();
    // While communicating, both combos are disabled.
    EXPECT_FALSE(f.Find<QComboBox>("dbcbPorts")->isEnabled());
    EXPECT_FALSE(f.Find<QComboBox>("cbIPs")->isEnabled());
    for (const char* name : {"ePortName", "eLanPortName", "IP", "eIPPort"})
      EXPECT_TRUE(f.Find<QLineEdit>(name)->isReadOnly()) << name;
    EXPECT_EQ(f.w->PortState(), esBrowse);
  }
  TFixture f;
  f.Open();
  f.w->UpdateActions();
  EXPECT_TRUE(f.Find<QComboBox>("dbcbPorts")->isEnabled());
  EXPECT_FALSE(f.Find<QLineEdit>("IP")->isReadOnly());
  auto* pages = f.Find<QTabWidget>("pcPorts");
  pages->setCurrentIndex(0);
  // Typing into the serial combo's edit starts a port edit on the serial page.
  f.Find<QComboBox>("dbcbPorts")->lineEdit()->setText("ttyUSB9");
  ASSERT_EQ(f.w->PortState(), esEdit);
  pages->setCurrentIndex(1);
  f.w->UpdateActions();
  // On the LAN page the edit started elsewhere cannot be posted, only cancelled.
  EXPECT_FALSE(f.Find<QToolButton>("dbnPortsLANPost")->isEnabled());
  EXPECT_TRUE(f.Find<QToolButton>("dbnPortsLANCancel")->isEnabled());
  // Enabled by force: even so the click writes nothing.
  f.Find<QToolButton>("dbnPortsLANPost")->setEnabled(true);  // even so it writes nothing
  f.Click("dbnPortsLANPost");
  EXPECT_EQ(f.w->PortState(), esEdit);
  // The serial port's stored address is still ttyS0.
  EXPECT_EQ(f.h.QueryText("select P_ADDRESS from PORTS where P_ID = ?", {f.h.portSerial}), "ttyS0");
  pages->setCurrentIndex(0);
  f.w->UpdateActions();
  ASSERT_TRUE(f.Find<QToolButton>("dbnPortsPost")->isEnabled());
  // The serial page's own Post writes the address.
  f.Click("dbnPortsPost");
  EXPECT_EQ(f.w->PortState(), esBrowse);
  EXPECT_EQ(f.h.QueryText("select P_ADDRESS from PORTS where P_ID = ?", {f.h.portSerial}), "ttyUSB9");
  EXPECT_TRUE(f.reports.empty());
}

// --- changes made without a click ---

// The keyboard or assistive technology sets a control's value without a
// click: the value shown is the value posted. What the window writes itself
// sets no TS flag.
TEST(MainWindowEditors, ChangesWithoutAClickArePosted) {
  TFixture f;
  f.Open();
  f.Click("dbnControllersInsert");
  // setText, setChecked and setValue emit no click, as keyboard or assistive changes do.
  f.Find<QLineEdit>("eCName")->setText("Keyboard");
  f.Find<QRadioButton>("rbCType1")->setChecked(true);
  f.Find<QSpinBox>("seCAddress")->setValue(7);
  f.Click("dbnControllersPost");
  ASSERT_TRUE(f.reports.empty()) << f.reports.front();
  // All three values reached the posted row.
  EXPECT_EQ(f.h.Query("select count(*) from CONTROLLERS where C_NAME = 'Keyboard' and C_TYPE = 1 and C_ADDRESS = 7"),
            1);

  f.SelectCard(f.h.cardAlice);
  f.Click("dbnCardsEdit");
  EXPECT_FALSE(f.w->TSFlag());
  // Unchecking without a click sets the flag all the same.
  f.Find<QCheckBox>("cbActive")->setChecked(false);
  EXPECT_TRUE(f.w->TSFlag());
  // TSFlag() returns a reference, so the flag is cleared here to test the schedule alone.
  f.w->TSFlag() = false;
  f.Find<QComboBox>("cbTS")->setCurrentIndex(5);
  // A schedule set without a pick sets it too.
  EXPECT_TRUE(f.w->TSFlag());
  f.Find<QLineEdit>("eCDName")->setText("Alice K");
  f.Click("dbnCardEditPost");
  ASSERT_TRUE(f.reports.empty()) << f.reports.front();
  EXPECT_EQ(f.h.Query("select count(*) from USERS where CD_ID = ? and CD_TS = 5 and CD_ACTIVE = 0 and "
                      "CD_NAME = 'Alice K'",
                      {f.h.cardAlice}),
            1);

  // The program's own changes: the row shown on edit, a card filled from a reader.
  f.SelectCard(f.h.cardBob);
  f.Click("dbnCardsEdit");
  EXPECT_FALSE(f.w->TSFlag());
  dme::TCardRow read = f.w->CardBuffer();
  read.CD_TS = 7;
  read.CD_ACTIVE = 1;
  // A card filled from a reader, as the program does it, sets no flag.
  f.w->FillEditedCard(read);
  EXPECT_FALSE(f.w->TSFlag());
  // The schedule shows as two digits: 7 as "07".
  EXPECT_EQ(f.Find<QComboBox>("cbTS")->currentText(), "07");
  EXPECT_TRUE(f.Find<QCheckBox>("cbActive")->isChecked());
  EXPECT_EQ(f.w->CardBuffer().CD_TS, 7);
}

// --- what the editors take ---

TEST(MainWindowEditors, CardNumbersAndPINsTakeDigitsAndTheLimitsAreShown) {
  TFixture f;
  f.Open();
  struct TCase {
    const char* edit;
    std::vector<QString> refused, taken;
  };
  // Card numbers take hexadecimal digits in either case; PINs take decimal digits only.
  for (const TCase& c : {TCase{"eCDNumber", {"12AB-34", " 123", "12G4"}, {"1234", "12a4", "0A1B2C3D4E"}},
                         TCase{"eCDPass", {"12AB-34", " 123", "12a4"}, {"1234"}}}) {
    SCOPED_TRACE(c.edit);
    const QValidator* v = f.Find<QLineEdit>(c.edit)->validator();
    ASSERT_NE(v, nullptr);
    for (QString text : c.refused) {
      int pos = 0;
      // Refused text must be Invalid, not Intermediate.
      EXPECT_EQ(v->validate(text, pos), QValidator::Invalid) << text.toStdString();
    }
    for (QString text : c.taken) {
      int pos = 0;
      EXPECT_EQ(v->validate(text, pos), QValidator::Acceptable) << text.toStdString();
    }
  }
  // The hints state the 10 digits, the A-F range, the 4 PIN digits and the 0-254 address range.
  EXPECT_TRUE(f.Find<QLineEdit>("eCDNumber")->toolTip().contains("10"));
  EXPECT_TRUE(f.Find<QLineEdit>("eCDNumber")->toolTip().contains("A-F"));
  EXPECT_TRUE(f.Find<QLineEdit>("eCDPass")->toolTip().contains("4 digits"));
  EXPECT_TRUE(f.Find<QSpinBox>("seCAddress")->toolTip().contains("0-254"));
  EXPECT_EQ(f.Find<QLineEdit>("eSearchCardName")->placeholderText(), "Search cards here");
  EXPECT_EQ(f.Find<QLineEdit>("eSearch")->placeholderText(), "Search events here");
}

// The PIN field takes the four digits the door controllers keep, typed key
// by key; the card number field takes hexadecimal digits, stored in upper case.
TEST(MainWindowEditors, ThePinFieldTakesFourDigitsAsTyped) {
  TFixture f;
  f.Open();
  f.SelectCard(f.h.cardAlice);
  f.Click("dbnCardsEdit");
  auto type = [&](const char* name, const QString& keys) {
    auto* edit = f.Find<QLineEdit>(name);
    // Focus and selectAll make the keys replace the whole text.
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
    for (QChar c : keys) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &release);
    }
    return edit->text();
  };
  EXPECT_EQ(f.Find<QLineEdit>("eCDPass")->maxLength(), 4);
  // The field takes four characters, so "123456" keeps "1234".
  EXPECT_EQ(type("eCDPass", "123456"), "1234");
  // Letters are refused key by key, leaving the digits "9876".
  EXPECT_EQ(type("eCDPass", "9x8y76"), "9876");
  // The last key, g, is not a hexadecimal digit and is refused.
  EXPECT_EQ(type("eCDNumber", "a1b2c3dg"), "a1b2c3d");
  f.Click("dbnCardEditPost");
  ASSERT_TRUE(f.reports.empty()) << f.reports.front();
  EXPECT_EQ(f.h.QueryText("select CD_PASS from USERS where CD_ID = ?", {f.h.cardAlice}), "9876");
  // The seven digits are stored in upper case and padded with zeros in front to ten: a1b2c3d
  // becomes 000A1B2C3D.
  EXPECT_EQ(f.h.QueryText("select CD_NUMBER from USERS where CD_ID = ?", {f.h.cardAlice}), "000A1B2C3D");
}

// Which setup dialog edits a controller type: the RFL200C's, the Zarn100's,
// and the Zarn200 family's for the family code and every model (11 to 31).
TEST(MainServices, SetupDialogOfEveryType) {
  std::string seen;
  for (int t = -2; t <= 40; ++t)
    if (SetupDialogFor(t) != sdNone) seen += std::to_string(t) + ":" + std::to_string(SetupDialogFor(t)) + " ";
  std::string want = "1:" + std::to_string(sdRFL200C) + " 6:" + std::to_string(sdZarn100) + " ";
  // One entry for each type from 11 to 31.
  for (int t = 11; t <= 31; ++t) want += std::to_string(t) + ":" + std::to_string(sdZarn200) + " ";
  EXPECT_EQ(seen, want);
  // Values outside the byte range get no dialog, including those that would be 1, 6 or 27 if cut
  // to their low byte.
  for (int t : {-129, 256 + 1, 256 + 6, 256 + 27}) EXPECT_EQ(SetupDialogFor(t), sdNone) << t;
}
