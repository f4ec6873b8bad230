#include "Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Says on stderr and in the trace why the file is not read.
void NotRead(const std::filesystem::path& file, const std::string& why) {
  const std::string text = file.string() + ": " + why + "; default settings used";
  std::fprintf(stderr, "%s\n", text.c_str());
  comm::trace::Warning("Settings", text);
}

// The whole text of a regular file of at most MaxSettingsFileSize bytes.
// Anything else (a FIFO, a device, a directory, a larger file) is not read:
// opening never waits and reading never runs on. Nothing for a missing file.
std::optional<std::string> ReadSettingsText(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) NotRead(file, std::string("cannot be opened: ") + std::strerror(errno));
    return std::nullopt;
  }
  std::optional<std::string> text;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    NotRead(file, std::string("cannot be read: ") + std::strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    NotRead(file, "not a regular file");
  } else if (st.st_size > static_cast<off_t>(MaxSettingsFileSize)) {
    NotRead(file, "larger than 1 MB");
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
      NotRead(file, std::string("cannot be read: ") + std::strerror(errno));
    } else if (got > MaxSettingsFileSize) {
      NotRead(file, "larger than 1 MB");
    } else {
      buf.resize(got);
      text = std::move(buf);
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

std::filesystem::path DefaultSettingsFile() { return ProgramFolder() / SettingsFileName; }

std::map<std::string, std::string> ReadSettings(const std::filesystem::path& file) {
  std::map<std::string, std::string> values;
  const std::optional<std::string> text = ReadSettingsText(file);
  if (!text) return values;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    values[Trim(t.substr(0, eq))] = Trim(t.substr(eq + 1));
  }
  return values;
}

std::optional<std::string> DatabasePassword(const std::filesystem::path& settingsFile) {
  if (const char* env = std::getenv(PasswordVariable)) {
    if (*env == '\0') return std::nullopt;
    return std::string(env);
  }
  auto values = ReadSettings(settingsFile);
  auto it = values.find(PasswordKey);
  if (it == values.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

TConnectOptions ConnectOptionsFromSettings(const std::filesystem::path& settingsFile) {
  TConnectOptions options;
  options.Password = DatabasePassword(settingsFile);
  comm::trace::Note("Settings", std::string("Database password ") + (options.Password ? "set" : "not set"));
  return options;
}

}  // namespace db
