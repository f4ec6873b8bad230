// Starting new rows: the key is drawn at once from the table's generator, the
// parent comes from the window's selection, and a cancelled row keeps its key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "DmeFixture.h"

using namespace dbtest;
using dmetest::TDmeOnCopy;

namespace {

struct TNewRowCase {
  const char* table;
  const char* generator;
  // Starts a new row and checks its values; returns its key.
  std::function<int32_t(dme::TDME&, int32_t expectedKey)> start;
};

}  // namespace

TEST(DmeNewRow, KeysAndValuesOfEachTable) {
  const std::vector<TNewRowCase> cases = {
      {"AREA", "G_A_ID",
       [](dme::TDME& d, int32_t key) {
         dme::TAreaRow row = d.Data().NewArea();
         EXPECT_EQ(row, (dme::TAreaRow{key, "", "", "", "", ""}));
         return row.A_ID;
       }},
      {"PORTS", "G_P_ID",
       [](dme::TDME& d, int32_t key) {
         dme::TPortRow row = d.Data().NewPort();
         EXPECT_EQ(row, (dme::TPortRow{key, "", "", seed::Area2}));
         return row.P_ID;
       }},
      {"CONTROLLERS", "G_C_ID",
       [](dme::TDME& d, int32_t key) {
         dme::TControllerRow row = d.Data().NewController();
         EXPECT_EQ(row, (dme::TControllerRow{key, "", 0, 11, "", seed::Port2}));
         return row.C_ID;
       }},
      {"DOORS", "G_D_ID",
       [](dme::TDME& d, int32_t key) {
         dme::TDoorRow row = d.Data().NewDoor();
         EXPECT_EQ(row, (dme::TDoorRow{key, "", std::nullopt, seed::Controller2}));
         return row.D_ID;
       }},
      {"USERS", "G_CD_ID",
       [](dme::TDME& d, int32_t key) {
         dme::TCardRow row = d.Data().NewCard();
         // Named with its own key before anything is typed.
         EXPECT_EQ(row, (dme::TCardRow{key, "User name #" + std::to_string(key), "", "7391", std::nullopt, 0, 1,
                                       seed::Area2}));
         EXPECT_EQ(row.Active(), "Yes");
         return row.CD_ID;
       }},
  };
  for (const TNewRowCase& c : cases) {
    SCOPED_TRACE(c.table);
    TDmeOnCopy t;
    t.dme.Link().SelectArea(seed::Area2);
    t.dme.Link().SelectPort(seed::Port2);
    t.dme.Link().SelectController(seed::Controller2);
    const std::string generator = c.generator;
    const auto current =
        static_cast<int32_t>(QueryInt(t.other, "SELECT GEN_ID(" + generator + ", 0) FROM RDB$DATABASE"));
    const int64_t rows = QueryInt(t.other, std::string("SELECT COUNT(*) FROM ") + c.table);

    // Cancelled: the row is never posted, and its key stays used.
    EXPECT_EQ(c.start(t.dme, current + 1), current + 1);
    EXPECT_EQ(c.start(t.dme, current + 2), current + 2);
    EXPECT_EQ(QueryInt(t.other, std::string("SELECT COUNT(*) FROM ") + c.table), rows);
    EXPECT_EQ(t.ModuleTransactions(), 0);
    EXPECT_TRUE(t.view.Calls.empty());
  }
}
