#pragma once
// The value types of the Zarn200 replies and their free decoders: functions
// of the reply's data bytes (and of the model row and firmware where the
// record's form depends on them), which say what a reply carries or why it is
// damaged. They read nothing of a driver and change nothing; the driver
// (Zarn200.h) stores what they return.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "BaseTypes.h"
#include "DateTime.h"

namespace comm {

// Settings of the MF reader (controller-mode reply).
struct TMFReaderConfig {
  uint8_t DevMode = 0;
  uint16_t ObjCode = 0;
  uint32_t globalBalance = 0;
  uint16_t GlobalCounter = 0;
};

// Duress setting of one reader.
struct TZarn200Durres {
  uint8_t Enabled = 0;  // 0 or 1
  uint8_t Pin = 0;      // 0..99
};

using TByteSpan = std::span<const uint8_t>;

// What a decoder makes of the data of a reply: the value it carries, or why
// the reply is damaged (then nothing of it may be stored).
template <class T>
struct TDecodeResult {
  std::optional<T> Value;
  std::string Damaged;
  static TDecodeResult Ok(T AValue) { return {std::move(AValue), {}}; }
  static TDecodeResult Bad(std::string AWhy) { return {std::nullopt, std::move(AWhy)}; }
};

struct TZarn200Model;

namespace zarn200 {

// The controller clock: seven BCD bytes (second, minute, hour, weekday,
// day, month, year - 2000) that make a valid time.
TDecodeResult<TDateTime> DecodeClock(TByteSpan AData);
// The anti-passback read: one byte, the mode; a longer reply carries none.
TDecodeResult<std::optional<TAPBModes>> DecodeAPBRead(TByteSpan AData);
// Duress on and PIN of readers 1..4 in the form of the model (and firmware);
// readers the form does not carry keep what ACurrent holds.
TDecodeResult<std::array<TZarn200Durres, 4>> DecodeDuress(const TZarn200Model& AModel, int32_t AFirmware,
                                                          TByteSpan AData,
                                                          const std::array<TZarn200Durres, 4>& ACurrent);

// --- version and mode replies ---

// What a version reply carries: the hardware version, serial number and
// firmware; the long form (32 bytes) also the input, relay and reader counts
// and the controller mode.
struct TZarn200Version {
  int32_t HW = 0;
  int32_t Serial = 0;
  int32_t Firmware = 0;
  std::optional<int32_t> Inputs;  // 0..256
  std::optional<uint8_t> Relays;  // kept in one byte
  std::optional<uint8_t> Readers;  // 0..8
  std::optional<TControllerMode> Mode;
};
// The short form: 9 digit bytes or more (but not 32); the long form: 32 bytes
// of joined decimal texts.
TDecodeResult<TZarn200Version> DecodeVersion(TByteSpan AData);

// What a controller-mode reply carries in the form of the model (and
// firmware): a mode the model takes, and the settings that form holds
// (the others unset).
struct TZarn200ModeRead {
  TControllerMode Mode = cmNoDoor;
  std::optional<uint8_t> RelayTimeFactor;
  std::optional<uint8_t> MasterCard;
  std::optional<uint8_t> Event64;
  std::optional<uint8_t> DualPerson;
  std::optional<uint8_t> RelayOpenTime;  // kept in one byte
  std::optional<TMFReaderConfig> MFReader;
  std::array<std::optional<bool>, 4> SotLines{};
  std::array<std::optional<bool>, 4> SotDC{};
  std::array<std::optional<bool>, 4> SotEnable{};
};
TDecodeResult<TZarn200ModeRead> DecodeControllerMode(const TZarn200Model& AModel, int32_t AFirmware,
                                                     TByteSpan AData);
// The mode a mode write set: the mode it was sent with (AWritten, the
// request's parameter), or nothing when that is no mode the model takes.
TDecodeResult<std::optional<TControllerMode>> DecodeSetControllerMode(const TZarn200Model& AModel,
                                                                       std::string_view AWritten);

// Mode of one reader; the schedule mode and schedule only in the long form.
struct TZarn200ReaderMode {
  uint8_t Mode = rmCardOnly;  // a TReaderMode
  std::optional<uint8_t> ModeTS;
  std::optional<uint8_t> TS;
};
// Modes of readers 1..Count.
struct TZarn200ReaderModes {
  uint8_t Count = 0;
  std::array<TZarn200ReaderMode, 4> Readers{};
};
// The reader-mode reply in the form of the model and firmware; the packed
// form carries as many readers as the controller has (AReaders).
TDecodeResult<TZarn200ReaderModes> DecodeReaderModes(const TZarn200Model& AModel, int32_t AFirmware,
                                                     TByteSpan AData, uint8_t AReaders);

// --- schedule, holiday, mask, IO-table, set-up replies ---

// A time schedule read: its code (1..16) and 8 rows of 4 intervals of 4
// bytes (BCD on the wire; a byte that is not BCD reads 0).
struct TTimeSchedule {
  uint8_t Code = 0;
  std::array<std::array<std::array<uint8_t, 4>, 4>, 8> Bytes{};  // [row][interval][byte]
};
// The schedule reply of 129 bytes or more: the code, which must be AAsked, then 128 BCD bytes.
TDecodeResult<TTimeSchedule> DecodeTimeSchedule(TByteSpan AData, uint8_t AAsked);

// A holiday read: its code (1..8) and 32 entries of 2 bytes (BCD on the wire).
struct THolidayTable {
  uint8_t Code = 0;
  std::array<std::array<uint8_t, 2>, 32> Entries{};  // [entry][part]
};
// The holiday reply of 65 bytes or more: the code, which must be AAsked, then 64 BCD bytes.
TDecodeResult<THolidayTable> DecodeHolidayTable(TByteSpan AData, uint8_t AAsked);
// The MF reader's answer to the holiday read, its setting card: the low
// nibbles of the bytes from byte 1 joined in pairs; what the reply does not
// carry reads 0.
TDecodeResult<TMFSettingCard> DecodeSettingCard(TByteSpan AData);

// The relay boards of a relay panel's status reply: boards in byte 0, the
// first and last relay in bytes 1 and 2; nothing in a reply of 2 bytes or fewer.
struct TRelayBoards {
  uint8_t Boards = 0;
  uint8_t Relays = 0;
};
TDecodeResult<std::optional<TRelayBoards>> DecodeRelayBoards(TByteSpan AData);

// The input-mask read: 1 byte (inputs), 2 bytes (inputs, outputs) or 4 bytes
// (two 7-bit pairs, low first); any other length carries no mask.
struct TIOMasks {
  std::optional<uint16_t> Inputs;
  std::optional<uint16_t> Outputs;
};
TDecodeResult<TIOMasks> DecodeIOMasks(TByteSpan AData);
// The MF reader's answer to the mask write, its vending code: each byte as
// hexadecimal digits.
TDecodeResult<std::string> DecodeMFReaderCode(TByteSpan AData);

// The output-schedule read: from firmware 732 one byte per output 1..8,
// below it two outputs a byte (odd output in the low nibble).
struct TOutputSchedules {
  bool Wide = false;               // one byte per output
  uint8_t Count = 0;               // outputs 1..Count carried
  std::array<uint8_t, 8> Codes{};  // schedule code of output k at k - 1
};
TDecodeResult<TOutputSchedules> DecodeOutputSchedules(int32_t AFirmware, TByteSpan AData);
// The Vapreo's answer to the output-schedule read: LPG and CO levels, three digit bytes each.
struct TGasLevelRead {
  int32_t LPG = 0;
  int32_t CO = 0;
};
TDecodeResult<TGasLevelRead> DecodeGasLevelRead(TByteSpan AData);

// The temperature module's answer to the IO-table read: six values of three
// digit bytes (0..255; the temperatures read above 150 as value - 255) and
// the HASSP reset byte.
struct TAnalogLimits {
  int32_t TemperatureMax = 0;
  int32_t TemperatureMin = 0;
  uint8_t RhMax = 0, RhMin = 0, RhCorrection = 0;
  int32_t TempCorrection = 0;
  uint8_t TReset = 0;
};
TDecodeResult<TAnalogLimits> DecodeAnalogLimits(TByteSpan AData);
// The IO-table read: 8 bytes per controller row of the model at the firmware,
// and the event number each row is kept under. A reply of another length
// carries nothing (Whole false).
struct TIOTableRead {
  int32_t Rows = 0;    // the rows of the model at the firmware
  bool Whole = false;  // the reply holds them all (at most 28)
  std::array<uint8_t, 28> Event{};                     // event number of row r at r - 1
  std::array<std::array<uint8_t, 8>, 28> RowBytes{};   // bytes of row r at r - 1, as received
};
TDecodeResult<TIOTableRead> DecodeIOTableRows(const TZarn200Model& AModel, int32_t AFirmware, TByteSpan AData);

// --- status blocks ---

// Zone byte of a status block or zone event: zone, line 1, line 2 and arm
// state (0: the zone is disabled).
struct TZoneStates {
  TIOStates Zone = ieNone;
  TIOStates Line1 = ieNone;
  TIOStates Line2 = ieNone;
  TIOStates Arm = ieNone;
};
TZoneStates ZoneFlagsToStates(uint8_t AFlags);
// Zarn160 line state of a 3-bit value; ieNone for 4..7.
TIOStates ZoneLineState(uint8_t AValue);

// A gas module's 12 digit bytes: LPG reference, CO reference, LPG reading,
// CO reading, three decimal digits each.
struct TGasLevels {
  std::array<uint8_t, 4> Raw{};  // the four values in that order, 255 taken as 254
  int32_t CO = 0;                // ppm, at most kGasPpmMax; 0 without a reading
  int32_t LPG = 0;
};
inline constexpr int32_t kGasPpmMax = 1000000;
TDecodeResult<TGasLevels> DecodeGasLevels(TByteSpan ADigits);

// Values a status block gives inputs or outputs: Count points from Index on;
// point k takes bit k of Value (ieHigh or ieLow) when Bits is set, else Value.
struct TStatusPoints {
  bool Output = false;
  bool Bits = false;
  int32_t Index = 0;
  int32_t Count = 1;
  int32_t Value = 0;
  int32_t At(int32_t k) const {
    if (!Bits) return Value;
    return k >= 0 && k < 32 && ((static_cast<uint32_t>(Value) >> k) & 1u) ? ieHigh : ieLow;
  }
};
// What a status block on the poll carries, in the order it is stored: the
// inputs and outputs, the model's extras (zone lines, climate, gas), the
// system voltage. A block shorter than a field leaves that field out.
struct TStatusBlock {
  static constexpr size_t kMaxPoints = 3 + 16;  // inputs and outputs, four Zarn180 zones
  std::array<TStatusPoints, kMaxPoints> Points{};
  uint8_t Count = 0;
  uint8_t ExtrasFrom = 0;              // Points[ExtrasFrom..Count) are the extras
  std::optional<TGasLevels> Gas;       // gas module: its readings
  bool CardLost = false;               // MF reader: the card left the field
  std::optional<int32_t> UnknownZone;  // Zarn160: a zone that does not exist, not stored
  std::optional<int32_t> Voltage;      // input 0
};
// The status block AData of a controller of model AModel on firmware
// AFirmware. The wide form gives inputs 1..ARealInputs - 1 and outputs
// 1..ARealOutputs - 1 (the controller's real counts).
TDecodeResult<TStatusBlock> DecodeStatusBlock(const TZarn200Model& AModel, int32_t AFirmware, TByteSpan AData,
                                              int32_t ARealInputs, int32_t ARealOutputs);

// Inputs of alarm line ALine, of the siren and of line ALine of zone AZone
// on a model row; ADefault where the row has none.
uint8_t AlarmLineInputOf(const TZarn200Model& AModel, uint8_t ALine, uint8_t ADefault);
uint8_t SirenInputOf(const TZarn200Model& AModel, uint8_t ADefault);
uint8_t ZoneLineInputOf(const TZarn200Model& AModel, uint8_t AZone, uint8_t ALine);

// The alarm-zone event (event 34) of an event record, with the field
// positions of firmware below 732: the inputs it raises in order, and the
// stored zone line states (byte 2 (zone - 1) + (line - 1)) after it.
struct TZoneEventInput {
  int32_t Input = 0;
  bool DoorOfInput = false;  // raised with the door of the input, else door 0
  TEvents Kind = eNone;
};
inline constexpr size_t kZoneEventLength = 28;
struct TZoneEvent {
  TDateTime Time;
  std::array<TZoneEventInput, 9> Inputs{};  // the most: the siren zone of a Zarn160
  uint8_t Count = 0;
  std::array<uint8_t, 8> LastZoneStatus{};
};
TDecodeResult<TZoneEvent> DecodeZoneEvent(const TZarn200Model& AModel, TByteSpan AData,
                                          const std::array<uint8_t, 8>& ALastZoneStatus);

// --- poll event records ---

// One event record of the poll reply as its event reads it. The event's row
// (Zarn200PollEvents.h) and the model decide which fields a record carries;
// the others keep their defaults.
struct TPollRecord {
  uint8_t Event = 0;        // the event number
  uint8_t Reader = 0;       // field 27: the reader and its flags (an IO notice: its value)
  uint8_t Zone = 0;         // a fire zone; the zone of an arm event
  uint8_t Output = 0;       // the output switched from the PC (relay panel: the mask's first byte)
  uint8_t State = 0;        // the output's new state; the Zarn160 zone's arm state
  uint8_t GasFlags = 0;     // the gas-flag byte
  bool Sold = false;        // a sale that ended with result 1
  uint32_t Door = 0;        // the door the record names (MF reader; access by door bits)
  uint32_t Relays = 0;      // the relay mask
  uint32_t ReaderNumber = 0;  // MF reader: the number of the reader that granted access
  uint32_t ErrorCode = 0;   // the controller error a system-information record raises (0: none)
  int32_t Temperature = 0;  // an analog reading
  std::string Card{};       // the card number (analog: the sensor's number)
  std::string Pin{};        // the reader's PIN (MF reader: the number read; a sale: count/amount)
  TDateTime Time{};         // the record's time stamp (MF reader: none)
  TByteSpan GasDigits{};    // gas levels: the 12 digit bytes, a view of the record
};

// The event number of an event record: the translated code (low 7 bits);
// nothing when the record is too short to hold its event code.
std::optional<uint8_t> TranslatePollEvent(const TZarn200Model& AModel, int32_t AFirmware, TByteSpan AData);
// The event record AData of the model on firmware AFirmware: its event and
// the fields its event reads, in the order the event reads them; "record of
// N bytes ends before byte M" when a field lies past the record (M: the
// first such field), "record of N bytes holds no event code" when it is
// too short for its code.
TDecodeResult<TPollRecord> DecodePollRecord(const TZarn200Model& AModel, int32_t AFirmware, TByteSpan AData);
// DecodePollRecord of a record whose event number (TranslatePollEvent) is AEvent.
TDecodeResult<TPollRecord> DecodePollRecord(const TZarn200Model& AModel, int32_t AFirmware, TByteSpan AData,
                                            uint8_t AEvent);
// Three digit bytes d0 d1 d2 at AOffset: v = 100 d0 + 10 d1 + d2, v - 255
// above 150; nothing when they lie past AData.
std::optional<int32_t> DecodeTemperature(TByteSpan AData, size_t AOffset);

// --- card records, vending and firmware transfer ---

// The card count a card write or delete reply carries: five digits from
// firmware 710, four from 704, where the reply is long enough to hold them;
// nothing when it carries none (the count then steps by one).
TDecodeResult<std::optional<uint32_t>> DecodeCardCountAfterWrite(int32_t AFirmware, TByteSpan AData);
// The card count of a card-list count read: four or five digits.
TDecodeResult<uint32_t> DecodeCardCount(TByteSpan AData);

// One record of a card-list block.
struct TCardListRecord {
  std::optional<TRegisteredCard> Card;  // none: a card byte outside 0..9, the record is skipped
  bool PinCut = false;                  // the PIN bytes gave more than four digits, cut to four
};
struct TCardListBlock {
  size_t RecordLength = 0;
  std::vector<TCardListRecord> Records;  // the whole records in order; bytes after the last are ignored
};
// The records of a card-list block in the layout of the model (and
// firmware); the first record's card has Index AFirstIndex, the next one more.
TDecodeResult<TCardListBlock> DecodeCardListBlock(const TZarn200Model& AModel, int32_t AFirmware, TByteSpan AData,
                                                  int32_t AFirstIndex);

// A card as a look-up reply describes it (its number is the one looked up).
struct TCardLookupValue {
  TRegisteredCard Card;
  uint32_t Privilege = 0;  // its anti-passback bits, placed as a card write sends them
};
// The card of a look-up reply that found it, in the form of the model (and
// firmware); nothing when the model's reply carries no card.
TDecodeResult<std::optional<TCardLookupValue>> DecodeCardLookup(const TZarn200Model& AModel, int32_t AFirmware,
                                                                TByteSpan AData);

// The stages of a firmware transfer that await a reply: the upgrade command
// sent without a file to address 255, the start byte, an upload record.
enum class TTransferStage : uint8_t { LoaderAt255, StartByte, Record };
struct TTransferReply {
  uint8_t Processor = 0;  // the start byte's reply: the letter of the device's processor
};
// The device's reply at a stage of the transfer (the bytes as they came, no
// frame; a time-out carries none).
TDecodeResult<TTransferReply> DecodeTransferReply(TTransferStage AStage, TByteSpan AReply);

}  // namespace zarn200

}  // namespace comm
