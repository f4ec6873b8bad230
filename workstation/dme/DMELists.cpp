// The lists of the data module that join tables: door rights, the door list
// of an area, and the windowed lists of cards and events.
#include "DME.h"

namespace dme {

namespace {

// A search text is cut so that "%" + text + "%" fits the 250 characters of
// the pattern parameter.
constexpr size_t kSearchCharacters = 248;

std::optional<int32_t> OptInt(const db::TCursor& c, unsigned column) {
  if (c.IsNull(column)) return std::nullopt;
  return c.AsInt(column);
}

TCardRow ReadCard(const db::TCursor& c) {
  return {c.AsInt(0u),  c.AsString(1u), c.AsString(2u), c.AsString(3u),
          OptInt(c, 4), c.AsInt(5u),    c.AsInt(6u),    c.AsInt(7u)};
}

// The patterns are cast to a text of their own: a parameter compared with a
// column takes that column's length, and a pattern may be longer.
constexpr const char* kCardsSql =
    "SELECT CD_ID, CD_NAME, CD_NUMBER, CD_PASS, CD_PRIVILEGES, CD_TS, CD_ACTIVE, AREA_A_ID FROM USERS "
    "WHERE AREA_A_ID = ? AND (CD_NAME LIKE CAST(? AS VARCHAR(250)) OR CD_NUMBER LIKE CAST(? AS VARCHAR(250))) "
    "ORDER BY CD_ID";

// Each of the four texts counts as '' when null, so that an event without a
// card, door or type still matches "%". E_ID orders events of the same time;
// the area's events are walked newest first along IX_EVENTS_AREA_TIME.
constexpr const char* kEventsSql =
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

TEventRow ReadEvent(const db::TCursor& c) {
  return {c.AsInt(0u), c.AsDateTime(1u), c.AsString(2u), c.AsString(3u), OptInt(c, 4), c.AsString(5u)};
}

}  // namespace

std::string TDME::SearchPattern(std::string_view text) {
  if (text.empty()) return "%";
  // Appended, not "%" + ...: GCC 12 at -O3 takes the inlined insertion for an
  // overlapping copy (-Wrestrict, a false positive).
  std::string pattern = "%";
  pattern += Utf8Prefix(text, kSearchCharacters);
  pattern += '%';
  return pattern;
}

std::unique_ptr<TCardList> TDME::OpenCards(int32_t areaId, std::string_view search) {
  CheckConnected();
  std::string pattern = SearchPattern(search);
  return std::make_unique<TCardList>(FDatabase, kCardsSql, db::TParams{areaId, pattern, pattern}, ReadCard);
}

std::unique_ptr<TCardList> TDME::OpenCards() { return OpenCards(FSelectedArea, FOptions.CardSearch); }

std::optional<TCardRow> TDME::CardRow(int32_t id) {
  db::TTransaction transaction(FDatabase, db::tkReadCommittedRead);
  std::optional<TCardRow> row;
  {
    db::TCursor cursor = Statement(
                             "SELECT CD_ID, CD_NAME, CD_NUMBER, CD_PASS, CD_PRIVILEGES, CD_TS, CD_ACTIVE, AREA_A_ID "
                             "FROM USERS WHERE CD_ID = ?")
                             .Open(transaction, {id});
    if (cursor.Next()) row = ReadCard(cursor);
  }
  transaction.Commit();
  return row;
}

std::vector<TRightRow> TDME::Rights(int32_t cardId) {
  // The door's name, number and controller come from a join on every read,
  // so every right carries them.
  db::TStatement& statement = Statement(
      "SELECT ud.USERS_CD_ID, ud.DOORS_D_ID, ud.SOTACTIVE, d.D_NAME, d.D_NUMB, d.CONTROLLERS_C_ID "
      "FROM USERS_DOORS ud LEFT JOIN DOORS d ON d.D_ID = ud.DOORS_D_ID "
      "WHERE ud.USERS_CD_ID = ? ORDER BY ud.DOORS_D_ID");
  db::TTransaction transaction(FDatabase, db::tkReadCommittedRead);
  std::vector<TRightRow> rows;
  {
    db::TCursor c = statement.Open(transaction, {cardId});
    while (c.Next())
      rows.push_back({c.AsInt(0u), c.AsInt(1u), c.AsInt(2u), c.AsString(3u), OptInt(c, 4), OptInt(c, 5)});
  }
  transaction.Commit();
  return rows;
}

std::vector<TDoorListRow> TDME::DoorList(int32_t areaId) {
  db::TStatement& statement = Statement(
      "SELECT d.D_NAME, d.D_NUMB, d.CONTROLLERS_C_ID, c.C_ADDRESS, d.D_ID "
      "FROM DOORS d JOIN CONTROLLERS c ON c.C_ID = d.CONTROLLERS_C_ID JOIN PORTS p ON p.P_ID = c.PORTS_P_ID "
      "WHERE p.AREA_A_ID = ? ORDER BY d.D_ID");
  db::TTransaction transaction(FDatabase, db::tkReadCommittedRead);
  std::vector<TDoorListRow> rows;
  {
    db::TCursor c = statement.Open(transaction, {areaId});
    while (c.Next()) rows.push_back({c.AsString(0u), OptInt(c, 1), c.AsInt(2u), OptInt(c, 3), c.AsInt(4u)});
  }
  transaction.Commit();
  return rows;
}

std::unique_ptr<TEventList> TDME::OpenEvents(int32_t areaId, int countIndex, std::string_view search) {
  CheckConnected();
  std::string pattern = SearchPattern(search);
  return std::make_unique<TEventList>(
      FDatabase, kEventsSql, db::TParams{MaxEventLines(countIndex), areaId, pattern, pattern, pattern, pattern},
      ReadEvent);
}

std::unique_ptr<TEventList> TDME::OpenEvents() {
  return OpenEvents(FSelectedArea, FOptions.EventCountIndex, FOptions.EventSearch);
}

}  // namespace dme
