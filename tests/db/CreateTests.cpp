// Creating a new database file: the schema it holds and the command-line tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BaseTypes.h"
#include "DbFixtures.h"
#include "Schema.h"

using namespace dbtest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::set<std::string> Names(db::TDatabase& database, const std::string& sql) {
  db::TTransaction transaction(database, db::tkReadCommittedRead);
  db::TStatement statement(database, sql);
  std::set<std::string> names;
  db::TCursor cursor = statement.Open(transaction);
  while (cursor.Next()) names.insert(cursor.AsString(0u));
  return names;
}

unsigned FileMode(const std::filesystem::path& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

}  // namespace

TEST(DbCreation, NewFileHoldsTheVersion11Schema) {
  TOpenDatabase t(tplCreated);
  auto& d = t.database;

  EXPECT_EQ(Names(d, "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                     "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL"),
            (std::set<std::string>{"AREA", "PORTS", "CONTROLLERS", "DOORS", "USERS", "USERS_DOORS", "EVENTS",
                                   "EVENT_TYPES", "VERSIONS"}));

  std::set<std::string> generators;
  for (int g = 0; g < db::GeneratorCount; ++g) generators.insert(db::GeneratorName(static_cast<db::TGenerator>(g)));
  EXPECT_EQ(generators.size(), 6u);
  EXPECT_EQ(Names(d, "SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"),
            generators);

  // Six foreign keys, each deleting its dependants.
  EXPECT_EQ(Names(d, "SELECT TRIM(c.RDB$RELATION_NAME) || '>' || TRIM(p.RDB$RELATION_NAME) || ':' || TRIM(r.RDB$DELETE_RULE) "
                     "FROM RDB$RELATION_CONSTRAINTS c "
                     "JOIN RDB$REF_CONSTRAINTS r ON r.RDB$CONSTRAINT_NAME = c.RDB$CONSTRAINT_NAME "
                     "JOIN RDB$RELATION_CONSTRAINTS p ON p.RDB$CONSTRAINT_NAME = r.RDB$CONST_NAME_UQ "
                     "WHERE c.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'"),
            (std::set<std::string>{"PORTS>AREA:CASCADE", "CONTROLLERS>PORTS:CASCADE", "DOORS>CONTROLLERS:CASCADE",
                                   "USERS>AREA:CASCADE", "USERS_DOORS>USERS:CASCADE", "USERS_DOORS>DOORS:CASCADE"}));

  // The two indexes beyond the keys.
  EXPECT_EQ(Names(d, "SELECT TRIM(i.RDB$INDEX_NAME) || ':' || TRIM(i.RDB$RELATION_NAME) || ':' || "
                     "COALESCE(i.RDB$INDEX_TYPE, 0) || ':' || "
                     "(SELECT LIST(TRIM(x.RDB$FIELD_NAME), ',') FROM (SELECT s.RDB$FIELD_NAME "
                     "FROM RDB$INDEX_SEGMENTS s WHERE s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
                     "ORDER BY s.RDB$FIELD_POSITION) x) "
                     "FROM RDB$INDICES i "
                     "WHERE COALESCE(i.RDB$SYSTEM_FLAG, 0) = 0 AND i.RDB$INDEX_NAME STARTING WITH 'IX_'"),
            (std::set<std::string>{"IX_USERS_CD_NUMBER:USERS:0:CD_NUMBER",
                                   "IX_EVENTS_AREA_TIME:EVENTS:1:AREA_A_ID,E_TIME,E_ID"}));

  // One event type per TEvents value.
  EXPECT_EQ(QueryInt(d, "SELECT COUNT(*) FROM EVENT_TYPES"), comm::kEventsCount);
  EXPECT_EQ(QueryInt(d, "SELECT MIN(ET_ID) FROM EVENT_TYPES"), comm::eNone);
  EXPECT_EQ(QueryInt(d, "SELECT MAX(ET_ID) FROM EVENT_TYPES"), comm::eSensorNormal);
  EXPECT_EQ(QueryInt(d, "SELECT COUNT(*) FROM EVENT_TYPES WHERE CHAR_LENGTH(TRIM(ET_NAME)) BETWEEN 1 AND 50"),
            comm::kEventsCount);
  const std::vector<std::pair<int32_t, std::string>> names = {{comm::eNone, "None"},
                                                              {comm::eCheckIn, "Check in"},
                                                              {comm::eAccessDenied, "Access denied"},
                                                              {comm::eOpenFromPC, "Open from PC"},
                                                              {comm::eSensorNormal, "Sensor normal"}};
  for (const auto& [id, name] : names)
    EXPECT_EQ(QueryText(d, "SELECT ET_NAME FROM EVENT_TYPES WHERE ET_ID = ?", {id}), name) << id;

  EXPECT_EQ(QueryText(d, "SELECT LIST(V_ID || ',' || V_NAME || ',' || V_HVERSION || ',' || V_LVERSION, ';') "
                         "FROM VERSIONS"),
            "0,DB,1,1");
  EXPECT_EQ(db::AppDBVersion(d), "1.1");
  EXPECT_FALSE(ProcedureExists(d, "PUSEREVENT"));
  EXPECT_EQ(QueryInt(d, "SELECT COUNT(*) FROM AREA"), 0);

  EXPECT_EQ(QueryInt(d, "SELECT MON$FORCED_WRITES FROM MON$DATABASE"), 1);
  EXPECT_EQ(QueryInt(d, "SELECT MON$PAGE_SIZE FROM MON$DATABASE"), 8192);
  EXPECT_EQ(QueryInt(d, "SELECT MON$SQL_DIALECT FROM MON$DATABASE"), 3);
  EXPECT_EQ(QueryText(d, "SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE"), "UNICODE_FSS");

  // The events of one area, newest first, are read by walking one index.
  db::TStatement newest(d, "SELECT E_ID FROM EVENTS WHERE AREA_A_ID = ? ORDER BY E_TIME DESC, E_ID DESC");
  EXPECT_THAT(newest.Plan(), HasSubstr("ORDER IX_EVENTS_AREA_TIME"));
}

TEST(DbCreation, ToolWritesANewFileAndNeverTouchesAnExistingOne) {
  TTempFolder folder;
  std::filesystem::path file = folder.Path() / "new.fdb";

  // --if-missing creates a file that is missing (as the build runs it).
  TProgramResult created = RunProgram({VELTRANA_CREATEDB, "--if-missing", file.string()});
  ASSERT_EQ(created.ExitCode, 0) << created.Output;
  // It did its work: no sanitizer report, whatever the machine has installed.
  EXPECT_THAT(created.Output, Not(HasSubstr("Sanitizer"))) << created.Output;
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(FileMode(file), 0600u);
  {
    db::TDatabase database;
    database.Open(file);
    EXPECT_EQ(db::AppDBVersion(database), "1.1");
    EXPECT_EQ(QueryInt(database, "SELECT COUNT(*) FROM EVENT_TYPES"), comm::kEventsCount);
  }

  // An existing database, and an existing file that is no database at all.
  std::filesystem::path other = folder.Path() / "notes.txt";
  std::ofstream(other) << "not a database";
  for (const auto& existing : {file, other}) {
    SCOPED_TRACE(existing.string());
    const std::string before = ReadFileBytes(existing);
    TProgramResult refused = RunProgram({VELTRANA_CREATEDB, existing.string()});
    EXPECT_NE(refused.ExitCode, 0);
    EXPECT_THAT(refused.Output, HasSubstr("already exists"));
    EXPECT_THAT(refused.Output, Not(HasSubstr("Sanitizer"))) << refused.Output;
    EXPECT_EQ(ReadFileBytes(existing), before);

    TProgramResult kept = RunProgram({VELTRANA_CREATEDB, "--if-missing", existing.string()});
    EXPECT_EQ(kept.ExitCode, 0) << kept.Output;
    EXPECT_EQ(ReadFileBytes(existing), before);
  }

  EXPECT_EQ(RunProgram({VELTRANA_CREATEDB}).ExitCode, 2);
  EXPECT_EQ(RunProgram({VELTRANA_CREATEDB, "--bogus", file.string()}).ExitCode, 2);
}

TEST(DbCreation, ErrorsLeaveNoFile) {
  TTempFolder folder;
  std::filesystem::path file = folder.Path() / "missing" / "new.fdb";

  TProgramResult result = RunProgram({VELTRANA_CREATEDB, file.string()});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_THAT(result.Output, HasSubstr(file.string()));
  EXPECT_THAT(result.Output, HasSubstr("does not exist"));
  EXPECT_FALSE(std::filesystem::exists(file));

  try {
    db::CreateDatabaseFile(file);
    FAIL() << "created in a missing folder";
  } catch (const db::EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("does not exist"));
  }
  EXPECT_FALSE(std::filesystem::exists(file.parent_path()));

  // A failure halfway drops the half-made file.
  file = folder.Path() / "half.fdb";
  const char* script = "CREATE TABLE T1 (X INTEGER)^ COMMIT^ CREATE TABLE T1 (Y INTEGER)^ COMMIT^";
  try {
    db::CreateDatabaseFile(file, {}, script);
    FAIL() << "a failing script created a file";
  } catch (const db::EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Cannot create database \"" + file.string() + "\""));
    EXPECT_THAT(e.what(), HasSubstr("T1"));
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST(DbCreation, DeletesCascadeExceptForEvents) {
  const char* dependants =
      "SELECT (SELECT COUNT(*) FROM PORTS) || ',' || (SELECT COUNT(*) FROM CONTROLLERS) || ',' || "
      "(SELECT COUNT(*) FROM DOORS) || ',' || (SELECT COUNT(*) FROM USERS) || ',' || "
      "(SELECT COUNT(*) FROM USERS_DOORS) || ',' || (SELECT COUNT(*) FROM EVENTS) FROM RDB$DATABASE";
  const char* setup =
      "INSERT INTO USERS_DOORS (USERS_CD_ID, DOORS_D_ID, SOTACTIVE) VALUES (1, 1, 0)^"
      "INSERT INTO EVENTS (E_ID, E_TIME, E_USER, E_DOOR, AREA_A_ID) VALUES (1, CURRENT_TIMESTAMP, 1, 1, 1)^";
  {
    TOpenDatabase t(tplSeeded12);
    RunSql(t.database, setup);
    EXPECT_EQ(QueryText(t.database, dependants), "2,2,2,3,1,1");
    RunSql(t.database, "DELETE FROM AREA WHERE A_ID = 1^");
    // Area 2 keeps its port, controller and card; the event history stays.
    EXPECT_EQ(QueryText(t.database, dependants), "1,1,0,1,0,1");
  }
  {
    // Files without the foreign keys keep the dependants: callers delete them.
    TOpenDatabase t(tplNoForeignKeys);
    EXPECT_EQ(QueryInt(t.database, "SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS "
                                   "WHERE RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'"),
              0);
    EXPECT_EQ(db::AppDBVersion(t.database), "1.2");
    RunSql(t.database, setup);
    RunSql(t.database, "DELETE FROM AREA WHERE A_ID = 1^");
    EXPECT_EQ(QueryText(t.database, dependants), "2,2,2,3,1,1");
  }
}
