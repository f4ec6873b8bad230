// Character limits of text parameters: the layer checks characters, not the
// bytes the engine would take, and refuses an over-long value before running.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DbFixtures.h"

using namespace dbtest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

struct TLimitCase {
  const char* name;
  const char* update;  // sets the column from parameter 1
  const char* read;    // reads it back
  std::string value;
  bool fits;
  int limit;
};

}  // namespace

TEST(DbLengthLimits, AtTheLimitAndOneOver) {
  const std::string cyrillic = "Ж";  // two bytes in UTF-8
  const std::vector<TLimitCase> cases = {
      {"A_PASS 10", "UPDATE AREA SET A_PASS = ? WHERE A_ID = 1", "SELECT A_PASS FROM AREA WHERE A_ID = 1",
       "abcdefghij", true, 10},
      {"A_PASS 11", "UPDATE AREA SET A_PASS = ? WHERE A_ID = 1", "SELECT A_PASS FROM AREA WHERE A_ID = 1",
       "abcdefghijk", false, 10},
      {"CD_NUMBER 10", "UPDATE USERS SET CD_NUMBER = ? WHERE CD_ID = 3", "SELECT CD_NUMBER FROM USERS WHERE CD_ID = 3",
       "1234567890", true, 10},
      {"CD_NUMBER 11", "UPDATE USERS SET CD_NUMBER = ? WHERE CD_ID = 3", "SELECT CD_NUMBER FROM USERS WHERE CD_ID = 3",
       "12345678901", false, 10},
      {"CD_PASS 6", "UPDATE USERS SET CD_PASS = ? WHERE CD_ID = 3", "SELECT CD_PASS FROM USERS WHERE CD_ID = 3",
       "123456", true, 6},
      {"CD_PASS 7", "UPDATE USERS SET CD_PASS = ? WHERE CD_ID = 3", "SELECT CD_PASS FROM USERS WHERE CD_ID = 3",
       "1234567", false, 6},
      {"CD_NAME 60 Cyrillic", "UPDATE USERS SET CD_NAME = ? WHERE CD_ID = 3",
       "SELECT CD_NAME FROM USERS WHERE CD_ID = 3", Repeat(cyrillic, 60), true, 60},
      {"CD_NAME 61 Cyrillic", "UPDATE USERS SET CD_NAME = ? WHERE CD_ID = 3",
       "SELECT CD_NAME FROM USERS WHERE CD_ID = 3", Repeat(cyrillic, 61), false, 60},
      {"P_ADDRESS 20", "UPDATE PORTS SET P_ADDRESS = ? WHERE P_ID = 1", "SELECT P_ADDRESS FROM PORTS WHERE P_ID = 1",
       "192.168.100.200:5000", true, 20},
      {"P_ADDRESS 21", "UPDATE PORTS SET P_ADDRESS = ? WHERE P_ID = 1", "SELECT P_ADDRESS FROM PORTS WHERE P_ID = 1",
       "192.168.100.200:50000", false, 20},
  };
  TOpenDatabase t(tplSeeded12);
  auto& d = t.database;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = QueryText(d, c.read);
    db::TTransaction tr(d, db::tkReadCommitted);
    db::TStatement update(d, c.update);
    try {
      EXPECT_EQ(update.Execute(tr, {c.value}), 1u);
      tr.Commit();
      EXPECT_TRUE(c.fits);
      EXPECT_EQ(QueryText(d, c.read), c.value);
    } catch (const db::EDatabaseError& e) {
      EXPECT_FALSE(c.fits) << e.what();
      EXPECT_EQ(e.Kind(), db::dbeTooLong);
      EXPECT_THAT(e.what(), HasSubstr("Parameter 1 is " + std::to_string(c.limit + 1) + " characters long"));
      EXPECT_THAT(e.what(), HasSubstr("the limit is " + std::to_string(c.limit)));
      EXPECT_THAT(e.what(), Not(HasSubstr(c.value)));
      EXPECT_FALSE(tr.Active());  // refused before anything ran
      EXPECT_EQ(QueryText(d, c.read), before);
    }
  }

  // Ten four-byte characters are ten characters, but their 40 bytes do not
  // fit the 30 bytes of a varchar(10) in UNICODE_FSS.
  db::TTransaction tr(d, db::tkReadCommitted);
  db::TStatement update(d, "UPDATE AREA SET A_PASS = ? WHERE A_ID = 1");
  try {
    update.Execute(tr, {Repeat("\xF0\x9F\x94\x91", 10)});
    FAIL() << "accepted";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Kind(), db::dbeTooLong);
    EXPECT_THAT(e.what(), HasSubstr("40 bytes long; the limit is 30 bytes"));
  }
  EXPECT_FALSE(tr.Active());
}

TEST(DbLengthLimits, CastPatternsAndLookUps) {
  TOpenDatabase t(tplSeeded12);
  auto& d = t.database;
  db::TTransaction tr(d, db::tkReadCommittedRead);
  // A pattern longer than the column, cast to a wider type, is accepted.
  db::TStatement like(d, "SELECT COUNT(*) FROM USERS WHERE CD_NUMBER LIKE CAST(? AS VARCHAR(250))");
  for (const auto& [pattern, count] : std::vector<std::pair<std::string, int>>{
           {"%" + std::string(40, '0') + "%", 0}, {"%123%", 2}, {"%", 3}}) {
    db::TCursor c = like.Open(tr, {pattern});
    ASSERT_TRUE(c.Next());
    EXPECT_EQ(c.AsInt(0u), count) << pattern;
  }
  // An over-long value compared with the column itself is refused; a caller
  // looking a card up treats that as "not found".
  db::TStatement find(d, "SELECT CD_ID FROM USERS WHERE CD_NUMBER = ?");
  try {
    find.Open(tr, {std::string(seed::Number123) + "0"});
    FAIL() << "accepted";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Kind(), db::dbeTooLong);
  }
  tr.Commit();
}
