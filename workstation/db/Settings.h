#pragma once
// The program's settings file "VeltranaTool.conf" beside the program: name=value
// lines; blank lines and lines starting with '#' or ';' are ignored. The only
// setting is the database password, db_password, which the environment
// variable VELTRANA_DB_PASSWORD overrides. Values are never traced.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "Database.h"

namespace db {

inline constexpr const char* SettingsFileName = "VeltranaTool.conf";
inline constexpr const char* PasswordKey = "db_password";
inline constexpr const char* PasswordVariable = "VELTRANA_DB_PASSWORD";

// The program's folder plus "VeltranaTool.conf".
std::filesystem::path DefaultSettingsFile();

// A settings file is read only when it is a regular file of at most this size.
inline constexpr size_t MaxSettingsFileSize = 1024 * 1024;

// All name=value pairs of a settings file; empty when it is missing or
// unreadable, or is no regular file of at most MaxSettingsFileSize bytes
// (which stderr and the trace then say).
std::map<std::string, std::string> ReadSettings(const std::filesystem::path& file);

// The password from the environment, else from the file; none when neither
// gives a non-empty value.
std::optional<std::string> DatabasePassword(const std::filesystem::path& settingsFile = DefaultSettingsFile());

// Connection options for the program: user sysdba, UNICODE_FSS, the password above.
TConnectOptions ConnectOptionsFromSettings(const std::filesystem::path& settingsFile = DefaultSettingsFile());

}  // namespace db
