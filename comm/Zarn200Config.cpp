// Start-up configuration of the Zarn200 driver: the version reply with the
// model and its read chain, and the decoders of every configuration read and
// write reply.
//
// Each decoder checks the whole reply before it stores anything: a reply
// that passes the reply check but is shorter than its fields, holds a
// non-digit where digits belong, or carries a value outside what it feeds is
// damaged (Damaged) and changes nothing.
#include <climits>
#include <cstdio>
#include <string>

#include "ConfigApply.h"
#include "ConfigKeys.h"
#include "Fmt.h"
#include "Platform.h"
#include "Trace.h"
#include "Zarn200.h"
#include "Zarn200Models.h"

namespace comm {

using namespace cfgkey;

namespace {

constexpr std::string_view kCategory = "TZarn200";

// A decimal integer (optional sign) by the driver's configuration rule;
// nothing for any other text. The texts read here are the driver's own
// (parameters it wrote itself, digit bytes joined), so they always fit.
std::optional<int64_t> ParseInt(std::string_view s) { return ParseConfigNumber(s, kZarn200Numbers); }

// Returns false when the range from..from+count runs past the end; the check is written as size
// minus from so that from plus count is never computed before the range is known to fit. Each byte
// must hold a raw digit value 0..9, not a character code.
bool AllDigits(TByteSpan d, size_t from, size_t count) {
  if (from > d.size() || d.size() - from < count) return false;
  for (size_t i = from; i < from + count; ++i)
    if (d[i] > 9) return false;
  return true;
}

// Digit bytes (0..9 each; checked by the caller), most significant first.
int64_t DigitValue(TByteSpan d, size_t from, size_t count) {
  // Reads the bytes as positional decimal digits: {1,2,3} gives 123. The caller must have checked
  // them with AllDigits first.
  int64_t v = 0;
  for (size_t i = from; i < from + count; ++i) v = v * 10 + d[i];
  return v;
}

// The decimal texts of the bytes joined and read as one number (at most
// 4 bytes, 12 digits, so it always fits 64 bits).
int64_t DigitText(TByteSpan d, size_t from, size_t count) {
  // Each byte is printed in full decimal and the texts are joined, so a byte above 9 adds several
  // digits: {12,5} gives text "125" and value 125. An empty range or a text that ParseInt rejects
  // gives 0.
  std::string text;
  for (size_t i = from; i < from + count; ++i) text += std::to_string(d[i]);
  return ParseInt(text).value_or(0);
}

// Low nibbles of count bytes, most significant first.
uint64_t Nibbles(TByteSpan d, size_t from, size_t count) {
  // Only the low nibble of each byte counts; the high nibble is dropped. {0x31,0x32} gives 0x12,
  // and eight bytes fill 32 bits.
  uint64_t v = 0;
  for (size_t i = from; i < from + count; ++i) v = (v << 4) | (d[i] & 0x0F);
  return v;
}

// A BCD byte as its value; nothing when a nibble is above 9.
std::optional<uint8_t> StrictBCD(uint8_t b) {
  // 0x59 gives 59; 0x5A or 0xA0 gives nothing.
  if ((b >> 4) > 9 || (b & 0x0F) > 9) return std::nullopt;
  return static_cast<uint8_t>((b >> 4) * 10 + (b & 0x0F));
}

// n counts from the least significant bit, so n 0 tests the lowest bit.
bool BitSet(uint8_t b, int n) { return ((b >> n) & 1) != 0; }

// Whether the model takes controller mode AMode.
bool TakesMode(const TZarn200Model& AModel, int32_t AMode) {
  // Both ends of the model's range are inclusive.
  return AMode >= AModel.FirstMode && AMode <= AModel.LastMode;
}

}  // namespace

// ---------------------------------------------------------------------------
// Decoders of reply data.

namespace zarn200 {

// Bytes 0..6 are all checked as BCD. The error text orders them as year from byte 6, then bytes 5
// and 4, then bytes 2, 1 and 0; byte 3 is checked but not used, and bytes past 7 are ignored.
TDecodeResult<TDateTime> DecodeClock(TByteSpan d) {
  using R = TDecodeResult<TDateTime>;
  if (d.size() < 7) return R::Bad(Fmt("time reply of %zu data bytes (7 needed)", d.size()));
  std::array<int, 7> v{};
  for (size_t i = 0; i < 7; ++i) {
    const auto b = StrictBCD(d[i]);
    if (!b) return R::Bad(Fmt("time byte %zu ($%X) is not BCD", i, d[i]));
    v[i] = *b;
  }
  // Seconds, minutes and hours are range checked here. Day and month go to TryCreate, and an empty
  // result from it makes the reply damaged. Bytes 0x30 0x15 0x12 x 0x28 0x02 0x24 give 2024-02-28
  // 12:15:30.
  const auto t = v[0] < 60 && v[1] < 60 && v[2] < 24
                     ? TDateTime::TryCreate(2000 + v[6], v[5], v[4], v[2], v[1], v[0], 0)
                     : std::nullopt;
  if (!t) return R::Bad(Fmt("time 20%02d-%02d-%02d %02d:%02d:%02d is not valid", v[6], v[5], v[4], v[2], v[1], v[0]));
  return R::Ok(*t);
}

TDecodeResult<std::optional<TAPBModes>> DecodeAPBRead(TByteSpan d) {
  using R = TDecodeResult<std::optional<TAPBModes>>;
  // An empty reply is damaged, but a reply of two or more bytes counts as sound with no mode, so
  // the caller leaves the anti-passback mode as it was.
  if (d.empty()) return R::Bad("anti-passback reply without data");
  if (d.size() != 1) return R::Ok(std::nullopt);
  if (d[0] > apbEnabledD12) return R::Bad(Fmt("anti-passback mode %u", d[0]));
  return R::Ok(static_cast<TAPBModes>(d[0]));
}

// Fills per-reader flags and PINs from the layout the model and firmware select. It then checks
// them all on a copy of ACurrent and returns that copy only when every value passes.
TDecodeResult<std::array<TZarn200Durres, 4>> DecodeDuress(const TZarn200Model& AModel, int32_t AFirmware,
                                                          TByteSpan d,
                                                          const std::array<TZarn200Durres, 4>& ACurrent) {
  using R = TDecodeResult<std::array<TZarn200Durres, 4>>;
  const TDuressForm form = AModel.Duress;
  const size_t L = d.size();
  // Duress on and PIN (BCD byte) per reader 1..4; readers a form does not carry keep theirs.
  std::array<std::optional<uint8_t>, 4> on{}, pin{};
  size_t need;
  // The firmware test comes first, so from kFwWideRecords on, every form is read as the five-byte
  // layout. A form not named here falls back to four bytes.
  if (AFirmware >= kFwWideRecords || form == TDuressForm::FourBits) need = 5;
  else if (form == TDuressForm::Zarn170) need = 4;
  else if (form == TDuressForm::Zarn115) need = 3;
  else if (form == TDuressForm::Zarn50) need = 2;
  else need = 4;
  if (L < need) return R::Bad(Fmt("duress reply of %zu data bytes (%zu needed)", L, need));
  if (need == 5) {
    for (size_t k = 0; k < 4; ++k) {
      // In the five-byte layout, bit k of byte 0 is the flag of reader k+1 and byte k+1 is its
      // PIN. d[0] = 0x05 turns on readers 1 and 3 and turns off readers 2 and 4.
      on[k] = BitSet(d[0], static_cast<int>(k)) ? 1 : 0;
      pin[k] = d[k + 1];
    }
  } else if (form == TDuressForm::Zarn170) {
    // This form pairs readers 1 and 3 in bytes 0 and 1, and readers 2 and 4 in bytes 2 and 3. Each
    // pair shares one PIN byte.
    on[0] = BitSet(d[0], 0) ? 1 : 0;
    on[2] = BitSet(d[0], 1) ? 1 : 0;
    on[1] = BitSet(d[2], 0) ? 1 : 0;
    on[3] = BitSet(d[2], 1) ? 1 : 0;
    pin[0] = pin[2] = d[1];
    pin[1] = pin[3] = d[3];
  } else if (form == TDuressForm::Zarn115) {
    on[0] = BitSet(d[0], 0) ? 1 : 0;
    on[1] = BitSet(d[0], 1) ? 1 : 0;
    pin[0] = d[1];
    pin[1] = d[2];
  } else if (form == TDuressForm::Zarn50) {
    on[0] = BitSet(d[0], 0) ? 1 : 0;
    pin[0] = d[1];
  } else {
    // The fallback stores whole bytes as flags, so only this layout can yield a flag above 1. The
    // check below rejects such a flag: a byte 2 makes the reply damaged.
    on[0] = d[0];
    on[1] = d[2];
    pin[0] = d[1];
    pin[1] = d[3];
  }
  // Nothing in ACurrent is touched. The caller stores the returned array only when every flag and
  // PIN passes.
  std::array<TZarn200Durres, 4> next = ACurrent;
  for (size_t k = 0; k < 4; ++k) {
    if (on[k]) {
      if (*on[k] > 1) return R::Bad(Fmt("duress flag %u of reader %zu", *on[k], k + 1));
      next[k].Enabled = *on[k];
    }
    if (pin[k]) {
      // Each PIN byte must be strict BCD: 0x42 becomes 42, and 0x4F makes the whole reply damaged.
      const auto p = StrictBCD(*pin[k]);
      if (!p) return R::Bad(Fmt("duress PIN $%X of reader %zu is not BCD", *pin[k], k + 1));
      next[k].Pin = *p;
    }
  }
  return R::Ok(next);
}

// Exactly 32 bytes selects the long layout, whose fields are byte texts joined by DigitText and
// are not digit-checked. Any other length of 9 or more selects the short nine-digit layout. Fewer
// than 9 bytes is damaged.
TDecodeResult<TZarn200Version> DecodeVersion(TByteSpan d) {
  using R = TDecodeResult<TZarn200Version>;
  const size_t L = d.size();
  TZarn200Version v;
  if (L == 32) {
    // Bytes {1,2} give text "12", so the hardware version is 12.
    const int64_t hw = DigitText(d, 0, 2);
    const int64_t serial = DigitText(d, 2, 4);
    const int64_t fw = DigitText(d, 6, 3);
    const int64_t inputs = DigitText(d, 9, 3);
    const int64_t relays = DigitText(d, 12, 3);
    // The reader count and the mode are taken as whole raw bytes, not as joined texts.
    const uint8_t readers = d[15];
    const uint8_t mode = d[21];
    if (inputs > 256) return R::Bad(Fmt("input count %lld (256 at most)", static_cast<long long>(inputs)));
    if (readers > 8) return R::Bad(Fmt("reader count %lld (8 at most)", static_cast<long long>(readers)));
    if (mode > cmMFMasterController)
      return R::Bad(Fmt("controller mode %lld (10 at most)", static_cast<long long>(mode)));
    // Four joined bytes can give up to 12 digits: four bytes of 255 give 255255255255, which is
    // over INT32_MAX and damaged.
    if (serial > INT32_MAX) return R::Bad(Fmt("serial number %lld", static_cast<long long>(serial)));
    v.HW = static_cast<int32_t>(hw);
    v.Serial = static_cast<int32_t>(serial);
    v.Firmware = static_cast<int32_t>(fw);
    v.Inputs = static_cast<int32_t>(inputs);
    v.Relays = static_cast<uint8_t>(relays);  // kept in one byte
    v.Readers = readers;
    v.Mode = static_cast<TControllerMode>(mode);
  } else if (L >= 9) {
    // The short layout carries only hardware, serial and firmware. Digits 0,3,1,2,3,4,1,2,3 give
    // HW 3, serial 1234 and firmware 123. Readers, relays, inputs and mode stay empty, so the
    // caller keeps its earlier values for them.
    if (!AllDigits(d, 0, 9)) return R::Bad("version bytes 0..8 are not all digits");
    v.HW = static_cast<int32_t>(DigitValue(d, 0, 2));
    v.Serial = static_cast<int32_t>(DigitValue(d, 2, 4));
    v.Firmware = static_cast<int32_t>(DigitValue(d, 6, 3));
  } else {
    return R::Bad(Fmt("version reply of %zu data bytes", L));
  }
  return R::Ok(v);
}

TDecodeResult<TZarn200ModeRead> DecodeControllerMode(const TZarn200Model& AModel, int32_t AFirmware,
                                                     TByteSpan d) {
  using R = TDecodeResult<TZarn200ModeRead>;
  const size_t L = d.size();
  const int32_t fw = AFirmware;
  // The required length follows the form: 4 bytes for a relay panel, 17 for an MF reader (the mode
  // byte plus 16 nibble bytes), and 1 for every other form.
  const size_t need = AModel.ModeForm == TModeForm::RelayPanel ? 4 : AModel.ModeForm == TModeForm::MFReader ? 17 : 1;
  if (L < need) return R::Bad(Fmt("mode reply of %zu data bytes (%zu needed)", L, need));
  const uint8_t b = d[0];

  TZarn200ModeRead v;
  int32_t mode = 0;
  switch (AModel.ModeForm) {
    case TModeForm::Zarn170:
      // Only the low nibble is the mode; the high nibble is ignored.
      mode = b & 0x0F;
      break;
    case TModeForm::RelayPanel:
      // Bytes 1..3 must be digits and give the default open time: {2,5,0} gives 250. Bit 3 is the
      // time factor and the low two bits are the mode.
      if (!AllDigits(d, 1, 3)) return R::Bad("relay open time is not three digits");
      v.RelayTimeFactor = BitSet(b, 3) ? 1 : 0;
      mode = b & 3;
      v.RelayOpenTime = static_cast<uint8_t>(DigitValue(d, 1, 3));  // kept in one byte
      break;
    case TModeForm::Vending:
      // The device counts vending modes from 0, and this form's modes start 5 higher, so byte 3
      // means mode 8.
      mode = b + 5;
      break;
    case TModeForm::MFReader: {
      TMFReaderConfig c;
      c.DevMode = b;
      // ObjCode comes from bytes 1..4, the balance from bytes 5..12 and the counter from bytes
      // 13..16, one nibble each. The mode is the byte plus 8.
      c.ObjCode = static_cast<uint16_t>(Nibbles(d, 1, 4));
      c.globalBalance = static_cast<uint32_t>(Nibbles(d, 5, 8));
      c.GlobalCounter = static_cast<uint16_t>(Nibbles(d, 13, 4));
      v.MFReader = c;
      mode = b + 8;
      break;
    }
    case TModeForm::Zarn130:
      // Bit 6 is the relay time factor, bit 3 is dual person, bit 5 is Event64, and the low three
      // bits are the mode.
      v.RelayTimeFactor = BitSet(b, 6) ? 1 : 0;
      mode = b & 7;
      v.DualPerson = BitSet(b, 3) ? 1 : 0;
      v.Event64 = BitSet(b, 5) ? 1 : 0;
      // The four SOT line flags are read only from firmware kFwSotLines on and with at least 4
      // bytes. Otherwise they stay empty and the stored flags are kept.
      if (fw >= kFwSotLines && L >= 4)
        for (int i = 0; i < 4; ++i) {
          v.SotLines[static_cast<size_t>(i)] = BitSet(d[1], i);
          v.SotDC[static_cast<size_t>(i)] = BitSet(d[2], i);
          v.SotEnable[static_cast<size_t>(i)] = BitSet(d[3], i);
        }
      break;
    case TModeForm::Door:
      // Firmware tiers are tested from newest to oldest, and each older tier reads fewer flag
      // bits. On the oldest, the whole byte is the mode, so any set flag bit pushes the mode out
      // of range and the reply is damaged.
      if (fw >= kFwEvent64Flag && AModel.Event64Flag) {
        v.Event64 = BitSet(b, 5) ? 1 : 0;
        v.RelayTimeFactor = BitSet(b, 6) ? 1 : 0;
        v.MasterCard = BitSet(b, 4) ? 1 : 0;
        mode = b & 7;
      } else if (fw >= kFwRelayTimeFactor) {
        v.RelayTimeFactor = BitSet(b, 6) ? 1 : 0;
        v.MasterCard = BitSet(b, 4) ? 1 : 0;
        mode = b & 7;
      } else if (fw >= kFwMasterCardMode) {
        v.MasterCard = BitSet(b, 4) ? 1 : 0;
        mode = b & 7;
      } else {
        mode = b;
      }
      // Models that read one SOT line take only bit 0 of bytes 1..3.
      if (AModel.SotLinesRead == 1 && fw >= kFwZarn115SotLine && L >= 4) {
        v.SotLines[0] = BitSet(d[1], 0);
        v.SotDC[0] = BitSet(d[2], 0);
        v.SotEnable[0] = BitSet(d[3], 0);
      }
      break;
  }
  // The derived mode must lie in the model's range. A vending byte of 3 gives mode 8, which is
  // damaged unless 8 is within FirstMode..LastMode.
  if (!TakesMode(AModel, mode)) return R::Bad(Fmt("controller mode %d for type %d", mode, AModel.Type));
  v.Mode = static_cast<TControllerMode>(mode);
  return R::Ok(v);
}

TDecodeResult<std::optional<TControllerMode>> DecodeSetControllerMode(const TZarn200Model& AModel,
                                                                       std::string_view AWritten) {
  using R = TDecodeResult<std::optional<TControllerMode>>;
  // Never damaged. The mode is the text the command wrote, and it is empty when that text does not
  // parse or is outside the model's modes, which the caller traces.
  const auto v = ParseInt(AWritten);
  if (v && TakesMode(AModel, static_cast<int32_t>(*v))) return R::Ok(static_cast<TControllerMode>(*v));
  return R::Ok(std::nullopt);
}

TDecodeResult<TZarn200ReaderModes> DecodeReaderModes(const TZarn200Model& AModel, int32_t AFirmware,
                                                     TByteSpan d, uint8_t AReaders) {
  using R = TDecodeResult<TZarn200ReaderModes>;
  const size_t L = d.size();
  const int32_t fw = AFirmware;
  // As read, before the range check: a long-form mode byte 0 reads as -1.
  struct TRead {
    int32_t Mode = 0;
    std::optional<int32_t> ModeTS, TS;
  };
  std::array<TRead, 4> read{};
  size_t n = 0;

  // From kFwWideRecords on, the long form is always chosen and then requires exactly 12 bytes.
  // Before that, a model with long reader modes uses it only when the reply is 12 bytes, and
  // otherwise falls through to the other forms.
  const bool longForm = (LongReaderModes(AModel, fw) && L == 12) || fw >= kFwWideRecords;
  if (longForm) {
    if (L != 12) return R::Bad(Fmt("reader-mode reply of %zu data bytes (12 expected)", L));
    for (; n < 4; ++n) {
      const size_t p = 3u * n;
      // Each reader takes three bytes: mode minus 1, mode-in-schedule minus 1, and the schedule as
      // it is. {2,1,5} gives mode 1, mode-in-schedule 0 and schedule 5.
      read[n] = {d[p] - 1, d[p + 1] - 1, d[p + 2]};
    }
  } else if (AModel.ReaderModeRead == TReaderModeRead::Nibbles) {
    // The reader count picks how many nibbles to read. One reader uses the low nibble of byte 0.
    // Two readers use both nibbles. Three or more use four nibbles over two bytes. With d[0] =
    // 0x21, reader 1 gets 1 and reader 2 gets 2.
    const size_t need = AReaders > 2 ? 2 : 1;
    if (L < need) return R::Bad(Fmt("reader-mode reply of %zu data bytes (%zu needed)", L, need));
    read[n++].Mode = d[0] & 0x0F;
    if (AReaders > 1) read[n++].Mode = d[0] >> 4;
    if (AReaders > 2) {
      read[n++].Mode = d[1] & 0x0F;
      read[n++].Mode = d[1] >> 4;
    }
  } else {
    // This form always gives two readers, one whole byte each.
    if (L < 2) return R::Bad(Fmt("reader-mode reply of %zu data bytes (2 needed)", L));
    read[n++].Mode = d[0];
    read[n++].Mode = d[1];
  }
  TZarn200ReaderModes v;
  // Count is the number of readers actually decoded; the caller sets only those.
  v.Count = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) {
    const TRead& r = read[i];
    const unsigned reader = static_cast<unsigned>(i + 1);
    // The mode and the mode-in-schedule must both be within rmCardOnly..rmCardOrPin; the schedule
    // byte is not range checked. The first reader that fails makes the whole reply damaged.
    if (r.Mode < rmCardOnly || r.Mode > rmCardOrPin) return R::Bad(Fmt("reader %u mode %d", reader, r.Mode));
    if (r.ModeTS && (*r.ModeTS < rmCardOnly || *r.ModeTS > rmCardOrPin))
      return R::Bad(Fmt("reader %u mode in schedule %d", reader, *r.ModeTS));
    TZarn200ReaderMode& m = v.Readers[i];
    m.Mode = static_cast<uint8_t>(r.Mode);
    if (r.ModeTS) m.ModeTS = static_cast<uint8_t>(*r.ModeTS);
    if (r.TS) m.TS = static_cast<uint8_t>(*r.TS);
  }
  return R::Ok(v);
}

}  // namespace zarn200

// ---------------------------------------------------------------------------
// Model and start-up chain.

TControllerType TZarn200::TypeForHWVersion(int32_t AHWVersion, uint8_t& AReaders) {
  // The count is zeroed first, so hardware versions without a fixed reader count, and unknown
  // versions, give 0. The caller then leaves its reader count as it was. An unknown version gives
  // type -1.
  AReaders = 0;
  switch (AHWVersion) {
    case 1: case 2: case 3: AReaders = 2; return 16;
    case 4: AReaders = 2; return 15;
    case 5: AReaders = 2; return 14;
    case 6: AReaders = 2; return 13;
    case 7: AReaders = 2; return 17;
    case 8: AReaders = 4; return 18;
    case 9: AReaders = 2; return 26;
    case 17: AReaders = 4; return 26;
    case 10: AReaders = 4; return 27;
    case 11: AReaders = 2; return 28;
    case 12: AReaders = 1; return 31;
    case 15: return 23;
    case 16: return 24;
    case 18: case 19: return 19;
    case 20: case 21: case 22: case 23: case 26: case 27: case 28: case 29: return 20;
    case 24: return 29;
    case 25: return 30;
    case 30: case 31: return 21;
    case 32: return 22;
    default:
      if (AHWVersion >= 40 && AHWVersion <= 49) return 25;
      return -1;
  }
}

// Looks up the model for AType and applies the same inclusive mode range that the decoders use.
bool TZarn200::ModeAllowed(TControllerType AType, int32_t AMode) { return TakesMode(Zarn200Model(AType), AMode); }

void TZarn200::QueueStartupChain() {
  // Walks the model's startup steps in order. End stops the walk early. Most steps issue a read
  // command, and a few set state directly without talking to the device.
  for (const TStartupStep step : Zarn200Model(FControllerType).Startup) {
    switch (step) {
      case TStartupStep::End: return;
      case TStartupStep::ControllerMode: cmdGetControllerMode(); break;
      case TStartupStep::OutTSFrom607:
        // This step applies only from firmware kFwOutputSchedules on, while the plain OutTS step
        // always reads.
        if (HWFirmwareVersion >= kFwOutputSchedules) cmdGetOutTS();
        break;
      case TStartupStep::OutTS: cmdGetOutTS(); break;
      case TStartupStep::APB: cmdGetAPBMode(); break;
      case TStartupStep::CardCount: cmdReadRegisteredCardsCount(); break;
      case TStartupStep::IOTable: cmdReadIOTable(); break;
      case TStartupStep::ReaderMode: cmdGetReaderMode(); break;
      case TStartupStep::Duress: cmdGetDurresMode(); break;
      case TStartupStep::InputMask: cmdGetInputMask(); break;
      case TStartupStep::TimeSchedules: {
        // Reads schedule codes 1 through the count plus one, so a count of 15 gives 16 reads.
        const int last = GetTSCountForController() + 1;
        for (int c = 1; c <= last; ++c) cmdReadTS(static_cast<uint8_t>(c));
        break;
      }
      case TStartupStep::Holidays:
        // Holiday codes 1..8 match the highest code that DecodeHolidayTable accepts.
        for (int h = 1; h <= 8; ++h) cmdReadHoliday(static_cast<uint8_t>(h), -1);
        break;
      case TStartupStep::Status: cmdGetStatus(); break;
      case TStartupStep::ModeNoDoor: FControllerMode = cmNoDoor; break;
      case TStartupStep::ReadersAtLeast1: SetReadersCount(1); break;
      case TStartupStep::ReadersAtLeast2: SetReadersCount(2); break;
      case TStartupStep::ClearEvents: cmdSystemInit(siEvents, -1); break;
      case TStartupStep::IOTypes: SetIOTypes(); break;
    }
  }
}

// ---------------------------------------------------------------------------
// Version.

TReplyVerdict TZarn200::DecodeVersion(const TZarn200Reply& AReply) {
  // Any end that ReplyVerdict reports is returned unchanged, and the data is not decoded.
  if (auto end = ReplyVerdict(AReply)) return *end;
  const auto version = zarn200::DecodeVersion(AReply.Data);
  // A damaged version reply stores nothing.
  if (!version.Value) return Damaged(version.Damaged);
  const zarn200::TZarn200Version& v = *version.Value;

  HWVersion = v.HW;
  HWSerialNumber = v.Serial;
  HWFirmwareVersion = v.Firmware;
  // These fields are filled only by the 32-byte layout. After a short reply, the counts and mode
  // from earlier replies stay.
  if (v.Readers) SetReadersCount(*v.Readers);
  if (v.Relays) fRelayCount = *v.Relays;
  if (v.Inputs) SetHWInputsCount(*v.Inputs);
  if (v.Mode) FControllerMode = *v.Mode;

  // While ID holds 255, the reply's address is adopted only when it is at most 254 and PermitedID
  // accepts it. Otherwise 255 stays and a warning is traced.
  if (ID == 255) {
    const uint8_t a = AReply.Address;
    if (a <= 254 && PermitedID(a))
      ID = a;
    else
      trace::Warning(kCategory, Fmt("DecodeVersion: reply address %u is not a bus address; kept 255", a));
  }

  uint8_t modelReaders = 0;
  // This runs after the reply's own reader byte, so a fixed reader count for the model overrides
  // it. Type -1 leaves the controller type unchanged.
  const TControllerType type = TypeForHWVersion(HWVersion, modelReaders);
  if (type != -1) SetControllerType(type);
  if (modelReaders > 0) SetReadersCount(modelReaders);
  // IO types are set only once some controller type is known.
  if (FControllerType != -1) SetIOTypes();

  // The startup reads are queued only when mode auto-detect is off and the configuration is not
  // yet ready, so a later version reply does not queue them again.
  if (!AutoDetectMode && !ConfigReady()) QueueStartupChain();
  trace::Note(kCategory, GenFriendlyName());
  return {};
}

// ---------------------------------------------------------------------------
// Controller mode.

TReplyVerdict TZarn200::DecodeControllerMode(const TZarn200Reply& AReply) {
  if (auto end = ReplyVerdict(AReply)) return *end;
  // Decodes with the model of the type already set, which the version reply sets through
  // TypeForHWVersion.
  const TZarn200Model& model = Zarn200Model(FControllerType);
  const auto read = zarn200::DecodeControllerMode(model, HWFirmwareVersion, AReply.Data);
  if (!read.Value) return Damaged(read.Damaged);
  const zarn200::TZarn200ModeRead& v = *read.Value;

  // The mode is always stored. The other fields are stored only when the model's form filled them.
  FControllerMode = v.Mode;
  if (v.RelayTimeFactor) fRelayTimeFactor = *v.RelayTimeFactor;
  if (v.MasterCard) MasterCardMode = *v.MasterCard;
  if (v.Event64) fEvent64 = *v.Event64;
  if (v.DualPerson) fDualPersonMode = *v.DualPerson;
  if (v.RelayOpenTime) fRelayDefaultOpenTime = *v.RelayOpenTime;
  if (v.MFReader) fMFReaderConfig = *v.MFReader;
  for (size_t i = 0; i < 4; ++i) {
    if (v.SotLines[i]) fSotLineFlags[i] = *v.SotLines[i];
    if (v.SotDC[i]) fSotDCFlags[i] = *v.SotDC[i];
    if (v.SotEnable[i]) fSotLineEnable[i] = *v.SotEnable[i];
  }
  // Relay panels get SetIOTypes from DecodeControllerStatus instead, after their relay count is
  // known.
  if (model.ModeForm != TModeForm::RelayPanel) SetIOTypes();
  // Closed without a result, as the device's mode read always was.
  return {TDecodeEnd::Closed, {}};
}

TReplyVerdict TZarn200::DecodeSetControllerMode(const TZarn200Reply& AReply) {
  if (auto end = ReplyVerdict(AReply)) return *end;
  // The mode comes from the parameter the command sent, not from the reply data. A text that is
  // not taken is traced, and the mode stays as it was.
  const auto written = zarn200::DecodeSetControllerMode(Zarn200Model(FControllerType), Cmd->TempParameter);
  if (!written.Value) return Damaged(written.Damaged);
  if (*written.Value)
    FControllerMode = **written.Value;
  else
    trace::Error(kCategory, "DecodeSetControllerMode: mode written '" + Cmd->TempParameter + "' not taken");
  // IO types are refreshed even when the mode was not taken. The door-count notice is raised only
  // once the configuration is ready.
  SetIOTypes();
  if (ConfigReady()) RaiseSystemNotify(sjDoorCountChange, snUpdate, 0);
  return {};
}

// ---------------------------------------------------------------------------
// Readers.

TReplyVerdict TZarn200::DecodeReaderMode(const TZarn200Reply& AReply) {
  if (auto end = ReplyVerdict(AReply)) return *end;
  const auto modes =
      zarn200::DecodeReaderModes(Zarn200Model(FControllerType), HWFirmwareVersion, AReply.Data, ReadersCount());
  if (!modes.Value) return Damaged(modes.Damaged);
  const zarn200::TZarn200ReaderModes& v = *modes.Value;
  // Only decoded readers are set. The mode-in-schedule and schedule values come only from the long
  // form.
  for (uint8_t i = 0; i < v.Count; ++i) {
    const zarn200::TZarn200ReaderMode& m = v.Readers[i];
    const uint8_t reader = static_cast<uint8_t>(i + 1);
    SetReadersMode(reader, m.Mode);
    if (m.ModeTS) SetReadersModeTS(reader, *m.ModeTS);
    if (m.TS) SetReadersTS(reader, *m.TS);
  }
  return {};
}

TReplyVerdict TZarn200::DecodeDurresMode(const TZarn200Reply& AReply) {
  if (auto end = ReplyVerdict(AReply)) return *end;
  // The current duress settings are passed in so that readers the form lacks keep their values.
  // The whole array is replaced only when the reply decodes.
  const auto duress = zarn200::DecodeDuress(Zarn200Model(FControllerType), HWFirmwareVersion, AReply.Data, FDurresMode);
  if (!duress.Value) return Damaged(duress.Damaged);
  FDurresMode = *duress.Value;
  return {};
}

// ---------------------------------------------------------------------------
// Schedules and holidays.

namespace {

// Why a reply of a code byte (1..AMaxCode, the code asked) and ACount bytes
// after it is damaged; nothing when it is sound.
std::optional<std::string> CodedReplyDamage(const char* AWhat, TByteSpan d, size_t ACount, uint8_t AMaxCode,
                                            uint8_t AAsked) {
  // Needs ACount bytes after the code byte. The code must be 1..AMaxCode and equal to the code
  // asked. An asked code of 0, used when the command was too short to hold one, therefore always
  // fails.
  if (d.size() < ACount + 1) return Fmt("%s reply of %zu data bytes (%zu needed)", AWhat, d.size(), ACount + 1);
  if (d[0] < 1 || d[0] > AMaxCode || d[0] != AAsked) return Fmt("%s code %u (%u asked)", AWhat, d[0], AAsked);
  return std::nullopt;
}

}  // namespace

namespace zarn200 {

TDecodeResult<TTimeSchedule> DecodeTimeSchedule(TByteSpan d, uint8_t AAsked) {
  // 128 bytes follow the code: 8 by 4 by 4. Entry i,j,k is at 1+16i+4j+k, so 1,2,3 is at byte 28.
  // Codes run 1..16.
  if (auto why = CodedReplyDamage("time-schedule", d, 128, 16, AAsked)) return TDecodeResult<TTimeSchedule>::Bad(*why);
  TTimeSchedule ts;
  ts.Code = d[0];
  for (size_t i = 0; i < 8; ++i)
    for (size_t j = 0; j < 4; ++j)
      for (size_t k = 0; k < 4; ++k) ts.Bytes[i][j][k] = BCDToByte(d[1 + 16 * i + 4 * j + k]);
  return TDecodeResult<TTimeSchedule>::Ok(ts);
}

TDecodeResult<THolidayTable> DecodeHolidayTable(TByteSpan d, uint8_t AAsked) {
  // 64 bytes follow the code: 32 entries of two bytes, with entry i,j at 1+2i+j. Codes run 1..8.
  if (auto why = CodedReplyDamage("holiday", d, 64, 8, AAsked)) return TDecodeResult<THolidayTable>::Bad(*why);
  THolidayTable t;
  t.Code = d[0];
  for (size_t i = 0; i < 32; ++i)
    for (size_t j = 0; j < 2; ++j) t.Entries[i][j] = BCDToByte(d[1 + 2 * i + j]);
  return TDecodeResult<THolidayTable>::Ok(t);
}

TDecodeResult<TMFSettingCard> DecodeSettingCard(TByteSpan d) {
  std::array<char, TMFSettingCard::kSize> card{};
  const size_t L = d.size();
  // After byte 0, each pair of bytes gives one card byte from their low nibbles, high then low:
  // 0x34,0x31 gives 0x41. The count is (L-1)/2, capped at the card size. Card bytes not covered
  // stay 0, and an empty reply gives an all-zero card.
  const size_t n = std::min<size_t>(L >= 1 ? (L - 1) / 2 : 0, TMFSettingCard::kSize);
  for (size_t i = 0; i < n; ++i)
    card[i] = static_cast<char>(((d[1 + 2 * i] & 0x0F) << 4) | (d[2 + 2 * i] & 0x0F));
  // Always the card's 22 bytes, so it always reads.
  return TDecodeResult<TMFSettingCard>::Ok(*TMFSettingCard::FromBytes(std::string_view(card.data(), card.size())));
}

}  // namespace zarn200

TReplyVerdict TZarn200::DecodeTimeSchedules(const TZarn200Reply& AReply) {
  // A full schedule reply is still taken when only its check digits were
  // wrong; never when it came from another address or asked for a resend.
  const bool digitsOnly = AReply.Parsed && !AReply.DigitsOk && AReply.Data.size() == 130 &&
                          AReply.Status == kStatusOK && AReply.AddressOk;
  // The verdict carries the finding of the check digits even so.
  TReplyVerdict verdict;
  // When only the check digits failed, the verdict's findings are kept but its end is set to Done,
  // so the schedule is still decoded and stored.
  if (auto end = ReplyVerdict(AReply, TReplyAsk::Acknowledgement)) {
    if (!digitsOnly) return *end;
    verdict = *end;
    verdict.End = TDecodeEnd::Done;
  }
  // A reply carrying another command's code is not this answer; the verdict is returned with end
  // NotAnswer.
  if (AReply.Code != AwaitedCode()) {
    verdict.End = TDecodeEnd::NotAnswer;
    return verdict;
  }
  // The asked schedule code is byte 3 of the sent frame. A shorter frame gives 0, which
  // CodedReplyDamage rejects.
  const uint8_t asked = Cmd->Cmd.size() > 3 ? static_cast<uint8_t>(Cmd->Cmd[3]) : 0;
  const auto ts = zarn200::DecodeTimeSchedule(AReply.Data, asked);
  if (!ts.Value) {
    verdict.End = TDecodeEnd::Damaged;
    verdict.Reason = ts.Damaged;
    return verdict;
  }
  const uint8_t c = ts.Value->Code;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) {
        const uint8_t v = ts.Value->Bytes[static_cast<size_t>(i)][static_cast<size_t>(j)][static_cast<size_t>(k)];
        SetTSByte(c, i, j, k, v);
        Cfg.SetValue(CfgPreff + Fmt("%s%d.%d.%d.%d", kTSs, c, i, j, k), std::to_string(v));
      }
  return verdict;
}

TReplyVerdict TZarn200::DecodeHolidays(const TZarn200Reply& AReply) {
  if (auto end = ReplyVerdict(AReply)) return *end;
  // For MF reader models, this reply carries the setting card instead of a holiday table.
  if (Zarn200Model(FControllerType).Kind == TZarn200Kind::MFReader) {
    const auto card = zarn200::DecodeSettingCard(AReply.Data);
    if (!card.Value) return Damaged(card.Damaged);
    MFSettingCard = *card.Value;
    return {};
  }
  // The asked holiday code is byte 3 of the sent frame, and 0 when the frame is shorter, which
  // makes the reply damaged.
  const uint8_t asked = Cmd->Cmd.size() > 3 ? static_cast<uint8_t>(Cmd->Cmd[3]) : 0;
  const auto holidays = zarn200::DecodeHolidayTable(AReply.Data, asked);
  if (!holidays.Value) return Damaged(holidays.Damaged);
  const uint8_t h = holidays.Value->Code;
  // Each entry is stored in the holiday table and written to the configuration under the key of
  // the code and indexes, such as kHolidays followed by "2.31.1".
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 2; ++j) {
      const uint8_t v = holidays.Value->Entries[static_cast<size_t>(i)][static_cast<size_t>(j)];
      SetHolidayByte(h, i, j, v);
      Cfg.SetValue(CfgPreff + Fmt("%s%d.%d.%d", kHolidays, h, i, j), std::to_string(v));
    }
  return {};
}

TReplyVerdict TZarn200::DecodeSetHoliday(const TZarn200Reply& AReply) {
  // Only the reply check matters; nothing is stored.
  if (auto end = ReplyVerdict(AReply)) return *end;
  return {};
}

TReplyVerdict TZarn200::DecodeSetTime(const TZarn200Reply& AReply) {
  // Only the reply check matters; nothing is stored.
  if (auto end = ReplyVerdict(AReply)) return *end;
  return {};
}

TReplyVerdict TZarn200::DecodeCtrTime(const TZarn200Reply& AReply) {
  if (auto end = ReplyVerdict(AReply)) return *end;
  const auto clock = zarn200::DecodeClock(AReply.Data);
  if (!clock.Value) return Damaged(clock.Damaged);
  // Stores the milliseconds between local time now and the device clock. A clock that fails BCD or
  // date checks stores nothing.
  HWDeltaTime = Platform().NowLocal().MsBetween(*clock.Value);
  return {};
}

namespace zarn200 {

TDecodeResult<std::optional<TRelayBoards>> DecodeRelayBoards(TByteSpan d) {
  using R = TDecodeResult<std::optional<TRelayBoards>>;
  // A reply of two bytes or fewer carries no relay range and is sound. Byte 0 is the board count,
  // and the relay count is byte 2 minus byte 1.
  if (d.size() <= 2) return R::Ok(std::nullopt);
  // A range that runs backwards would wrap the unsigned subtraction, so it is damaged. With first
  // 1 and last 16, there are 15 relays.
  if (d[2] < d[1]) return R::Bad(Fmt("last relay %u below first relay %u", d[2], d[1]));
  return R::Ok(TRelayBoards{d[0], static_cast<uint8_t>(d[2] - d[1])});
}

}  // namespace zarn200

TReplyVerdict TZarn200::DecodeControllerStatus(const TZarn200Reply& AReply) {
  if (auto end = ReplyVerdict(AReply)) return *end;
  // Models that are not relay panels take only the reply check from this reply.
  if (Zarn200Model(FControllerType).Kind != TZarn200Kind::RelayPanel) return {};
  // The relay range is taken only while the relay count is not known.
  if (fRelayCount == 0) {
    const auto boards = zarn200::DecodeRelayBoards(AReply.Data);
    if (!boards.Value) return Damaged(boards.Damaged);
    // A reply too short for the range leaves both counts at their earlier values.
    if (*boards.Value) {
      fRelayBoardCount = (*boards.Value)->Boards;
      fRelayCount = (*boards.Value)->Relays;
    }
  }
  SetIOTypes();
  return {};
}

// ---------------------------------------------------------------------------
// Anti-passback and masks.

TReplyVerdict TZarn200::DecodeAPB(const TZarn200Reply& AReply) {
  if (auto end = ReplyVerdict(AReply)) return *end;
  // The reply code tells a read from a write. A write takes the mode from the sent parameter, and
  // a reply with neither code stores nothing.
  if (AReply.Code == CommandCode(cmGetAPB)) {
    const auto mode = zarn200::DecodeAPBRead(AReply.Data);
    if (!mode.Value) return Damaged(mode.Damaged);
    if (*mode.Value) SetControllerAPB(**mode.Value);
  } else if (AReply.Code == CommandCode(cmSetAPB)) {
    const auto v = ParseInt(Cmd->TempParameter);
    if (v && *v >= apbDisabled && *v <= apbEnabledD12)
      SetControllerAPB(static_cast<TAPBModes>(*v));
    else
      trace::Error(kCategory, "DecodeAPB: mode written '" + Cmd->TempParameter + "' not taken");
  }
  return {};
}

namespace zarn200 {

TDecodeResult<TIOMasks> DecodeIOMasks(TByteSpan d) {
  TIOMasks m;
  // The length picks the layout. One byte is the input mask. Two bytes are the input and output
  // masks. Four bytes are two 14-bit masks of seven bits per byte, low part first: 0x7F,0x01 gives
  // 0xFF. Other lengths leave both empty and are still sound.
  switch (d.size()) {
    case 1:
      m.Inputs = d[0];
      break;
    case 2:
      m.Inputs = d[0];
      m.Outputs = d[1];
      break;
    case 4:
      m.Inputs = static_cast<uint16_t>(((d[1] << 7) & 0x3FFF) | (d[0] & 0x7F));
      m.Outputs = static_cast<uint16_t>(((d[3] << 7) & 0x3FFF) | (d[2] & 0x7F));
      break;
    default:
      break;
  }
  return TDecodeResult<TIOMasks>::Ok(m);
}

TDecodeResult<std::string> DecodeMFReaderCode(TByteSpan d) {
  std::string code;
  // Each byte is printed in uppercase hex with at least one digit, so {1,0x0A} gives "1A" and a
  // byte above 15 adds two digits.
  for (uint8_t b : d) code += Fmt("%.1X", b);
  return TDecodeResult<std::string>::Ok(std::move(code));
}

TDecodeResult<TOutputSchedules> DecodeOutputSchedules(int32_t AFirmware, TByteSpan d) {
  using R = TDecodeResult<TOutputSchedules>;
  const size_t L = d.size();
  TOutputSchedules ts;
  // From kFwWideRecords on, eight bytes give eight codes, one byte each. Fewer than eight bytes is
  // damaged.
  if (AFirmware >= kFwWideRecords) {
    if (L < 8) return R::Bad(Fmt("output-schedule reply of %zu data bytes (8 needed)", L));
    ts.Wide = true;
    ts.Count = 8;
    for (size_t k = 0; k < 8; ++k) ts.Codes[k] = d[k];
  } else {
    // Older firmware packs two codes per byte. Code k comes from byte (k-1)/2, with GetNibble's
    // first argument true for even k. Only the codes the reply covers are read: 3 bytes give 6
    // codes, and an empty reply gives none.
    for (size_t k = 1; k <= 8 && (k - 1) / 2 < L; ++k) {
      ts.Codes[k - 1] = GetNibble(k % 2 == 0, d[(k - 1) / 2]);
      ts.Count = static_cast<uint8_t>(k);
    }
  }
  return R::Ok(ts);
}

TDecodeResult<TGasLevelRead> DecodeGasLevelRead(TByteSpan d) {
  // Six digit bytes give two three-digit levels: {0,4,5,1,2,0} gives 45 and 120.
  if (!AllDigits(d, 0, 6)) return TDecodeResult<TGasLevelRead>::Bad("gas levels are not six digits");
  return TDecodeResult<TGasLevelRead>::Ok(
      {static_cast<int32_t>(DigitValue(d, 0, 3)), static_cast<int32_t>(DigitValue(d, 3, 3))});
}

}  // namespace zarn200

TReplyVerdict TZarn200::DecodeInputMask(const TZarn200Reply& AReply) {
  if (auto end = ReplyVerdict(AReply)) return *end;
  // Only replies with the read code carry masks; others take only the reply check.
  if (AReply.Code != CommandCode(cmGetInputMask)) return {};
  const auto masks = zarn200::DecodeIOMasks(AReply.Data);
  if (!masks.Value) return Damaged(masks.Damaged);
  // Each mask is stored only when the reply's length layout filled it.
  if (masks.Value->Inputs) FInputMask = *masks.Value->Inputs;
  if (masks.Value->Outputs) FOutpuMask = *masks.Value->Outputs;
  return {};
}

TReplyVerdict TZarn200::DecodeSetInputMask(const TZarn200Reply& AReply) {
  if (auto end = ReplyVerdict(AReply)) return *end;
  const TZarn200Model& model = Zarn200Model(FControllerType);
  // Accepts only texts that parse to 0..0xFFFF.
  auto mask = [](const std::string& s) -> std::optional<uint16_t> {
    const auto v = ParseInt(s);
    if (!v || *v < 0 || *v > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(*v);
  };
  // For MF reader models, the reply data is a code, printed as hex, that replaces fCode.
  if (model.Kind == TZarn200Kind::MFReader) {
    auto code = zarn200::DecodeMFReaderCode(AReply.Data);
    if (!code.Value) return Damaged(code.Damaged);
    fCode = std::move(*code.Value);
  } else if (model.InputMask == TMaskForm::SevenBitPairs) {
    // Both sent masks are parsed, and each is stored independently when it parses. One that fails
    // leaves its mask unchanged and is traced.
    const auto in = mask(Cmd->TempParameter);
    const auto out = mask(Cmd->TempParameter2);
    if (in) FInputMask = *in;
    if (out) FOutpuMask = *out;
    if (!in || !out)
      trace::Error(kCategory, "DecodeSetInputMask: masks written '" + Cmd->TempParameter + "', '" +
                                  Cmd->TempParameter2 + "' not all taken");
  } else if (AReply.Code == CommandCode(cmSetInputMask)) {
    // Other models store the sent input mask only for the set-mask reply code.
    if (const auto in = mask(Cmd->TempParameter))
      FInputMask = *in;
    else
      trace::Error(kCategory, "DecodeSetInputMask: mask written '" + Cmd->TempParameter + "' not taken");
  }
  return {};
}

TReplyVerdict TZarn200::DecodeOutTS(const TZarn200Reply& AReply) {
  if (auto end = ReplyVerdict(AReply)) return *end;
  // Models of this kind carry the two gas levels in this reply instead of output schedules.
  if (Zarn200Model(FControllerType).Kind == TZarn200Kind::Vapreo) {
    const auto levels = zarn200::DecodeGasLevelRead(AReply.Data);
    if (!levels.Value) return Damaged(levels.Damaged);
    FLPGLevel = levels.Value->LPG;
    FCOLevel = levels.Value->CO;
    return {};
  }
  const auto read = zarn200::DecodeOutputSchedules(HWFirmwareVersion, AReply.Data);
  if (!read.Value) return Damaged(read.Damaged);
  const zarn200::TOutputSchedules& ts = *read.Value;
  if (ts.Wide) {
    // Wide codes go to outputs 1 through Count. Index 0 of fOutputTS is never set, and k stays
    // below the array size.
    for (size_t k = 1; k <= ts.Count && k < fOutputTS.size(); ++k)
      SetOutputTS(static_cast<uint8_t>(k), ts.Codes[k - 1]);
  } else if (AReply.Code == CommandCode(cmGetOutTS)) {
    // Only the real outputs take their code; nothing is written back.
    const int32_t real = HWRealOutputsCount();
    // Output k takes a code only when k is below HWRealOutputsCount: with a count of 4, outputs
    // 1..3 are set.
    for (size_t k = 1; k <= ts.Count; ++k)
      if (static_cast<int32_t>(k) < real && k < fOutputTS.size()) fOutputTS[k] = ts.Codes[k - 1];
  }
  return {};
}

// ---------------------------------------------------------------------------
// IO table.

namespace zarn200 {

TDecodeResult<TAnalogLimits> DecodeAnalogLimits(TByteSpan d) {
  using R = TDecodeResult<TAnalogLimits>;
  const size_t L = d.size();
  // Needs 19 bytes: 18 digit bytes as six three-digit groups, then byte 18 taken raw as TReset.
  if (L < 19) return R::Bad(Fmt("analog limits reply of %zu data bytes (19 needed)", L));
  if (!AllDigits(d, 0, 18)) return R::Bad("analog limits are not digit bytes");
  std::array<int32_t, 6> v{};
  for (size_t g = 0; g < 6; ++g) {
    v[g] = static_cast<int32_t>(DigitValue(d, 3 * g, 3));
    // A group above 255 is damaged, so each value fits a byte before the sign rule is applied.
    if (v[g] > 255) return R::Bad(Fmt("analog value %d at byte %zu (255 at most)", v[g], 3 * g));
  }
  // Values above 150 are read as negative by subtracting 255: 250 gives -5, while 150 stays 150.
  auto sign = [](int32_t x) { return x > 150 ? x - 255 : x; };
  TAnalogLimits a;
  a.TemperatureMax = sign(v[0]);
  a.TemperatureMin = sign(v[1]);
  a.RhMax = static_cast<uint8_t>(v[2]);
  a.RhMin = static_cast<uint8_t>(v[3]);
  a.RhCorrection = static_cast<uint8_t>(v[4]);
  a.TempCorrection = sign(v[5]);
  a.TReset = d[18];
  return R::Ok(a);
}

TDecodeResult<TIOTableRead> DecodeIOTableRows(const TZarn200Model& AModel, int32_t AFirmware, TByteSpan d) {
  TIOTableRead t;
  // The row count comes from the model type and firmware. The table is whole only for 1..28 rows
  // and exactly 8 bytes per row: 10 rows need 80 bytes. This never returns damaged.
  const int R = TBaseController::GetIOTableRows(AModel.Type, AFirmware);
  t.Rows = R;
  t.Whole = R > 0 && R <= 28 && d.size() == static_cast<size_t>(8 * R);
  if (t.Whole)
    for (size_t r = 1; r <= static_cast<size_t>(R); ++r) {
      // Each row's event is the translated code of its row number, kept to seven bits.
      t.Event[r - 1] = static_cast<uint8_t>(TranslateEventCode(AModel.Type, static_cast<uint8_t>(r), AFirmware) & 0x7F);
      for (size_t j = 0; j < 8; ++j) t.RowBytes[r - 1][j] = d[8 * (r - 1) + j];
    }
  return TDecodeResult<TIOTableRead>::Ok(t);
}

}  // namespace zarn200

TReplyVerdict TZarn200::DecodeIOTable(const TZarn200Reply& AReply) {
  if (auto end = ReplyVerdict(AReply)) return *end;
  const TZarn200Model& model = Zarn200Model(FControllerType);
  // For climate models, this reply carries the analog limits, which are stored and written to the
  // configuration.
  if (model.Kind == TZarn200Kind::Climate) {
    const auto limits = zarn200::DecodeAnalogLimits(AReply.Data);
    if (!limits.Value) return Damaged(limits.Damaged);
    const zarn200::TAnalogLimits& a = *limits.Value;
    FTemperatureMax = a.TemperatureMax;
    FTemperatureMin = a.TemperatureMin;
    FRhMax = a.RhMax;
    FRhMin = a.RhMin;
    FRhCorrection = a.RhCorrection;
    FTempCorrection = a.TempCorrection;
    FTReset = a.TReset;
    Cfg.SetValue(CfgPreff + kTmax, std::to_string(FTemperatureMax));
    Cfg.SetValue(CfgPreff + kTmin, std::to_string(FTemperatureMin));
    Cfg.SetValue(CfgPreff + kRhMax, std::to_string(FRhMax));
    Cfg.SetValue(CfgPreff + kRhMin, std::to_string(FRhMin));
    Cfg.SetValue(CfgPreff + kRhCorrection, std::to_string(FRhCorrection));
    Cfg.SetValue(CfgPreff + kTempCorrection, std::to_string(FTempCorrection));
    Cfg.SetValue(CfgPreff + kTReset, std::to_string(FTReset));
    return {};
  }
  const auto read = zarn200::DecodeIOTableRows(model, HWFirmwareVersion, AReply.Data);
  if (!read.Value) return Damaged(read.Damaged);
  const zarn200::TIOTableRead& t = *read.Value;
  if (t.Whole) {
    // Cells hold 0..99; the shadow keeps the bytes as they came.
    for (int r = 1; r <= t.Rows; ++r)
      for (int j = 0; j < 8; ++j) {
        const uint8_t raw = t.RowBytes[static_cast<size_t>(r - 1)][static_cast<size_t>(j)];
        SetIOTableShadow(r, j, raw);
        // Byte j of a row goes to column 7-j of its event, capped at 99.
        SetIOTableCell(t.Event[static_cast<size_t>(r - 1)], 7 - j, std::min<uint8_t>(raw, 99));
      }
    // The configuration pass reads back cell j, which came from byte 7-j. Its key is the row and
    // column, such as kIOTable followed by "3.5".
    for (int r = 1; r <= t.Rows; ++r)
      for (int j = 0; j < 8; ++j)
        Cfg.SetValue(CfgPreff + Fmt("%s%d.%d", kIOTable, r, j),
                     std::to_string(GetIOTableCell(t.Event[static_cast<size_t>(r - 1)], j)));
  } else if (t.Rows > 0) {
    // A reply of the wrong size for a known row count is traced and stores nothing. A row count of
    // 0 stores nothing silently.
    trace::Warning(kCategory,
                   Fmt("DecodeIOTable: %zu data bytes for %d rows; nothing stored", AReply.Data.size(), t.Rows));
  }
  return {};
}

// ---------------------------------------------------------------------------
// System initialisation and address change.

TReplyVerdict TZarn200::DecodeSystemInit(const TZarn200Reply& AReply) {
  if (auto end = ReplyVerdict(AReply)) return *end;
  // The kind is the parameter the command sent. A full init clears the cards and rereads the
  // startup configuration. A user init clears the cards and rereads their count. Other known kinds
  // do nothing more.
  const auto kind = ParseInt(Cmd->TempParameter);
  if (!kind || *kind < siFull || *kind > siOrrin) {
    trace::Error(kCategory, "DecodeSystemInit: kind '" + Cmd->TempParameter + "' not known; nothing follows");
  } else if (*kind == siFull) {
    FRegisteredCards.clear();
    CardCount = 0;
    GetStartupConfiguration();
  } else if (*kind == siUsers) {
    FRegisteredCards.clear();
    cmdReadRegisteredCardsCount();
  }
  return {};
}

TReplyVerdict TZarn200::DecodeChangeID(const TZarn200Reply& AReply) {
  if (auto end = ReplyVerdict(AReply)) return *end;
  // The new address is the parameter sent. It must be 0..254 and permitted; otherwise the current
  // address stays and the failure is traced.
  const auto v = ParseInt(Cmd->TempParameter);
  if (!v || *v < 0 || *v > 254 || !PermitedID(static_cast<int32_t>(*v))) {
    trace::Error(kCategory, "DecodeChangeID: address '" + Cmd->TempParameter + "' is not a bus address; kept " +
                                std::to_string(ID));
    return {};
  }
  const uint32_t old = ID;
  const uint32_t now = static_cast<uint32_t>(*v);
  ID = now;
  // Reusing the same address needs no requeue or notice.
  if (old == now) return {};
  // The commands queued behind the change follow the controller to its new address.
  ReaddressQueue(static_cast<uint8_t>(old), static_cast<uint8_t>(now));
  RaiseSystemNotify(sjIDChange, snUpdate, static_cast<int32_t>(old));
  // From kFwReaddressRepeat on, the change command is sent again at the front of the queue.
  // Exactly at kFwReaddressByInit, a full init goes first instead. AddCmdType goes back to
  // insert-last afterward, so later commands queue normally.
  if (HWFirmwareVersion >= kFwReaddressRepeat) {
    AddCmdType = actInsertFirst;
    cmdChangeID(static_cast<int32_t>(now), -1);
    AddCmdType = actInsertLast;
  } else if (HWFirmwareVersion == kFwReaddressByInit) {
    AddCmdType = actInsertFirst;
    cmdSystemInit(siFull, -1);
    AddCmdType = actInsertLast;
  }
  return {};
}

void TZarn200::ReaddressQueue(uint8_t AOld, uint8_t ANew) {
  // The list stays locked for the whole walk, so no command is sent halfway through a rewrite.
  auto locked = CommandList.Lock();
  for (auto& c : locked.Items()) {
    // Upgrade commands and empty slots are never readdressed.
    if (!c || c->CmdType == cmUpgaradeStart || c->CmdType == cmUpgradeData) continue;
    std::string& f = c->Cmd;
    const size_t n = f.size();
    // Only frames of at least 7 bytes with the start and end bytes, and with the old address in
    // byte 1, are rewritten.
    if (n < 7 || static_cast<uint8_t>(f[0]) != kStartByte || static_cast<uint8_t>(f[n - 1]) != kEndByte ||
        static_cast<uint8_t>(f[1]) != AOld)
      continue;
    f[1] = static_cast<char>(ANew);
    // The three check digits before the end byte are recomputed over bytes 1 through n-5. For a
    // 10-byte frame, bytes 1..5 are checked and bytes 6..8 are replaced.
    f.replace(n - 4, 3, CRC8Digits(std::string_view(f).substr(1, n - 5)));
    c->ID = ANew;
    // The stored transmit text is rebuilt from the rewritten frame, so it shows the new address
    // and check digits.
    c->ErrorDescription = "Tx-" + FrameDump(*c, f, false) + " |";
  }
}

}  // namespace comm
