// Generators, transactions and statements of the layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "DbFixtures.h"

using namespace dbtest;
using ::testing::HasSubstr;

class DbTransactions : public ::testing::Test {
 protected:
  TOpenDatabase t{tplSeeded12};
  db::TDatabase& d = t.database;

  int64_t CountIn(db::TTransaction& tr, int32_t area) {
    db::TStatement s(d, "SELECT COUNT(*) FROM AREA WHERE A_ID = ?");
    db::TCursor c = s.Open(tr, {area});
    return c.Next() ? c.AsInt64(0u) : -1;
  }
};

TEST_F(DbTransactions, VisibilityAndRollback) {
  db::TTransaction writer(d, db::tkReadCommitted);
  db::TTransaction reader(d, db::tkReadCommittedRead);
  db::TStatement insert(d, "INSERT INTO AREA (A_ID, A_NAME) VALUES (?, ?)");
  EXPECT_EQ(insert.Execute(writer, {int32_t{10}, std::string("New")}), 1u);
  EXPECT_TRUE(writer.Active());
  EXPECT_EQ(CountIn(writer, 10), 1);
  EXPECT_EQ(CountIn(reader, 10), 0);
  writer.Commit();
  EXPECT_FALSE(writer.Active());
  EXPECT_EQ(CountIn(reader, 10), 1);  // read committed sees it at once
  reader.Commit();

  // The default transaction (no parameters) keeps its snapshot.
  db::TTransaction& snapshot = d.DefaultTransaction();
  EXPECT_EQ(CountIn(snapshot, 11), 0);
  insert.Execute(writer, {int32_t{11}, std::string("Newer")});
  writer.Commit();
  EXPECT_EQ(CountIn(snapshot, 11), 0);
  snapshot.Commit();
  EXPECT_EQ(CountIn(snapshot, 11), 1);
  snapshot.Commit();

  // Destroying an active transaction rolls it back.
  {
    db::TTransaction lost(d, db::tkReadCommitted);
    insert.Execute(lost, {int32_t{12}, std::string("Lost")});
    EXPECT_TRUE(lost.Active());
  }
  EXPECT_EQ(QueryInt(d, "SELECT COUNT(*) FROM AREA WHERE A_ID = 12"), 0);
}

TEST_F(DbTransactions, ReadOnlyConflictsAndKeyErrors) {
  db::TTransaction reader(d, db::tkReadCommittedRead);
  db::TStatement update(d, "UPDATE AREA SET A_NAME = ? WHERE A_ID = ?");
  try {
    update.Execute(reader, {std::string("changed"), seed::Area1});
    FAIL() << "a read-only transaction wrote";
  } catch (const db::EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("read-only"));
    EXPECT_NE(e.Code(), 0);
  }
  reader.Rollback();
  EXPECT_EQ(QueryText(d, "SELECT A_NAME FROM AREA WHERE A_ID = 1"), "Area 1");
  // Two transactions updating one row: the second fails at once.
  db::TTransaction first(d, db::tkReadCommitted);
  db::TTransaction second(d, db::tkReadCommitted);
  EXPECT_EQ(update.Execute(first, {std::string("first"), seed::Area1}), 1u);

  auto start = std::chrono::steady_clock::now();
  try {
    update.Execute(second, {std::string("second"), seed::Area1});
    FAIL() << "the second update did not conflict";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Kind(), db::dbeConflict) << e.what();
  }
  auto waited = std::chrono::steady_clock::now() - start;
  // No wait for the first transaction, which would last until it ends.
  EXPECT_LT(waited, std::chrono::seconds(5));

  first.Commit();
  EXPECT_EQ(update.Execute(second, {std::string("second"), seed::Area1}), 1u);
  second.Commit();
  EXPECT_EQ(QueryText(d, "SELECT A_NAME FROM AREA WHERE A_ID = 1"), "second");

  // Key violations are told apart.
  db::TTransaction tr(d, db::tkReadCommitted);
  db::TStatement area(d, "INSERT INTO AREA (A_ID, A_NAME) VALUES (?, 'Dup')");
  try {
    area.Execute(tr, {seed::Area1});
    FAIL();
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Kind(), db::dbeUniqueKey) << e.what();
    EXPECT_THAT(e.what(), HasSubstr("PK_AREA"));
  }
  db::TStatement port(d, "INSERT INTO PORTS (P_ID, P_NAME, P_ADDRESS, AREA_A_ID) VALUES (9, 'P', 'COM9', ?)");
  try {
    port.Execute(tr, {int32_t{77}});
    FAIL();
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Kind(), db::dbeForeignKey) << e.what();
    EXPECT_THAT(e.what(), HasSubstr("FK_PORTS_AREA"));
  }
  tr.Rollback();
}

TEST_F(DbTransactions, DetachEndsTransactionsAndStatements) {
  db::TTransaction tr(d, db::tkReadCommitted);
  db::TStatement insert(d, "INSERT INTO AREA (A_ID, A_NAME) VALUES (10, 'Lost')");
  insert.Execute(tr);
  db::TStatement select(d, "SELECT A_ID FROM AREA");
  db::TCursor cursor = select.Open(tr);
  ASSERT_TRUE(cursor.Next());
  d.Detach();
  EXPECT_FALSE(d.Connected());
  EXPECT_FALSE(tr.Active());
  EXPECT_THROW(cursor.Next(), db::EDatabaseError);
  EXPECT_THROW(insert.Execute(tr), db::EDatabaseError);
  EXPECT_THROW(db::TTransaction again(d), db::EDatabaseError);

  d.Open(t.copy.File());
  EXPECT_EQ(QueryInt(d, "SELECT COUNT(*) FROM AREA WHERE A_ID = 10"), 0);
}

// Statements: binding and reading values.

TEST(DbStatements, BindReadFirstAndGenerators) {
  TOpenDatabase t(tplCreated);
  auto& d = t.database;
  RunSql(d, "CREATE TABLE R (N INTEGER, S SMALLINT, I INTEGER, B BIGINT, T VARCHAR(20), C CHAR(4), TS TIMESTAMP)^");
  const comm::TDateTime when(2023, 12, 31, 23, 59, 59, 999);
  const comm::TDateTime old(1850, 1, 2, 3, 4, 5, 6);
  db::TTransaction tr(d, db::tkReadCommitted);
  db::TStatement insert(d, "INSERT INTO R VALUES (?, ?, ?, ?, ?, ?, ?)");
  insert.Execute(tr, {int32_t{1}, int16_t{-32768}, int32_t{-2147483647 - 1}, int64_t{1} << 40,
                      std::string("Ünïcødé ключ"), std::string("ab"), when});
  insert.Execute(tr, {int32_t{2}, db::Null, db::Null, db::Null, db::Null, db::Null, db::Null});
  insert.Execute(tr, {int32_t{3}, int32_t{7}, int16_t{8}, int32_t{9}, std::string(""), std::string("abcd"), old});
  tr.Commit();

  db::TStatement select(d, "SELECT N, S, I, B, T, C, TS AS STAMP FROM R ORDER BY N");
  db::TCursor c = select.Open(tr);
  EXPECT_EQ(c.ColumnCount(), 7u);
  EXPECT_EQ(c.ColumnName(6), "STAMP");
  ASSERT_TRUE(c.Next());
  EXPECT_EQ(c.AsInt("S"), -32768);
  EXPECT_EQ(c.AsInt("I"), INT32_MIN);
  EXPECT_EQ(c.AsInt64("B"), int64_t{1} << 40);
  EXPECT_THROW(c.AsInt("B"), db::EDatabaseError);
  EXPECT_EQ(c.AsString("t"), "Ünïcødé ключ");
  EXPECT_EQ(c.AsString("C"), "ab");
  EXPECT_EQ(c.AsDateTime("STAMP"), when);
  EXPECT_EQ(c.AsString(6u), "2023-12-31 23:59:59.999");
  EXPECT_EQ(c.AsString(0u), "1");
  EXPECT_FALSE(c.IsNull(1u));
  ASSERT_TRUE(c.Next());
  for (unsigned i = 1; i < 7; ++i) EXPECT_TRUE(c.IsNull(i)) << i;
  EXPECT_EQ(c.AsInt("I"), 0);
  EXPECT_EQ(c.AsString("T"), "");
  ASSERT_TRUE(c.Next());
  EXPECT_EQ(c.AsInt("S"), 7);
  EXPECT_FALSE(c.IsNull("T"));
  EXPECT_EQ(c.AsString("T"), "");
  EXPECT_EQ(c.AsString("C"), "abcd");
  EXPECT_EQ(c.AsDateTime("STAMP"), old);
  EXPECT_FALSE(c.Next());
  EXPECT_FALSE(c.Next());
  EXPECT_THROW(c.AsInt(0u), db::EDatabaseError);
  EXPECT_THROW(c.ColumnIndex("NOPE"), db::EDatabaseError);
  tr.Commit();

  // SELECT FIRST takes a bound value.
  db::TStatement first(d, "SELECT FIRST (?) ET_ID FROM EVENT_TYPES ORDER BY ET_ID DESC");
  EXPECT_EQ(first.ParamCount(), 1u);
  for (int32_t n : {0, 1, 3, 200}) {
    db::TCursor c = first.Open(tr, {n});
    int rows = 0;
    while (c.Next()) {
      EXPECT_EQ(c.AsInt(0u), 55 - rows);
      ++rows;
    }
    EXPECT_EQ(rows, std::min(n, 56));
  }
  tr.Commit();

  // Generators rise by one; a rollback does not hand a value back.
  for (int g = 0; g < db::GeneratorCount; ++g) {
    auto gen = static_cast<db::TGenerator>(g);
    SCOPED_TRACE(db::GeneratorName(gen));
    int64_t value = d.NextValue(tr, gen);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(d.NextValue(tr, gen), value + 1);
    tr.Rollback();
    EXPECT_EQ(d.NextValue(tr, gen), value + 2);
    tr.Commit();
  }
}

TEST(DbStatements, WrongUseIsRefusedBeforeExecution) {
  TOpenDatabase t(tplCreated);
  auto& d = t.database;
  RunSql(d, "CREATE TABLE R (S SMALLINT, T VARCHAR(5), TS TIMESTAMP)^");
  db::TTransaction tr(d, db::tkReadCommitted);
  db::TStatement insert(d, "INSERT INTO R VALUES (?, ?, ?)");
  const comm::TDateTime now(2024, 1, 1);
  struct TCase {
    const char* name;
    db::TParams params;
    const char* text;
  };
  const TCase cases[] = {
      {"too few", {int32_t{1}}, "takes 3 parameters, 1 given"},
      {"smallint overflow", {int32_t{40000}, db::Null, db::Null}, "Parameter 1 is out of the smallint range"},
      {"text into a number", {std::string("1"), db::Null, db::Null}, "Parameter 1 takes smallint, not text"},
      {"number into text", {db::Null, int32_t{1}, db::Null}, "Parameter 2 takes varchar, not a number"},
      {"timestamp into text", {db::Null, now, db::Null}, "Parameter 2 takes varchar, not a timestamp"},
      {"text into a timestamp", {db::Null, db::Null, std::string("2024-01-01")}, "Parameter 3 takes timestamp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      insert.Execute(tr, c.params);
      FAIL() << "accepted";
    } catch (const db::EDatabaseError& e) {
      EXPECT_EQ(e.Kind(), db::dbeUsage);
      EXPECT_THAT(e.what(), HasSubstr(c.text));
    }
  }
  db::TStatement select(d, "SELECT S FROM R");
  EXPECT_THROW(select.Execute(tr), db::EDatabaseError);
  EXPECT_THROW(insert.Open(tr, {db::Null, db::Null, db::Null}), db::EDatabaseError);
  EXPECT_THROW(db::TStatement(d, "SELECT NOPE FROM R"), db::EDatabaseError);
  EXPECT_FALSE(tr.Active());
  EXPECT_THROW(tr.Commit(), db::EDatabaseError);
  EXPECT_EQ(QueryInt(d, "SELECT COUNT(*) FROM R"), 0);
}
