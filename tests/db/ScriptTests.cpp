// The script parser (no database) and the script runner (real database file).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DbFixtures.h"
#include "Schema.h"
#include "Script.h"

using namespace dbtest;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

struct TItem {
  db::TScriptItem::TKind kind;
  std::string text;
  bool operator==(const TItem&) const = default;
};
TItem S(std::string text) { return {db::TScriptItem::skStatement, std::move(text)}; }
TItem C(std::string text) { return {db::TScriptItem::skCommit, std::move(text)}; }

std::ostream& operator<<(std::ostream& os, const TItem& i) {
  return os << (i.kind == db::TScriptItem::skCommit ? "commit[" : "statement[") << i.text << "]";
}

std::vector<TItem> Items(const db::TParsedScript& parsed) {
  std::vector<TItem> items;
  for (const auto& i : parsed.Items) items.push_back({i.Kind, i.Text});
  return items;
}

struct TParseCase {
  const char* name;
  std::string script;
  std::vector<TItem> items;
};

struct TInvalidCase {
  const char* name;
  std::string script;
  const char* problem;
};

}  // namespace

TEST(DbScriptParser, SplitsStatementsAndCommits) {
  const std::vector<TParseCase> cases = {
      {"caret at start", "CREATE TABLE A (X INTEGER)^", {S("CREATE TABLE A (X INTEGER)")}},
      {"SET TERM there and back",
       "SET TERM ; ^\nA 1;\nB 2;\nSET TERM ^ ;\nC 3 ; D^",
       {S("A 1"), S("B 2"), S("C 3 ; D")}},
      {"SET TERM in lower case, directly followed", "set term !!^A!!set term ^!!B^", {S("A"), S("B")}},
      {"comments holding ; ^ and COMMIT",
       "-- COMMIT; ^ here\nA /* ^ ; COMMIT */ B^\n/* COMMIT ^ */",
       {S("A /* ^ ; COMMIT */ B")}},
      {"strings holding ^ and COMMIT", "INSERT INTO T VALUES ('a^b;COMMIT', 'it''s ^')^",
       {S("INSERT INTO T VALUES ('a^b;COMMIT', 'it''s ^')")}},
      {"quoted identifier", "SELECT \"x^\"\"COMMIT\" FROM T^", {S("SELECT \"x^\"\"COMMIT\" FROM T")}},
      {"identifier COMMITTED", "UPDATE T SET COMMITTED = 1^COMMITTED^",
       {S("UPDATE T SET COMMITTED = 1"), S("COMMITTED")}},
      {"commit and COMMIT WORK", "A^commit^B^COMMIT WORK^Commit\n  Work ^",
       {S("A"), C("commit"), S("B"), C("COMMIT WORK"), C("Commit\n  Work")}},
      {"COMMIT with a comment", "A^COMMIT /* now */ WORK -- done\n^", {S("A"), C("COMMIT /* now */ WORK -- done")}},
      {"CR LF line ends", "A\r\n  B^\r\nC^\r\n", {S("A\n  B"), S("C")}},
      {"blank lines", "\n\n  A^\n\n\n\nB^\n\n", {S("A"), S("B")}},
      {"statement over lines", "SELECT 1\nFROM\n\nRDB$DATABASE^", {S("SELECT 1\nFROM\n\nRDB$DATABASE")}},
      {"empty statements", "^^ ^A^^", {S("A")}},
      {"empty script", "", {}},
      {"only comments", "  -- nothing\n/* at all */\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db::TParsedScript parsed = db::ParseScript(c.script);
    EXPECT_TRUE(parsed.Valid) << parsed.Problem;
    EXPECT_EQ(Items(parsed), c.items);
  }
}

TEST(DbScriptParser, RejectsUnterminatedText) {
  const std::vector<TInvalidCase> cases = {
      {"string", "A^\nINSERT INTO T VALUES ('abc)^\nB^", "unterminated string at line 2"},
      {"string with doubled quote at the end", "INSERT INTO T VALUES ('abc'')^", "unterminated string at line 1"},
      {"comment", "A^\n\n/* open\n^", "unterminated comment at line 3"},
      {"quoted identifier", "SELECT \"X FROM T^", "unterminated quoted identifier at line 1"},
      {"statement", "A^\nB\nC", "unterminated statement at line 2"},
      {"statement after SET TERM", "SET TERM ; ^\nA;\nB^", "unterminated statement at line 3"},
      {"SET TERM without terminator", "SET TERM ^", "SET TERM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db::TParsedScript parsed = db::ParseScript(c.script);
    EXPECT_FALSE(parsed.Valid);
    EXPECT_THAT(parsed.Problem, HasSubstr(c.problem));
    EXPECT_TRUE(parsed.Items.empty());
  }
}

// Runner against a real file.

class DbScriptRunner : public ::testing::Test {
 protected:
  TOpenDatabase t{tplCreated};
  db::TDatabase& d = t.database;

  bool TableExists(const std::string& name) {
    return QueryInt(d, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?", {name}) > 0;
  }
};

TEST_F(DbScriptRunner, RunsBlocksAndCommitsTrailingStatements) {
  const std::string script =
      "SET TERM ; ^\r\n"
      "CREATE TABLE T (X INTEGER, S VARCHAR(20));\r\n"
      "\r\n"
      "commit;\r\n"
      "SET TERM ^ ;\r\n"
      "CREATE PROCEDURE P RETURNS (Y INTEGER) AS\r\n"
      "BEGIN\r\n"
      "  Y = 1; -- not the end ^ of anything\r\n"
      "  SUSPEND;\r\n"
      "END^\r\n"
      "SET TERM ; ^\r\n"
      "COMMIT WORK;\r\n"
      "INSERT INTO T VALUES (1, 'x;^COMMIT');\r\n"
      "INSERT INTO T\r\n"
      "  VALUES (2, 'it''s');\r\n";
  EXPECT_EQ(db::ExecuteScript(d, script), "");
  EXPECT_FALSE(d.DefaultTransaction().Active());
  EXPECT_TRUE(ProcedureExists(d, "P"));
  EXPECT_EQ(QueryInt(d, "SELECT COUNT(*) FROM T"), 2);
  EXPECT_EQ(QueryText(d, "SELECT S FROM T WHERE X = 1"), "x;^COMMIT");
  EXPECT_EQ(QueryText(d, "SELECT S FROM T WHERE X = 2"), "it's");

  // A comment that mentions COMMIT commits nothing.
  ASSERT_EQ(db::ExecuteScript(d, "CREATE TABLE T2 (X INTEGER)^COMMIT^"), "");
  std::string result = db::ExecuteScript(d,
                                         "INSERT INTO T2 VALUES (1)^\n"
                                         "-- COMMIT the row above\n"
                                         "INSERT INTO T2 VALUES ('not a number')^\n");
  EXPECT_THAT(result, EndsWith(" - INSERT INTO T2 VALUES ('not a number') | "));
  EXPECT_EQ(QueryInt(d, "SELECT COUNT(*) FROM T2"), 0);

  // Empty scripts, short texts and resource names.
  EXPECT_EQ(db::ExecuteScript(d, ""), "");
  EXPECT_EQ(db::ExecuteScript(d, " \r\n\n-- nothing\n"), "");
  // Short texts are scripts, never resource names.
  EXPECT_EQ(db::ExecuteScript(d, "COMMIT^"), "");
  EXPECT_THAT(db::ExecuteScript(d, "1_2"), StartsWith("Script Validation Error detected."));
  EXPECT_EQ(db::AppDBVersion(d), "1.1");

  std::string unknown = db::ExecuteResourceScript(d, "9_9");
  EXPECT_THAT(unknown, HasSubstr("Unknown script resource"));
  EXPECT_THAT(unknown, HasSubstr("9_9"));
  EXPECT_FALSE(db::FindResourceScript("9_9"));
  ASSERT_TRUE(db::FindResourceScript("1_2"));
  EXPECT_THAT(std::string(*db::FindResourceScript("1_2")), HasSubstr("create or alter procedure PUSEREVENT"));
  EXPECT_FALSE(d.DefaultTransaction().Active());
}

TEST_F(DbScriptRunner, FailuresRollBackAndInvalidScriptsRunNothing) {
  for (const char* script : {"CREATE TABLE T (X INTEGER)^COMMIT^INSERT INTO T VALUES ('abc)^",
                             "CREATE TABLE T (X INTEGER)^COMMIT^/* INSERT INTO T VALUES (1)^",
                             "CREATE TABLE T (X INTEGER)^COMMIT^INSERT INTO T VALUES (1)"}) {
    SCOPED_TRACE(script);
    std::string result = db::ExecuteScript(d, script);
    EXPECT_THAT(result, StartsWith("Script Validation Error detected. - unterminated"));
    EXPECT_THAT(result, EndsWith(" | "));
    EXPECT_FALSE(TableExists("T"));
  }

  // An engine error in block 2.
  const std::string script =
      "CREATE TABLE T (X INTEGER)^COMMIT WORK^"
      "INSERT INTO T VALUES (1)^COMMIT WORK^"
      "INSERT INTO T VALUES (2)^INSERT INTO NOPE VALUES (3)^COMMIT WORK^"
      "INSERT INTO T VALUES (4)^";
  std::string result = db::ExecuteScript(d, script);
  EXPECT_THAT(result, HasSubstr("NOPE"));
  EXPECT_THAT(result, EndsWith(" - INSERT INTO NOPE VALUES (3) | "));
  EXPECT_THAT(result, Not(StartsWith(" - ")));
  EXPECT_FALSE(d.DefaultTransaction().Active());
  EXPECT_EQ(QueryInt(d, "SELECT COUNT(*) FROM T"), 1);
  EXPECT_EQ(QueryInt(d, "SELECT MAX(X) FROM T"), 1);
}
