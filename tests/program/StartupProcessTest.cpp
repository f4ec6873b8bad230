// VeltranaTool as a real process on a virtual X server, its update server a
// loopback server that accepts and never answers: the start-up check waits
// in the running event loop, so SIGTERM during it ends the program at once
// and cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "NetTest.h"
#include "ProgramProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(StartupProcess, SigtermDuringTheUpdateCheckEndsTheProgramAtOnce) {
  nettest::TTempDir dir;
  nettest::THttpServerOptions o;
  o.Root = dir.Path();
  o.Log = dir / "requests.log";
  o.Silent = true;
  nettest::THttpServer server(o);
  fs::create_directories(dir / "app");
  const fs::path program =
      programtest::InstallProgram(dir / "app", "http://127.0.0.1:" + std::to_string(server.Port()));
  programtest::TProgramProcess run(program, dir.Path());

  // The check has reached the server, which holds it.
  const bool connected = programtest::WaitFor([&] { return !server.Requests().empty(); }, 30s);
  const pid_t pid = run.Pid();
  if (!connected || pid <= 0) FAIL() << "the program made no update check within 30 s\n" << run.Stderr();
  std::this_thread::sleep_for(500ms);  // the check waits in its dialog
  ASSERT_FALSE(run.Ended()) << run.Stderr();

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  programtest::WaitFor([&] { return run.Ended(); }, 10s);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  RecordProperty("sigterm_to_end_ms", std::to_string(ms.count()));
  const int status = run.Finish(0ms);
  const std::string log = run.Stderr();
  EXPECT_LT(ms.count(), 2000) << log;
  EXPECT_EQ(status, 0) << log;
  // The check ended on the signal, and the start went no further.
  EXPECT_NE(log.find("Versions file not read: the check was cancelled"), std::string::npos) << log;
  EXPECT_NE(log.find("A termination signal came during the start: the program ends"), std::string::npos) << log;
  EXPECT_EQ(log.find("[Database] Open"), std::string::npos) << log;
  if (const auto crash = programtest::CrashReport(log)) ADD_FAILURE() << *crash << "\n" << log;
}

}  // namespace
