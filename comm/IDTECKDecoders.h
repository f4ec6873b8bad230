#pragma once
// The decoders of the IDTECK replies (Zarn100, iTDC): plain functions of the
// reply record that return what a reply carries as a value, or nothing when
// the reply is damaged (then nothing of it may be stored). They store and
// raise nothing; the driver stores a value once its command is settled.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "BaseTypes.h"
#include "DateTime.h"
#include "IDTECKFrame.h"

namespace comm {

constexpr int kIdteckHolidaySlots = 32;
constexpr int kIdteckTSDays = 8, kIdteckTSPeriods = 5;
// The relays 0..7 the iTDC marks as opened or closed by its relay writes.
constexpr size_t kIdteckRelayMarks = 8;

// The event record of a poll reply, read before anything is raised.
struct TIdteckPollRecord {
  enum TKind : uint8_t { prNothing, prState, prUser, prInput };
  TKind Kind = prNothing;
  uint8_t Record = 0;  // the record kind byte: '1' state, '2' card, '3'..'5' door and inputs
  // prState: inputs 1..5, then outputs 1..5; true = high.
  std::array<bool, 10> High{};
  uint32_t Reader = 0;  // prUser
  std::string User;     // prUser: the card text ("?" and hex when the field is not digits)
  int32_t Input = 0;    // prInput
  TEvents Event{};      // prUser, prInput
  TDateTime When;       // prUser, prInput
};

// Reads the event record of a poll reply's data. Empty when the record is
// absent or damaged; a kind, input or state the driver ignores gives
// prNothing (traced under the variant's name).
std::optional<TIdteckPollRecord> ReadIdteckPollRecord(const TIdteckVariant& AVariant, const TIdteckCmd& R);

// ---------------------------------------------------------------------------
// Values of the other replies.

// The holidays of one code: its number, then 32 slots of four characters.
struct TIdteckHolidays {
  uint32_t Code = 0;
  std::array<std::string, kIdteckHolidaySlots> Slots;
};
// A code below ACodes and every slot present.
std::optional<TIdteckHolidays> DecodeIdteckHolidays(const TIdteckCmd& R, size_t ACodes);

// The time schedule of one code: [day][period][k - 1] of four characters.
struct TIdteckTimeSchedule {
  uint32_t Code = 0;
  std::array<std::array<std::array<std::string, 2>, kIdteckTSPeriods>, kIdteckTSDays> Times;
};
// A code below ACodes and every time present.
std::optional<TIdteckTimeSchedule> DecodeIdteckTimeSchedule(const TIdteckCmd& R, size_t ACodes);

// One row of the IO table as an IO-table read returns it.
struct TIdteckIORow {
  int64_t Input = 0;  // the frame row number asked for
  int64_t Row = 0;    // the key row (1..IORows)
  int Count = 0;      // values, for columns IOFirstColumn.. on
  std::array<uint8_t, 9> Values{};
};
// The reply to a read of frame row ARequested (the request's parameter): the
// row echoed (as itself or + 30) and two digits per column.
std::optional<TIdteckIORow> DecodeIdteckIORow(const TIdteckVariant& AVariant, const TIdteckCmd& R,
                                              std::string_view ARequested);

// The controller clock: seven BCD bytes (second, minute, hour, weekday, day,
// month, year - 2000) that make a valid time; second 60 reads as 59.
std::optional<TDateTime> DecodeIdteckClock(const TIdteckCmd& R);

// The version texts: model (4), firmware (2) and serial number (10).
struct TIdteckVersion {
  std::string Model, Firmware, Serial;
};
// Nothing when the reply holds one data byte or none.
std::optional<TIdteckVersion> DecodeIdteckVersion(const TIdteckCmd& R);

// A card read of ten data bytes: the card's PIN, time schedule and doors,
// each BCD, under ACardNumber.
std::optional<TRegisteredCard> DecodeIdteckCard(const TIdteckCmd& R, const std::string& ACardNumber);

// The card count: five digits.
struct TIdteckCardCount {
  uint32_t Count = 0;
};
std::optional<TIdteckCardCount> DecodeIdteckCardCount(const TIdteckCmd& R);

// The reader modes (1 or 2) of readers 1 and 2.
struct TIdteckReaderModes {
  std::array<uint8_t, 2> Modes{};
};
std::optional<TIdteckReaderModes> DecodeIdteckReaderModes(const TIdteckCmd& R);

// The duress settings: mode 1, PIN 1, mode 2, PIN 2 (the PINs BCD).
struct TIdteckDuress {
  std::array<uint8_t, 4> Values{};
};
std::optional<TIdteckDuress> DecodeIdteckDuress(const TIdteckCmd& R);

// The anti-passback mode, read back as the written mode + 4.
struct TIdteckAPB {
  TAPBModes Mode = apbDisabled;
};
std::optional<TIdteckAPB> DecodeIdteckAPB(const TIdteckCmd& R);

// The controller mode a mode read returns (one byte), or a mode write set.
struct TIdteckMode {
  TControllerMode Mode = cmNoDoor;
};
std::optional<TIdteckMode> DecodeIdteckMode(const TIdteckCmd& R);

// What an acknowledged card write, delete or initialisation does to the
// card count.
struct TIdteckCardsChanged {
  int Delta = 0;         // +1 a write, -1 a delete (never below zero)
  bool Cleared = false;  // an initialisation: no card left
};

// A relay write the iTDC marks in its relay list.
struct TIdteckRelayMark {
  size_t Relay = 0;
  bool Open = false;
};

// What a reply carries for the driver to store once its command is settled.
using TIdteckValue =
    std::variant<std::monostate, TIdteckPollRecord, TIdteckHolidays, TIdteckTimeSchedule, TIdteckIORow, TDateTime,
                 TIdteckVersion, TRegisteredCard, TIdteckCardCount, TIdteckReaderModes, TIdteckDuress, TIdteckAPB,
                 TIdteckMode, TIdteckCardsChanged, TIdteckRelayMark>;

}  // namespace comm
