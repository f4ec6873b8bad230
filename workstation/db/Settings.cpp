#include "Settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>

#include "Trace.h"

namespace db {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// What a read found wrong with the file.
struct TProblems {
  std::string Refused;
  std::string NotRead;
};

// Why the file is not read, said on stderr and in the trace once in the
// process: the program reads the file at start and the data module again
// for the database password.
void NotRead(const std::filesystem::path& file, const std::string& why, TProblems& problems) {
  static std::mutex lock;
  static std::set<std::string> said;
  problems.NotRead = file.string() + ": " + why + "; default settings used";
  {
    const std::lock_guard<std::mutex> guard(lock);
    if (!said.insert(problems.NotRead).second) return;
  }
  std::fprintf(stderr, "%s\n", problems.NotRead.c_str());
  comm::trace::Warning("Settings", problems.NotRead);
}

// Says on stderr and in the trace why the file is refused.
void Refuse(const std::filesystem::path& file, const std::string& why, TProblems& problems) {
  problems.Refused = "The settings file " + file.string() + " is refused: " + why;
  std::fprintf(stderr, "%s\n", problems.Refused.c_str());
  comm::trace::Error("Settings", problems.Refused);
}

std::string UserName(uid_t uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::string buf(4096, '\0');
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr && found->pw_name != nullptr)
    return found->pw_name;
  return "uid " + std::to_string(uid);
}

// The path as one word of a shell command.
std::string ShellWord(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Why a file of this owner and mode could have been written by someone else
// than this user (or root, who can write anything anyway); nothing when it
// could not.
std::optional<std::string> ForeignWritable(const std::filesystem::path& file, const struct stat& st) {
  const uid_t me = geteuid();
  const bool ownerTrusted = st.st_uid == me || st.st_uid == 0;
  const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (ownerTrusted && !othersWrite) return std::nullopt;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  std::string why = "it belongs to " + UserName(st.st_uid) + " and has mode " + mode +
                    ", so someone else could have changed it (it must belong to you or root and be writable by its "
                    "owner only). Run: ";
  if (!ownerTrusted) why += (me == 0 ? "chown root " : "sudo chown " + UserName(me) + " ") + ShellWord(file) + " && ";
  return why + "chmod 600 " + ShellWord(file);
}

// The whole text of a regular file of at most MaxSettingsFileSize bytes.
// Anything else (a FIFO, a device, a directory, a larger file) is not read:
// opening never waits and reading never runs on. Nothing for a missing file,
// nor for one someone else could have written (*refused then says why).
std::optional<std::string> ReadSettingsText(const std::filesystem::path& file, TProblems& problems) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) NotRead(file, std::string("cannot be opened: ") + std::strerror(errno), problems);
    return std::nullopt;
  }
  std::optional<std::string> text;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    NotRead(file, std::string("cannot be read: ") + std::strerror(errno), problems);
  } else if (!S_ISREG(st.st_mode)) {
    NotRead(file, "not a regular file", problems);
  } else if (st.st_size > static_cast<off_t>(MaxSettingsFileSize)) {
    NotRead(file, "larger than 1 MB", problems);
  } else if (const std::optional<std::string> why = ForeignWritable(file, st)) {
    Refuse(file, *why, problems);
  } else {
    // Read one byte more than allowed: a file that grew meanwhile is refused too.
    std::string buf(MaxSettingsFileSize + 1, '\0');
    size_t got = 0;
    bool failed = false;
    while (got < buf.size()) {
      const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (failed) {
      NotRead(file, std::string("cannot be read: ") + std::strerror(errno), problems);
    } else if (got > MaxSettingsFileSize) {
      NotRead(file, "larger than 1 MB", problems);
    } else {
      buf.resize(got);
      text = std::move(buf);
    }
  }
  ::close(fd);
  return text;
}

// ReadSettings with what was found wrong with the file.
std::map<std::string, std::string> ReadSettingsValues(const std::filesystem::path& file, TProblems& problems) {
  std::map<std::string, std::string> values;
  const std::optional<std::string> text = ReadSettingsText(file, problems);
  if (!text) return values;
  std::istringstream in(*text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(t.substr(0, eq));
    const std::string value = Trim(t.substr(eq + 1));
    // Values end up in line-oriented texts (the mail's parameters): a line
    // break inside one would add a line of its own.
    if (value.find_first_of("\r\n") != std::string::npos) {
      Refuse(file,
             "line " + std::to_string(number) + " (" + comm::trace::Escaped(key) +
                 ") holds a carriage return or line feed inside its value; remove it",
             problems);
      return {};
    }
    values[key] = value;
  }
  return values;
}

}  // namespace

std::filesystem::path DefaultSettingsFile() { return ProgramFolder() / SettingsFileName; }

std::map<std::string, std::string> ReadSettings(const std::filesystem::path& file, std::string* refused) {
  TProblems problems;
  std::map<std::string, std::string> values = ReadSettingsValues(file, problems);
  if (refused) *refused = problems.Refused;
  return values;
}

std::optional<std::string> DatabasePassword(const std::filesystem::path& settingsFile, std::string* problem) {
  if (const char* env = std::getenv(PasswordVariable)) {
    if (*env == '\0') return std::nullopt;
    return std::string(env);
  }
  TProblems problems;
  auto values = ReadSettingsValues(settingsFile, problems);
  if (problem) *problem = !problems.Refused.empty() ? problems.Refused : problems.NotRead;
  auto it = values.find(PasswordKey);
  if (it == values.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

TConnectOptions ConnectOptionsFromSettings(const std::filesystem::path& settingsFile, std::string* problem) {
  TConnectOptions options;
  options.Password = DatabasePassword(settingsFile, problem);
  comm::trace::Note("Settings", std::string("Database password ") + (options.Password ? "set" : "not set"));
  return options;
}

}  // namespace db
