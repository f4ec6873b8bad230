#include "ProgramProcess.h"

#include <fcntl.h>
#include <poll.h>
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

extern char** environ;

namespace programtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Starts a program found on PATH with this process's environment changed by
// `set` (NAME=value; an empty value removes the name) and its output going
// to files (and `fd3`, when given, as its descriptor 3); -1 when it cannot
// start. Spawned, not forked: this process runs threads (the database
// engine's, Qt's), and a copy of its sanitizer mappings for every start
// would cost more than the start.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& set, const fs::path& out,
            const fs::path& err, int fd3 = -1) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool changed = false;
    for (const std::string& s : set) changed = changed || s.compare(0, name.size(), name) == 0;
    if (!changed) environment.push_back(entry);
  }
  for (const std::string& s : set)
    if (s.back() != '=') environment.push_back(s);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = arguments;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The status of a process that has ended as a shell gives it.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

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

TProgramProcess::TProgramProcess(const fs::path& program, const fs::path& folder, TIdle idle,
                                 const std::vector<std::string>& launcher)
    : folder_(folder), idle_(std::move(idle)) {
  // The server picks a free display itself and names it on the pipe, so
  // servers started at the same moment never meet on one display.
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // No reset when the last client leaves: each look at the windows is a
  // client of its own, and a program that connects while the server resets
  // after such a look is refused ("could not connect to display").
  server_ = Spawn({"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
                  "/dev/null", folder / "xvfb.log", pipe[1]);
  ::close(pipe[1]);
  std::string number;
  WaitFor(
      [&] {
        pollfd p{pipe[0], POLLIN, 0};
        char c = 0;
        while (::poll(&p, 1, 0) == 1 && ::read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
        return c == '\n' || (p.revents & POLLHUP) != 0;
      },
      30s, idle_);
  ::close(pipe[0]);
  if (server_ < 0 || number.empty())
    throw std::runtime_error("Xvfb did not start: " + nettest::ReadFile(folder / "xvfb.log"));
  display_ = ":" + number;

  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                              "suppressions=" + ASAN_XSERVER_SUPPRESSIONS + ":detect_leaks=0";
  std::vector<std::string> command = launcher;
  command.push_back(program.string());
  pid_ = Spawn(command,
               {"DISPLAY=" + display_,
                "XAUTHORITY=", "QT_QPA_PLATFORM=", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session-bus",
                "ASAN_OPTIONS=" + options, "VELTRANA_TRACE=note"},
               "/dev/null", folder / "stderr.txt");
  if (pid_ < 0) throw std::runtime_error("the program cannot be started");
}

TProgramProcess::~TProgramProcess() {
  if (status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  StopServer();
}

void TProgramProcess::StopServer() {
  if (server_ <= 0) return;
  kill(server_, SIGTERM);
  int status = 0;
  waitpid(server_, &status, 0);
  server_ = -1;
}

bool TProgramProcess::Ended() {
  if (status_ >= 0) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  status_ = status;
  return true;
}

int TProgramProcess::Finish(std::chrono::milliseconds limit) {
  if (status_ < 0 && !WaitFor([&] { return Ended(); }, limit, idle_)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  StopServer();
  return ExitCode(status_);
}

std::string TProgramProcess::Stderr() const { return nettest::ReadFile(folder_ / "stderr.txt"); }

std::optional<std::string> TProgramProcess::XDoTool(const std::vector<std::string>& arguments,
                                                    std::chrono::milliseconds limit) {
  const fs::path out = folder_ / "xdotool.out";
  std::vector<std::string> args{"xdotool"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  const pid_t tool = Spawn(args, {"DISPLAY=" + display_, "XAUTHORITY="}, out, "/dev/null");
  if (tool < 0) return std::nullopt;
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
