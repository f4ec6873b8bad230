/*
 * Builds the default IO table of a Zarn200-family controller for its model and setup mode, and
 * writes it into the configuration. Each TIODefault names an event, the 1-based outputs it drives
 * and the value those outputs take. DefaultIOTable turns the mode into an item of the model's mode
 * list and picks the matching table. WriteDefaultIOTable first writes "0" to every cell of each
 * event row the model has, then writes each default over those zeros, so any cell no default names
 * ends at zero.
 */
#include "Zarn200IODefaults.h"

#include <cstdio>

#include "ConfigKeys.h"
#include "Zarn200.h"
#include "Zarn200Events.h"
#include "Zarn200Models.h"

namespace setup {

namespace {

using Z = comm::TZarn200;

// Doors 1 and 2 of the two-reader controllers (Zarn110, Zarn120).
std::vector<TIODefault> TwoDoorSmall(int item) {
  // Items 0 and 1 are the only tables; any other item, including a negative one from a mode below
  // the list's first, yields an empty table and so leaves all zeros.
  if (item == 0)
    return {{Z::eOpenDoorIn1, {1}, 3},   {Z::eR1CardOK, {1}, 3},      {Z::eR2CardOK, {1}, 3},
            {Z::eR1CardError, {2}, 3},   {Z::eR2CardError, {2}, 3},   {Z::eR1APBError, {2}, 3},
            {Z::eR2APBError, {2}, 3},    {Z::eR1TSError, {2}, 3},     {Z::eR2TSError, {2}, 3},
            {Z::eD1Overtime, {2}, 3},    {Z::eD2Overtime, {2}, 3},    {Z::eForcedOpenD1, {2}, 3},
            {Z::eForcedOpenD2, {2}, 3},  {Z::eEmergencyOpenDoor, {1}, 99}, {Z::eEmergencyOpenDoor, {2, 3}, 4}};
  if (item == 1)
    return {{Z::eOpenDoorIn1, {1}, 3}, {Z::eOpenDoorIn3, {2}, 3},         {Z::eR1CardOK, {1}, 3},
            {Z::eR2CardOK, {2}, 3},    {Z::eEmergencyOpenDoor, {1, 2}, 99}, {Z::eEmergencyOpenDoor, {3}, 4}};
  return {};
}

std::vector<TIODefault> TwoDoorLarge(int item) {  // Zarn140, Zarn150, Zarn160
  // Item 1 moves reader 2, input 3 and the door-2 errors to outputs 3 and 4, where item 0 puts
  // both readers on outputs 1 and 2.
  if (item == 0)
    return {{Z::eOpenDoorIn1, {1}, 3},  {Z::eOpenDoorIn3, {1}, 3},  {Z::eR1CardOK, {1}, 3},
            {Z::eR2CardOK, {1}, 3},     {Z::eR1CardError, {2}, 3},  {Z::eR2CardError, {2}, 3},
            {Z::eR1APBError, {2}, 3},   {Z::eR2APBError, {2}, 3},   {Z::eR1TSError, {2}, 3},
            {Z::eR2TSError, {2}, 3},    {Z::eD1Overtime, {2}, 3},   {Z::eD2Overtime, {2}, 3},
            {Z::eForcedOpenD1, {2}, 3}, {Z::eForcedOpenD2, {2}, 3}, {Z::eEmergencyOpenDoor, {1}, 99},
            {Z::eEmergencyOpenDoor, {2, 3, 4}, 4}};
  if (item == 1)
    return {{Z::eOpenDoorIn1, {1}, 3},  {Z::eOpenDoorIn3, {3}, 3},  {Z::eR1CardOK, {1}, 3},
            {Z::eR2CardOK, {3}, 3},     {Z::eR1CardError, {2}, 3},  {Z::eR2CardError, {4}, 3},
            {Z::eR1APBError, {2}, 3},   {Z::eR2APBError, {4}, 3},   {Z::eR1TSError, {2}, 3},
            {Z::eR2TSError, {4}, 3},    {Z::eD1Overtime, {2}, 3},   {Z::eD2Overtime, {4}, 3},
            {Z::eForcedOpenD1, {2}, 3}, {Z::eForcedOpenD2, {4}, 3}, {Z::eEmergencyOpenDoor, {1, 3}, 99},
            {Z::eEmergencyOpenDoor, {2, 4}, 4}};
  return {};
}

std::vector<TIODefault> Zarn170(int item) {
  // Three items; in item 2 each of the four readers and door inputs drives its own output, 1..4.
  if (item == 0)
    return {{Z::eOpenDoorIn1, {1}, 3},  {Z::eOpenDoorIn3, {3}, 3},  {Z::eR1CardOK, {1}, 3},
            {Z::eR2CardOK, {1}, 3},     {Z::eR3CardOK, {3}, 3},     {Z::eR4CardOK, {3}, 3},
            {Z::eR1CardError, {2}, 3},  {Z::eR2CardError, {2}, 3},  {Z::eR3CardError, {4}, 3},
            {Z::eR4CardError, {4}, 3},  {Z::eR1APBError, {2}, 3},   {Z::eR2APBError, {2}, 3},
            {Z::eR3APBError, {4}, 3},   {Z::eR4APBError, {4}, 3},   {Z::eR1TSError, {2}, 3},
            {Z::eR2TSError, {2}, 3},    {Z::eR3TSError, {4}, 3},    {Z::eR4TSError, {4}, 3},
            {Z::eD1Overtime, {2}, 3},   {Z::eD2Overtime, {2}, 3},   {Z::eForcedOpenD1, {2}, 3},
            {Z::eForcedOpenD2, {2}, 3}, {Z::eEmergencyOpenDoor, {1, 3}, 99}, {Z::eEmergencyOpenDoor, {2, 4}, 4}};
  if (item == 1)
    return {{Z::eOpenDoorIn1, {1}, 3}, {Z::eOpenDoorIn2, {1}, 3}, {Z::eOpenDoorIn3, {3}, 3},
            {Z::eOpenDoorIn4, {4}, 3}, {Z::eR1CardOK, {1}, 3},    {Z::eR2CardOK, {1}, 3},
            {Z::eR3CardOK, {3}, 3},    {Z::eR4CardOK, {4}, 3},    {Z::eEmergencyOpenDoor, {1, 3, 4}, 99},
            {Z::eEmergencyOpenDoor, {2}, 4}};
  if (item == 2)
    return {{Z::eOpenDoorIn1, {1}, 3}, {Z::eOpenDoorIn2, {2}, 3}, {Z::eOpenDoorIn3, {3}, 3},
            {Z::eOpenDoorIn4, {4}, 3}, {Z::eR1CardOK, {1}, 3},    {Z::eR2CardOK, {2}, 3},
            {Z::eR3CardOK, {3}, 3},    {Z::eR4CardOK, {4}, 3},    {Z::eEmergencyOpenDoor, {1, 2, 3, 4}, 99}};
  return {};
}

// The reader rows shared by the Zarn130 and Zarn180 tables: card OK on the
// door relay, the three errors on the alarm relay of each reader.
void Readers(std::vector<TIODefault>& out, const int okOut[4], const int errOut[4]) {
  const uint8_t ok[4] = {Z::eR1CardOK, Z::eR2CardOK, Z::eR3CardOK, Z::eR4CardOK};
  const uint8_t err[4][3] = {{Z::eR1CardError, Z::eR1TSError, Z::eR1APBError},
                             {Z::eR2CardError, Z::eR2TSError, Z::eR2APBError},
                             {Z::eR3CardError, Z::eR3TSError, Z::eR3APBError},
                             {Z::eR4CardError, Z::eR4TSError, Z::eR4APBError}};
  // Adds one card-OK row and three error rows per reader, sixteen entries in all, with reader r
  // driving okOut[r] and errOut[r]. With item 0, readers 1 and 2 go to outputs 1 and 5, and
  // readers 3 and 4 to outputs 3 and 6.
  for (int r = 0; r < 4; ++r) {
    out.push_back({ok[r], {okOut[r]}, 3});
    for (uint8_t e : err[r]) out.push_back({e, {errOut[r]}, 3});
  }
}

// Zarn130 (and, with its differences, Zarn180) in mode-list item 0, 1 or 2.
std::vector<TIODefault> Zarn130(int item, bool zarn180) {
  // Rows are mode-list items and columns are readers 1..4.
  static const int okOut[3][4] = {{1, 1, 3, 3}, {1, 1, 3, 4}, {1, 2, 3, 4}};
  static const int errOut[3][4] = {{5, 5, 6, 6}, {5, 5, 6, 7}, {5, 6, 7, 8}};
  if (item < 0 || item > 2) return {};
  const int doors = item + 2;  // doors relays 1 .. doors
  std::vector<int> relays, alarms;
  // Example: item 1 gives three doors, relays {1,2,3} and alarms {5,6,7}.
  for (int d = 1; d <= doors; ++d) relays.push_back(d), alarms.push_back(d + 4);
  std::vector<int> duressOK = relays;
  std::vector<int> emergency = relays;
  // Zarn180 item 2 keeps all four relays, as the Zarn130 does.
  if (zarn180 && item < 2) {
    // The Zarn180 opens doors 1 and 3 (item 0), 1, 3 and 4 (item 1).
    duressOK = item == 0 ? std::vector<int>{1, 3} : std::vector<int>{1, 3, 4};
    emergency = duressOK;
  }
  std::vector<TIODefault> out;
  out.push_back({Z::eDuressOK, duressOK, 3});
  // The duress error drives every alarm output.
  out.push_back({Z::eDuressError, alarms, 5});
  Readers(out, okOut[item], errOut[item]);
  out.push_back({Z::eEmergencyOpenDoor, emergency, 99});
  out.push_back({Z::eOpenDoorIn1, {1}, 3});
  // Zarn180 leaves out the door-2 input in items 0 and 1; Zarn130 item 0 gets only inputs 1 and 2.
  if (zarn180 && item == 0) {
    out.push_back({Z::eOpenDoorIn3, {3}, 3});
  } else if (zarn180 && item == 1) {
    out.push_back({Z::eOpenDoorIn3, {3}, 3});
    out.push_back({Z::eOpenDoorIn4, {4}, 3});
  } else {
    out.push_back({Z::eOpenDoorIn2, {2}, 3});
    if (item >= 1) out.push_back({Z::eOpenDoorIn3, {3}, 3});
    if (item >= 2) out.push_back({Z::eOpenDoorIn4, {4}, 3});
  }
  // Door-1 overtime and forced-open are each listed twice, on the relays and on the alarms with
  // another value; relays 1..4 and alarms 5..8 never overlap, so neither entry overwrites the
  // other.
  out.push_back({Z::eD1Overtime, relays, 3});
  out.push_back({Z::eD1Overtime, alarms, 1});
  out.push_back({Z::eForcedOpenD1, relays, 3});
  out.push_back({Z::eForcedOpenD1, alarms, 1});
  if (zarn180) {
    out.push_back({Z::eArmOnSiren, {1, 2}, 30});
    out.push_back({Z::eInDelay, {1, 2, 3, 4}, 5});
    out.push_back({Z::eOutDelay, {1, 2, 3, 4}, 20});
  }
  return out;
}

std::vector<TIODefault> Zarn115(int item) {
  if (item == 0)
    return {{Z::eOpenDoorIn1, {1}, 3},  {Z::eR1CardOK, {1}, 3},     {Z::eR2CardOK, {1}, 3},
            {Z::eR1CardError, {2}, 3},  {Z::eR2CardError, {2}, 3},  {Z::eR1APBError, {2}, 3},
            {Z::eR2APBError, {2}, 3},   {Z::eR1TSError, {2}, 3},    {Z::eR2TSError, {2}, 3},
            {Z::eD1Overtime, {2}, 3},   {Z::eD2Overtime, {2}, 3},   {Z::eForcedOpenD1, {2}, 3},
            {Z::eForcedOpenD2, {2}, 3}, {Z::eEmergencyOpenDoor, {1, 2}, 99}};
  if (item == 1)
    return {{Z::eOpenDoorIn1, {1}, 3}, {Z::eOpenDoorIn3, {2}, 3}, {Z::eR1CardOK, {1}, 3},
            {Z::eR2CardOK, {2}, 3},    {Z::eEmergencyOpenDoor, {1, 2}, 99}};
  return {};
}

}  // namespace

std::vector<TIODefault> DefaultIOTable(int type, bool hardware9, int mode) {
  // The tables are kept by the item of the mode list that starts with
  // "2 double sided doors" (mode 2) on the four-reader models, and with
  // mode 1 on the others.
  const bool fourDoors = comm::Zarn200ModelFor(type).Tool.Modes == comm::TSetupModes::FourDoors;
  // Example: on a four-reader model cm2Door gives item 0; on other models cm1Door gives item 0 and
  // the next mode gives item 1.
  const int item = mode - (fourDoors ? comm::cm2Door : comm::cm1Door);
  // Types outside the known range get an empty table.
  if (type < comm::kControllerTypeMin || type > comm::kControllerTypeMax) return {};
  switch (static_cast<comm::TControllerType>(type)) {
    case comm::ztZarn110:
    case comm::ztZarn120:
      return TwoDoorSmall(item);
    case comm::ztZarn140:
    case comm::ztZarn150:
    case comm::ztZarn160:
      return TwoDoorLarge(item);
    case comm::ztZarn170:
      return Zarn170(item);
    case comm::ztZarn130:
      // A Zarn130 with hardware9 set has no default table; WriteDefaultIOTable still zeroes its
      // rows.
      return hardware9 ? std::vector<TIODefault>{} : Zarn130(item, false);
    case comm::ztZarn180:
      return Zarn130(item, true);
    case comm::ztZarn115:
      return Zarn115(item);
    default:
      return {};
  }
}

void WriteDefaultIOTable(TSetupContext& ctx, bool hardware9, int mode) {
  const auto type = static_cast<comm::TControllerType>(ctx.Type);
  const int fw = ctx.Firmware;
  const int rows = ctx.ControllerEventCount;
  auto key = [](int row, int cell) {
    char name[40];
    std::snprintf(name, sizeof name, "%s%d.%d", comm::cfgkey::kIOTable, row, cell);
    return std::string(name);
  };
  // Each code 1..rows is translated to an event and back to a row, and that row's cells 0..7 are
  // set to "0". The cap of 255 keeps r a valid uint8_t code, and a row outside 1..rows is skipped.
  for (int r = 1; r <= rows && r <= 255; ++r) {
    const uint8_t event = comm::TranslateEventCode(type, static_cast<uint8_t>(r), fw);
    const int row = comm::TranslateEventIndex(type, event, fw);
    if (row < 1 || row > rows) continue;
    for (int k = 0; k < 8; ++k) ctx.SetValue(key(row, k), "0");
  }
  for (const TIODefault& d : DefaultIOTable(ctx.Type, hardware9, mode)) {
    // An event the model does not have translates to a row of another
    // event; only a row whose code translates back to the event is its own.
    const int row = comm::TranslateEventIndex(type, d.Event, fw);
    if (row < 1 || row > rows || comm::TranslateEventCode(type, static_cast<uint8_t>(row), fw) != d.Event) continue;
    // Outputs are 1-based and cells 0-based, so output 1 writes key "<kIOTable><row>.0" over the
    // zero written above.
    for (int o : d.Outputs) ctx.SetValue(key(row, o - 1), std::to_string(d.Value));
  }
}

}  // namespace setup
