#pragma once
// The models of the Zarn200 family as data: one row per controller type, with
// the facts the driver needs to talk to that model (its kind, readers, inputs
// and outputs, zones, the reads it runs at start-up, the shapes of its status,
// event, card and configuration records, which commands it takes), and the
// firmware numbers at which the protocol changes.
//
// The driver asks the row of its type (`Zarn200Model(type)`) instead of
// comparing the type with numbers; a type outside -1..31 reads as the row of
// -1, which the driver does not serve. The look-up is an array index.
//
// A new model is one block in Zarn200Models.cpp, keyed by its TZarn200Type
// name, plus its row in the table of controller types (BaseTypes.cpp).
#include <array>
#include <cstdint>

#include "BaseTypes.h"
#include "Zarn200ModelGroup.h"
#include "Zarn200Timing.h"

namespace comm {

// ---------------------------------------------------------------------------
// Firmware numbers at which the protocol changes (a feature is there from the
// number on, unless the name says otherwise).

// Event records carry the reader's PIN, and the reader at its own place.
inline constexpr int32_t kFwPinInEventRecord = 600;
// A card look-up reply holds one anti-passback flag in bit 7 of byte 9 (600..605)...
inline constexpr int32_t kFwCardLookupApbFlag = 600;
// ...and from 606 two flags in the door byte; replies above 999 carry no flags.
inline constexpr int32_t kFwCardLookupTwoApbFlags = 606;
inline constexpr int32_t kFwCardLookupLastWithFlags = 999;
// The mode byte carries the master-card mode in bit 4.
inline constexpr int32_t kFwMasterCardMode = 602;
// The controller keeps a time-schedule code per output.
inline constexpr int32_t kFwOutputSchedules = 607;
// Cards are written directly (no look-up first) with two right bytes; the
// mode byte carries the relay time factor in bit 6.
inline constexpr int32_t kFwDirectCardWrite = 700;
inline constexpr int32_t kFwRelayTimeFactor = 700;
// An address change is followed by a full system initialisation (701 only)...
inline constexpr int32_t kFwReaddressByInit = 701;
// ...or, from 702, by the change sent again to the new address.
inline constexpr int32_t kFwReaddressRepeat = 702;
// Relay commands carry the open time; the controller closes the relay itself.
inline constexpr int32_t kFwTimeInRelayFrame = 704;
// Card write and delete replies carry the card count in four digit bytes...
inline constexpr int32_t kFwCardCountFourDigits = 704;
// ...and in five from 710.
inline constexpr int32_t kFwCardCountFiveDigits = 710;
// The mode byte of the models with an event-64 flag carries it in bit 5; the
// Zarn130 and Zarn180 write the relay time factor in their mode byte.
inline constexpr int32_t kFwEvent64Flag = 705;
// Replies carry check digits; the status block shrinks to the short layout
// and event records grow by six bytes.
inline constexpr int32_t kFwReplyCRC = 708;
// Card write time-schedule bytes are split per reader.
inline constexpr int32_t kFwCardTSPerReader = 711;
// Door-overtime and forced-door events carry the reader of their door.
inline constexpr int32_t kFwDoorEventReader = 711;
// From this number on the large program memory (marker 0x7F40) of the
// models with LargeUpgradeImage takes a longer firmware image.
inline constexpr int32_t kFwLargeUpgradeImage = 711;
// From this number on the Zarn180 numbers its relays as the driver does
// (below it relays from 11 on are sent 10 higher).
inline constexpr int32_t kFwZarn180RelayNumbers = 712;
// The Zarn110 event codes change to the shared set; the Zarn115 mode reply
// carries its SOT line; an arm-denied event carries the disarm flag.
inline constexpr int32_t kFwZarn110NewEventCodes = 713;
inline constexpr int32_t kFwZarn115SotLine = 713;
inline constexpr int32_t kFwArmDeniedFlag = 713;
// The mode reply and write of the Zarn130/180 and Zarn115 carry the SOT lines.
inline constexpr int32_t kFwSotLines = 714;
// The Zarn130 reads and writes its reader modes in the long form (three bytes a reader).
inline constexpr int32_t kFwZarn130LongReaderModes = 715;
// The Zarn110 and Zarn115 keep 14 time schedules (7 below).
inline constexpr int32_t kFwFourteenSchedules = 720;
// The wide record layout: status block of 14 bytes, event fields moved, card
// records of 19 bytes with four schedule codes, card write schedule word per
// reader, long reader-mode and four-reader duress forms, output schedules one
// byte each, IO-table read and write with a page byte, five-digit card block
// starts.
inline constexpr int32_t kFwWideRecords = 732;
// The system voltage reading is scaled by 16/10.
inline constexpr int32_t kFwVoltageScale = 734;
// The relay panel's event record shrinks by six more bytes.
inline constexpr int32_t kFwRelayPanelShortEvent = 735;
// The relay panel uses the shared event codes.
inline constexpr int32_t kFwRelayPanelNewEventCodes = 736;
// The Zarn130 and Zarn180 mode write carries the event-64 and dual-person flags.
inline constexpr int32_t kFwModeWriteFlags = 737;

// ---------------------------------------------------------------------------
// Columns of a model row.

enum class TZarn200Kind : uint8_t {
  NotServed,      // not a model of this driver (or the type is not known yet)
  DoorController, // Zarn110..Zarn180, Zarn115, Zarn50
  FirePanel,
  AlarmPanel,
  RelayPanel,     // "Relay Panel" (relay-mask commands)
  RelayPanel512,  // "Relay Panel 512"
  Climate,        // "Temperature & Rh" (sensors as cards, analog limits in the IO table)
  Vending,
  MFReader,
  Kelvane,
  Vapreo,
};

// One step of the start-up chain, in the order the row lists them.
enum class TStartupStep : uint8_t {
  End,
  ControllerMode,     // cmdGetControllerMode
  OutTSFrom607,       // cmdGetOutTS from firmware kFwOutputSchedules on
  OutTS,              // cmdGetOutTS
  APB,                // cmdGetAPBMode
  CardCount,          // cmdReadRegisteredCardsCount
  IOTable,            // cmdReadIOTable
  ReaderMode,         // cmdGetReaderMode
  Duress,             // cmdGetDurresMode
  InputMask,          // cmdGetInputMask
  TimeSchedules,      // cmdReadTS 1 .. GetTSCountForController + 1
  Holidays,           // cmdReadHoliday 1..8
  Status,             // cmdGetStatus
  ModeNoDoor,         // the driver's mode := cmNoDoor
  ReadersAtLeast1,    // reader count raised to 1
  ReadersAtLeast2,    // reader count raised to 2
  ClearEvents,        // cmdSystemInit(siEvents)
  IOTypes,            // SetIOTypes at once
};
inline constexpr size_t kMaxStartupSteps = 12;

// Form of the controller-mode byte (read and write).
enum class TModeForm : uint8_t { Door, Zarn170, RelayPanel, Vending, MFReader, Zarn130 };
// Reader-mode reply and write forms below the wide layout.
enum class TReaderModeRead : uint8_t { Bytes, Nibbles };
enum class TReaderModeWrite : uint8_t { TwoBytes, Nibbles, FourBytes };
// Duress reply and write form below the wide layout.
enum class TDuressForm : uint8_t { TwoReaders, FourBits, Zarn170, Zarn115, Zarn50 };
// Input-mask write form.
enum class TMaskForm : uint8_t { OneByte, Zarn110, SevenBitPairs, SevenBitBytes };
// Card write form.
enum class TCardWrite : uint8_t { None, Door, RelayPanel, MFReader };
// Time-schedule byte of a card write below the wide layout: before
// kFwCardTSPerReader and from it.
enum class TCardTS : uint8_t { Zero, Nibbles, Pairs, Plain };
// Door slots of the privilege word, where they differ from the door numbers.
enum class TPrivilegeSlots : uint8_t { Plain, Zarn180, Zarn115 };
// Card list record below the wide layout; also selects the extras of a look-up reply.
enum class TCardRecord : uint8_t { Door, Zarn160, Zarn180, RelayPanel, RelayPanel512, Sensor };
// Card look-up reply.
enum class TCardLookup : uint8_t { None, Door, RelayPanel, RelayPanel512 };
// Start of the event length: the status length, or a form of its own.
enum class TEventBase : uint8_t { Status, RelayPanel, Climate, MFReader };
// Inputs and outputs of the status block.
enum class TStatusIO : uint8_t { None, Zarn110, FourInputs, RelayPanel, Wide, Zarn50 };
// Alarm zones: status extras, zone and arm events, line and siren inputs.
enum class TZoneForm : uint8_t { None, Zarn160, Zarn180, Zarn115 };
// System-voltage reading of the status block.
enum class TVoltage : uint8_t { None, Zarn160, ScaledFrom734, Scaled, AlarmPanel };
// Input and output functions per mode (SetIOTypes).
enum class TIOLayout : uint8_t {
  None, Zarn110, Zarn120, Zarn140, Zarn150, Zarn160, Zarn170, RelayPanel, Vending, Zarn130, Zarn180, Zarn115,
  Kelvane, Vapreo, Zarn50
};
// The controller's own event codes and how they map to the driver's event numbers.
enum class TEventCodes : uint8_t {
  Plain, Zarn110, RelayPanel, Zarn170, Climate, Vending, MFReader, Zarn130, Zarn180, Zarn115, Vapreo, Zarn50
};
// Which IO-table rows the dialog shows translated.
enum class TIOTableRows : uint8_t { Plain, Translated, Zarn170 };

// ---------------------------------------------------------------------------
// Type codes of the Zarn200 family (TControllerType values). The database
// keeps the family code for a controller until the driver learns its model.

enum TZarn200Type : int8_t {
  ztZarn1XX = 11,  // the family code
  ztZarn110 = 13,
  ztZarn120 = 14,
  ztZarn140 = 15,
  ztZarn150 = 16,
  ztZarn160 = 17,
  ztZarn170 = 18,
  ztFirePanel = 19,
  ztAlarmPanel = 20,
  ztRelayPanel = 21,
  ztRelayPanel512 = 22,
  ztTempRh = 23,
  ztVending = 24,
  ztMFReader = 25,
  ztZarn130 = 26,
  ztZarn180 = 27,
  ztZarn115 = 28,
  ztKelvane = 29,
  ztVapreo = 30,
  ztZarn50 = 31,
};

// ---------------------------------------------------------------------------
// What the service tool shows of a model: its setup dialog, the IO-table
// editor and reading back cards (TZarn200Model::Tool).
//
// Rules of the setup dialog for every model, beside the columns: the output
// schedules from kFwOutputSchedules, the master card enabled from
// kFwMasterCardMode, "Card or PIN" among the reader modes from kFwCardOrPin,
// the time factor from kFwRelayTimeFactor; the reader-mode schedules load
// where the text carries them (the long reader modes, or kFwWideRecords on);
// the alarm lines (as many as the mode write carries, SotLinesWritten) from
// kFwSotLines.

// "From firmware" values: shown at every firmware (also an unknown one), never.
inline constexpr int32_t kFwAlways = INT32_MIN;
inline constexpr int32_t kFwNever = INT32_MAX;
// The reader modes offer "Card or PIN".
inline constexpr int32_t kFwCardOrPin = 606;
// The Zarn110 shows its anti-passback.
inline constexpr int32_t kFwZarn110APB = 708;
// The option of an external card database (Event64) shows.
inline constexpr int32_t kFwExternalCardDatabase = 735;

// The controller-mode list of the setup dialog.
enum class TSetupModes : uint8_t {
  None,       // empty
  TwoDoors,   // "1 double sided door" (mode 1), "2 single sided doors"
  FourDoors,  // "2 double sided doors" (mode 2), "3 doors ", "4 single sided doors"
  Elevator,   // "1 elevator with 32 floors" (mode 1), ...
  Vending,    // "Normal mode" (cmVendingNormal), "Price Holding mode"
};
// What the IO-table button opens.
enum class TSetupIOButton : uint8_t { IOTables, Prices, Hidden };
// The reader-mode schedule lists (mode and schedule per reader).
enum class TReaderSchedules : uint8_t {
  None,
  TwoReaders,   // readers 1 and 2
  FourReaders,  // with their heading; below the firmware the group reads "Readers Mode"
};

struct TZarn200Tool {
  // The family's setup dialog edits the configuration (every row from the
  // family code up; the rows of other drivers' codes do not offer it).
  bool SetupDialog = true;
  // Setup dialog: the controller mode.
  TSetupModes Modes = TSetupModes::None;
  bool ModeChoice = true;                    // the mode list and its label show
  int32_t DoubleDoorOnHw9From = kFwNever;    // hardware 9 lists "1 double sided door" first
  // Readers: the rows of reader modes and duress (0 hides both groups, 1
  // shows reader 1 only, 4 shows readers 3 and 4).
  uint8_t Readers = 2;
  bool Hardware9TwoReaders = false;          // hardware 9: two readers, no masks, output schedules or relay time
  TReaderSchedules ReaderSchedules = TReaderSchedules::None;
  int32_t ReaderSchedulesFrom = kFwNever;
  // Check boxes and buttons.
  bool MasterCard = true;
  int32_t APBFrom = kFwAlways;
  uint8_t APBDoors = 1;                      // 2: "Enable APB D1" and "Enable APB D2"
  int32_t Event64From = kFwNever;
  int32_t DualPersonFrom = kFwNever;
  bool TimeFactor = true;
  bool Schedules = true;                     // the time-schedule and holiday buttons
  TSetupIOButton IOButton = TSetupIOButton::IOTables;
  bool DefaultIOTable = true;                // a mode change offers the mode's default IO table
  // Groups.
  bool InputMasks = true;
  bool OutputMasks = true;
  uint8_t OutputMaskFirst = 0, OutputMaskLast = 0;  // the outputs whose masks it edits (0: none)
  bool OutputSchedules = true;
  uint8_t OutputScheduleBoxes = 0;           // boxes shown whatever the output count (bit n - 1: box n)
  bool RelayOpenTime = false;
  bool AnalogLimits = false;                 // temperature and Rh limits, HASSP time
  bool GasLevels = false;                    // CO and LPG
  // IO-table editor: the output columns.
  uint8_t IOTableOutputs = 4;
  // Main window: the controller's card list can be read back.
  bool CardsReadBack = false;
};

struct TZarn200Model {
  TControllerType Type = -1;
  TZarn200Kind Kind = TZarn200Kind::NotServed;
  zarn200::TModelGroup MappingGroup = zarn200::mgOther;

  // Controller modes the model takes (TControllerMode ordinals, inclusive).
  uint8_t FirstMode = cmNoDoor;
  uint8_t LastMode = cmMultiDoor;
  // Input and output counts SetIOTypes gives (relay panels: outputs follow the relay count).
  uint8_t Inputs = 0;
  uint8_t Outputs = 0;
  TIOLayout IOLayout = TIOLayout::None;
  // Alarm zones of the model, and where its lines, zone lines and siren sit.
  uint8_t AlarmZones = 0;
  TZoneForm Zones = TZoneForm::None;
  uint8_t AlarmLineInputBase = 0;  // input of line L is L + base (0: none)
  uint8_t ZoneLineBase = 0;        // input of line L of zone Z: stride * Z + base + L
  uint8_t ZoneLineStride = 0;
  uint8_t SirenInput = 0;          // 0: none
  uint8_t EmergencyInput = 0;      // input of the emergency (fire) event, 0: none
  // Time schedules: below kFwFourteenSchedules and from it.
  uint8_t TSCount = 0;
  uint8_t TSCountFrom720 = 0;
  // The reads queued after the version reply, in order.
  std::array<TStartupStep, kMaxStartupSteps> Startup{};
  // Pacing while only polls go out, ms (Zarn200Timing.h).
  uint16_t IdlePacingMs = zarn200::kIdlePacingMs;

  // Configuration records.
  TModeForm ModeForm = TModeForm::Door;
  bool Event64Flag = false;          // mode byte bit 5 from kFwEvent64Flag
  uint8_t SotLinesRead = 0;          // SOT lines the mode reply carries
  uint8_t SotLinesWritten = 0;       // SOT lines the mode write carries
  TReaderModeRead ReaderModeRead = TReaderModeRead::Bytes;
  TReaderModeWrite ReaderModeWrite = TReaderModeWrite::TwoBytes;
  bool LongReaderModesFrom715 = false;
  TDuressForm Duress = TDuressForm::TwoReaders;
  TMaskForm InputMask = TMaskForm::OneByte;

  // Cards.
  TCardWrite CardWrite = TCardWrite::None;
  TCardTS CardTSBefore711 = TCardTS::Nibbles;
  TCardTS CardTSFrom711 = TCardTS::Plain;
  bool CardZoneRights = false;       // zone rights travel in the reader right bytes
  uint8_t CardDoorMaskDoors = 0;     // doors of the door and alarm masks a card write carries
  TPrivilegeSlots PrivilegeSlots = TPrivilegeSlots::Plain;
  TCardRecord CardRecord = TCardRecord::Door;
  uint8_t CardRecordLength = 16;     // below the wide layout
  uint8_t CardsPerListBlock = 11;
  TCardLookup CardLookup = TCardLookup::None;
  bool PairedDoorRelays = false;     // a door's two relays switch together (Zarn180)

  // Poll replies.
  uint8_t StatusFixedLength = 0;     // a status block of this length at every firmware (0: by firmware)
  int8_t StatusExtra = 0;            // bytes added to the firmware's status length
  TEventBase EventBase = TEventBase::Status;
  int8_t EventExtra = 0;             // bytes added to the event length
  TStatusIO StatusIO = TStatusIO::None;
  uint8_t StatusOutputs = 0;         // outputs of the status block (one bit each)
  TVoltage Voltage = TVoltage::None;
  TEventCodes EventCodes = TEventCodes::Plain;
  TIOTableRows IOTableRows = TIOTableRows::Plain;
  bool ReaderNamesDoor = false;      // an event's reader number names its door
  bool SotLinesByMode = false;       // SOT lines map to doors by the door mode (Zarn130)
  bool LargeUpgradeImage = false;    // 0x7F40 program memory takes 32383 bytes from kFwLargeUpgradeImage

  // What the service tool shows of the model.
  TZarn200Tool Tool{};
};

// Rows for every controller type code, indexed by code + 1.
inline constexpr int kZarn200ModelRows = kControllerTypeCount;
extern const std::array<TZarn200Model, kZarn200ModelRows> kZarn200Models;

// The row of a controller type; the row of -1 for any code outside -1..31.
inline const TZarn200Model& Zarn200Model(TControllerType type) {
  const int i = static_cast<int>(type) + 1;
  return kZarn200Models[(i >= 0 && i < kZarn200ModelRows) ? static_cast<size_t>(i) : 0];
}

// The row of a type code read as a number (a configuration text, a database
// column); the row of -1 for any number outside -1..31.
inline const TZarn200Model& Zarn200ModelFor(int code) {
  return Zarn200Model(code >= kControllerTypeMin && code <= kControllerTypeMax ? static_cast<TControllerType>(code)
                                                                               : TControllerType{-1});
}

// Whether what shows from firmware `from` shows at firmware `fw`.
inline bool ShownFrom(int32_t from, int32_t fw) { return from != kFwNever && fw >= from; }

// The Zarn130 reads and writes its reader modes in the long form (a mode, a
// schedule mode and a schedule per reader) from its own firmware number on.
inline bool LongReaderModes(const TZarn200Model& m, int32_t fw) {
  return m.LongReaderModesFrom715 && fw >= kFwZarn130LongReaderModes;
}

}  // namespace comm
