/*
 * Inserts test rows straight with SQL, for tests that need rows beyond the template seed. Each Add
 * function draws a key from the table's generator in one short transaction, then inserts the row
 * with that key in a second transaction and commits, so every row is visible to other attachments
 * on return. AddRight draws no key, as a USERS_DOORS row is just its card and door. AddEvents
 * instead runs one prepared insert many times in a single transaction, and OrphanRows counts
 * dangling references with one query.
 */
#include "DbSeed.h"

#include "DbFixtures.h"

namespace dbtest {

namespace {

// The key is drawn and committed in a transaction of its own before the insert runs; generator
// steps are not undone by a rollback, so a later failed insert leaves a gap in the keys rather
// than a reused one.
int32_t NextKey(db::TDatabase& database, db::TGenerator generator) {
  db::TTransaction transaction(database, db::tkReadCommitted);
  auto key = static_cast<int32_t>(database.NextValue(transaction, generator));
  if (transaction.Active()) transaction.Commit();
  return key;
}

// One statement in one committed transaction, so seed calls never share a transaction with each
// other or with the caller's own work.
void Execute(db::TDatabase& database, const char* sql, const db::TParams& params) {
  db::TTransaction transaction(database, db::tkReadCommitted);
  db::TStatement statement(database, sql);
  statement.Execute(transaction, params);
  transaction.Commit();
}

}  // namespace

int32_t AddArea(db::TDatabase& database, const std::string& name) {
  int32_t id = NextKey(database, db::genArea);
  Execute(database, "INSERT INTO AREA (A_ID, A_NAME) VALUES (?, ?)", {id, name});
  return id;
}

int32_t AddPort(db::TDatabase& database, int32_t areaId, const std::string& name, const std::string& address) {
  int32_t id = NextKey(database, db::genPort);
  Execute(database, "INSERT INTO PORTS (P_ID, P_NAME, P_ADDRESS, AREA_A_ID) VALUES (?, ?, ?, ?)",
          {id, name, address, areaId});
  return id;
}

int32_t AddController(db::TDatabase& database, int32_t portId, const std::string& name, int32_t address,
                      int32_t type) {
  int32_t id = NextKey(database, db::genController);
  Execute(database, "INSERT INTO CONTROLLERS (C_ID, C_NAME, C_ADDRESS, C_TYPE, PORTS_P_ID) VALUES (?, ?, ?, ?, ?)",
          {id, name, address, type, portId});
  return id;
}

// The flag goes in as an int32_t of 1 or 0: AddCard(db, area, "Alice", "0012345678", "1234", 1,
// true) writes CD_PASS "1234", CD_TS 1 and CD_ACTIVE 1.
int32_t AddCard(db::TDatabase& database, int32_t areaId, const std::string& name, const std::string& number,
                const std::string& pin, int32_t ts, bool active) {
  int32_t id = NextKey(database, db::genCard);
  Execute(database,
          "INSERT INTO USERS (CD_ID, CD_NAME, CD_NUMBER, CD_PASS, CD_TS, CD_ACTIVE, AREA_A_ID) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)",
          {id, name, number, pin, ts, int32_t{active ? 1 : 0}, areaId});
  return id;
}

// Leaves C_TYPE out of the insert, so the column gets the table's default or null.
int32_t AddController(db::TDatabase& database, int32_t portId, const std::string& name, int32_t address) {
  int32_t id = NextKey(database, db::genController);
  Execute(database, "INSERT INTO CONTROLLERS (C_ID, C_NAME, C_ADDRESS, PORTS_P_ID) VALUES (?, ?, ?, ?)",
          {id, name, address, portId});
  return id;
}

int32_t AddDoor(db::TDatabase& database, int32_t controllerId, const std::string& name, int32_t number) {
  int32_t id = NextKey(database, db::genDoor);
  Execute(database, "INSERT INTO DOORS (D_ID, D_NAME, D_NUMB, CONTROLLERS_C_ID) VALUES (?, ?, ?, ?)",
          {id, name, number, controllerId});
  return id;
}

// Leaves CD_PASS, CD_TS and CD_ACTIVE to the table's defaults.
int32_t AddCard(db::TDatabase& database, int32_t areaId, const std::string& name, const std::string& number) {
  int32_t id = NextKey(database, db::genCard);
  Execute(database, "INSERT INTO USERS (CD_ID, CD_NAME, CD_NUMBER, AREA_A_ID) VALUES (?, ?, ?, ?)",
          {id, name, number, areaId});
  return id;
}

// SOTACTIVE holds the alarm flag as 1 or 0; the row is keyed by its card and door, so no generator
// is used.
void AddRight(db::TDatabase& database, int32_t cardId, int32_t doorId, bool alarm) {
  Execute(database, "INSERT INTO USERS_DOORS (USERS_CD_ID, DOORS_D_ID, SOTACTIVE) VALUES (?, ?, ?)",
          {cardId, doorId, int32_t{alarm ? 1 : 0}});
}

// OrNull turns each empty optional into a SQL null, so a TEventSeed with only AreaId and Time set
// stores E_USER, E_MORE, E_READER, E_DOOR and E_TYPE as null.
int32_t AddEvent(db::TDatabase& database, const TEventSeed& e) {
  int32_t id = NextKey(database, db::genEvent);
  Execute(database,
          "INSERT INTO EVENTS (E_ID, E_TIME, E_USER, E_MORE, E_READER, E_DOOR, E_TYPE, AREA_A_ID) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
          {id, e.Time, db::OrNull(e.User), db::OrNull(e.More), db::OrNull(e.Reader), db::OrNull(e.Door),
           db::OrNull(e.Type), e.AreaId});
  return id;
}

// Keys come from G_E_ID inside the statement, not from NextKey, and all rows share one commit.
// Times step by 1000 ms: count 3 from T gives T, T+1 s and T+2 s with "Event 1" to "Event 3". A
// count of zero commits an empty transaction.
void AddEvents(db::TDatabase& database, int32_t areaId, int count, const comm::TDateTime& start) {
  db::TTransaction transaction(database, db::tkReadCommitted);
  db::TStatement statement(database,
                           "INSERT INTO EVENTS (E_ID, E_TIME, E_USER, E_MORE, E_READER, E_DOOR, E_TYPE, AREA_A_ID) "
                           "VALUES (NEXT VALUE FOR G_E_ID, ?, -1, ?, 1, NULL, 1, ?)");
  for (int i = 0; i < count; ++i)
    statement.Execute(transaction, {start.AddMs(int64_t{i} * 1000), "Event " + std::to_string(i + 1), areaId});
  transaction.Commit();
}

// RDB$DATABASE has exactly one row, so the five counts come back summed as one value. A right
// missing both its card and its door counts once, as the two tests are joined by OR; a null
// reference also counts, since no row matches a null key.
int64_t OrphanRows(db::TDatabase& database) {
  return QueryInt(database,
                  "SELECT "
                  "(SELECT COUNT(*) FROM PORTS p WHERE NOT EXISTS (SELECT 1 FROM AREA a WHERE a.A_ID = p.AREA_A_ID)) + "
                  "(SELECT COUNT(*) FROM USERS u WHERE NOT EXISTS (SELECT 1 FROM AREA a WHERE a.A_ID = u.AREA_A_ID)) + "
                  "(SELECT COUNT(*) FROM CONTROLLERS c "
                  "  WHERE NOT EXISTS (SELECT 1 FROM PORTS p WHERE p.P_ID = c.PORTS_P_ID)) + "
                  "(SELECT COUNT(*) FROM DOORS d "
                  "  WHERE NOT EXISTS (SELECT 1 FROM CONTROLLERS c WHERE c.C_ID = d.CONTROLLERS_C_ID)) + "
                  "(SELECT COUNT(*) FROM USERS_DOORS r "
                  "  WHERE NOT EXISTS (SELECT 1 FROM USERS u WHERE u.CD_ID = r.USERS_CD_ID) "
                  "     OR NOT EXISTS (SELECT 1 FROM DOORS d WHERE d.D_ID = r.DOORS_D_ID)) "
                  "FROM RDB$DATABASE");
}

}  // namespace dbtest
