// The program as a real process on the offscreen platform, inside a fresh
// network namespace (no route anywhere: offline, and the discovery broadcast
// cannot go out): it keeps running, and SIGTERM ends it cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "NetTest.h"

namespace {

using namespace std::chrono_literals;

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The unshare option that gives a network namespace of its own: as any user
// through a user namespace, or directly where that is refused but the caller
// may (root in a chroot). None when neither works.
const char* IsolateOption() {
  for (const char* option : {"-rn", "-n"})
    if (std::system((std::string("unshare ") + option + " true >/dev/null 2>&1").c_str()) == 0) return option;
  return nullptr;
}

// Whether the process has a handler for SIGTERM (its SigCgt mask in /proc).
bool CatchesSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

TEST(ProgramSmoke, RunsInAFreshNetworkNamespaceAndEndsOnSigterm) {
  const char* isolate = IsolateOption();
  if (isolate == nullptr) GTEST_SKIP() << "no network namespace can be made here";
  nettest::TTempDir dir;
  const std::string err = (dir / "stderr.txt").string();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VELTRANA_TRACE", "warning", 1);
    if (!freopen(err.c_str(), "w", stderr)) _exit(126);
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    execlp("unshare", "unshare", isolate, AUTODETECT_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  // The program catches SIGTERM from early in its start; on a loaded machine
  // that can take longer than the 3 s it must then keep running.
  for (int i = 0; i < 1200 && !CatchesSigterm(pid); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(3s);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended early:\n" << ReadAll(err);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  pid_t done = 0;
  for (int i = 0; i < 200 && done == 0; ++i) {
    done = waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(50ms);
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "did not end on SIGTERM";
  }
  const std::string log = ReadAll(err);
  EXPECT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  for (const char* crash : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "Exception"})
    EXPECT_EQ(log.find(crash), std::string::npos) << crash << "\n" << log;
  // No route: the broadcast fails and says so (or, where it went out, no bridge answered).
  const bool failureLine = log.find("Bridge search failed: ") != std::string::npos;
  RecordProperty("bridge_search_failed", failureLine ? "yes" : "no");
}

}  // namespace
