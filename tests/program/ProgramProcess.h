// VeltranaTool as a real process on a virtual X server (Xvfb), in a
// folder of its own with its database and settings, and X clients (xdotool)
// that work its windows as a user would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace programtest {

// What a test does while it waits: sleep, or run its own event loop.
using TIdle = std::function<void(std::chrono::milliseconds)>;
void Sleep(std::chrono::milliseconds d);
// Checks cond until it holds or the limit passes, idling `step` between
// checks; returns cond().
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit, const TIdle& idle = Sleep,
             std::chrono::milliseconds step = std::chrono::milliseconds(10));

// The program file in `folder`, with settings that point the update check
// at baseUrl, and a new database when createDatabase is set.
std::filesystem::path InstallProgram(const std::filesystem::path& folder, const std::string& baseUrl,
                                     bool createDatabase = true);

// The program on an X server of its own (Xvfb on a display it picks), with
// the trace on; its stderr goes to `folder`/stderr.txt. The sanitizers'
// leak scan at exit is left out (it takes seconds of its own); their reports
// of faults stay.
class TProgramProcess {
 public:
  // `launcher`, when given, is the command that starts the program (it runs
  // the program in its own process, as setpriv does).
  TProgramProcess(const std::filesystem::path& program, const std::filesystem::path& folder, TIdle idle = Sleep,
                  const std::vector<std::string>& launcher = {});
  // A program still running is killed; the server goes.
  ~TProgramProcess();
  TProgramProcess(const TProgramProcess&) = delete;
  TProgramProcess& operator=(const TProgramProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Ended();
  // Waits up to `limit` for the end (then kills it), takes the server down
  // and gives the exit status as a shell does (128 + the signal that ended it).
  int Finish(std::chrono::milliseconds limit);
  std::string Stderr() const;

  // Runs xdotool on the program's display; its output, or nothing when it
  // fails or outlasts `limit`.
  std::optional<std::string> XDoTool(const std::vector<std::string>& arguments,
                                     std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The visible windows whose name matches the regular expression.
  std::vector<std::string> Windows(const std::string& namePattern);

 private:
  void StopServer();

  std::filesystem::path folder_;
  TIdle idle_;
  pid_t server_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string display_;
};

// Whether a crash shows in a program's stderr (a sanitizer's report).
std::optional<std::string> CrashReport(const std::string& log);

}  // namespace programtest
