#include "Schema.h"

#include <exception>

#include "Script.h"
#include "Trace.h"

namespace db {

namespace {
constexpr std::string_view kCategory = "Schema";
}

void CreateDatabaseFile(const std::filesystem::path& file, const TConnectOptions& options) {
  CreateDatabaseFile(file, options, CreationScript());
}

void CreateDatabaseFile(const std::filesystem::path& file, const TConnectOptions& options, std::string_view script) {
  TDatabase database;
  database.Create(file, options);
  std::string error;
  try {
    error = ExecuteScript(database, script);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    database.Drop();
    std::string message = "Cannot create database \"" + file.string() + "\": " + error;
    comm::trace::Error(kCategory, message);
    throw EDatabaseError(message);
  }
  database.Detach();
}

std::string AppDBVersion(TDatabase& database) {
  TTransaction transaction(database, tkReadCommittedRead);
  TStatement statement(database,
                       "SELECT FIRST 1 V_HVERSION, V_LVERSION FROM VERSIONS WHERE V_NAME = 'DB' ORDER BY V_ID");
  std::string version(UnknownVersion);
  {
    TCursor cursor = statement.Open(transaction);
    if (cursor.Next()) version = std::to_string(cursor.AsInt(0u)) + "." + std::to_string(cursor.AsInt(1u));
  }
  transaction.Commit();
  return version;
}

bool UpgradeDatabase(TDatabase& database) {
  if (!database.Connected()) return false;
  std::string version = AppDBVersion(database);
  comm::trace::Note(kCategory, "Database version " + version);
  if (version != "1.1") return false;
  std::string error = ExecuteResourceScript(database, "1_2");
  if (!error.empty()) {
    std::string message = std::string(UpgradeErrorPrefix) + error;
    comm::trace::Error(kCategory, message);
    throw EDatabaseError(message);
  }
  return true;
}

bool RegisterProgram(TDatabase& database, std::string_view programFile) {
  TTransaction transaction(database, tkReadCommitted);
  TStatement find(database, "SELECT COUNT(*) FROM VERSIONS WHERE V_NAME = ?");
  bool exists = false;
  {
    TCursor cursor = find.Open(transaction, {std::string(programFile)});
    exists = cursor.Next() && cursor.AsInt64(0u) > 0;
  }
  uint64_t inserted = 0;
  if (!exists) {
    // Next free key: an older installation may hold V_ID 1 under another name.
    TStatement insert(database,
                      "INSERT INTO VERSIONS (V_ID, V_NAME, V_HVERSION, V_LVERSION) "
                      "SELECT COALESCE(MAX(V_ID), -1) + 1, CAST(? AS VARCHAR(50)), 2, 0 FROM VERSIONS");
    inserted = insert.Execute(transaction, {std::string(programFile)});
  }
  transaction.Commit();
  return inserted > 0;
}

}  // namespace db
