// The card list with its search, the rights of a card with their door
// fields, and the door list of an area.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DmeFixture.h"

using namespace dbtest;
using dmetest::TDmeOnCopy;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Tests the card list, the rights of a card and the door list, each read through the data module
// after rows are added by the second attachment. OpenCards filters one area's cards by a search
// text that SearchPattern wraps in % and cuts to 250 characters. The list is read either at once
// with All or in pieces with Next until AtEnd. Rights and DoorList return plain vectors whose door
// fields are filled on each call.
std::vector<int32_t> CardIds(dme::TCardList& list) {
  std::vector<int32_t> ids;
  for (const dme::TCardRow& row : list.All()) ids.push_back(row.CD_ID);
  return ids;
}

}  // namespace

TEST(DmeLists, CardSearch) {
  TDmeOnCopy t;
  const int32_t card1234 = AddCard(t.other, seed::Area1, "Guard", "0000001234");
  const int32_t inactive = AddCard(t.other, seed::Area1, "Gone", "0000000777");
  // The inactive card must still be listed: the search does not filter on CD_ACTIVE.
  RunSql(t.other, "UPDATE USERS SET CD_ACTIVE = 0 WHERE CD_ID = " + std::to_string(inactive) + "^");

  struct TCase {
    std::string search;
    std::vector<int32_t> ids;
  };
  const std::vector<TCase> cases = {
      {"Second", {seed::Card123Second}},
      {"123", {seed::Card123First, seed::Card123Second, card1234}},
      {"", {seed::Card123First, seed::Card123Second, card1234, inactive}},
      {"0000001234", {card1234}},  // "%0000001234%" is longer than the column
      {"guard", {}},               // LIKE tells cases apart
      {"456", {}},                 // another area's card
      {std::string(248, 'x'), {}},
      {std::string(300, 'x'), {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.search.substr(0, 20) + " (" + std::to_string(c.search.size()) + ")");
    auto list = t.dme.Data().OpenCards(seed::Area1, c.search);
    EXPECT_EQ(CardIds(*list), c.ids);
    // Reading with All leaves the list at its end.
    EXPECT_TRUE(list->AtEnd());
  }

  // The selected area and the search text of the options.
  t.dme.Link().SelectArea(seed::Area1);
  dme::DMEOptions options;
  // Called with no arguments, OpenCards takes this text and the selected area.
  options.CardSearch = "Gone";
  t.dme.Link().SetOptions(options);
  auto list = t.dme.Data().OpenCards();
  std::vector<dme::TCardRow> rows = list->All();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].CD_ID, inactive);
  // Active() shows CD_ACTIVE as "Yes" or "No".
  EXPECT_EQ(rows[0].Active(), "No");
  EXPECT_EQ(t.dme.Data().CardRow(seed::Card123First)->Active(), "Yes");
  EXPECT_EQ(t.dme.Data().CardRow(seed::Card123First)->CD_PASS, "7391");
}

TEST(DmeLists, SearchPatternIsCutTo248Characters) {
  // An empty search gives "%" alone, which matches every card of the area.
  EXPECT_EQ(dme::TDMEData::SearchPattern(""), "%");
  EXPECT_EQ(dme::TDMEData::SearchPattern("ab"), "%ab%");
  const std::string cyrillic300 = [] {
    std::string s;
    // "ж" takes two bytes in UTF-8, so the cut at 248 characters lands at byte 496; a cut by bytes
    // would keep only 124 of them.
    for (int i = 0; i < 300; ++i) s += "ж";
    return s;
  }();
  const std::string pattern = dme::TDMEData::SearchPattern(cyrillic300);
  EXPECT_EQ(db::Utf8Length(pattern), 250u);
  EXPECT_EQ(pattern, "%" + cyrillic300.substr(0, 248 * 2) + "%");
  EXPECT_EQ(db::Utf8Length(dme::TDMEData::SearchPattern(std::string(248, 'x'))), 250u);

  TDmeOnCopy t;
  EXPECT_TRUE(t.dme.Data().OpenCards(seed::Area1, cyrillic300)->All().empty());
}

TEST(DmeLists, CardsInWindows) {
  TDmeOnCopy t;
  // 20 new cards plus the two seeded cards of Area1 give 22.
  for (int i = 0; i < 20; ++i) AddCard(t.other, seed::Area1, "Bulk " + std::to_string(i), std::to_string(1000 + i));
  const std::vector<int32_t> all = CardIds(*t.dme.Data().OpenCards(seed::Area1, ""));
  ASSERT_EQ(all.size(), 22u);
  for (size_t window : {size_t{1}, size_t{7}, size_t{256}}) {
    SCOPED_TRACE(window);
    auto list = t.dme.Data().OpenCards(seed::Area1, "");
    std::vector<int32_t> ids;
    while (!list->AtEnd()) {
      std::vector<dme::TCardRow> rows = list->Next(window);
      EXPECT_LE(rows.size(), window);
      for (const auto& r : rows) ids.push_back(r.CD_ID);
    }
    EXPECT_EQ(ids, all);
    // Next past the end returns nothing rather than failing.
    EXPECT_TRUE(list->Next(window).empty());
  }
}

TEST(DmeLists, RightsCarryTheirDoorWithoutTheDoorListEverRead) {
  TDmeOnCopy t;
  AddRight(t.other, seed::Card123First, seed::Door2, true);
  AddRight(t.other, seed::Card123First, seed::Door1, false);
  AddRight(t.other, seed::Card123Second, seed::Door1, false);

  std::vector<dme::TRightRow> rights = t.dme.Data().Rights(seed::Card123First);
  ASSERT_EQ(rights.size(), 2u);
  // Door1's right comes first though the Door2 right was added first.
  EXPECT_EQ(rights[0].DOORS_D_ID, seed::Door1);
  EXPECT_EQ(rights[0].door_name, "Ctrl:1 Door:1/2");
  EXPECT_EQ(rights[0].lD_NUMB, 1);
  EXPECT_EQ(rights[0].lCtrl_ID, seed::Controller1);
  // sot() shows SOTACTIVE as "Alarm: Yes" or "Alarm: No".
  EXPECT_EQ(rights[0].sot(), "Alarm: No");
  EXPECT_EQ(rights[1].DOORS_D_ID, seed::Door2);
  EXPECT_EQ(rights[1].door_name, "Ctrl:1 Door:2/2");
  EXPECT_EQ(rights[1].lD_NUMB, 2);
  EXPECT_EQ(rights[1].lCtrl_ID, seed::Controller1);
  EXPECT_EQ(rights[1].SOTACTIVE, 1);
  EXPECT_EQ(rights[1].sot(), "Alarm: Yes");
  for (const auto& r : rights) EXPECT_EQ(r.USERS_CD_ID, seed::Card123First);

  // A door added after the first read shows up on the next one.
  const int32_t door = AddDoor(t.other, seed::Controller1, "Late door", 3);
  // The door was added after the first Rights call; the next call must show it, so door fields are
  // read anew on each call.
  t.dme.Data().InsertRight(seed::Card123First, door, false);
  rights = t.dme.Data().Rights(seed::Card123First);
  ASSERT_EQ(rights.size(), 3u);
  EXPECT_EQ(rights[2].door_name, "Late door");
  EXPECT_EQ(rights[2].lD_NUMB, 3);
  EXPECT_TRUE(t.dme.Data().Rights(seed::Card456).empty());
}

TEST(DmeLists, DoorListOfOneArea) {
  TDmeOnCopy t;
  // The new door hangs on Controller2, so it is expected only in Area2's list.
  const int32_t other = AddDoor(t.other, seed::Controller2, "Area 2 door", 1);
  std::vector<dme::TDoorListRow> doors = t.dme.Data().DoorList(seed::Area1);
  ASSERT_EQ(doors.size(), 2u);
  EXPECT_EQ(doors[0].D_NAME, "Ctrl:1 Door:1/2");
  EXPECT_EQ(doors[0].D_NUMB, 1);
  EXPECT_EQ(doors[0].CONTROLLERS_C_ID, seed::Controller1);
  // C_ADDRESS comes from the door's controller, not from the door row.
  EXPECT_EQ(doors[0].C_ADDRESS, 1);
  EXPECT_EQ(doors[0].D_ID, seed::Door1);
  EXPECT_EQ(doors[1].D_ID, seed::Door2);
  EXPECT_EQ(doors[1].D_NUMB, 2);
  std::vector<dme::TDoorListRow> area2 = t.dme.Data().DoorList(seed::Area2);
  ASSERT_EQ(area2.size(), 1u);
  EXPECT_EQ(area2[0].D_ID, other);
  EXPECT_EQ(area2[0].C_ADDRESS, 2);
}
