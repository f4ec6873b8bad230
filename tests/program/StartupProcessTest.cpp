// VeltranaTool as a real process on a virtual X server. Its update server a
// loopback server that accepts and never answers: the start-up check waits
// in the running event loop, so SIGTERM during it ends the program at once
// and cleanly. Files the start meets: partial downloads of a killed
// self-update are removed, and a language file that is no plain small file
// does not hold the start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NetTest.h"
#include "ProgramProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program installed in dir/app, its update server a loopback server
// that holds every request: silent, or (`trickle`) sending the versions file
// one byte every half second, so that only the check's whole limit of 10 s
// ends it and not its 2 s limit of silence.
struct TSilentInstall {
  static nettest::THttpServerOptions Options(const nettest::TTempDir& dir, bool trickle) {
    nettest::THttpServerOptions o;
    o.Root = dir.Path();
    o.Log = dir / "requests.log";
    o.Silent = !trickle;
    return o;
  }
  explicit TSilentInstall(const nettest::TTempDir& dir, bool trickle = false) : server(Options(dir, trickle)) {
    if (trickle) {
      fs::create_directories(dir / "files/Veltrana/Updates");
      nettest::WriteFile(dir / "files/Veltrana/Updates/Versions.info.stream", "bytes=1000 chunk=1 delay_ms=500");
    }
    fs::create_directories(dir / "app");
    program = programtest::InstallProgram(dir / "app", "http://127.0.0.1:" + std::to_string(server.Port()));
  }
  nettest::THttpServer server;
  fs::path program;
};

TEST(StartupProcess, SigtermDuringTheUpdateCheckEndsTheProgramAtOnce) {
  nettest::TTempDir dir;
  // The signal must come while the check waits: its limit is the
  // trickle's 10 s, however slowly the dialog shows on a busy machine.
  TSilentInstall installed(dir, true);
  const fs::path& program = installed.program;
  nettest::THttpServer& server = installed.server;
  programtest::TProgramProcess run(program, dir.Path());

  // The check has reached the server, which holds it.
  const bool connected = programtest::WaitFor([&] { return !server.Requests().empty(); }, 30s);
  const pid_t pid = run.Pid();
  if (!connected || pid <= 0) FAIL() << "the program made no update check within 30 s\n" << run.Stderr();
  // The check waits in its dialog (its title is the update window's).
  bool dialog = false;
  programtest::WaitFor(
      [&] {
        dialog = !run.Windows("^Corvane Online Update$").empty();
        return dialog || run.Ended();
      },
      30s);
  ASSERT_TRUE(dialog) << "no wait dialog within 30 s\n" << run.Stderr();
  ASSERT_FALSE(run.Ended()) << run.Stderr();

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  programtest::WaitFor([&] { return run.Ended(); }, 10s);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  RecordProperty("sigterm_to_end_ms", std::to_string(ms.count()));
  const int status = run.Finish(0ms);
  const std::string log = run.Stderr();
  EXPECT_LT(ms.count(), 5000) << log;
  EXPECT_EQ(status, 0) << log;
  // The check ended on the signal, and the start went no further.
  EXPECT_NE(log.find("Versions file not read: the check was cancelled"), std::string::npos) << log;
  EXPECT_NE(log.find("A termination signal came during the start: the program ends"), std::string::npos) << log;
  EXPECT_EQ(log.find("[Database] Open"), std::string::npos) << log;
  if (const auto crash = programtest::CrashReport(log)) ADD_FAILURE() << *crash << "\n" << log;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t seen = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++seen;
  return seen;
}

// A settings file someone else could have written names an update server
// and a mail account of theirs: the program says so (stderr, trace, a
// dialog) and ends with 1, having asked no server and written nothing.
TEST(StartupProcess, ASettingsFileOthersCouldWriteStopsTheStart) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  struct Case {
    const char* Name;
    uid_t Owner;
    unsigned Mode;
    const char* Says;
  } const cases[] = {
      {"writable by all", 0, 0666, "it belongs to root and has mode 0666"},
      {"another user's", 65534, 0600, "has mode 0600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    nettest::TTempDir dir;
    TSilentInstall installed(dir);
    const fs::path& program = installed.program;
    nettest::THttpServer& server = installed.server;
    const fs::path settings = dir / "app" / "VeltranaTool.conf";
    ASSERT_EQ(chown(settings.c_str(), c.Owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod(settings.c_str(), c.Mode), 0);
    const std::string database = nettest::ReadFile(dir / "app" / "VeltranaTool.fdb");
    const std::string text = nettest::ReadFile(settings);
    programtest::TProgramProcess run(program, dir.Path());

    std::vector<std::string> dialog;
    programtest::WaitFor(
        [&] {
          dialog = run.Windows("^Veltrana Tool$");
          return !dialog.empty() || run.Ended();
        },
        60s, programtest::Sleep, 100ms);
    ASSERT_FALSE(dialog.empty()) << run.Stderr();
    ASSERT_TRUE(run.XDoTool({"windowfocus", "--sync", dialog.front()}));
    ASSERT_TRUE(run.XDoTool({"key", "Return"}));
    const int status = run.Finish(30s);
    const std::string log = run.Stderr();
    EXPECT_EQ(status, 1) << log;
    const std::string message = "The settings file " + settings.string() + " is refused: ";
    // Once on stderr, once in the trace.
    EXPECT_EQ(Count(log, message), 2u) << log;
    EXPECT_NE(log.find(c.Says), std::string::npos) << log;
    EXPECT_NE(log.find("chmod 600 '" + settings.string() + "'"), std::string::npos) << log;
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(log.find("[Database] Open"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(dir / "app" / "VeltranaTool.log"));
    EXPECT_EQ(nettest::ReadFile(dir / "app" / "VeltranaTool.fdb"), database);
    EXPECT_EQ(nettest::ReadFile(settings), text);
    if (const auto crash = programtest::CrashReport(log)) ADD_FAILURE() << *crash << "\n" << log;
  }
}

// The program holds the mail password, area passwords and PINs: it is not
// dumpable, so no core file and no debugger of another user sees them. Run
// as another user, whose files in /proc are then root's.
TEST(StartupProcess, TheProgramIsNotDumpable) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can start the program as another user";
  constexpr uid_t kUser = 65534;
  nettest::TTempDir dir;
  TSilentInstall installed(dir);
  const fs::path& program = installed.program;
  nettest::THttpServer& server = installed.server;
  // Root's settings, readable by the user; the folders open to it.
  for (const fs::path& p : {dir.Path(), dir / "app"}) ASSERT_EQ(chmod(p.c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "app" / "VeltranaTool.conf").c_str(), 0644), 0);
  programtest::TProgramProcess run(program, dir.Path(), programtest::Sleep,
                                   {"setpriv", "--reuid=" + std::to_string(kUser), "--regid=" + std::to_string(kUser),
                                    "--clear-groups"});
  // The update check has reached the server, which holds it: the start is past main's first steps.
  const bool connected = programtest::WaitFor([&] { return !server.Requests().empty() || run.Ended(); }, 60s);
  ASSERT_TRUE(connected && !run.Ended()) << run.Stderr();
  const std::string proc = "/proc/" + std::to_string(run.Pid());
  const std::string status = nettest::ReadFile(proc + "/status");
  EXPECT_NE(status.find("Uid:\t" + std::to_string(kUser)), std::string::npos) << status;
  // (The folder /proc/<pid> itself keeps the process's owner either way.)
  struct stat st {};
  ASSERT_EQ(stat((proc + "/environ").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "the process is dumpable";
  ASSERT_EQ(kill(run.Pid(), SIGTERM), 0);
  EXPECT_EQ(run.Finish(30s), 0) << run.Stderr();
  if (const auto crash = programtest::CrashReport(run.Stderr())) ADD_FAILURE() << *crash << "\n" << run.Stderr();
}

// The program installed with a new database (its window opens on a new
// area) and an update server without a versions file.
class StartupFiles : public testing::Test {
 protected:
  StartupFiles() {
    nettest::THttpServerOptions o;
    o.Root = dir_ / "www";
    o.Log = dir_ / "requests.log";
    fs::create_directories(o.Root);
    fs::create_directories(dir_ / "app");
    server_ = std::make_unique<nettest::THttpServer>(o);
    program_ = programtest::InstallProgram(dir_ / "app", "http://127.0.0.1:" + std::to_string(server_->Port()));
  }

  // Starts the program, waits for its main window, then ends it with SIGTERM.
  void RunToTheWindow() {
    programtest::TProgramProcess run(program_, dir_.Path());
    ASSERT_GT(run.Pid(), 0);
    const bool shown = programtest::WaitFor(
        [&] { return !run.Windows("^Veltrana Tool - ").empty() || run.Ended(); }, 60s,
        programtest::Sleep, 100ms);
    EXPECT_TRUE(shown && !run.Ended()) << "the main window did not show\n" << run.Stderr();
    ASSERT_EQ(kill(run.Pid(), SIGTERM), 0);
    EXPECT_EQ(run.Finish(10s), 0) << run.Stderr();
    if (const auto crash = programtest::CrashReport(run.Stderr())) ADD_FAILURE() << *crash << "\n" << run.Stderr();
  }

  nettest::TTempDir dir_;
  std::unique_ptr<nettest::THttpServer> server_;
  fs::path program_;
};

TEST_F(StartupFiles, PartialDownloadsOfAKilledSelfUpdateAreRemoved) {
  const fs::path app = program_.parent_path();
  const std::vector<std::string> partial = {".Patch.exe.Ab12Cd", ".VeltranaTool_new.x1Y2z3"};
  // Files of other names stay.
  const std::vector<std::string> kept = {"Patch.exe", "VeltranaTool_new", ".Patch.exe.Ab12C", ".Patch.exe.Ab12Cd7",
                                         ".VeltranaTool.x1Y2z3", ".Other.exe.Ab12Cd", "Patch.exe.Ab12Cd"};
  for (const std::string& name : partial) nettest::WriteFile(app / name, std::string(4096, 'p'));
  for (const std::string& name : kept) nettest::WriteFile(app / name, "keep");
  RunToTheWindow();
  for (const std::string& name : partial) EXPECT_FALSE(fs::exists(app / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(app / name)) << name;
}

TEST_F(StartupFiles, ALanguageFileThatIsNoSmallPlainFileDoesNotStopTheStart) {
  struct TCase {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a FIFO", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }},
      {"2 MB", [](const fs::path& f) { nettest::WriteFile(f, "[General]\n" + std::string(2 * 1024 * 1024, 'x')); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    nettest::TTempDir config;
    fs::create_directories(config / "Veltrana");
    c.make(config / "Veltrana/Locales.conf");
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    RunToTheWindow();
    unsetenv("XDG_CONFIG_HOME");
    if (HasFailure()) return;
  }
}

}  // namespace
