// SIGTERM to VeltranaTool as a real process on a virtual X server, with a
// Zarn110 simulator behind a real pty that holds events: the area is chosen
// and communication started through the X server as a user does, and the
// signal comes while the events drain, during a long queue, or while the
// program waits: in its update dialog or question, the database error
// dialog, the area selection, the password box, the new area's message,
// the exception report, or its idle main window. Each time the program ends
// within 10 s without a crash and has written its system log; after a drain
// every event the device was told to forget is in the database file, and
// an RFL200C event whose reply is on its way when the signal comes is stored.
//
// Moments are drawn from a seed, printed with each test; VELTRANA_TEST_SEED
// repeats a run.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Database.h"
#include "DbFixtures.h"
#include "DbSeed.h"
#include "EndToEnd.h"
#include "NetTest.h"
#include "ProgramProcess.h"
#include "RFL200C.h"
#include "Rfl200cSim.h"
#include "Zarn200Models.h"
#include "Zarn200Sim.h"
#include "Zarn200SimEvents.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using programtest::TProgramProcess;

constexpr const char* kAreaName = "Signal area";
constexpr uint8_t kBusAddress = 1;
// Events the device holds: more than any run drains before its signal.
constexpr int kDrainEvents = 3000;

// The test's own loop runs while it waits: it serves the pty.
void Spin(std::chrono::milliseconds d) { e2e::Spin(d); }

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  return programtest::WaitFor(cond, limit, Spin);
}

// For a window to show: each look is an X client of its own.
bool WaitForWindows(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  return programtest::WaitFor(cond, limit, Spin, 100ms);
}

uint32_t Seed() {
  static const uint32_t seed = [] {
    if (const char* s = std::getenv("VELTRANA_TEST_SEED")) return static_cast<uint32_t>(std::strtoul(s, nullptr, 10));
    return std::random_device{}();
  }();
  return seed;
}

// A generator seeded from the run's seed and the test's name, the seed printed.
std::mt19937 Moments() {
  const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  std::cout << "seed " << Seed() << " (VELTRANA_TEST_SEED=" << Seed() << " repeats it)" << std::endl;
  testing::Test::RecordProperty("seed", std::to_string(Seed()));
  std::seed_seq seq{Seed(), static_cast<uint32_t>(std::hash<std::string>{}(name))};
  return std::mt19937(seq);
}

int Draw(std::mt19937& random, int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

// A device simulator at bus address 1 behind a pty; its replies take
// `replyDelay` on their way back.
template <class Sim>
class TDeviceOnPty {
 public:
  template <class... Args>
  explicit TDeviceOnPty(std::chrono::milliseconds replyDelay, Args&&... args) : device_(std::forward<Args>(args)...) {
    line_.Attach(device_);
    pty_ = std::make_unique<e2e::PtyDevices>(line_, replyDelay);
  }
  ~TDeviceOnPty() {
    pty_.reset();
    line_.Detach(device_);
  }
  TDeviceOnPty(const TDeviceOnPty&) = delete;
  TDeviceOnPty& operator=(const TDeviceOnPty&) = delete;

  bool Ok() const { return pty_->Ok(); }
  const std::string& PortPath() const { return pty_->PortPath(); }
  // Frames the program has written.
  size_t Writes() const { return pty_->Writes(); }
  Sim& Device() { return device_; }

 private:
  e2e::DeviceLine line_;
  Sim device_;
  std::unique_ptr<e2e::PtyDevices> pty_;
};

// A Zarn110 holding `events` granted card reads; card numbers count up from
// 1000000001, one second apart.
class TEventDevice : public TDeviceOnPty<zsim::Zarn200Sim> {
 public:
  explicit TEventDevice(int events) : TDeviceOnPty(0ms, kBusAddress, *zsim::FindProfile("Zarn110-733")) {
    for (int i = 0; i < events; ++i) {
      char card[16];
      std::snprintf(card, sizeof card, "%010d", 1000000001 + i);
      cards_.emplace_back(card);
      zsim::DevTime at;
      at.Hour = 8 + i / 3600;
      at.Minute = i / 60 % 60;
      at.Second = i % 60;
      store_.Push(store_.CardRead(1, card, "1234", zsim::ReadKind::Granted, at));
    }
  }

  // Events the device was told to forget, and those it still holds.
  size_t Confirmed() const { return store_.Confirmations(); }
  size_t Kept() const { return store_.StoredEvents(); }
  // The card numbers of the events in the order the device delivers them.
  const std::vector<std::string>& Cards() const { return cards_; }

 private:
  zsim::DeviceStore store_{Device()};  // after the device: it goes first
  std::vector<std::string> cards_;
};

// An RFL200C. It forgets an event when it reports it: once it has, the
// event exists only in the reply on its way.
using TRflDevice = TDeviceOnPty<Rfl200cSim>;

// The program installed in a folder of its own (in memory where there is
// room: the program commits every event), its update server a loopback
// server without a versions file (the check ends at once). Runs of a test
// take turns in that folder.
class SignalProcess : public testing::Test {
 protected:
  SignalProcess() {
    // The signals here are meant for the program. This process reads the
    // database files itself: its engine must not shut itself down should a
    // termination signal reach it as well (a run under load once saw this
    // process's engine cut an attachment as "connection shutdown").
    db::KeepEngineOnSignals();
    nettest::THttpServerOptions o;
    o.Root = www_ = folder_.Path() / "www";
    o.Log = folder_.Path() / "requests.log";
    fs::create_directories(o.Root);
    fs::create_directories(folder_.Path() / "app");
    server_ = std::make_unique<nettest::THttpServer>(o);
    program_ = programtest::InstallProgram(folder_.Path() / "app",
                                           "http://127.0.0.1:" + std::to_string(server_->Port()), false);
  }

  fs::path Program() const { return program_; }
  fs::path Folder() const { return program_.parent_path(); }
  fs::path DatabaseFile() const { return Folder() / db::DatabaseFileName; }
  fs::path LogFile() const { return program_.string() + ".log"; }
  fs::path SettingsFile() const { return Folder() / "VeltranaTool.conf"; }

  // A log of an earlier session, which each run must replace.
  void OldLog() const {
    std::error_code ec;
    fs::remove_all(LogFile(), ec);
    nettest::WriteFile(LogFile(), "earlier session\n");
  }
  // The run replaced the earlier log with its own system log.
  void ExpectLogWritten(const std::string& stderrText) const {
    const std::string log = nettest::ReadFile(LogFile());
    EXPECT_EQ(log.find("earlier session"), std::string::npos) << "the log was not written\n" << stderrText;
    EXPECT_NE(log.find("System started"), std::string::npos) << log;
  }

  // Sends SIGTERM; the program must end with `exitCode` within 10 s (one that
  // hangs is killed and ends with 137), without a crash, having written its
  // system log when `logWritten`. `log` is its stderr.
  void SigtermEnds(TProgramProcess& run, std::string& log, int exitCode = 0, bool logWritten = true) const {
    ASSERT_EQ(kill(run.Pid(), SIGTERM), 0);
    const int status = run.Finish(10s);
    log = run.Stderr();
    EXPECT_EQ(status, exitCode) << log;
    if (const auto crash = programtest::CrashReport(log)) ADD_FAILURE() << *crash << "\n" << log;
    if (logWritten) ExpectLogWritten(log);
  }

  // A new database with one area (protected by `password` when given).
  void OneArea(const std::string& password = "") const {
    NewDatabase();
    db::TDatabase d;
    d.Open(DatabaseFile());
    const int32_t area = dbtest::AddArea(d, kAreaName);
    if (password.empty()) return;
    db::TTransaction tr(d, db::tkReadCommitted);
    db::TStatement update(d, "update AREA set A_PASS = ? where A_ID = ?");
    update.Execute(tr, {password, area});
    tr.Commit();
  }

  // The update server offers a newer version of the program, signed with a
  // key the settings hold (no file is ever fetched: the runs end before).
  void OfferUpdate() const {
    fs::create_directories(www_ / "files/Veltrana/Updates");
    nettest::WriteFile(www_ / "files/Veltrana/Updates/Versions.info",
                       "VeltranaTool.Version=99.0.0.1\nVeltranaTool.Date=13.12.2026\n");
    nettest::WriteFile(SettingsFile(), nettest::ReadFile(SettingsFile()) +
                                           "\nupdate_public_key=" + std::string(43, 'A') + "=\n");
  }

  // The file veltrana-createdb makes (made once by this process) in place of
  // the program's database.
  void NewDatabase() const {
    fs::copy_file(dbtest::TemplateFile(dbtest::tplCreated), DatabaseFile(), fs::copy_options::overwrite_existing);
  }

  // An area with one serial port on the device's pty and the controller
  // (a Zarn110 unless told) on it.
  void AddLine(const std::string& portPath, int32_t type = comm::ztZarn1XX) const {
    db::TDatabase d;
    d.Open(DatabaseFile());
    const int32_t area = dbtest::AddArea(d, kAreaName);
    const int32_t port = dbtest::AddPort(d, area, "Line 1", portPath);
    dbtest::AddController(d, port, "Drain", kBusAddress, type);
  }

  // The E_MORE of every stored event (the card number), in the order stored.
  // Read from a copy: this process's engine then has no lock of the
  // program's file to wait out.
  std::vector<std::string> StoredCards() const {
    const fs::path copy = Folder() / "read.fdb";
    fs::copy_file(DatabaseFile(), copy, fs::copy_options::overwrite_existing);
    db::TDatabase d;
    d.Open(copy);
    db::TTransaction tr(d, db::tkReadCommitted);
    db::TStatement select(d, "select E_MORE from EVENTS order by E_ID");
    std::vector<std::string> cards;
    db::TCursor c = select.Open(tr);
    while (c.Next()) cards.push_back(c.AsString(0u));
    return cards;
  }

  // Chooses the area in the area selection (Enter takes the first, which is
  // selected) and clicks Start Communication in the main window's menu bar.
  template <class Device>
  static void StartCommunication(TProgramProcess& program, const Device& device) {
    const std::string main = ChooseArea(program);
    if (main.empty()) return;
    // The menu bar's first entry is Start Communication.
    ASSERT_TRUE(program.XDoTool({"mousemove", "--window", main, "40", "10", "click", "1"}));
    ASSERT_TRUE(WaitFor([&] { return device.Writes() > 0 || program.Ended(); }, 30s)) << program.Stderr();
    ASSERT_GT(device.Writes(), 0u) << "communication did not start\n" << program.Stderr();
  }

  // Presses Enter in the first window whose name matches, once it shows.
  static void PressOk(TProgramProcess& program, const std::string& namePattern) {
    std::vector<std::string> windows;
    ASSERT_TRUE(WaitForWindows(
        [&] {
          windows = program.Windows(namePattern);
          return !windows.empty() || program.Ended();
        },
        60s))
        << program.Stderr();
    ASSERT_FALSE(windows.empty()) << program.Stderr();
    ASSERT_TRUE(program.XDoTool({"windowfocus", "--sync", windows.front()}));
    ASSERT_TRUE(program.XDoTool({"key", "Return"}));
  }
  // Takes the first area in the area selection.
  static void ChooseAreaOnly(TProgramProcess& program) { PressOk(program, "^Please select a customer area$"); }

  // Chooses the area in the area selection (Enter takes the first, which is
  // selected); the main window's id, or "" with a failure.
  static std::string ChooseArea(TProgramProcess& program) {
    std::string id;
    ChooseArea(program, id);
    return id;
  }
  static void ChooseArea(TProgramProcess& program, std::string& mainWindow) {
    std::vector<std::string> select;
    ASSERT_TRUE(WaitForWindows(
        [&] {
          select = program.Windows("^Please select a customer area$");
          return !select.empty() || program.Ended();
        },
        60s))
        << program.Stderr();
    ASSERT_FALSE(select.empty()) << program.Stderr();
    ASSERT_TRUE(program.XDoTool({"windowfocus", "--sync", select.front()}));
    ASSERT_TRUE(program.XDoTool({"key", "Return"}));

    std::vector<std::string> main;
    ASSERT_TRUE(WaitForWindows(
        [&] {
          main = program.Windows(kAreaName);
          return !main.empty() || program.Ended();
        },
        30s))
        << program.Stderr();
    ASSERT_FALSE(main.empty()) << program.Stderr();
    mainWindow = main.front();
  }

  // Starts the program on a new database whose area has a Zarn110 holding
  // kDrainEvents events, starts communication, sends SIGTERM once
  // `confirmed` events have been confirmed and `delay` has passed, and checks
  // that the program ended cleanly and that no confirmed event is missing
  // from the database.
  void SigtermDuringDrain(const std::string& name, size_t confirmed, std::chrono::milliseconds delay) {
    SCOPED_TRACE(name + ": SIGTERM after " + std::to_string(confirmed) + " confirmations and " +
                 std::to_string(delay.count()) + " ms");
    TEventDevice device(kDrainEvents);
    ASSERT_TRUE(device.Ok());
    NewDatabase();
    AddLine(device.PortPath());
    OldLog();
    TProgramProcess run(program_, Folder(), Spin);
    ASSERT_GT(run.Pid(), 0);
    StartCommunication(run, device);
    if (HasFatalFailure()) return;

    ASSERT_TRUE(WaitFor([&] { return device.Confirmed() >= confirmed || run.Ended(); }, 60s))
        << device.Confirmed() << " confirmed\n"
        << run.Stderr();
    Spin(delay);
    ASSERT_FALSE(run.Ended()) << run.Stderr();
    ASSERT_GT(device.Kept(), 0u) << "the drain had ended before the signal";
    std::string log;
    SigtermEnds(run, log);
    if (HasFatalFailure()) return;
    // The program stopped communication before it detached: the engine did
    // not cut the attachment on the signal by itself, and no store failed.
    for (const char* fault : {"connection shutdown", "Fail to add event"})
      EXPECT_EQ(log.find(fault), std::string::npos) << fault << "\n" << log;

    const std::vector<std::string> stored = StoredCards();
    const size_t confirmedAtEnd = device.Confirmed();
    RecordProperty(name + "_confirmed", std::to_string(confirmedAtEnd));
    RecordProperty(name + "_stored", std::to_string(stored.size()));
    // Events are stored in the order the device delivers them, each once.
    ASSERT_LE(stored.size(), device.Cards().size());
    for (size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(stored[i], device.Cards()[i]) << "stored event " << i;
    // Every confirmed event is stored. An event is stored before its
    // confirmation goes out, so one stored event may still wait for it: the
    // device keeps it and delivers it again (the one event stored twice then).
    EXPECT_GE(stored.size(), confirmedAtEnd) << "confirmed events lost";
    EXPECT_LE(stored.size(), confirmedAtEnd + 1);
  }

  // SIGTERM while the program waits in a window, at random moments after it
  // shows (`windows` visible windows match the pattern), in two runs: the
  // program ends with `exitCode` within 10 s, without a crash, and has
  // written its system log. `prepare` readies the folder before each run;
  // `reach`, when given, leads the running program to the window.
  void SigtermWhileADialogWaits(const std::string& name, const std::function<void()>& prepare,
                                const std::string& namePattern, size_t windows, int exitCode,
                                const std::function<void(TProgramProcess&)>& reach = {}, bool logWritten = true) {
    std::mt19937 random = Moments();
    for (int run = 1; run <= 2; ++run) {
      const int delay = Draw(random, 0, 300);
      SCOPED_TRACE(name + std::to_string(run) + ": SIGTERM " + std::to_string(delay) + " ms after the dialog showed");
      prepare();
      OldLog();
      TProgramProcess process(program_, Folder(), Spin);
      ASSERT_GT(process.Pid(), 0);
      if (reach) reach(process);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(
          WaitForWindows([&] { return process.Windows(namePattern).size() >= windows || process.Ended(); }, 60s))
          << process.Stderr();
      ASSERT_FALSE(process.Ended()) << process.Stderr();
      Spin(std::chrono::milliseconds(delay));
      std::string log;
      SigtermEnds(process, log, exitCode, logWritten);
      if (HasFailure()) return;
    }
  }

 private:
  dbtest::TTempFolder folder_;
  fs::path www_;
  std::unique_ptr<nettest::THttpServer> server_;
  fs::path program_;
  e2e::QtEnvironment env_;
};

TEST_F(SignalProcess, SigtermDuringADrainLosesNoConfirmedEvent) { SigtermDuringDrain("drain", 50, 0ms); }

TEST_F(SignalProcess, SigtermAtRandomMomentsOfADrainLosesNoConfirmedEvent) {
  std::mt19937 random = Moments();
  for (int run = 1; run <= 2; ++run) {
    const auto confirmed = static_cast<size_t>(Draw(random, 0, 100));
    SigtermDuringDrain("drain" + std::to_string(run), confirmed, std::chrono::milliseconds(Draw(random, 0, 40)));
    if (HasFailure()) return;
  }
}

TEST_F(SignalProcess, SigtermDuringALongQueueWritesTheLog) {
  // At the start of communication the controller queues its configuration
  // reads: more than four commands wait, and the window refuses to close.
  // The device answers from this test's loop, so the program is still in
  // that queue when the signal comes after its fourth frame.
  TEventDevice device(kDrainEvents);
  ASSERT_TRUE(device.Ok());
  NewDatabase();
  AddLine(device.PortPath());
  OldLog();
  TProgramProcess run(Program(), Folder(), Spin);
  ASSERT_GT(run.Pid(), 0);
  StartCommunication(run, device);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitFor([&] { return device.Writes() >= 4 || run.Ended(); }, 30s)) << run.Stderr();
  std::string log;
  SigtermEnds(run, log);
  if (HasFatalFailure()) return;
  const std::string systemLog = nettest::ReadFile(LogFile());
  EXPECT_NE(systemLog.find("(ID:1)-> Proccess Queue Start"), std::string::npos) << systemLog;
  EXPECT_EQ(systemLog.find("(ID:1)-> Proccess Queue Finish"), std::string::npos) << systemLog;
}

TEST_F(SignalProcess, SigtermWithAnRfl200cEventOnItsWayStoresTheEvent) {
  // The reply takes 600 ms on its way back, well within the device's reply
  // time-out; the signal comes as soon as the device has handed the event
  // over. The program lets that reply arrive and stores its event.
  TRflDevice device(600ms, kBusAddress);
  ASSERT_TRUE(device.Ok());
  NewDatabase();
  AddLine(device.PortPath(), comm::TRFL200C::kType);
  OldLog();
  TProgramProcess run(Program(), Folder(), Spin);
  ASSERT_GT(run.Pid(), 0);
  StartCommunication(run, device);
  if (HasFatalFailure()) return;
  // Past the start-up reads: the device is polled.
  ASSERT_TRUE(WaitFor([&] { return device.Writes() >= 8 || run.Ended(); }, 60s)) << run.Stderr();
  device.Device().PushGranted(123, 178, 110);
  ASSERT_TRUE(WaitFor([&] { return device.Device().PendingEvents() == 0 || run.Ended(); }, 30s)) << run.Stderr();
  ASSERT_FALSE(run.Ended()) << run.Stderr();
  std::string log;
  SigtermEnds(run, log);
  if (HasFatalFailure()) return;
  EXPECT_EQ(StoredCards().size(), 1u) << "the event in flight was not stored\n" << log;
}

TEST_F(SignalProcess, SigtermWhileTheDatabaseErrorDialogWaitsEndsTheProgram) {
  // A file that is no database: the start-up says so in its dialog and ends with 1.
  SigtermWhileADialogWaits(
      "error", [this] { nettest::WriteFile(DatabaseFile(), std::string(8192, 'x')); }, "^Veltrana Tool$", 1, 1);
}

TEST_F(SignalProcess, SigtermWhileTheAreaSelectionWaitsEndsTheProgram) {
  SigtermWhileADialogWaits("areas", [this] { OneArea(); }, "^Please select a customer area$", 1, 0);
}

TEST_F(SignalProcess, SigtermWhileThePasswordBoxWaitsEndsTheProgram) {
  SigtermWhileADialogWaits("password", [this] { OneArea("secret"); }, "^Password protected area$", 1, 0,
                           [](TProgramProcess& p) { ChooseAreaOnly(p); });
}

TEST_F(SignalProcess, SigtermWhileTheIdleMainWindowWaitsEndsTheProgram) {
  SigtermWhileADialogWaits("idle", [this] { OneArea(); }, kAreaName, 1, 0,
                           [](TProgramProcess& p) { ChooseArea(p); });
}

TEST_F(SignalProcess, SigtermWhileTheExceptionReportWaitsAtExitEndsTheProgram) {
  // Exit cannot write the log (a folder has its name): the window closes and
  // the exception report says so and stays open.
  SigtermWhileADialogWaits(
      "report",
      [this] {
        OneArea();
        std::error_code ec;
        fs::remove_all(LogFile(), ec);
      },
      "^Application Exception\\.$", 1, 0,
      [this](TProgramProcess& p) {
        fs::remove_all(LogFile());
        fs::create_directory(LogFile());
        const std::string main = ChooseArea(p);
        if (main.empty()) return;
        // Exit is the menu bar's last entry: Alt opens the bar, Left wraps to it.
        ASSERT_TRUE(p.XDoTool({"windowfocus", "--sync", main}));
        ASSERT_TRUE(p.XDoTool({"key", "alt"}));
        ASSERT_TRUE(p.XDoTool({"key", "Left", "Return"}));
      },
      false);
}

TEST_F(SignalProcess, SigtermWhileTheUpdateDialogWaitsEndsTheProgram) {
  SigtermWhileADialogWaits(
      "update",
      [this] {
        OneArea();
        OfferUpdate();
      },
      "^Corvane Online Update$", 1, 0);
}

TEST_F(SignalProcess, SigtermWhileTheUpdateQuestionWaitsEndsTheProgram) {
  SigtermWhileADialogWaits(
      "question",
      [this] {
        OneArea();
        OfferUpdate();
      },
      "^Confirm$", 1, 0, [](TProgramProcess& p) { PressOk(p, "^Corvane Online Update$"); });
}

TEST_F(SignalProcess, SigtermWhileTheNewAreaMessageWaitsEndsTheProgram) {
  // A new database holds no area: the window opens on a new one and asks for
  // its data in a message titled like the window.
  SigtermWhileADialogWaits(
      "newarea", [this] { NewDatabase(); }, "^Veltrana Tool - ", 2, 0);
}

}  // namespace
