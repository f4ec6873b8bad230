// VeltranaTool as a real process on a virtual X server, its update server a
// loopback server that accepts and never answers: the start-up check waits
// in the running event loop, so SIGTERM during it ends the program at once
// and cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "NetTest.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program file in a folder of its own, with a new database and settings
// that point the update check at `baseUrl`.
fs::path InstallProgram(const fs::path& folder, const std::string& baseUrl) {
  const fs::path program = folder / "VeltranaTool";
  std::error_code ec;
  fs::create_hard_link(VELTRANA_TOOL_PROGRAM, program, ec);
  if (ec) fs::copy_file(VELTRANA_TOOL_PROGRAM, program);
  if (!nettest::Run(nettest::Quote(VELTRANA_CREATEDB) + " " + nettest::Quote((folder / "VeltranaTool.fdb").string())))
    throw std::runtime_error("veltrana-createdb failed");
  nettest::WriteFile(folder / "VeltranaTool.conf",
                     nettest::ReadFile(VELTRANA_TOOL_SETTINGS) + "\nupdate_base_url=" + baseUrl + "\n");
  return program;
}

// Whether the process has ended (gone, or a zombie its parent has yet to reap).
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(StartupProcess, SigtermDuringTheUpdateCheckEndsTheProgramAtOnce) {
  nettest::TTempDir dir;
  nettest::THttpServerOptions o;
  o.Root = dir.Path();
  o.Log = dir / "requests.log";
  o.Silent = true;
  nettest::THttpServer server(o);
  fs::create_directories(dir / "app");
  const fs::path program = InstallProgram(dir / "app", "http://127.0.0.1:" + std::to_string(server.Port()));
  const std::string pidFile = (dir / "program.pid").string();
  const std::string err = (dir / "stderr.txt").string();

  const pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    unsetenv("QT_QPA_PLATFORM");
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session-bus", 1);
    // The time limit is the program's: LeakSanitizer's scan at exit takes
    // about two seconds of its own in this build, so it is left out here
    // (the smoke test runs the program with it).
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                "suppressions=" + ASAN_XSERVER_SUPPRESSIONS + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    setenv("VELTRANA_TRACE", "note", 1);
    if (!freopen(err.c_str(), "w", stderr)) _exit(126);
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    const std::string script = "echo $$ > " + nettest::Quote(pidFile) + "; exec \"$0\"";
    execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "sh", "-c", script.c_str(),
           program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto reap = [&] {
    int status = 0;
    waitpid(runner, &status, 0);
    return status;
  };

  // The check has reached the server, which holds it.
  bool connected = false;
  for (int i = 0; i < 600 && !connected; ++i) {
    connected = !server.Requests().empty();
    if (!connected) std::this_thread::sleep_for(50ms);
  }
  pid_t pid = 0;
  std::ifstream(pidFile) >> pid;
  if (!connected || pid <= 0) {
    kill(runner, SIGTERM);
    reap();
    FAIL() << "the program made no update check within 30 s\n" << nettest::ReadFile(err);
  }
  std::this_thread::sleep_for(500ms);  // the check waits in its dialog
  ASSERT_FALSE(Ended(pid)) << nettest::ReadFile(err);

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  while (!Ended(pid) && std::chrono::steady_clock::now() - start < 10s) std::this_thread::sleep_for(20ms);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  RecordProperty("sigterm_to_end_ms", std::to_string(ms.count()));
  if (!Ended(pid)) kill(pid, SIGKILL);
  const int status = reap();
  const std::string log = nettest::ReadFile(err);
  EXPECT_LT(ms.count(), 2000) << log;
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  // The check ended on the signal, and the start went no further.
  EXPECT_NE(log.find("Versions file not read: the check was cancelled"), std::string::npos) << log;
  EXPECT_NE(log.find("A termination signal came during the start: the program ends"), std::string::npos) << log;
  EXPECT_EQ(log.find("[Database] Open"), std::string::npos) << log;
  for (const char* crash : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "exception"})
    EXPECT_EQ(log.find(crash), std::string::npos) << crash << "\n" << log;
}

}  // namespace
