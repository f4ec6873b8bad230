#include "ProgramProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "NetTest.h"

namespace programtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// In a forked child: the descriptor writes to the file from then on. The
// streams are left alone, so nothing the parent had buffered is written twice.
bool Redirect(int fd, const fs::path& file) {
  const int to = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (to < 0) return false;
  const bool ok = ::dup2(to, fd) == fd;
  ::close(to);
  return ok;
}

}  // namespace

void Sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit, const TIdle& idle,
             std::chrono::milliseconds step) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= end) return cond();
    idle(step);
  }
  return true;
}

fs::path InstallProgram(const fs::path& folder, const std::string& baseUrl, bool createDatabase) {
  const fs::path program = folder / "VeltranaTool";
  std::error_code ec;
  fs::create_hard_link(VELTRANA_TOOL_PROGRAM, program, ec);
  if (ec) fs::copy_file(VELTRANA_TOOL_PROGRAM, program);
  if (createDatabase &&
      !nettest::Run(nettest::Quote(VELTRANA_CREATEDB) + " " + nettest::Quote((folder / "VeltranaTool.fdb").string())))
    throw std::runtime_error("veltrana-createdb failed");
  nettest::WriteFile(folder / "VeltranaTool.conf",
                     nettest::ReadFile(VELTRANA_TOOL_SETTINGS) + "\nupdate_base_url=" + baseUrl + "\n");
  return program;
}

bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TProgramProcess::TProgramProcess(const fs::path& program, const fs::path& folder, TIdle idle)
    : folder_(folder), idle_(std::move(idle)) {
  const std::string pidFile = (folder / "program.pid").string();
  const std::string displayFile = (folder / "display.txt").string();
  const std::string err = (folder / "stderr.txt").string();
  std::error_code ec;
  fs::remove(pidFile, ec);
  fs::remove(displayFile, ec);
  runner_ = fork();
  if (runner_ < 0) throw std::runtime_error("fork failed");
  if (runner_ == 0) {
    unsetenv("QT_QPA_PLATFORM");
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session-bus", 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                "suppressions=" + ASAN_XSERVER_SUPPRESSIONS + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    setenv("VELTRANA_TRACE", "note", 1);
    if (!Redirect(STDERR_FILENO, err) || !Redirect(STDOUT_FILENO, "/dev/null")) _exit(126);
    // The display and its key first: a pid in its file says both are there.
    const std::string script = "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > " + nettest::Quote(displayFile) +
                               "; echo $$ > " + nettest::Quote(pidFile) + "; exec \"$0\"";
    execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "sh", "-c", script.c_str(),
           program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

TProgramProcess::~TProgramProcess() {
  if (status_ < 0) {
    if (pid_ > 0 && !programtest::Ended(pid_)) kill(pid_, SIGKILL);
    kill(runner_, SIGTERM);
    waitpid(runner_, &status_, 0);
  }
}

pid_t TProgramProcess::Pid() {
  if (pidSought_) return pid_;
  pidSought_ = true;
  const fs::path pidFile = folder_ / "program.pid";
  WaitFor(
      [&] {
        std::ifstream(pidFile) >> pid_;
        return pid_ > 0;
      },
      30s, idle_);
  if (pid_ > 0) {
    std::ifstream display(folder_ / "display.txt");
    std::getline(display, display_);
    std::getline(display, xauthority_);
  }
  return pid_;
}

bool TProgramProcess::Ended() {
  if (status_ >= 0) return true;
  if (Pid() > 0) return programtest::Ended(pid_);
  return Reaped();
}

int TProgramProcess::Finish(std::chrono::milliseconds limit) {
  if (status_ < 0) {
    if (!WaitFor([&] { return Ended(); }, limit, idle_) && pid_ > 0) kill(pid_, SIGKILL);
    // xvfb-run then takes its server down.
    if (status_ < 0) WaitFor([&] { return Reaped(); }, 10s, idle_);
    if (status_ < 0) {
      kill(runner_, SIGKILL);
      waitpid(runner_, &status_, 0);
    }
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

bool TProgramProcess::Reaped() {
  int status = 0;
  if (waitpid(runner_, &status, WNOHANG) != runner_) return false;
  status_ = status;
  return true;
}

std::string TProgramProcess::Stderr() const { return nettest::ReadFile(folder_ / "stderr.txt"); }

std::optional<std::string> TProgramProcess::XDoTool(const std::vector<std::string>& arguments,
                                                    std::chrono::milliseconds limit) {
  if (Pid() <= 0) return std::nullopt;
  const fs::path out = folder_ / "xdotool.out";
  // Spawned, not forked: a copy of this process's sanitizer mappings for
  // every call would cost more than the call.
  std::vector<std::string> environment{"DISPLAY=" + display_, "XAUTHORITY=" + xauthority_};
  if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{"xdotool"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t tool = -1;
  const int rc = posix_spawnp(&tool, "xdotool", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  int status = 0;
  if (!WaitFor([&] { return waitpid(tool, &status, WNOHANG) == tool; }, limit, idle_)) {
    kill(tool, SIGKILL);
    waitpid(tool, &status, 0);
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return nettest::ReadFile(out);
}

std::vector<std::string> TProgramProcess::Windows(const std::string& namePattern) {
  std::vector<std::string> ids;
  if (const std::optional<std::string> out = XDoTool({"search", "--onlyvisible", "--name", namePattern})) {
    std::istringstream lines(*out);
    for (std::string id; std::getline(lines, id);)
      if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

std::optional<std::string> CrashReport(const std::string& log) {
  for (const char* crash : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "exception"})
    if (log.find(crash) != std::string::npos) return std::string(crash);
  return std::nullopt;
}

}  // namespace programtest
