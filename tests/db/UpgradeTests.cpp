// The schema version and the upgrade from 1.1 to 1.2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "DbFixtures.h"
#include "Schema.h"
#include "Script.h"
#include "UserEvent.h"

using namespace dbtest;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

db::TUserEventArgs Event(const std::string& card) {
  db::TUserEventArgs a;
  a.AreaId = seed::Area1;
  a.PortId = seed::Port1;
  a.ControllerId = seed::Controller1;
  a.DoorNumber = 1;
  a.ReaderNumber = 1;
  a.CardNumber = card;
  a.Password = "1234";
  a.TimeStamp = comm::TDateTime(2024, 5, 6, 7, 8, 9, 10);
  a.EventType = 3;
  return a;
}

// Stores an event with the duplicated card; gives the stored E_USER.
int64_t StoreDuplicateCard(db::TDatabase& d) {
  db::TUserEventCall call(d);
  int32_t eid = call.Store(Event(seed::Number123));
  EXPECT_GT(eid, 0);
  return QueryInt(d, "SELECT E_USER FROM EVENTS WHERE E_ID = ?", {eid});
}

std::string VersionRows(db::TDatabase& d) {
  return QueryText(d, "SELECT LIST(V_ID || ',' || V_NAME || ',' || V_HVERSION || '.' || V_LVERSION, ';') "
                      "FROM (SELECT * FROM VERSIONS ORDER BY V_ID)");
}

struct TUpgradeCase {
  const char* name;
  TTemplate start;
  const char* setup;            // test-only SQL run before the upgrade
  bool ran;                     // the script is expected to run
  const char* error;            // part of the expected error, or nullptr
  const char* version;          // version afterwards
  bool procedure;               // PUSEREVENT exists afterwards
};

}  // namespace

TEST(DbUpgrade, FromEachStartingFile) {
  const std::vector<TUpgradeCase> cases = {
      {"1.1", tplSeeded11, "", true, nullptr, "1.2", true},
      {"1.2: nothing runs", tplSeeded12, "DROP PROCEDURE PUSEREVENT^", false, nullptr, "1.2", false},
      {"no DB row: nothing runs", tplSeeded11, "DELETE FROM VERSIONS^", false, nullptr, "Unknown", false},
      {"version 1.0: nothing runs", tplSeeded11, "UPDATE VERSIONS SET V_LVERSION = 0^", false, nullptr, "1.0", false},
      {"no G_E_ID: block 1 fails", tplSeeded11, "DROP GENERATOR G_E_ID^", true, "G_E_ID", "1.1", false},
      {"the lowest DB row counts", tplSeeded11,
       "INSERT INTO VERSIONS VALUES (-1, 'DB', 3, 4)^INSERT INTO VERSIONS VALUES (7, 'DB', 1, 1)^", false, nullptr,
       "3.4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TOpenDatabase t(c.start);
    auto& d = t.database;
    RunSql(d, c.setup);
    std::string rowsBefore = VersionRows(d);
    std::optional<bool> ran;
    try {
      ran = db::UpgradeDatabase(d);
      EXPECT_EQ(c.error, nullptr) << "no error raised";
    } catch (const db::EDatabaseError& e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_THAT(e.what(), StartsWith("DB update error: "));
      EXPECT_THAT(e.what(), HasSubstr(c.error));
      EXPECT_THAT(e.what(), EndsWith(" | "));
    }
    if (ran) {
      EXPECT_EQ(*ran, c.ran);
    }
    EXPECT_EQ(db::AppDBVersion(d), c.version);
    EXPECT_EQ(ProcedureExists(d, "PUSEREVENT"), c.procedure);
    if (!c.ran || c.error) {
      EXPECT_EQ(VersionRows(d), rowsBefore);
    }
    EXPECT_FALSE(d.DefaultTransaction().Active());
    if (c.procedure) {
      EXPECT_EQ(StoreDuplicateCard(d), seed::Card123First);
    }
  }

  db::TDatabase closed;
  EXPECT_FALSE(db::UpgradeDatabase(closed));
}

TEST(DbUpgrade, ReplacesAnOldProcedureAndARerunChangesNothing) {
  TOpenDatabase t(tplOldProcedure);
  auto& d = t.database;
  try {
    StoreDuplicateCard(d);
    FAIL() << "the stand-in procedure stored a duplicate card";
  } catch (const db::EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("multiple rows in singleton select"));
  }
  EXPECT_TRUE(db::UpgradeDatabase(d));
  EXPECT_EQ(db::AppDBVersion(d), "1.2");
  EXPECT_EQ(StoreDuplicateCard(d), seed::Card123First);

  // Running the script again on a 1.2 file succeeds and changes nothing.
  std::string rows = VersionRows(d);
  EXPECT_EQ(rows, "0,DB,1.2");
  EXPECT_EQ(db::ExecuteResourceScript(d, "1_2"), "");
  EXPECT_EQ(VersionRows(d), rows);
  EXPECT_EQ(QueryInt(d, "SELECT COUNT(*) FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"), 1);
  EXPECT_FALSE(db::UpgradeDatabase(d));
  EXPECT_EQ(StoreDuplicateCard(d), seed::Card123First);
}

TEST(DbUpgrade, FailingVersionUpdateKeepsTheProcedureAndIsRetried) {
  TOpenDatabase t(tplSeeded11);
  auto& d = t.database;
  RunSql(d,
         "CREATE EXCEPTION E_VERSIONS_LOCKED 'versions are locked'^"
         "CREATE TRIGGER T_VERSIONS_LOCKED FOR VERSIONS BEFORE UPDATE AS BEGIN EXCEPTION E_VERSIONS_LOCKED; END^");
  try {
    db::UpgradeDatabase(d);
    FAIL() << "the upgrade passed a raising trigger";
  } catch (const db::EDatabaseError& e) {
    EXPECT_THAT(e.what(), StartsWith("DB update error: "));
    EXPECT_THAT(e.what(), HasSubstr("versions are locked"));
    EXPECT_THAT(e.what(), EndsWith(" - UPDATE VERSIONS SET V_HVERSION = 1, V_LVERSION = 2 WHERE V_NAME = 'DB' | "));
  }
  EXPECT_TRUE(ProcedureExists(d, "PUSEREVENT"));
  EXPECT_EQ(db::AppDBVersion(d), "1.1");
  EXPECT_FALSE(d.DefaultTransaction().Active());

  RunSql(d, "DROP TRIGGER T_VERSIONS_LOCKED^");
  EXPECT_TRUE(db::UpgradeDatabase(d));
  EXPECT_EQ(db::AppDBVersion(d), "1.2");
  EXPECT_EQ(StoreDuplicateCard(d), seed::Card123First);
}
