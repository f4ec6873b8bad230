// The events list: count, order, area, search over four texts, and windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "DmeFixture.h"

using namespace dbtest;
using dmetest::TDmeOnCopy;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Tests the events list that OpenEvents gives for an area, a count index and a search text, with
// events written and committed through the second attachment first. Each count index sets a row
// limit; the cases check index 0 at 200 rows, 1 at 400, 9 at 2000 and 10 at 2200. Rows come newest
// first, by E_TIME and then E_ID. The search is tried on the holder name, the event text, the type
// name and the door name. The last test checks OpenEvents row for row against a joined query built
// here over 1200 random events.
const comm::TDateTime kStart(2026, 3, 1, 8, 0, 0);

// Keeps the list's own order, so a test can compare order as well as membership against an
// expected vector.
std::vector<int32_t> EventIds(dme::TEventList& list) {
  std::vector<int32_t> ids;
  for (const dme::TEventRow& row : list.All()) ids.push_back(row.E_ID);
  return ids;
}

}  // namespace

TEST(DmeEvents, CountIndexGivesTheNumberOfRows) {
  TDmeOnCopy t;
  // 2300 events are more than the largest limit checked, so the limit always cuts the list; index
  // 10 keeps 2200 rows, from "Event 2300" down to "Event 101" (2300 - 2200 + 1).
  AddEvents(t.other, seed::Area1, 2300, kStart);
  struct TCase {
    int index;
    size_t rows;
  };
  for (const TCase& c : {TCase{0, 200}, TCase{1, 400}, TCase{9, 2000}, TCase{10, 2200}}) {
    SCOPED_TRACE(c.index);
    auto list = t.dme.Data().OpenEvents(seed::Area1, c.index, "");
    std::vector<dme::TEventRow> rows = list->All();
    ASSERT_EQ(rows.size(), c.rows);
    // Newest first: the last event added comes first.
    EXPECT_EQ(rows.front().CD_NAME, "Event 2300");
    // The test expects the events one second apart, so the 2300th lies 2299 s after kStart.
    EXPECT_EQ(rows.front().E_TIME, kStart.AddMs(2299 * 1000));
    EXPECT_EQ(rows.back().CD_NAME, "Event " + std::to_string(2300 - c.rows + 1));
    EXPECT_EQ(rows.front().ET_NAME, "Check in");
    EXPECT_EQ(rows.front().E_READER, 1);
  }
  // The options and the selected area give the same list.
  dme::DMEOptions options;
  // Called with no arguments, OpenEvents takes the count index from the options and the area from
  // the selection, so index 1 must give the same 400 rows as the explicit call.
  options.EventCountIndex = 1;
  t.dme.Link().SetOptions(options);
  t.dme.Link().SelectArea(seed::Area1);
  EXPECT_EQ(t.dme.Data().OpenEvents()->All().size(), 400u);
}

TEST(DmeEvents, OrderAreaAndSearch) {
  TDmeOnCopy t;
  auto& d = t.other;
  const comm::TDateTime same(2026, 3, 2, 9, 0, 0);
  // Two events at the same time: the higher E_ID is newer.
  const int32_t first = AddEvent(d, {seed::Area1, same, -1, "0000009999", 1, std::nullopt, 4});
  // The test relies on second getting a higher E_ID than first, so it sorts ahead of first at the
  // same time.
  const int32_t second = AddEvent(d, {seed::Area1, same, seed::Card123First, seed::Number123, 2, seed::Door1, 3});
  const int32_t older =
      AddEvent(d, {seed::Area1, same.AddMs(-1), seed::Card123Second, seed::Number123, 1, seed::Door2, 1});
  // No card, no text, no door, no type: found by the empty search.
  const int32_t bare =
      AddEvent(d, {seed::Area1, same.AddMs(-2000), -1, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  // otherArea is newer than every Area1 event, so it would head the list if the area filter let it
  // through.
  const int32_t otherArea =
      AddEvent(d, {seed::Area2, same.AddMs(1000), seed::Card456, seed::Number456, 1, std::nullopt, 3});

  auto all = t.dme.Data().OpenEvents(seed::Area1, 0, "");
  std::vector<dme::TEventRow> rows = all->All();
  ASSERT_EQ(rows.size(), 4u);
  // The pair at the same time comes by E_ID descending, then older (1 ms earlier), then bare (2 s
  // earlier).
  EXPECT_EQ(rows[0].E_ID, second);
  EXPECT_EQ(rows[1].E_ID, first);
  EXPECT_EQ(rows[2].E_ID, older);
  EXPECT_EQ(rows[3].E_ID, bare);
  EXPECT_EQ(rows[0].CD_NAME, "First 123");  // the holder's name
  EXPECT_EQ(rows[0].D_NAME, "Ctrl:1 Door:1/2");
  EXPECT_EQ(rows[0].ET_NAME, "Access granted");
  EXPECT_EQ(rows[0].E_READER, 2);
  EXPECT_EQ(rows[1].CD_NAME, "0000009999");  // no card: the text the controller sent
  EXPECT_EQ(rows[1].D_NAME, "");
  EXPECT_EQ(rows[1].ET_NAME, "Access denied");
  // An event with no card, text, door or type gives empty texts and a reader left empty, not 0.
  EXPECT_EQ(rows[3].CD_NAME, "");
  EXPECT_EQ(rows[3].E_READER, std::nullopt);
  EXPECT_EQ(rows[3].ET_NAME, "");

  struct TCase {
    const char* search;
    std::vector<int32_t> ids;
  };
  for (const TCase& c : {
           // Each expected list is newest first; "Access" matches both the "Access granted" and
           // the "Access denied" type.
           TCase{"Second 123", {older}},          // holder name
           TCase{"9999", {first}},                // E_MORE of an unmatched card
           TCase{"0000000123", {second, older}},  // E_MORE of matched cards
           TCase{"Access", {second, first}},      // event type name
           TCase{"Door:2/2", {older}},            // door name
           TCase{"Only 456", {}},                 // another area
           TCase{"access", {}},                   // LIKE tells cases apart
       }) {
    SCOPED_TRACE(c.search);
    auto list = t.dme.Data().OpenEvents(seed::Area1, 0, c.search);
    EXPECT_EQ(EventIds(*list), c.ids);
  }
  EXPECT_EQ(EventIds(*t.dme.Data().OpenEvents(seed::Area2, 0, "")), std::vector<int32_t>{otherArea});
  // 300 characters are more than SearchPattern keeps; the cut search must still run and find
  // nothing.
  EXPECT_TRUE(t.dme.Data().OpenEvents(seed::Area1, 0, std::string(300, 'z'))->All().empty());
}

TEST(DmeEvents, WindowsGiveTheSameRowsAsOneFetch) {
  TDmeOnCopy t;
  AddEvents(t.other, seed::Area1, 450, kStart);
  // The Area2 events share Area1's times and must not show up in the windows; 450 Area1 events are
  // more than index 1's limit of 400.
  AddEvents(t.other, seed::Area2, 30, kStart);
  const std::vector<int32_t> whole = EventIds(*t.dme.Data().OpenEvents(seed::Area1, 1, ""));
  ASSERT_EQ(whole.size(), 400u);
  // 400 is not a multiple of 7 or of 256, so those runs end on a short window (400 = 57 * 7 + 1;
  // 400 = 256 + 144).
  for (size_t window : {size_t{1}, size_t{7}, size_t{256}}) {
    SCOPED_TRACE(window);
    auto list = t.dme.Data().OpenEvents(seed::Area1, 1, "");
    std::vector<int32_t> ids;
    while (!list->AtEnd()) {
      std::vector<dme::TEventRow> rows = list->Next(window);
      EXPECT_LE(rows.size(), window);
      for (const auto& r : rows) ids.push_back(r.E_ID);
      // Between windows the list holds no write transaction.
      if (!list->AtEnd()) {
        // Checked only while rows remain, since the list may still hold a read transaction between
        // windows.
        EXPECT_EQ(t.ModuleTransactions(true), 0);
      }
    }
    EXPECT_EQ(ids, whole);
  }
  // Each list has gone out of scope by now, so the attachment must have no active transaction of
  // any kind.
  EXPECT_EQ(t.ModuleTransactions(), 0);
}

TEST(DmeEvents, TheListWalksTheAreaTimeIndex) {
  TDmeOnCopy t;
  auto list = t.dme.Data().OpenEvents(seed::Area1, 0, "");
  // Plan() gives the query plan; an ORDER on this index means the rows come through the index
  // rather than through a sort.
  EXPECT_THAT(list->Plan(), HasSubstr("ORDER IX_EVENTS_AREA_TIME"));
}

namespace {

// The events query as it was before the names were searched first: every
// event of the area joined with its three names and tested with LIKE. Kept as
// the reference the new query must match row for row.
constexpr const char* kJoinedEventsSql =
    "SELECT FIRST (?) e.E_ID, e.E_TIME, "
    "CASE WHEN u.CD_ID IS NULL THEN e.E_MORE ELSE u.CD_NAME END AS CD_NAME, "
    "d.D_NAME, e.E_READER, t.ET_NAME "
    "FROM EVENTS e "
    "LEFT JOIN USERS u ON u.CD_ID = e.E_USER "
    "LEFT JOIN DOORS d ON d.D_ID = e.E_DOOR "
    "LEFT JOIN EVENT_TYPES t ON t.ET_ID = e.E_TYPE "
    "WHERE e.AREA_A_ID = ? AND ("
    "COALESCE(u.CD_NAME, '') LIKE CAST(? AS VARCHAR(250)) OR "
    "COALESCE(e.E_MORE, '') LIKE CAST(? AS VARCHAR(250)) OR "
    "COALESCE(t.ET_NAME, '') LIKE CAST(? AS VARCHAR(250)) OR "
    "COALESCE(d.D_NAME, '') LIKE CAST(? AS VARCHAR(250))) "
    "ORDER BY e.E_TIME DESC, e.E_ID DESC";

// Joins each row into one '|' string, with '-' for an empty reader, so two lists compare as whole
// vectors and a mismatch shows the row that differs.
std::vector<std::string> Rows(dme::TEventList& list) {
  std::vector<std::string> rows;
  for (const dme::TEventRow& r : list.All())
    rows.push_back(std::to_string(r.E_ID) + "|" + r.E_TIME.ToString() + "|" + r.CD_NAME + "|" + r.D_NAME + "|" +
                   (r.E_READER ? std::to_string(*r.E_READER) : "-") + "|" + r.ET_NAME);
  return rows;
}

}  // namespace

TEST(DmeEvents, SearchGivesTheRowsOfTheJoinedQuery) {
  TDmeOnCopy t;
  auto& d = t.other;
  // Names with LIKE's own characters, a card, a door and a type without a name.
  const std::vector<std::optional<int32_t>> users = {
      std::nullopt, -1, 999999, seed::Card123First, seed::Card123Second, seed::Card456,
      AddCard(d, seed::Area1, "Ann", "0000000501"), AddCard(d, seed::Area1, "Anna_2", "0000000502"),
      AddCard(d, seed::Area1, "100% Bob", "0000000503"), AddCard(d, seed::Area1, "Nameless", "0000000504")};
  // These names are set to NULL after insertion, so the reference query's COALESCE and OpenEvents
  // must both cope with a missing name.
  RunSql(d, "UPDATE USERS SET CD_NAME = NULL WHERE CD_ID = " + std::to_string(*users.back()) + "^");
  const int32_t namelessDoor = AddDoor(d, seed::Controller1, "", 3);
  RunSql(d, "UPDATE DOORS SET D_NAME = NULL WHERE D_ID = " + std::to_string(namelessDoor) + "^");
  RunSql(d, "INSERT INTO EVENT_TYPES (ET_ID, ET_NAME) VALUES (99, NULL)^");
  // 999999 names no door, so the joins find no row for it; the same value is used for cards and
  // types.
  const std::vector<std::optional<int32_t>> doors = {std::nullopt, seed::Door1, seed::Door2, namelessDoor, 999999};
  const std::vector<std::optional<int32_t>> types = {std::nullopt, 0, 1, 3, 4, 17, 99, 999999};
  const std::vector<std::optional<std::string>> mores = {std::nullopt, "", "0000000123", "0000009999", "Ann 5%",
                                                         "x_y"};
  {
    db::TTransaction transaction(d, db::tkReadCommitted);
    db::TStatement insert(d,
                          "INSERT INTO EVENTS (E_ID, E_TIME, E_USER, E_MORE, E_READER, E_DOOR, E_TYPE, AREA_A_ID) "
                          "VALUES (NEXT VALUE FOR G_E_ID, ?, ?, ?, ?, ?, ?, ?)");
    // A fixed seed gives the same 1200 events on every run, so a failure can be repeated.
    std::mt19937 random(36);
    auto pick = [&](const auto& values) { return values[random() % values.size()]; };
    for (int i = 0; i < 1200; ++i) {
      // Several events share a time, so E_ID orders them.
      const comm::TDateTime time = kStart.AddMs(static_cast<int64_t>(random() % 400) * 1000);
      // The reader is empty when random() % 3 is 0 and otherwise alternates between 1 and 2; about
      // one event in ten goes to Area2.
      insert.Execute(transaction, {time, db::OrNull(pick(users)), db::OrNull(pick(mores)),
                                   random() % 3 ? db::TParam(int32_t{1 + i % 2}) : db::TParam(),
                                   db::OrNull(pick(doors)), db::OrNull(pick(types)),
                                   random() % 10 ? seed::Area1 : seed::Area2});
    }
    // The module reads through its own attachment, so the events must be committed before any list
    // is opened.
    transaction.Commit();
  }

  // The searches include LIKE's own characters % and _, with the cases that must not match, such
  // as "access" in lower case.
  for (const std::string search :
       {"", "%", "%%", "_", "Ann", "nn", "Anna_2", "a_2", "100%", "% Bob", "Door", "Door:2/2", "Check", "Access",
        "Access granted", "e", "0000000123", "9999", "5%", "x_y", "First", "Only 456", "None", "zzz", "access"}) {
    for (int32_t area : {seed::Area1, seed::Area2}) {
      // Index 0 cuts Area1's roughly 1080 events at 200 rows, while index 10 (2200 rows) returns
      // all of them.
      for (int countIndex : {0, 10}) {
        SCOPED_TRACE(search + " area " + std::to_string(area) + " index " + std::to_string(countIndex));
        // Both queries get the same pattern from SearchPattern; the reference query binds it once
        // for each of its four texts.
        const std::string pattern = dme::TDMEData::SearchPattern(search);
        dme::TEventList joined(d, kJoinedEventsSql,
                               {dme::TDMEData::MaxEventLines(countIndex), area, pattern, pattern, pattern, pattern},
                               [](const db::TCursor& c) {
                                 return dme::TEventRow{c.AsInt(0u),    c.AsDateTime(1u),
                                                       c.AsString(2u), c.AsString(3u),
                                                       c.IsNull(4u) ? std::nullopt : std::optional(c.AsInt(4u)),
                                                       c.AsString(5u)};
                               });
        const std::vector<std::string> expected = Rows(joined);
        // Makes sure the random data really holds matches, so equal results are not just two empty
        // lists.
        if (search == "Ann" && area == seed::Area1) {
          EXPECT_GT(expected.size(), 10u);
        }
        EXPECT_EQ(Rows(*t.dme.Data().OpenEvents(area, countIndex, search)), expected);
      }
    }
  }
}
