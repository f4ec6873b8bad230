#pragma once
// Rows added to a test database beyond the seed of the templates: doors,
// cards, rights, controllers and events written straight with SQL (not
// through the data module), and counts of rows that point at nothing.
#include <cstdint>
#include <optional>
#include <string>

#include "Database.h"
#include "DateTime.h"

namespace dbtest {

// Each returns the new row's key, drawn from the table's generator.
int32_t AddArea(db::TDatabase& database, const std::string& name);
int32_t AddPort(db::TDatabase& database, int32_t areaId, const std::string& name, const std::string& address);
int32_t AddController(db::TDatabase& database, int32_t portId, const std::string& name, int32_t address);
// A controller with its C_TYPE (1 RFL200C, 6 Zarn100, 7 iTDC, 11 Zarn200).
int32_t AddController(db::TDatabase& database, int32_t portId, const std::string& name, int32_t address,
                      int32_t type);
// A card with its PIN, time-schedule code and active flag.
int32_t AddCard(db::TDatabase& database, int32_t areaId, const std::string& name, const std::string& number,
                const std::string& pin, int32_t ts, bool active);
int32_t AddDoor(db::TDatabase& database, int32_t controllerId, const std::string& name, int32_t number);
int32_t AddCard(db::TDatabase& database, int32_t areaId, const std::string& name, const std::string& number);
void AddRight(db::TDatabase& database, int32_t cardId, int32_t doorId, bool alarm);

// One EVENTS row; a missing text or number is stored as null.
struct TEventSeed {
  int32_t AreaId = 0;
  comm::TDateTime Time;
  std::optional<int32_t> User;  // E_USER: a card key, or -1 for no card
  std::optional<std::string> More;
  std::optional<int32_t> Reader;
  std::optional<int32_t> Door;  // E_DOOR: a door key
  std::optional<int32_t> Type;  // E_TYPE: an EVENT_TYPES key
};
int32_t AddEvent(db::TDatabase& database, const TEventSeed& event);
// count events of an area, one a second from start on, E_MORE "Event <n>"
// (n from 1), type 1, no card and no door; in one transaction.
void AddEvents(db::TDatabase& database, int32_t areaId, int count, const comm::TDateTime& start);

// Rows whose reference points at no row: ports and cards without their area,
// controllers without their port, doors without their controller, rights
// without their card or door.
int64_t OrphanRows(db::TDatabase& database);

}  // namespace dbtest
