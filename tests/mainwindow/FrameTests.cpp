// The frame of the main window offscreen over the data module, a real
// database file and the simulators (virtual time): each tab as it looks, the
// creation steps, the tabs, starting and stopping communication, closing,
// the system log and the windows the menu opens.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "About.h"
#include "BaseController.h"
#include "CsvExport.h"
#include "Main.h"
#include "MainWindowFixture.h"
#include "ScriptedPrompt.h"
#include "StderrCapture.h"
#include "Trace.h"
#include "WidgetDump.h"
#include "Zarn200SimSetup.h"

using namespace mainwin;

namespace {

using TFixture = mainwintest::TMainFixture;

// The dump on one tab, with Qt's own inner widgets left out and the moving
// parts masked: times, the version in the caption, the controller log's
// traffic (its line count stays) and the statistics panel.
std::string Dump(TfMain& w, int tab) {
  w.findChild<QTabWidget*>("Tabs")->setCurrentIndex(tab);
  w.UpdateActions();
  std::string out;
  for (QString line : guitest::DumpWidgets(&w).split('\n', Qt::SkipEmptyParts)) {
    if (line.startsWith("qt_") || line.startsWith("Scroll")) continue;
    line.replace(QRegularExpression("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"), "<time>");
    line.replace(QRegularExpression("Veltrana Tool - ver [^\"]*"), "Veltrana Tool - ver <version>");
    if (line.startsWith("mCtrlLog ")) {
      const int n = line.count("\\n") + (line.endsWith("\"\"") ? 0 : 1);
      line = line.left(line.indexOf('"')) + QString("<%1 lines>").arg(n);
    }
    if (line.startsWith("StatusPanel1 ")) line = line.left(line.indexOf('"')) + "<statistics>";
    out += line.toStdString() + "\n";
  }
  return out;
}

void CheckGolden(const std::string& name, const std::string& dump) {
  const std::filesystem::path file = std::filesystem::path(GOLDEN_DIR) / (name + ".txt");
  if (std::getenv("VELTRANA_UPDATE_GOLDEN")) {
    std::ofstream(file, std::ios::binary) << dump;
    return;
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in.good()) << file;
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(dump, golden.str()) << name;
}


QByteArray ReadAll(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// --- each tab as it looks: the golden dumps and the column titles ---

TEST(MainWindowGolden, NewArea) {
  TFixture f;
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
  f.Click("dbnControllersInsert");
  EXPECT_EQ(f.w->ControllerState(), esInsert);
  CheckGolden("controller_editing", Dump(*f.w, 2));
}

TEST(MainWindowGolden, CardEditing) {
  TFixture f;
  f.Open();
  f.SelectCard(f.h.cardAlice);
  f.Click("dbnCardsEdit");
  EXPECT_EQ(f.w->CardState(), esEdit);
  CheckGolden("card_editing", Dump(*f.w, 3));
}

TEST(MainWindowGolden, CommunicatingWithAReadyZarn200) {
  TFixture f;
  f.Open();
  f.SelectController(f.h.cZarn);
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

// --- creation: its steps, the caption and the system log ---

TEST(MainWindowCreation, StepsInOrderCaptionAndSystemLog) {
  TFixture f;
  f.Make();
  EXPECT_EQ(f.calls, (std::vector<std::string>{"about made Veltrana Tool",
                                                "report " + f.w->Caption().toStdString(), "startup check"}));
  EXPECT_TRUE(f.w->Caption().startsWith("Veltrana Tool - ver "));
  EXPECT_EQ(f.w->Caption().toStdString(), "Veltrana Tool - ver " + f.w->VersionInfo().at("FileVersion"));
  ASSERT_EQ(f.w->LogLines().size(), 1u);
  EXPECT_TRUE(QString::fromStdString(f.w->LogLines()[0])
                  .contains(QRegularExpression("^System started \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")));
  EXPECT_EQ(f.Find<QTabWidget>("Tabs")->currentIndex(), 0);
  EXPECT_FALSE(f.w->SelfUpdateStarted());
  f.w->ClockTick();
  EXPECT_TRUE(f.Find<QLabel>("StatusPanel0")->text().contains(
      QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")));
  EXPECT_EQ(f.Find<QLabel>("StatusPanel0")->width(), 150);
  // The statistics panel holds the statistics of a long run uncut.
  auto* statistics = f.Find<QLabel>("StatusPanel1");
  EXPECT_GT(statistics->width(), statistics->fontMetrics().horizontalAdvance(text::StatisticsSample));
}

// --- the tabs stay while an editor edits ---

TEST(MainWindowTabs, ChangeRefusedWhileAnEditorEdits) {
  TFixture f;
  f.Open();
  auto* tabs = f.Find<QTabWidget>("Tabs");
  tabs->setCurrentIndex(3);
  EXPECT_EQ(tabs->currentIndex(), 3);
  f.Click("dbnCardsInsert");
  tabs->setCurrentIndex(0);
  EXPECT_EQ(tabs->currentIndex(), 3);
  f.Click("dbnCardEditCancel");
  tabs->setCurrentIndex(0);
  EXPECT_EQ(tabs->currentIndex(), 0);
  f.Type("eAName", "changed");
  EXPECT_EQ(f.w->AreaState(), esEdit);
  tabs->setCurrentIndex(2);
  EXPECT_EQ(tabs->currentIndex(), 0);
}

// --- starting and stopping communication ---

TEST(MainWindowActions, StartTwice) {
  TFixture f;
  f.Open();
  QAction* start = f.Action("aStartComm");
  EXPECT_EQ(start->text().toStdString(), "Start Communication");
  EXPECT_EQ(start->data().toInt(), 0);
  ASSERT_TRUE(start->isEnabled());
  start->trigger();
  EXPECT_EQ(start->text().toStdString(), "Stop Communication");
  EXPECT_EQ(start->data().toInt(), 1);
  EXPECT_TRUE(f.h.dme->Session().Communication());
  EXPECT_EQ(f.h.dme->Session().PortList.size(), 2u);
  EXPECT_FALSE(f.Action("aControllerSearch")->isEnabled());
  // The controllers report their long queues while they are set up: no stop meanwhile.
  if (f.h.dme->Session().InQueue()) {
    f.w->UpdateActions();
    EXPECT_FALSE(start->isEnabled());
  }
  ASSERT_TRUE(f.h.RunUntil([&] { return !f.h.dme->Session().InQueue(); }));
  f.w->UpdateActions();
  ASSERT_TRUE(start->isEnabled());
  start->trigger();
  EXPECT_EQ(start->text().toStdString(), "Start communication");
  EXPECT_EQ(start->data().toInt(), 0);
  EXPECT_FALSE(f.h.dme->Session().Communication());
  EXPECT_TRUE(f.h.dme->Session().PortList.empty());
  f.h.fake.RunPending();
  EXPECT_TRUE(f.Action("aControllerSearch")->isEnabled());
}

TEST(MainWindowActions, TheStartCaptionFollowsCommunicationAsItStands) {
  TFixture f;
  const int32_t area = dbtest::AddArea(f.h.other, "Nowhere");
  const int32_t port = dbtest::AddPort(f.h.other, area, "Missing", "ttyNone");
  dbtest::AddController(f.h.other, port, "Zarn", 1, 11);
  f.Open(area);
  QAction* start = f.Action("aStartComm");
  ASSERT_TRUE(start->isEnabled());
  start->trigger();
  f.h.Run(std::chrono::milliseconds(100));
  const bool on = f.h.dme->Session().Communication();
  EXPECT_EQ(start->text().toStdString(), on ? "Stop Communication" : "Start communication");
  EXPECT_EQ(start->data().toInt(), on ? 1 : 0);
}

TEST(MainWindowActions, ExitStopsCommunicationAndCloses) {
  TFixture f;
  f.Open();
  ASSERT_TRUE(f.StartAndWait());
  ASSERT_TRUE(f.h.RunUntil([&] { return !f.h.dme->Session().InQueue(); }));
  f.Action("aExit")->trigger();
  EXPECT_FALSE(f.h.dme->Session().Communication());
  EXPECT_FALSE(f.w->isVisible());
  EXPECT_TRUE(std::filesystem::exists(f.logFile));
}

// --- closing waits for long queues and writes the log file ---

TEST(MainWindowClose, RefusedWhileInQueueElseWritesTheLog) {
  TFixture f;
  f.Open();
  ASSERT_TRUE(f.StartAndWait());
  comm::TBaseController* zarn = f.h.Controller(f.h.cZarn);
  f.h.dme->Session().OnSystemNotifications(zarn, comm::sjProccessQueue, comm::snStart, 0);
  EXPECT_FALSE(f.w->close());
  EXPECT_TRUE(f.h.dme->Session().Communication());
  EXPECT_FALSE(std::filesystem::exists(f.logFile));
  f.h.dme->Session().OnSystemNotifications(zarn, comm::sjProccessQueue, comm::snFinish, 0);
  // The log of an earlier run, longer than this one's: replaced, not extended.
  {
    std::ofstream old(f.logFile);
    for (int i = 0; i < 500; ++i) old << "earlier run line " << i << "\n";
  }
  f.w->DoLog("last line");
  const std::vector<std::string> lines = f.w->LogLines();
  EXPECT_TRUE(f.w->close());
  EXPECT_FALSE(f.h.dme->Session().Communication());
  std::ifstream in(f.logFile);
  std::vector<std::string> written;
  for (std::string line; std::getline(in, line);) written.push_back(line);
  EXPECT_EQ(written, lines);
  EXPECT_EQ(written.back(), "last line");
}

// A Zarn200 whose line is gone gets six cards: its queue is long. Exit and
// the close button are refused alike, each attempt says why in one line, and
// the queued commands stay.
TEST(MainWindowClose, ExitAndCloseAreRefusedWhileAQueueIsLongAndSayWhy) {
  TFixture f;
  f.Open();
  ASSERT_TRUE(f.StartAndWait());
  ASSERT_TRUE(f.h.RunUntil([&] { return !f.h.dme->Session().InQueue(); }));
  comm::TBaseController* zarn = f.h.Controller(f.h.cZarn);
  f.h.serial.Detach(f.h.zarn);
  for (int i = 0; i < 6; ++i) zarn->cmdAddUser("00123000" + std::to_string(10 + i), "1234", "", "", 1, 0, 2, -1);
  ASSERT_TRUE(f.h.dme->Session().InQueue());
  const uint32_t queued = zarn->Stat().CmdQueue;
  const std::string why = "Waiting for " + std::to_string(queued) + " queued commands of (ID:1) to finish";
  f.w->UpdateActions();
  ASSERT_TRUE(f.Action("aExit")->isEnabled());
  const std::vector<std::pair<const char*, std::function<void()>>> attempts = {
      {"Exit", [&] { f.Action("aExit")->trigger(); }},
      {"close button", [&] { EXPECT_FALSE(f.w->close()); }},
      {"Exit again", [&] { f.Action("aExit")->trigger(); }}};
  for (const auto& [name, attempt] : attempts) {
    SCOPED_TRACE(name);
    const size_t before = f.w->LogLines().size();
    attempt();
    EXPECT_TRUE(f.w->isVisible());
    EXPECT_TRUE(f.h.dme->Session().Communication());
    EXPECT_EQ(f.h.dme->Session().PortList.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(f.logFile));
    const std::vector<std::string> lines = f.w->LogLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), why);
  }
  EXPECT_EQ(zarn->Stat().CmdQueue, queued);
}

// Texts from devices reach the system log: in the file their control
// characters and terminal escapes are written as the trace writes them, so
// a terminal showing the file never runs them.
TEST(MainWindowClose, ControlCharactersAreEscapedInTheLogFile) {
  TFixture f;
  f.Open();
  const std::string device = "Card \x1b[2J\x1b]0;owned\x07 bell\x7f del \xc2\x9b" "31m csi\ttab";
  f.w->DoLog("Adding " + device + " to ID:1");
  f.w->DoLog("(ID:1) name: ");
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
  for (const std::string& line : written)
    for (const char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << line;
}

// A card PIN never reaches a dump: not in the trace at any level, not in the
// controller error or the system log, not in the log file, which its owner
// alone may read (an earlier, readable one too). The controller log pane:
// DmeHandlers.NoPinInTheControllerLogOrTheSystemLog.
TEST(MainWindowClose, NoPinInAnyDumpAndTheLogFileIsTheOwnersOnly) {
  TFixture f;
  f.Open();
  ASSERT_TRUE(f.StartAndWait());
  ASSERT_TRUE(f.h.RunUntil([&] { return !f.h.dme->Session().InQueue(); }));
  { std::ofstream old(f.logFile); }
  std::filesystem::permissions(f.logFile, std::filesystem::perms(0644));
  comm::TBaseController* c = f.h.Controller(f.h.cZarn);
  ASSERT_NE(c, nullptr);
  const std::string pinDump = "$5 $8 $2 $4 ";  // PIN 5824 as a frame carries it

  const comm::trace::Level before = comm::trace::GetLevel();
  comm::trace::SetLevel(comm::trace::Level::Method);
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
  f.h.store.Capacity = 1000;
  c->cmdAddUser("0055512346", "5824", "", "x", 1, 1, 2, -1);
  ASSERT_TRUE(f.h.RunUntil([&] { return f.h.store.FindCard("0055512346") != nullptr; }));
  const comm::TDateTime now = f.h.fake.NowLocal();
  const zsim::DevTime at{now.Year(), now.Month(), now.Day(), now.Hour(), now.Minute(), now.Second(), 1};
  f.h.store.Push(f.h.store.CardRead(1, "0055512346", "5824", zsim::ReadKind::Granted, at));
  ASSERT_TRUE(f.h.RunUntil([&] { return f.h.store.StoredEvents() == 0; }));
  f.h.Run(std::chrono::seconds(1));
  const std::string trace = capture.Finish();
  comm::trace::SetLevel(before);
  ASSERT_TRUE(f.h.RunUntil([&] { return !f.h.dme->Session().InQueue(); }));
  ASSERT_TRUE(f.w->close());

  std::ifstream in(f.logFile);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(file.find("Cards memory full(E7) | Tx-"), std::string::npos) << file;
  EXPECT_NE(file.find("$** $** $** $** "), std::string::npos) << file;
  EXPECT_EQ(file.find(pinDump), std::string::npos) << file;
  EXPECT_NE(trace.find("$** $** $** $** "), std::string::npos);
  EXPECT_EQ(trace.find(pinDump), std::string::npos) << trace;
  // The event record's PIN bytes hold 0x58 0x24.
  EXPECT_EQ(trace.find("$58 $24 "), std::string::npos) << trace;
  EXPECT_EQ(std::filesystem::status(f.logFile).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// --- the system log pane collapses repeats and follows new lines ---

// A port that keeps failing: its error line is written once, then counted;
// the pane and the log file show the count before the next line, and when
// communication stops.
TEST(MainWindowLog, RepeatedErrorLinesAreCollapsedInThePaneAndTheFile) {
  TFixture f;
  f.Open();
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
  EXPECT_EQ(*(first + 1), "(repeated 1 times)");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), error), 1) << testing::PrintToString(lines);
  // It goes on failing until communication stops.
  const size_t before = lines.size();
  comm::TBasePort* port = f.h.dme->Session().PortList.at("ttyS0").get();
  for (int i = 0; i < 4; ++i) f.h.dme->Session().OnPortError(port, comm::peErrorOpenPort, 200);
  f.h.dme->Session().SetCommunication(false);
  EXPECT_TRUE(f.w->close());
  lines = f.w->LogLines();
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(lines, (std::vector<std::string>{error, "(repeated 3 times)"}));
  std::ifstream in(f.logFile);
  std::vector<std::string> written;
  for (std::string line; std::getline(in, line);) written.push_back(line);
  EXPECT_EQ(written, f.w->LogLines());
}

// The log panes follow new lines at every width and after the splitter
// moves; a pane the user scrolled up stays where the user put it.
TEST(MainWindowLog, PanesAtTheirEndFollowNewLinesAfterEveryReWrap) {
  TFixture f;
  f.Open();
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
  auto width = [&](int w) {
    const int total = split->sizes()[0] + split->sizes()[1];
    split->setSizes({total - w, w});
    guitest::ProcessEvents();
  };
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
  const int top = pane->cursorForPosition(QPoint(0, 0)).blockNumber();
  append(20);
  EXPECT_EQ(pane->cursorForPosition(QPoint(0, 0)).blockNumber(), top);
  EXPECT_LT(bar->value(), bar->maximum());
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
  for (int i = 0; i < 200; ++i) f.w->CtrlLog("ID 1 > poll reply " + std::to_string(i) + " with a long text that wraps");
  guitest::ProcessEvents();
  width(600);
  f.w->CtrlLog("ID 1 > last");
  guitest::ProcessEvents();
  EXPECT_GT(ctrl->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(ctrl->verticalScrollBar()->value(), ctrl->verticalScrollBar()->maximum());
}

// --- the menu's windows: update, about box, CSV export ---

TEST(MainWindowActions, UpdateShowsMrOKForResult1AndAboutShows) {
  TFixture f;
  f.Open();
  f.updateAnswer = 0;
  f.Action("aUpdate")->trigger();
  EXPECT_TRUE(f.prompt.Texts(guitest::TPromptRecord::pkMessage).empty());
  f.updateAnswer = 1;
  f.Action("aUpdate")->trigger();
  EXPECT_EQ(f.prompt.Texts(guitest::TPromptRecord::pkMessage), (std::vector<QString>{"mrOK"}));
  f.Action("aAbout")->trigger();
  EXPECT_EQ(f.calls.back(), "about shown");
}

TEST(MainWindowParts, AboutOpensTheBoxWithProductAndVersion) {
  TFixture f;
  f.MakeWithDefaultAboutAndExport();
  f.Open();
  ASSERT_TRUE(f.Action("aAbout")->isEnabled());
  std::string seen;
  QTimer::singleShot(0, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<mainparts::TfAbout*>(top);
      if (!box || !box->isVisible()) continue;
      seen = box->objectName().toStdString() + " | " + box->windowTitle().toStdString() + " | " +
             box->ProductName()->text().toStdString() + " | " + box->Version()->text().toStdString() + " | " +
             std::to_string(box->parentWidget() == f.w.get());
      box->findChild<QAbstractButton*>("OKButton")->click();
    }
  });
  f.Action("aAbout")->trigger();  // returns once the box is closed
  const QString caption = f.w->windowTitle();
  const QString version = caption.mid(caption.indexOf(" - ver ") + 7);
  EXPECT_EQ(seen, "fAbout | Относно | Veltrana Tool | " + version.toStdString() + " | 1");
}

TEST(MainWindowParts, ExportWritesEachGridsWholeListThroughThePrompt) {
  TFixture f;
  f.MakeWithDefaultAboutAndExport();
  f.Open();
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
    const QString file = dir.filePath(QString(c.action) + ".csv");
    f.prompt.Clear();
    f.prompt.ChooseFile(file);
    f.Action(c.action)->trigger();
    ASSERT_TRUE(f.prompt.ScriptUsed()) << c.action;
    const guitest::TPromptRecord& r = f.prompt.Records().back();
    EXPECT_EQ(r.Kind, guitest::TPromptRecord::pkSaveFile);
    EXPECT_EQ(r.Caption, c.caption);
    EXPECT_EQ(r.Filter, mainparts::kCsvFilter);
    const QString text = QString::fromUtf8(ReadAll(file));
    QStringList lines = text.split("\r\n");
    ASSERT_EQ(lines.takeLast(), "") << c.action;  // the last row ends with CR LF too
    ASSERT_EQ(lines.size(), 1 + c.rows) << c.action << "\n" << text.toStdString();
    QStringList titles;
    for (int col = 0; col < c.model->columnCount(); ++col)
      titles << c.model->headerData(col, Qt::Horizontal).toString();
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
  EXPECT_NE(f.reports[0].find(bad.toStdString()), std::string::npos) << f.reports[0];
  EXPECT_FALSE(QFile::exists(bad));
}
