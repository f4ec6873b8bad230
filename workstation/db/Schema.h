#pragma once
// The area database's schema: creating a new file, the schema version, the
// upgrade from 1.1 to 1.2 and the program rows of VERSIONS.
#include <filesystem>
#include <string>
#include <string_view>

#include "Database.h"

namespace db {

inline constexpr std::string_view UnknownVersion = "Unknown";
inline constexpr std::string_view UpgradeErrorPrefix = "DB update error: ";

// Creates a new database file at schema version 1.1: every table, key,
// generator, index and constraint, the EVENT_TYPES rows and VERSIONS
// (0, "DB", 1, 1). Refuses an existing path; drops a half-made file.
void CreateDatabaseFile(const std::filesystem::path& file, const TConnectOptions& options = {});
// The same with another filling script (tests of a failing creation).
void CreateDatabaseFile(const std::filesystem::path& file, const TConnectOptions& options, std::string_view script);

// "<major>.<minor>" of the "DB" row of VERSIONS with the lowest V_ID, or
// "Unknown" when there is none.
std::string AppDBVersion(TDatabase& database);

// Runs the script "1_2" when the schema version is exactly "1.1"; returns
// whether it ran. Raises "DB update error: <result>" when the script fails.
// Does nothing when the database is not connected.
bool UpgradeDatabase(TDatabase& database);

// Inserts the program's row into VERSIONS (version 2.0, next free V_ID) unless
// a row with that name exists. Returns whether a row was inserted.
bool RegisterProgram(TDatabase& database, std::string_view programFile);

}  // namespace db
