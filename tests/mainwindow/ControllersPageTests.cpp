// The controllers page of the main window over the simulators: the setup
// dialog of a controller, its commands (add all cards, the initialisations,
// the download), the wizard, the I/O panel and the details of the
// controller shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <set>

#include "BaseController.h"
#include "CommHarness.h"
#include "ConfigTextHelpers.h"
#include "IOPanel.h"
#include "IOTexts.h"
#include "Main.h"
#include "MainWindowFixture.h"
#include "ScriptedPrompt.h"
#include "Zarn200SimSetup.h"

using dmetest::TCommHarness;
using namespace mainwin;

namespace {

using TFixture = mainwintest::TMainFixture;

// The configuration writes of a Zarn200 (time schedule, holidays, mode,
// readers, duress, IO table, masks, APB, output schedules).
std::vector<int> ConfigurationWrites(const TCommHarness& h, size_t from) {
  static const std::set<int> kWrites = {0xD3, 0xD4, 0xD5, 0xD6, 0xD8, 0xD9, 0xDD, 0xDE, 0xDF};
  std::vector<int> out;
  const std::vector<zsim::Request> heard = h.zarn.Requests();
  for (size_t i = from; i < heard.size(); ++i)
    if (heard[i].Framed && kWrites.count(heard[i].Code)) out.push_back(heard[i].Code);
  return out;
}

zsim::SimCard SimCardOf(const std::string& number, const std::string& pin) {
  zsim::SimCard c;
  c.Number = number;
  c.Pin = pin;
  c.TS = {1, 0, 0, 0};
  c.DoorByte = 0x01;
  return c;
}
size_t SysInits(TCommHarness& h) {
  size_t n = 0;
  for (const zsim::Request& r : h.zarn.Requests())
    if (r.Code == 0xDC) ++n;
  return n;
}

std::vector<zsim::Request> RelayRequests(TCommHarness& h) {
  std::vector<zsim::Request> out;
  for (const zsim::Request& r : h.zarn.Requests())
    if (r.Code == 0xDB) out.push_back(r);
  return out;
}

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
  for (const mainparts::TIOButtonText& t : mainparts::OutputTexts(c)) out.push_back(t.Caption + " | " + t.Hint);
  return out;
}
const dme::TControllerRow* Selected(TFixture& f) {
  return f.w->ControllerModel().At(f.Find<QTableView>("dbgControllers")->currentIndex().row());
}

}  // namespace

// --- the setup dialog of a controller ---

TEST(MainWindowActions, SetupThroughTheFactory) {
  TFixture f;
  zsim::SimSetup device(f.h.zarn, f.h.zarn.Config());  // the device stores what it is sent
  f.Open();
  f.SelectController(f.h.cZarn);
  ASSERT_TRUE(f.StartAndWait());
  ASSERT_TRUE(f.h.RunUntil([&] { return !f.h.dme->Session().InQueue(); }));
  EXPECT_TRUE(f.Action("aCtrlSetup")->isVisible());
  f.SelectController(f.h.cZarn);  // the data module may have moved it to a controller it reported on
  size_t mark = f.h.zarn.Requests().size();
  f.setupAnswer = std::nullopt;
  f.Action("aCtrlSetup")->trigger();
  ASSERT_EQ(f.calls.back(), "setup 3 1");  // the Zarn200 dialog with the controller's text
  comm::TBaseController* c = f.h.Controller(f.h.cZarn);
  EXPECT_FALSE(c->ConfigurationPending());  // Cancel hands nothing over
  f.h.Run(std::chrono::seconds(2));
  EXPECT_TRUE(ConfigurationWrites(f.h, mark).empty());

  // OK with the anti-passback switched: the edited text becomes the pending
  // configuration, and the controller sends the one write that the key
  // belongs to; the device then holds the new value.
  const std::string before = c->GenConfiguration();
  const std::string apb = dlgtest::Value(before, "APB") == "0" ? "1" : "0";
  comm::TStringList edited;
  edited.SetText(before);
  edited.SetValue("APB", apb);
  f.setupAnswer = edited.Text();
  mark = f.h.zarn.Requests().size();
  f.calls.clear();
  f.SelectController(f.h.cZarn);
  f.Action("aCtrlSetup")->trigger();
  ASSERT_EQ(f.calls, std::vector<std::string>{"setup 3 1"});
  EXPECT_TRUE(f.reports.empty());
  ASSERT_TRUE(c->ConfigurationPending());
  EXPECT_EQ(c->PendingConfiguration().Text(), edited.Text());
  ASSERT_TRUE(f.h.RunUntil([&] { return !c->ConfigurationPending() && !ConfigurationWrites(f.h, mark).empty(); }));
  f.h.Run(std::chrono::seconds(2));
  EXPECT_EQ(ConfigurationWrites(f.h, mark), std::vector<int>{0xDE});
  EXPECT_EQ(device.Writes(0xDE), 1);
  EXPECT_EQ(device.Refused(), 0);
  EXPECT_EQ(f.h.zarn.Config().Memory().Apb, std::stoi(apb));
  EXPECT_EQ(dlgtest::Value(c->GenConfiguration(), "APB"), apb);
  EXPECT_TRUE(f.reports.empty());
}

// Which setup dialog edits a controller type: the RFL200C's, the Zarn100's,
// and the Zarn200 family's for the family code and every model (11 to 31).
TEST(MainServices, SetupDialogOfEveryType) {
  std::string seen;
  for (int t = -2; t <= 40; ++t)
    if (SetupDialogFor(t) != sdNone) seen += std::to_string(t) + ":" + std::to_string(SetupDialogFor(t)) + " ";
  std::string want = "1:" + std::to_string(sdRFL200C) + " 6:" + std::to_string(sdZarn100) + " ";
  for (int t = 11; t <= 31; ++t) want += std::to_string(t) + ":" + std::to_string(sdZarn200) + " ";
  EXPECT_EQ(seen, want);
  for (int t : {-129, 256 + 1, 256 + 6, 256 + 27}) EXPECT_EQ(SetupDialogFor(t), sdNone) << t;
}

// --- the controller's commands: add all cards, the initialisations, the download ---

TEST(MainWindowActions, AddAllAsksAndRunsOnlyOnYes) {
  TFixture f;
  f.Open();
  f.SelectController(f.h.cZarn);
  ASSERT_TRUE(f.StartAndWait());
  ASSERT_TRUE(f.Action("aAddAllUsers")->isEnabled());
  const int64_t before = f.h.Query("select count(*) from USERS_DOORS");
  f.Action("aAddAllUsers")->trigger();  // closed box: No
  f.prompt.AnswerNo();
  f.Action("aAddAllUsers")->trigger();
  EXPECT_EQ(f.h.Query("select count(*) from USERS_DOORS"), before);
  EXPECT_EQ(f.prompt.Texts(guitest::TPromptRecord::pkQuestion),
            (std::vector<QString>{text::AddAllQuestion, text::AddAllQuestion}));
  f.prompt.AnswerYes();
  f.Action("aAddAllUsers")->trigger();
  EXPECT_GT(f.h.Query("select count(*) from USERS_DOORS"), before);
}

// Deleting all cards and the system initialisation cannot be undone: each
// asks first, naming the controller, and logs one line when sent; No sends
// nothing. Deleting the events asks nothing.
TEST(MainWindowActions, TheInitialisationsThatWipeCardsAskFirstAndAreLogged) {
  TFixture f;
  f.Open();
  f.SelectController(f.h.cZarn);
  ASSERT_TRUE(f.StartAndWait());
  constexpr const char* kCardsQuestion = "This command will delete ALL cards from the controller %1. Continue?";
  constexpr const char* kFullQuestion =
      "This command will initialize the controller %1 and delete ALL its cards. Continue?";
  const dme::TControllerRow row = *f.h.dme->Data().ControllerRow(f.h.cZarn);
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
  size_t expected = SysInits(f.h);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.yes ? " Yes" : " No"));
    ASSERT_TRUE(f.h.RunUntil([&] { return f.h.Controller(f.h.cZarn)->ConfigReady(); }));
    // The data module moves the selection to a controller it reports on.
    f.SelectController(f.h.cZarn);
    f.prompt.Clear();
    if (c.question) (c.yes ? f.prompt.AnswerYes() : f.prompt.AnswerNo());
    const size_t lines = f.w->LogLines().size();
    f.Action(c.action)->trigger();
    if (c.question) {
      EXPECT_EQ(f.prompt.Texts(guitest::TPromptRecord::pkQuestion), (std::vector<QString>{QString(c.question).arg(name)}));
      EXPECT_TRUE(f.prompt.Texts(guitest::TPromptRecord::pkQuestion)[0].contains(QString::fromStdString(row.C_NAME)));
    } else {
      EXPECT_TRUE(f.prompt.Records().empty());
    }
    EXPECT_TRUE(f.prompt.ScriptUsed());
    const bool sent = c.yes || !c.question;
    if (sent) ++expected;
    EXPECT_TRUE(f.h.RunUntil([&] { return SysInits(f.h) == expected; }));
    f.h.Run(std::chrono::milliseconds(500));
    EXPECT_EQ(SysInits(f.h), expected);
    const std::vector<std::string> after = f.w->LogLines();
    if (c.logged) {
      ASSERT_GE(after.size(), lines + 1);
      const std::string want = std::string(c.logged) + name.toStdString();
      EXPECT_EQ(std::count(after.begin() + static_cast<long>(lines), after.end(), want), 1) << want;
    } else {
      for (size_t i = lines; i < after.size(); ++i) EXPECT_EQ(after[i].find(" sent to "), std::string::npos) << after[i];
    }
  }
}

TEST(MainWindowActions, DownloadLeadsToTheImport) {
  TFixture f;
  f.h.store.Cards = {SimCardOf("0011111111", "1111")};
  f.Open();
  f.SelectController(f.h.cZarn);
  ASSERT_TRUE(f.StartAndWait());
  ASSERT_TRUE(f.Action("aReadAllRegisteredCards")->isEnabled());
  f.Action("aReadAllRegisteredCards")->trigger();
  ASSERT_TRUE(f.h.RunUntil([&] { return f.h.Query("select count(*) from USERS where CD_NUMBER = '0011111111'") == 1; }));
}

// --- finding controllers: the wizard's plan and the found addresses ---

TEST(MainWindowActions, WizardPlanInsertsOnlyNewAddresses) {
  TFixture f;
  f.Open();
  ui::TAutoDetectOutcome o;
  o.ScannedAddress = "ttyS0";
  o.FamilyTag = 11;
  o.Found = {1, 4};
  o.AddAll = true;
  f.wizardAnswer = o;
  f.Action("aControllerSearch")->trigger();
  EXPECT_EQ(f.calls.back(), "wizard ttyS0");
  EXPECT_EQ(f.h.Query("select count(*) from CONTROLLERS where PORTS_P_ID = ? and C_ADDRESS = 1", {f.h.portSerial}), 1);
  EXPECT_EQ(f.h.Query("select count(*) from CONTROLLERS where PORTS_P_ID = ? and C_ADDRESS = 4", {f.h.portSerial}), 1);
  f.wizardAnswer = std::nullopt;  // cancelled
  f.Action("aControllerSearch")->trigger();
  EXPECT_EQ(f.h.Query("select count(*) from CONTROLLERS where PORTS_P_ID = ?", {f.h.portSerial}), 4);
}

TEST(MainWindowHandlers, AutodetectFillsTheFoundAddresses) {
  TFixture f;
  f.Open();
  std::vector<std::string> queries;
  f.h.fake.AddUdpPeer([&](const fake::UdpDatagram& d) {
    if (d.Port == 30303) queries.push_back(d.Bytes);
  });
  f.h.fake.InjectDatagram(30303, "BRIDGE-A", "192.168.1.50", std::chrono::milliseconds(100));
  f.h.fake.InjectDatagram(30303, "BRIDGE-B", "192.168.1.51", std::chrono::milliseconds(120));
  f.Click("bAutodetect");
  f.h.Run(std::chrono::milliseconds(600));
  f.h.fake.RunPending();
  ASSERT_FALSE(queries.empty());
  for (const std::string& q : queries) EXPECT_EQ(q, "Discovery: Who is out there?..");
  auto* ips = f.Find<QComboBox>("cbIPs");
  ASSERT_EQ(ips->count(), 2);
  EXPECT_EQ(ips->itemText(0), "192.168.1.50");
  EXPECT_EQ(ips->itemText(1), "192.168.1.51");
  EXPECT_EQ(ips->placeholderText(), "Choose IP");
  EXPECT_EQ(f.w->PortState(), esBrowse);
  EXPECT_FALSE(f.h.fake.IsUdpPortBound(30303));
}

// --- the I/O panel and the details of the controller shown ---

TEST(MainWindowParts, AnOutputClickReachesTheSelectedReadyController) {
  TFixture f;
  f.Open();
  f.SelectController(f.h.cZarn);
  ASSERT_TRUE(f.StartAndWait());
  f.Find<QTabWidget>("Tabs")->setCurrentIndex(2);
  guitest::ProcessEvents();
  auto* panel = f.Find<mainparts::TIOPanel>("gbIOs");
  ASSERT_TRUE(panel->isVisible());
  ASSERT_FALSE(panel->OutputButtons().empty());
  const size_t before = RelayRequests(f.h).size();

  // The click looks the controller up anew: a selected row whose bus address
  // has no controller on the port sends nothing.
  f.SelectController(f.h.cType5);
  f.Find<QToolButton>("bOutput1")->click();
  f.h.RunUntil([] { return false; }, std::chrono::seconds(2));
  EXPECT_EQ(RelayRequests(f.h).size(), before);

  // The ready Zarn200 selected: output 1 (a door relay) is switched on the device.
  f.SelectController(f.h.cZarn);
  f.Find<QToolButton>("bOutput1")->click();
  ASSERT_TRUE(f.h.RunUntil([&] { return RelayRequests(f.h).size() > before; }));
  const zsim::Request r = RelayRequests(f.h).back();
  ASSERT_FALSE(r.Data.empty());
  EXPECT_EQ(static_cast<uint8_t>(r.Data[0]), 1) << "relay request for output 1";
}

// A new controller left at the address the box shows (0) is found by the
// window once it is ready: Setup, the I/O panel and the download.
TEST(MainWindowController, ANewControllerLeftAtAddress0GetsItsTools) {
  zsim::Zarn200Sim atZero(0, *zsim::FindProfile("Zarn110-733"));
  TFixture f;
  f.h.serial.Attach(atZero);
  f.Open();
  f.Find<QTabWidget>("Tabs")->setCurrentIndex(2);
  f.Click("dbnControllersInsert");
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
  EXPECT_EQ(f.w->ControllerModel().index(gridRow, 1).data().toString(), "0");

  f.Action("aStartComm")->trigger();
  ASSERT_TRUE(f.h.RunUntil([&] {
    comm::TBaseController* c = f.h.Controller(id);
    return c && c->ConfigReady();
  }));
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
    EXPECT_EQ(details->text(), "Controller details");
    f.Action("aStartComm")->trigger();
    ASSERT_TRUE(f.h.RunUntil([&] {
      comm::TBaseController* c = f.h.Controller(zarn);
      return c && c->ConfigReady();
    }));
    f.h.Run(std::chrono::milliseconds(500));
    EXPECT_EQ(details->text().toStdString(), f.h.Controller(zarn)->GenFriendlyName());
  }
  {
    TFixture f;
    f.Open();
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
    if (l->textFormat() == Qt::PlainText || (l->textFormat() == Qt::AutoText && !Qt::mightBeRichText(l->text())))
      return l->text();
    QTextDocument doc;
    doc.setHtml(l->text());
    return doc.toPlainText();
  };
  const std::string details = "Type:<h1>Zarn110</h1> ID:1 Hardware:<b>7</b>";
  f.w->SetControllerDetails(details);
  f.w->SetStatusText("ID:1/<i>3</i> Cards:2");
  guitest::ProcessEvents();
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
  ASSERT_TRUE(f.h.RunUntil([&] { return !f.h.dme->Session().InQueue(); }));
  comm::TBaseController* z100 = f.h.Controller(f.h.cZ100);
  comm::TBaseController* rfl = f.h.Controller(f.h.cRfl);
  comm::TBaseController* zarn = f.h.Controller(f.h.cZarn);
  ASSERT_TRUE(z100 && rfl && zarn);
  ASSERT_NE(OutputsOf(*z100), OutputsOf(*zarn));
  const std::string rflDetails = f.Find<QLabel>("lControllerDetails")->text().toStdString();

  f.h.dme->Session().OnSystemNotifications(z100, comm::sjReadSystemConfig, comm::snFinish, 1);
  guitest::ProcessEvents();
  ASSERT_NE(Selected(f), nullptr);
  EXPECT_EQ(Selected(f)->C_ID, f.h.cRfl);
  EXPECT_EQ(f.h.dme->Link().SelectedController(), f.h.cRfl);
  EXPECT_EQ(PanelOutputs(f), OutputsOf(*rfl));
  EXPECT_EQ(f.Find<QLabel>("lControllerDetails")->text().toStdString(), rflDetails);

  f.SelectController(f.h.cZarn);
  f.h.dme->Session().OnSystemNotifications(z100, comm::sjReadSystemConfig, comm::snFinish, 1);
  guitest::ProcessEvents();
  EXPECT_EQ(Selected(f)->C_ID, f.h.cZarn);
  EXPECT_EQ(PanelOutputs(f), OutputsOf(*zarn));
  const size_t before = RelayRequests(f.h).size();
  f.Find<QToolButton>("bOutput1")->click();
  ASSERT_TRUE(f.h.RunUntil([&] { return RelayRequests(f.h).size() > before; }));
  EXPECT_EQ(static_cast<uint8_t>(RelayRequests(f.h).back().Data.at(0)), 1);
}
