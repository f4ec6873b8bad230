// Deleting controllers, doors, cards and rights: the dependent rows go in the
// same transaction, on files with and without reference constraints, and the
// event history stays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "DmeFixture.h"

using namespace dbtest;
using dmetest::TDmeOnCopy;

namespace {

class DmeDelete : public ::testing::TestWithParam<TTemplate> {};

// Rows of the seed plus a third controller on port 1 with two doors and
// three rights, and events that name its doors and cards.
struct TScene {
  explicit TScene(db::TDatabase& d) {
    controller = AddController(d, seed::Port1, "Third", 3);
    doorA = AddDoor(d, controller, "Third A", 1);
    doorB = AddDoor(d, controller, "Third B", 2);
    AddRight(d, seed::Card123First, doorA, true);
    AddRight(d, seed::Card123Second, doorA, false);
    AddRight(d, seed::Card123First, doorB, false);
    AddRight(d, seed::Card123Second, seed::Door1, false);
    AddRight(d, seed::Card123First, seed::Door2, false);
    for (int32_t door : {doorA, doorB, seed::Door1})
      AddEvent(d, {seed::Area1, comm::TDateTime(2026, 1, 2, 3, 4, 5), seed::Card123First, seed::Number123, 1, door, 3});
  }
  int32_t controller, doorA, doorB;
};

int64_t Count(db::TDatabase& d, const char* sql, const db::TParams& params = {}) { return QueryInt(d, sql, params); }

}  // namespace

TEST_P(DmeDelete, DependentRowsGoWithTheirParent) {
  struct TCase {
    const char* name;
    std::function<void(dme::TDME&, const TScene&)> remove;
    // What must remain afterwards: doors, rights, controllers, cards.
    int64_t doors, rights, controllers, cards;
  };
  const std::vector<TCase> cases = {
      {"controller with two doors and three rights",
       [](dme::TDME& d, const TScene& s) { d.Data().DeleteController(s.controller); }, 2, 2, 2, 3},
      {"door with two rights", [](dme::TDME& d, const TScene& s) { d.Data().DeleteDoor(s.doorA); }, 3, 3, 3, 3},
      {"card with three rights", [](dme::TDME& d, const TScene&) { d.Data().DeleteCard(seed::Card123First); }, 4, 2, 3, 2},
      {"one right", [](dme::TDME& d, const TScene& s) { d.Data().DeleteRight(seed::Card123First, s.doorB); }, 4, 4, 3, 3},
      {"all rights of a card", [](dme::TDME& d, const TScene&) { d.Data().DeleteRights(seed::Card123Second); }, 4, 3, 3, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDmeOnCopy t(GetParam());
    TScene scene(t.other);
    const int64_t events = Count(t.other, "SELECT COUNT(*) FROM EVENTS");
    const std::string eventRows = QueryText(t.other, "SELECT LIST(E_ID || ':' || E_DOOR || ':' || E_USER) FROM EVENTS");

    c.remove(t.dme, scene);

    EXPECT_EQ(Count(t.other, "SELECT COUNT(*) FROM DOORS"), c.doors);
    EXPECT_EQ(Count(t.other, "SELECT COUNT(*) FROM USERS_DOORS"), c.rights);
    EXPECT_EQ(Count(t.other, "SELECT COUNT(*) FROM CONTROLLERS"), c.controllers);
    EXPECT_EQ(Count(t.other, "SELECT COUNT(*) FROM USERS"), c.cards);
    EXPECT_EQ(OrphanRows(t.other), 0);
    EXPECT_EQ(Count(t.other, "SELECT COUNT(*) FROM EVENTS"), events);
    EXPECT_EQ(QueryText(t.other, "SELECT LIST(E_ID || ':' || E_DOOR || ':' || E_USER) FROM EVENTS"), eventRows);
    EXPECT_EQ(t.ModuleTransactions(), 0);
  }
}

TEST_P(DmeDelete, AFailingDeleteKeepsEveryRow) {
  TDmeOnCopy t(GetParam());
  TScene scene(t.other);
  // Another transaction holds one of the rights: the whole delete fails and
  // neither the doors nor the controller go.
  db::TTransaction holder(t.other, db::tkReadCommitted);
  db::TStatement lock(t.other, "UPDATE USERS_DOORS SET SOTACTIVE = 1 WHERE DOORS_D_ID = ?");
  lock.Execute(holder, {scene.doorB});
  try {
    t.dme.Data().DeleteController(scene.controller);
    ADD_FAILURE() << "deleted a controller whose right is held";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Kind(), db::dbeConflict) << e.what();
  }
  holder.Rollback();
  EXPECT_EQ(Count(t.other, "SELECT COUNT(*) FROM DOORS WHERE CONTROLLERS_C_ID = ?", {scene.controller}), 2);
  EXPECT_EQ(Count(t.other, "SELECT COUNT(*) FROM USERS_DOORS"), 5);
  EXPECT_EQ(t.ModuleTransactions(), 0);
}

INSTANTIATE_TEST_SUITE_P(Templates, DmeDelete, ::testing::Values(tplSeeded12, tplNoForeignKeys), [](const auto& info) {
  return std::string(info.param == tplSeeded12 ? "ForeignKeys" : "NoForeignKeys");
});
