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

// The events of an area, newest first along IX_EVENTS_AREA_TIME; E_ID orders
// events of the same time. The names are joined only for the rows read: the
// search filters the events on their own columns (see OpenEventList).
constexpr const char* kEventsSql =
    "SELECT FIRST (?) e.E_ID, e.E_TIME, "
    "CASE WHEN u.CD_ID IS NULL THEN e.E_MORE ELSE u.CD_NAME END AS CD_NAME, "
    "d.D_NAME, e.E_READER, t.ET_NAME "
    "FROM EVENTS e "
    "LEFT JOIN USERS u ON u.CD_ID = e.E_USER "
    "LEFT JOIN DOORS d ON d.D_ID = e.E_DOOR "
    "LEFT JOIN EVENT_TYPES t ON t.ET_ID = e.E_TYPE "
    "WHERE e.AREA_A_ID = ?";
constexpr const char* kEventsOrder = " ORDER BY e.E_TIME DESC, e.E_ID DESC";

// An IN list holds at most 1,500 values; longer lists are split.
constexpr size_t kInListValues = 1000;

std::vector<int32_t> MatchingIds(db::TDatabase& database, db::TTransaction& transaction, const std::string& sql,
                                 const std::string& pattern) {
  db::TStatement statement(database, sql);
  std::vector<int32_t> ids;
  db::TCursor c = statement.Open(transaction, {pattern});
  while (c.Next()) ids.push_back(c.AsInt(0u));
  return ids;
}

void AppendIn(std::string& sql, const char* column, const std::vector<int32_t>& ids) {
  for (size_t i = 0; i < ids.size(); i += kInListValues) {
    sql += " OR ";
    sql += column;
    sql += " IN (";
    for (size_t k = i; k < std::min(ids.size(), i + kInListValues); ++k) {
      if (k > i) sql += ',';
      sql += std::to_string(ids[k]);
    }
    sql += ')';
  }
}

TEventRow ReadEvent(const db::TCursor& c) {
  return {c.AsInt(0u), c.AsDateTime(1u), c.AsString(2u), c.AsString(3u), OptInt(c, 4), c.AsString(5u)};
}

}  // namespace

// An event matches when its card holder's name, its own text, its type's name
// or its door's name is LIKE the pattern, a missing one counting as ''. A
// pattern of '%' only matches every text and ''; any other pattern matches no
// '', so an event matches through a name only when the name's row exists. The
// ids of the matching names are read first from the three small tables.
std::unique_ptr<TEventList> OpenEventList(db::TDatabase& database, int64_t lines, int32_t areaId,
                                          std::string_view search) {
  const std::string pattern = TDMEData::SearchPattern(search);
  std::string sql = kEventsSql;
  db::TParams params{lines, areaId};
  if (pattern.find_first_not_of('%') != std::string::npos) {
    db::TTransaction transaction(database, db::tkReadCommittedRead);
    constexpr const char* kPattern = " LIKE CAST(? AS VARCHAR(250))";
    sql += std::string(" AND (e.E_MORE") + kPattern;
    params.emplace_back(pattern);
    AppendIn(sql, "e.E_USER",
             MatchingIds(database, transaction, std::string("SELECT CD_ID FROM USERS WHERE CD_NAME") + kPattern,
                         pattern));
    AppendIn(sql, "e.E_DOOR",
             MatchingIds(database, transaction, std::string("SELECT D_ID FROM DOORS WHERE D_NAME") + kPattern,
                         pattern));
    AppendIn(sql, "e.E_TYPE",
             MatchingIds(database, transaction,
                         std::string("SELECT ET_ID FROM EVENT_TYPES WHERE ET_NAME") + kPattern, pattern));
    transaction.Commit();
    sql += ')';
  }
  sql += kEventsOrder;
  return std::make_unique<TEventList>(database, sql, params, ReadEvent);
}

std::unique_ptr<TEventList> OpenEventList(db::TDatabase& database, const TEventQuery& query) {
  return OpenEventList(database, query.Lines, query.AreaId, query.Search);
}

std::string TDMEData::SearchPattern(std::string_view text) {
  if (text.empty()) return "%";
  // Appended, not "%" + ...: GCC 12 at -O3 takes the inlined insertion for an
  // overlapping copy (-Wrestrict, a false positive).
  std::string pattern = "%";
  pattern += Utf8Prefix(text, kSearchCharacters);
  pattern += '%';
  return pattern;
}

std::unique_ptr<TCardList> TDMEData::OpenCards(int32_t areaId, std::string_view search) {
  CheckConnected();
  std::string pattern = SearchPattern(search);
  return std::make_unique<TCardList>(FDatabase, kCardsSql, db::TParams{areaId, pattern, pattern}, ReadCard);
}

std::unique_ptr<TCardList> TDMEData::OpenCards() {
  return OpenCards(FLink.SelectedArea(), FLink.Options().CardSearch);
}

std::optional<TCardRow> TDMEData::CardRow(int32_t id) {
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

std::vector<TRightRow> TDMEData::Rights(int32_t cardId) {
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

std::vector<TDoorListRow> TDMEData::DoorList(int32_t areaId) {
  db::TStatement& statement = Statement(
      "SELECT d.D_NAME, d.D_NUMB, d.CONTROLLERS_C_ID, COALESCE(c.C_ADDRESS, 0), d.D_ID "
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

std::unique_ptr<TEventList> TDMEData::OpenEvents(int32_t areaId, int countIndex, std::string_view search) {
  CheckConnected();
  return OpenEventList(FDatabase, MaxEventLines(countIndex), areaId, search);
}

std::unique_ptr<TEventList> TDMEData::OpenEvents() { return OpenEventList(FDatabase, EventQuery()); }

TEventQuery TDMEData::EventQuery() const {
  CheckConnected();
  return {MaxEventLines(FLink.Options().EventCountIndex), FLink.SelectedArea(), FLink.Options().EventSearch};
}

int32_t TDMEData::FindCard(int32_t areaId, const std::string& number) {
  std::vector<int32_t> ids;
  db::TStatement& statement = Statement(
      "SELECT FIRST 1 CD_ID FROM USERS WHERE AREA_A_ID = ? AND CD_NUMBER = CAST(? AS VARCHAR(50)) ORDER BY CD_ID");
  db::TTransaction transaction(FDatabase, db::tkReadCommittedRead);
  {
    db::TCursor cursor = statement.Open(transaction, {areaId, number});
    if (cursor.Next()) ids.push_back(cursor.AsInt(0u));
  }
  transaction.Commit();
  return ids.empty() ? -1 : ids.front();
}

}  // namespace dme
