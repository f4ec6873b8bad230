// The decoders of the IDTECK replies: the poll record and the values of the
// read replies, each a function of the reply record alone.
#include "IDTECKDecoders.h"

#include "ConfigApply.h"
#include "Fmt.h"
#include "Platform.h"
#include "Trace.h"

namespace comm {
namespace {

// A BCD byte whose two nibbles are decimal digits.
bool IsBCD(uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; }

}  // namespace

// ---------------------------------------------------------------------------
// Poll event records.

namespace {

// Fifteen digit characters from APos; empty when absent or not digits. A
// second 60 reads as 59; an impossible date gives the PC's local time.
std::optional<TDateTime> ReadTimeStamp(const TIdteckVariant& AVariant, const TIdteckCmd& R, size_t APos) {
  // Fifteen characters from APos: year 4 digits, month 2, day 2, weekday 1, hour 2, minute 2,
  // second 2. With APos 10 the year sits at 10..13 and the second at 23..24. The weekday must be
  // present and a digit but is not used for the time.
  auto year = R.Number(APos, 4), month = R.Number(APos + 4, 2), day = R.Number(APos + 6, 2),
       dow = R.Number(APos + 8, 1), hour = R.Number(APos + 9, 2), minute = R.Number(APos + 11, 2),
       second = R.Number(APos + 13, 2);
  // Any field that is short or not all digits gives nothing, and the caller then drops the whole
  // record.
  if (!year || !month || !day || !dow || !hour || !minute || !second) return std::nullopt;
  // The clock is written one second ahead, so the device can report second 60.
  const int sec = *second == 60 ? 59 : static_cast<int>(*second);
  // TryCreate refuses an impossible date or time, such as month 13 or hour 25. Only then does the
  // PC's clock stand in.
  if (auto t = TDateTime::TryCreate(static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day),
                                    static_cast<int>(*hour), static_cast<int>(*minute), sec))
    return *t;
  const TDateTime now = Platform().NowLocal();
  trace::Note(AVariant.ClassName, "Invalid event time " + *R.Text(APos, 15) + ", taken as " + now.ToString());
  return now;
}

}  // namespace

// Dispatches on the first data byte. Empty means a damaged record; a record that is read but not
// used keeps Kind prNothing with Record set.
std::optional<TIdteckPollRecord> ReadIdteckPollRecord(const TIdteckVariant& AVariant, const TIdteckCmd& R) {
  TIdteckPollRecord out;
  const auto kind = R.Byte(0);
  if (!kind) return std::nullopt;
  out.Record = *kind;
  const size_t stamp = AVariant.InputStampPos;
  const size_t stateAt = AVariant.InputStatePos;
  // Traces why a record is skipped and returns it still as prNothing, so the caller can tell
  // "ignored" from "damaged".
  auto ignored = [&](const std::string& AText) {
    trace::Note(AVariant.ClassName, AText);
    return out;
  };
  switch (*kind) {
    // State record: digits at data 1..10 fill High[0..9]. Only a value of 1 is high, and
    // IDTECKDigit also accepts a raw byte below 20.
    case '1':
      for (size_t i = 1; i <= 10; ++i) {
        auto v = R.Digit(i);
        if (!v) return std::nullopt;
        out.High[i - 1] = *v == 1;
      }
      out.Kind = TIdteckPollRecord::prState;
      return out;
    // Card record: reader digit at 1, eight card characters at 2..9, the stamp at 10..24 and the
    // event digit at 25, right after the stamp.
    case '2': {
      auto reader = R.Digit(1);
      auto card = R.Text(2, 8);
      auto digit = R.Digit(25);
      if (!reader || !card || !digit) return std::nullopt;
      auto when = ReadTimeStamp(AVariant, R, 10);
      if (!when) return std::nullopt;
      out.Kind = TIdteckPollRecord::prUser;
      out.Reader = *reader;
      // A card field of anything but digits (a reader that sent raw bytes)
      // is reported as its bytes in hex after a "?": storable and shown as
      // it came, and never taken for a card number.
      if (IdteckAllDigits(*card)) {
        // For the Zarn100 the eight digits become ten, e.g. "12345678" gives "0012345678".
        out.User = (AVariant.CardTextWithZeros ? "00" : "") + *card;
      } else {
        out.User = MarkedHex(*card);
        trace::Note(AVariant.ClassName, "Card field not digits, reported as " + out.User);
      }
      // The event digit is offset by 3 into TEvents, so digit 0 gives enum value 3.
      out.Event = static_cast<TEvents>(*digit + 3);
      out.When = *when;
      return out;
    }
    // Both door records take their stamp and state positions from the variant: 2 and 17 on the
    // Zarn100, 7 and 22 on the iTDC. The state digit is read before the stamp is checked.
    case '3':
    case '5': {
      auto digit = R.Digit(stateAt);
      if (!digit) return std::nullopt;
      auto when = ReadTimeStamp(AVariant, R, stamp);
      if (!when) return std::nullopt;
      if (*digit > 1) return ignored(Fmt("Door event %c with state %u ignored", *kind, *digit));
      // "3": left open (0) / closed again (1); "5": forced open (0) / closed (1).
      out.Kind = TIdteckPollRecord::prInput;
      // Door records are always reported on input 2, the door contact.
      out.Input = 2;
      out.Event = *kind == '3' ? (*digit == 0 ? eOvertimeDoorOpen : eOvertimeDoorClose)
                               : (*digit == 0 ? eForcedDoorOpened : eForcedDoorClosed);
      out.When = *when;
      return out;
    }
    case '4': {
      auto input = R.Digit(AVariant.InputNumberPos);
      // The length is checked before the input number is judged: on the Zarn100 (stamp at 2) the
      // data must hold at least 17 bytes.
      if (!input || R.GetDataSize() < static_cast<int32_t>(stamp + 15)) return std::nullopt;
      if (*input < 1 || *input > 5) return ignored(Fmt("Input event for input %u ignored", *input));
      std::optional<uint8_t> digit;
      // Only input 2 carries a state digit; input 1 reports the exit button, and inputs 3..5
      // report a detected sensor whatever follows.
      if (*input == 2) {
        digit = R.Digit(stateAt);
        if (!digit) return std::nullopt;
      }
      auto when = ReadTimeStamp(AVariant, R, stamp);
      if (!when) return std::nullopt;
      TEvents type = eDetectedSensor;
      if (*input == 1) type = eExitButton;
      if (*input == 2) {
        if (*digit > 1) return ignored(Fmt("Door contact state %u ignored", *digit));
        type = *digit == 0 ? eDoorOpen : eDoorClose;
      }
      out.Kind = TIdteckPollRecord::prInput;
      out.Input = *input;
      out.Event = type;
      out.When = *when;
      return out;
    }
    // Any other kind byte yields prNothing without a trace.
    default:
      return out;
  }
}

// ---------------------------------------------------------------------------
// Values of the other replies.

std::optional<TIdteckHolidays> DecodeIdteckHolidays(const TIdteckCmd& R, size_t ACodes) {
  auto code = R.Number(0, 2);
  // Two code digits below ACodes, then 32 slots of 4 characters, so at least 130 data bytes.
  if (!code || *code >= ACodes || R.GetDataSize() < 2 + 4 * kIdteckHolidaySlots) return std::nullopt;
  TIdteckHolidays out;
  out.Code = *code;
  // Slot s sits at 2 + 4s, slot 31 at 126..129. Control and non-ASCII bytes show as '?'.
  for (size_t s = 0; s < kIdteckHolidaySlots; ++s) out.Slots[s] = IdteckPrintable(*R.Text(2 + 4 * s, 4));
  return out;
}

std::optional<TIdteckTimeSchedule> DecodeIdteckTimeSchedule(const TIdteckCmd& R, size_t ACodes) {
  auto code = R.Number(0, 2);
  // The smallest size is 326, which is exactly where the last read ends: day 7, period 4, k 2
  // starts at 2 + 280 + 32 + 8 = 322.
  if (!code || *code >= ACodes || R.GetDataSize() < 2 + 40 * 7 + 8 * 4 + 4 * 2 + 4) return std::nullopt;
  TIdteckTimeSchedule out;
  out.Code = *code;
  for (size_t d = 0; d < kIdteckTSDays; ++d)
    for (size_t p = 0; p < kIdteckTSPeriods; ++p)
      for (size_t k = 1; k <= 2; ++k) out.Times[d][p][k - 1] = IdteckPrintable(*R.Text(2 + 40 * d + 8 * p + 4 * k, 4));
  return out;
}

std::optional<TIdteckIORow> DecodeIdteckIORow(const TIdteckVariant& AVariant, const TIdteckCmd& R,
                                              std::string_view ARequested) {
  auto input = ParseConfigNumber(ARequested, kIdteckDigits);
  if (!input) return std::nullopt;
  TIdteckIORow out;
  out.Input = *input;
  // Frame row to key row: on the Zarn100 (base 0) frame row 0 is row 1, and on the iTDC (base 1)
  // frame row 1 is row 1.
  out.Row = *input - AVariant.IOFrameRowBase + 1;
  if (out.Row < 1 || out.Row > AVariant.IORows) return std::nullopt;
  auto echo = R.Number(0, 2);
  // The device may echo the row plus 30, so a request for 5 accepts 05 or 35.
  if (!echo || (*echo != *input && *echo != *input + 30)) return std::nullopt;
  // The Zarn100 returns 5 values (columns 1..5) and the iTDC 9 (columns 0..8), two digits each
  // from data 2.
  out.Count = AVariant.IOLastColumn - AVariant.IOFirstColumn + 1;
  for (int i = 0; i < out.Count; ++i) {
    auto v = R.Number(2 + 2 * static_cast<size_t>(i), 2);
    if (!v) return std::nullopt;
    out.Values[static_cast<size_t>(i)] = static_cast<uint8_t>(*v);
  }
  return out;
}

std::optional<TDateTime> DecodeIdteckClock(const TIdteckCmd& R) {
  std::array<int, 7> v{};
  for (size_t i = 0; i < 7; ++i) {
    auto b = R.Byte(i);
    // Every byte must hold two decimal nibbles, or the whole clock is refused.
    if (!b || !IsBCD(*b)) return std::nullopt;
    v[i] = BCDToByte(*b);
  }
  const int sec = v[0] == 60 ? 59 : v[0];
  // v[3], the weekday, is not used, and the year is stored as an offset from 2000.
  return TDateTime::TryCreate(v[6] + 2000, v[5], v[4], v[2], v[1], sec);
}

std::optional<TIdteckVersion> DecodeIdteckVersion(const TIdteckCmd& R) {
  // One byte or none is refused. Fields cut short by a short reply come out shorter or empty
  // rather than refused.
  if (R.GetDataSize() <= 1) return std::nullopt;
  const std::string& d = R.Data();
  TIdteckVersion out;
  out.Model = IdteckPrintable(d.substr(0, 4));
  out.Firmware = IdteckPrintable(d.size() > 4 ? d.substr(4, 2) : std::string());
  out.Serial = IdteckPrintable(d.size() > 6 ? d.substr(6, 10) : std::string());
  return out;
}

std::optional<TRegisteredCard> DecodeIdteckCard(const TIdteckCmd& R, const std::string& ACardNumber) {
  // Bytes 4..9 must all be BCD before any is decoded, so the dereferences below cannot meet an
  // empty value.
  for (size_t i = 4; i < 10; ++i) {
    auto b = R.Byte(i);
    if (!b || !IsBCD(*b)) return std::nullopt;
  }
  TRegisteredCard rc;
  rc.CardNumber = ACardNumber;
  // Each PIN byte is appended as an unpadded decimal, so values 12 and 3 give "123".
  for (size_t i = 4; i <= 7; ++i) rc.Password += Fmt("%u", BCDToByte(*R.Byte(i)));
  rc.TSCode1 = BCDToByte(*R.Byte(8));
  rc.Doors = BCDToByte(*R.Byte(9));
  return rc;
}

std::optional<TIdteckCardCount> DecodeIdteckCardCount(const TIdteckCmd& R) {
  auto n = R.Number(0, 5);
  if (!n) return std::nullopt;
  return TIdteckCardCount{*n};
}

std::optional<TIdteckReaderModes> DecodeIdteckReaderModes(const TIdteckCmd& R) {
  auto v = R.Digit(0);
  if (!v) return std::nullopt;
  // Two subtracted from the digit gives two bits: bit 1 is reader 1 and bit 0 is reader 2, each
  // mode being 1 plus its bit. Digit 3 gives modes 1 and 2, digit 5 gives 2 and 2, and digit 0
  // wraps to 254, giving 2 and 1.
  const uint8_t w = static_cast<uint8_t>(*v - 2);
  TIdteckReaderModes out;
  out.Modes[0] = static_cast<uint8_t>(1 + ((w >> 1) & 1));
  out.Modes[1] = static_cast<uint8_t>(1 + (w & 1));
  return out;
}

std::optional<TIdteckDuress> DecodeIdteckDuress(const TIdteckCmd& R) {
  // The size test comes first, so the four Byte dereferences are in range. Modes at 0 and 2 stay
  // raw; the PINs at 1 and 3 must be BCD.
  if (R.GetDataSize() < 4 || !IsBCD(*R.Byte(1)) || !IsBCD(*R.Byte(3))) return std::nullopt;
  return TIdteckDuress{{*R.Byte(0), BCDToByte(*R.Byte(1)), *R.Byte(2), BCDToByte(*R.Byte(3))}};
}

std::optional<TIdteckAPB> DecodeIdteckAPB(const TIdteckCmd& R) {
  auto v = R.Digit(0);
  // Only digits 4..7 are accepted, mapping to modes 0..3.
  if (!v || *v < 4 || *v > 7) return std::nullopt;
  return TIdteckAPB{static_cast<TAPBModes>(*v - 4)};
}

std::optional<TIdteckMode> DecodeIdteckMode(const TIdteckCmd& R) {
  auto mode = R.Byte(0);
  // A raw byte, accepted up to cmMFMasterController.
  if (!mode || *mode > cmMFMasterController) return std::nullopt;
  return TIdteckMode{static_cast<TControllerMode>(*mode)};
}

}  // namespace comm
