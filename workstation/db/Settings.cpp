#include "Settings.h"

#include <cstdlib>
#include <fstream>

#include "Trace.h"

namespace db {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::filesystem::path DefaultSettingsFile() { return ProgramFolder() / SettingsFileName; }

std::map<std::string, std::string> ReadSettings(const std::filesystem::path& file) {
  std::map<std::string, std::string> values;
  std::ifstream in(file);
  if (!in) return values;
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
