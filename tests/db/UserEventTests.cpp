// Storing events through PUSEREVENT with the store-event call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BaseTypes.h"
#include "DbFixtures.h"
#include "UserEvent.h"

using namespace dbtest;
using ::testing::HasSubstr;

namespace {

constexpr int32_t kNoRow = 0;      // the call stored nothing
constexpr int32_t kNullDoor = -99; // stands for a null E_DOOR below

struct TEventCase {
  const char* name;
  int32_t area, port, controller, door;
  std::string card;
  int32_t type;
  bool stored;
  int32_t user;  // expected E_USER
  int32_t doorId;  // expected E_DOOR, or kNullDoor
};

db::TUserEventArgs Args(const TEventCase& c, int n) {
  db::TUserEventArgs a;
  a.AreaId = c.area;
  a.PortId = c.port;
  a.ControllerId = c.controller;
  a.DoorNumber = c.door;
  a.ReaderNumber = 10 + n;
  a.CardNumber = c.card;
  a.Password = "12345" + std::to_string(n % 10);
  a.TimeStamp = comm::TDateTime(2024, 2, 29, 23, 59, 58, 100 + n);
  a.EventType = c.type;
  return a;
}

}  // namespace

TEST(DbStoreEvent, TableOfInputs) {
  using namespace seed;
  const std::string text50(50, 'x');
  const std::vector<TEventCase> cases = {
      {"matched 10-character card", Area2, Port2, Controller2, 1, Number456, comm::eAccessGranted, true, Card456,
       kNullDoor},
      {"unknown card", Area1, Port1, Controller1, 1, "0000000999", comm::eAccessDenied, true, -1, Door1},
      // An engine comparison ignores trailing blanks, so only the length rule keeps this from matching.
      {"11 characters", Area1, Port1, Controller1, 1, std::string(Number123) + " ", comm::eAccessGranted, true, -1,
       Door1},
      {"type 23 with a known card", Area1, Port1, Controller1, 2, Number123, comm::eElectricStoppage, true, -1, Door2},
      {"type 24 with a known card", Area1, Port1, Controller1, 2, Number123, comm::eOpenFromPC, true, -1, Door2},
      {"card of another area", Area1, Port1, Controller1, 1, Number456, comm::eAccessGranted, true, -1, Door1},
      {"door number without a row", Area1, Port1, Controller1, 7, Number123, comm::eAccessGranted, true,
       Card123First, kNullDoor},
      {"duplicate card", Area1, Port1, Controller1, 2, Number123, comm::eAccessGranted, true, Card123First, Door2},
      {"50-character text", Area1, Port1, Controller1, 1, text50, comm::eDoorOpen, true, -1, Door1},
      {"controller not on the port", Area1, Port1, Controller2, 1, Number123, comm::eAccessGranted, false, 0, 0},
      {"port not in the area", Area2, Port1, Controller1, 1, Number123, comm::eAccessGranted, false, 0, 0},
      {"unknown area", 42, Port1, Controller1, 1, Number123, comm::eAccessGranted, false, 0, 0},
  };

  TOpenDatabase t(tplSeeded12);
  auto& d = t.database;
  db::TUserEventCall call(d);
  int32_t lastEid = 0;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    const int64_t before = QueryInt(d, "SELECT COUNT(*) FROM EVENTS");
    const db::TUserEventArgs a = Args(c, n);
    int32_t eid = call.Store(a);
    EXPECT_FALSE(call.Transaction().Active());
    if (!c.stored) {
      EXPECT_EQ(eid, kNoRow);
      EXPECT_EQ(QueryInt(d, "SELECT COUNT(*) FROM EVENTS"), before);
      continue;
    }
    if (lastEid != 0) {
      EXPECT_EQ(eid, lastEid + 1);
    }
    lastEid = eid;

    db::TTransaction reader(d, db::tkReadCommittedRead);
    db::TStatement select(d,
                          "SELECT E_TIME, E_USER, E_MORE, E_READER, E_DOOR, E_TYPE, AREA_A_ID FROM EVENTS "
                          "WHERE E_ID = ?");
    db::TCursor row = select.Open(reader, {eid});
    ASSERT_TRUE(row.Next());
    EXPECT_EQ(row.AsDateTime("E_TIME"), a.TimeStamp);
    EXPECT_EQ(row.AsInt("E_USER"), c.user);
    EXPECT_EQ(row.AsString("E_MORE"), c.card);
    EXPECT_EQ(row.AsInt("E_READER"), a.ReaderNumber);
    if (c.doorId == kNullDoor) {
      EXPECT_TRUE(row.IsNull("E_DOOR"));
    } else {
      EXPECT_FALSE(row.IsNull("E_DOOR"));
      EXPECT_EQ(row.AsInt("E_DOOR"), c.doorId);
    }
    EXPECT_EQ(row.AsInt("E_TYPE"), c.type);
    EXPECT_EQ(row.AsInt("AREA_A_ID"), c.area);
    EXPECT_FALSE(row.Next());
  }
}

TEST(DbStoreEvent, OverLongTextFailsBeforeAnythingIsStored) {
  TOpenDatabase t(tplSeeded12);
  auto& d = t.database;
  db::TUserEventCall call(d);
  TEventCase base{"", seed::Area1, seed::Port1, seed::Controller1, 1, std::string(51, 'x'), 3, false, 0, 0};

  for (int which = 0; which < 2; ++which) {
    db::TUserEventArgs a = Args(base, 1);
    if (which == 1) {
      a.CardNumber = seed::Number123;
      a.Password = "12345678901";  // 11 characters for a varchar(10)
    }
    try {
      call.Store(a);
      FAIL() << "an over-long text was accepted";
    } catch (const db::EDatabaseError& e) {
      EXPECT_EQ(e.Kind(), db::dbeTooLong);
      EXPECT_THAT(e.what(), HasSubstr(which == 0 ? "Parameter 6" : "Parameter 7"));
      EXPECT_THAT(e.what(), HasSubstr(which == 0 ? "51 characters" : "11 characters"));
      EXPECT_THAT(e.what(), HasSubstr(which == 0 ? "limit is 50" : "limit is 10"));
    }
    EXPECT_FALSE(call.Transaction().Active());
    EXPECT_EQ(QueryInt(d, "SELECT COUNT(*) FROM EVENTS"), 0);
  }
  // The call still works afterwards, and the failed calls drew no key.
  EXPECT_EQ(call.Store(Args({"", seed::Area1, seed::Port1, seed::Controller1, 1, "x", 3, true, -1, 0}, 2)), 1);
}

TEST(DbStoreEvent, EngineErrorRollsBackAtOnce) {
  // The stand-in procedure fails on the duplicated card.
  TOpenDatabase t(tplOldProcedure);
  auto& d = t.database;
  db::TUserEventCall call(d);
  TEventCase dup{"", seed::Area1, seed::Port1, seed::Controller1, 1, seed::Number123, 3, true, 0, 0};
  EXPECT_THROW(call.Store(Args(dup, 1)), db::EDatabaseError);
  EXPECT_FALSE(call.Transaction().Active());

  TEventCase unknown = dup;
  unknown.card = "0000000777";
  int32_t eid = call.Store(Args(unknown, 2));
  EXPECT_GT(eid, 0);
  EXPECT_EQ(QueryInt(d, "SELECT COUNT(*) FROM EVENTS"), 1);
  EXPECT_EQ(QueryInt(d, "SELECT E_USER FROM EVENTS WHERE E_ID = ?", {eid}), -1);
}
