#pragma once
// The event records of the Zarn200 poll reply as a table: for each event
// number, the family whose handler reads the record, the form of the record
// within that family, what it raises and how its door is found. The poll
// step (Zarn200Poll.cpp) reads a record by its row (zarn200::DecodePollRecord)
// and hands the value to the family's handler. Zarn200PollEvents.cpp also
// holds the record's geometry: its event number (zarn200::TranslatePollEvent),
// lengths, field positions and PIN bytes (TZarn200::StatusLength, ...).
#include <cstdint>

#include "BaseTypes.h"

namespace comm::zarn200 {

// The handler that reads a record.
enum class TEventFamily : uint8_t { Unhandled, Door, Alarm, RelayPanel, Climate, Vending, Device };

// The record forms, grouped by family.
enum class TEventForm : uint8_t {
  None,
  // Door: duress, access granted and refused at readers 1 and 2, door left
  // open, exit button, forced door, power on, access at readers 3 and 4.
  Duress, Granted, Denied, Overtime, ExitButton, Forced, PowerOn, OuterReader,
  // Alarm: emergency input, fire zones, sensors, the alarm-zone record, arm
  // and disarm, arm refused.
  Emergency, FireZone, Sensor, Zone, Arm, ArmDenied,
  // Relay panel: access with the relay mask, outputs switched from the PC,
  // access with the door in the record.
  RelayAccess, Output, MaskAccess,
  // Climate: analog sensor, gas levels.
  Analog, Gas,
  // Vending: balance request, sale, lost link.
  Balance, Sale, VendingLink,
  // Device: controller error, external-module error, IO notice.
  DeviceError, OneWireError, IONotify,
};

// How the door of a record is found from the row's reader (or, where the row
// names none, the record's).
enum class TDoorRule : uint8_t {
  None,
  One,                // door 1
  Two,                // door 2
  EventDoor,          // the door an event of the reader names (ReaderEventDoor)
  ReaderDoor,         // the reader's door (GetReaderDoor)
  ReaderDoorWhenOld,  // the reader's door below kFwPinInEventRecord, door 1 from it
  ReaderDoorWhenNew,  // door 1 below kFwPinInEventRecord, the reader's door from it
};

struct TPollEventRow {
  TEventFamily Family = TEventFamily::Unhandled;
  TEventForm Form = TEventForm::None;
  TEvents Kind = eNone;           // what the record raises (its first choice where the record decides)
  TDoorRule Door = TDoorRule::None;
  uint8_t Reader = 0;             // the reader the event names; 0: the record's reader
  uint8_t Input = 0;              // the input the event names (sensors; forced door below kFwDoorEventReader)
  bool ReaderFrom711 = false;     // from kFwDoorEventReader the record names the reader of its door
  bool RelayPanelForm = false;    // a relay panel's record is read by the relay-panel handler
  bool MFReaderForm = false;      // an MF reader's record has a form of its own
};

// The row of an event number; the unhandled row for numbers without one
// (0, 20, 29, 39, 40, 59..64 and every number outside 0..67).
const TPollEventRow& PollEventRow(uint8_t event);

}  // namespace comm::zarn200
