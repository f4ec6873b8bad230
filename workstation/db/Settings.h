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
// (which stderr and the trace then say, once in the process for the same
// file and reason).
//
// The settings name the update server, its key and the mail account, so a
// file someone else could have written is refused: one that belongs to
// neither this user nor root, one its group or others may write, and one
// with a carriage return or line feed inside a value. A refused file gives
// no values; the reason (the file, its owner and mode, what to run) goes
// once to stderr and once to the trace, and into *refused when given.
std::map<std::string, std::string> ReadSettings(const std::filesystem::path& file, std::string* refused = nullptr);

// The password from the environment, else from the file; none when neither
// gives a non-empty value. *problem: why the file was refused or not read.
std::optional<std::string> DatabasePassword(const std::filesystem::path& settingsFile = DefaultSettingsFile(),
                                            std::string* problem = nullptr);

// Connection options for the program: user sysdba, UNICODE_FSS, the password above.
TConnectOptions ConnectOptionsFromSettings(const std::filesystem::path& settingsFile = DefaultSettingsFile(),
                                           std::string* problem = nullptr);

}  // namespace db
