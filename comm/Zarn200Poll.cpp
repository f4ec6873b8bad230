// Poll reply of the Zarn200 driver: status block or stored event, the event
// record layout, the event table, the confirmation and the poll pacing.
#include <cmath>
#include <cstdio>
#include <exception>

#include "Platform.h"
#include "Fmt.h"
#include "Trace.h"
#include "Zarn200.h"
#include "Zarn200Models.h"

namespace comm {

namespace {

constexpr std::string_view kCategory = "TZarn200";
constexpr std::string_view kPinFromPC = "7391";

std::string Hex(TByteSpan d) { return HexDump(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())); }

// Reads the fields of one event record. A read outside the record returns a
// neutral value and marks the record short; the caller raises nothing then.
class TRecordReader {
 public:
  TRecordReader(TByteSpan data, int32_t firmware) : d_(data), fw_(firmware) {}

  // Field position p as a data byte (moved from firmware 732).
  size_t Pos(size_t p) const { return TZarn200::EventFieldOffset(p, fw_); }
  // Fields that move by two from firmware 732 whatever their position.
  size_t Plain(size_t p) const { return fw_ >= kFwWideRecords ? p + 2 : p; }

  bool Has(size_t at, size_t n) const { return at <= d_.size() && d_.size() - at >= n; }
  bool Need(size_t at, size_t n) {
    if (Has(at, n)) return true;
    if (ok_) firstMissing_ = at;
    ok_ = false;
    return false;
  }
  bool Ok() const { return ok_; }
  size_t FirstMissing() const { return firstMissing_; }

  uint8_t Byte(size_t at) { return Need(at, 1) ? d_[at] : 0; }
  std::string Card(size_t at) {
    if (!Need(at, 10)) return {};
    return TZarn200::CardDigitsText(d_, at).value_or(std::string());
  }
  // Two bytes, each as its high then its low nibble in decimal.
  std::string Pin(size_t at) {
    if (!Need(at, 2)) return {};
    std::string s;
    for (size_t i = 0; i < 2; ++i) s += std::to_string(d_[at + i] >> 4) + std::to_string(d_[at + i] & 15);
    return s;
  }
  TDateTime Time(size_t at) {
    if (!Need(at, 7)) return {};
    if (auto t = TZarn200::DecodeTimeStamp(d_, at)) return *t;
    return Platform().NowLocal();
  }
  // Four values of three digit bytes each, highest first, as a 32-bit mask.
  uint32_t RelayMask(size_t at) {
    if (!Need(at, 12)) return 0;
    uint32_t mask = 0;
    for (size_t g = 0; g < 4; ++g) {
      const uint32_t v = 100u * d_[at + 3 * g] + 10u * d_[at + 3 * g + 1] + d_[at + 3 * g + 2];
      mask = (mask << 8) | (v & 0xFF);
    }
    return mask;
  }
  // Low nibbles of 8 bytes joined, most significant first.
  uint32_t LowNibbles8(size_t at) {
    if (!Need(at, 8)) return 0;
    uint32_t v = 0;
    for (size_t i = 0; i < 8; ++i) v = (v << 4) | (d_[at + i] & 15u);
    return v;
  }
  // Seven groups of three digit bytes, each group's value as "%.2X".
  std::string SensorText(size_t at) {
    if (!Need(at, 21)) return {};
    std::string s;
    for (size_t g = 0; g < 7; ++g)
      s += Fmt("%.2X", 100u * d_[at + 3 * g] + 10u * d_[at + 3 * g + 1] + d_[at + 3 * g + 2]);
    return s;
  }
  // n bytes as one upper-case hexadecimal digit each.
  std::string HexDigits(size_t at, size_t n) {
    if (!Need(at, n)) return {};
    std::string s;
    for (size_t i = 0; i < n; ++i) s += Fmt("%.1X", d_[at + i]);
    return s;
  }

 private:
  TByteSpan d_;
  int32_t fw_;
  bool ok_ = true;
  size_t firstMissing_ = 0;
};

// The 1-based position of the lowest set bit; 0 when none is set.
uint32_t LowestBit(uint32_t mask) {
  for (uint32_t i = 0; i < 32; ++i)
    if (mask & (uint32_t{1} << i)) return i + 1;
  return 0;
}

// A hexadecimal text as a number (at most 16 digits fit).
uint64_t HexValue(const std::string& s) {
  uint64_t v = 0;
  for (char c : s) v = v * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  return v;
}

int32_t GasPpm(double base, double exponent, uint8_t reading, uint8_t reference) {
  if (reading == 0 || reference == 0) return 0;
  const double ratio = base * (255.0 - reading) / (255.0 - reference);
  const double ppm = std::pow(ratio, exponent);
  if (!(ppm < TZarn200::kGasPpmMax)) return TZarn200::kGasPpmMax;
  return static_cast<int32_t>(std::lround(ppm));
}

}  // namespace

// ---------------------------------------------------------------------------
// Lengths, positions, numbers.

int32_t TZarn200::StatusLength(TControllerType AType, int32_t AFirmware) {
  if (AFirmware >= kFwWideRecords) return 14;
  const TZarn200Model& m = Zarn200Model(AType);
  if (m.StatusFixedLength != 0) return m.StatusFixedLength;
  const int32_t s = AFirmware < kFwPinInEventRecord ? 10 : AFirmware < kFwReplyCRC ? 12 : 6;
  return s + m.StatusExtra;
}

int32_t TZarn200::EventLength(TControllerType AType, int32_t AFirmware) {
  const int32_t f = AFirmware;
  const TZarn200Model& m = Zarn200Model(AType);
  int32_t base = 0;  // each TEventBase sets it below
  switch (m.EventBase) {
    case TEventBase::RelayPanel:
      base = 20 - (f >= kFwReplyCRC ? 6 : 0) - (f >= kFwRelayPanelShortEvent ? 6 : 0);
      break;
    case TEventBase::Climate: base = 22 - (f >= kFwReplyCRC ? 6 : 0); break;
    case TEventBase::MFReader: base = 3; break;
    case TEventBase::Status: base = StatusLength(AType, f); break;
  }
  return base + 18 + (f >= kFwReplyCRC ? 6 : 0) + m.EventExtra;
}

size_t TZarn200::EventFieldOffset(size_t APos, int32_t AFirmware) {
  if (AFirmware < kFwWideRecords) return APos;
  return APos < 27 ? APos + 2 : APos + 1;
}

std::optional<uint8_t> TZarn200::TranslatePollEvent(TControllerType AType, TByteSpan AData, int32_t AFirmware) {
  if (Zarn200Model(AType).Kind == TZarn200Kind::MFReader) {
    if (AData.empty()) return std::nullopt;
    const uint8_t c = AData[0];
    return static_cast<uint8_t>(c == 1 ? 6 : (c >= 2 && c <= 10) ? 5 : 0);
  }
  const size_t at = AFirmware >= kFwWideRecords ? 10 : 8;
  if (AData.size() <= at) return std::nullopt;
  return static_cast<uint8_t>(TranslateEventCode(AType, AData[at], AFirmware) & 0x7F);
}

uint8_t TZarn200::EmergencyInputNumber(TControllerType AType) { return Zarn200Model(AType).EmergencyInput; }

int32_t TZarn200::ExitButtonInput(uint32_t ADoor) const {
  if (ADoor == 0) return 0;
  uint32_t seen = 0;
  const size_t n = std::min(static_cast<size_t>(std::max(FInputCount, 0)), FInputFunctions.size());
  for (size_t i = 0; i < n; ++i) {
    if (FInputFunctions[i] == iofExit && ++seen == ADoor) return static_cast<int32_t>(i);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Gas readings.

TZarn200::TGasReading TZarn200::DecodeGasLevels(TByteSpan ADigits, bool AStatusPath, std::optional<uint8_t> AFlags,
                                                const TDateTime& ATime) {
  TGasReading out;
  if (ADigits.size() < 12) return out;
  uint8_t g[4];
  for (size_t k = 0; k < 4; ++k) {
    const uint32_t v = 100u * ADigits[3 * k] + 10u * ADigits[3 * k + 1] + ADigits[3 * k + 2];
    g[k] = static_cast<uint8_t>(v);
    if (g[k] == 255) g[k] = 254;
  }
  // g0 LPG reference, g1 CO reference, g2 LPG reading, g3 CO reading.
  if (FIFlags[8] == 0) FIFlags[8] = static_cast<int32_t>(g[3]) >= FCOLevel ? 2 : 1;
  if (FIFlags[9] == 0) FIFlags[9] = static_cast<int32_t>(g[2]) >= FLPGLevel ? 2 : 1;
  if (AStatusPath) {
    if (FCOCalibrate == 0) FCOCalibrate = g[1];
    if (FLPGCalibrate == 0) FLPGCalibrate = g[0];
  }
  out.CO = GasPpm(std::pow(10.0, -0.8731), -3.1646, g[3], g[1]);
  out.LPG = GasPpm(std::pow(10.0, -1.4126), -2.1236, g[2], g[0]);
  if (out.CO == 0 && out.LPG == 0) return out;
  if (!AFlags) return out;
  auto level = [&](int32_t ppm, uint8_t bit, uint8_t& state, int32_t input) {
    if (ppm <= 0) return;
    const bool set = (*AFlags & bit) != 0;
    if ((set && state == 1) || (!set && state == 2)) {
      RaiseInputEvent(input, 0, ATime, set ? eGasHi : eGasNormal, ppm);
      state = set ? 2 : 1;
    }
  };
  level(out.CO, 0x20, FIFlags[8], 1);
  level(out.LPG, 0x10, FIFlags[9], 2);
  return out;
}

// ---------------------------------------------------------------------------
// The poll reply.

TZarn200::TDecoded TZarn200::DecodeReceivedEvents(const TZarn200Reply& AReply) {
  if (auto end = Unreadable(AReply, false)) return *end;
  // A card reply on the poll is accepted, but it is no event and confirms none.
  const uint8_t code = AReply.Code;
  if (code == CommandCode(cmPool) || code == CommandCode(cmAddCard) || code == CommandCode(cmDelCard)) return {};
  return {TDecodeEnd::NotAnswer, {}};
}

void TZarn200::RaisePollReply(const TZarn200Reply& AReply) {
  const TControllerType type = FControllerType;
  const int32_t fw = HWFirmwareVersion;
  const uint32_t idlePacing = Zarn200Model(type).IdlePacingMs;
  if (AReply.Code != CommandCode(cmPool)) {
    MaxTimeBetweenCmd = idlePacing;
    return;
  }
  const TByteSpan data = AReply.Data;
  bool confirm = false;
  if (static_cast<int32_t>(data.size()) == StatusLength(type, fw)) {
    DecodeIOStatus(data);
  } else if (const auto n = TranslatePollEvent(type, data, fw)) {
    FEventsStored = true;
    RaisePollEvent(*n, data);
    // An event the handlers could not store stays in the device: the next
    // poll, after the idle pacing, reads it again.
    confirm = FEventsStored;
    if (!confirm) trace::Warning(kCategory, Fmt("Event %d not stored, not confirmed", *n));
  } else {
    trace::Error(kCategory, "Poll reply too short for an event code, not confirmed: " + Hex(data));
  }
  if (confirm && DownloadEvents()) {
    cmdPoolConfirm();
    MaxTimeBetweenCmd = 0;
  } else {
    MaxTimeBetweenCmd = idlePacing;
  }
}

std::vector<TByteRange> TZarn200::EventPinBytes(TControllerType AType, TByteSpan AData, int32_t AFirmware) {
  const auto event = TranslatePollEvent(AType, AData, AFirmware);
  if (!event) return {};
  const TZarn200Kind kind = Zarn200Model(AType).Kind;
  if (kind == TZarn200Kind::MFReader) {
    // The number read with the card, raised as its PIN.
    if (*event == 5) return {{13, 8}};
    if (*event == 6) return {{9, 8}};
    return {};
  }
  const bool old = AFirmware < kFwPinInEventRecord;
  const uint8_t e = *event;
  const bool carriesPin = ((e == 5 || e == 9) && !old && kind != TZarn200Kind::RelayPanel) ||
                          (e >= 6 && e <= 12 && e != 9 && !old) || (e >= 46 && e <= 54);
  if (!carriesPin) return {};
  return {{EventFieldOffset(28, AFirmware), 2}};
}

void TZarn200::RaisePollEvent(uint8_t AEvent, TByteSpan AData) {
  const TControllerType type = FControllerType;
  const TZarn200Model& model = Zarn200Model(type);
  const bool relayPanel = model.Kind == TZarn200Kind::RelayPanel;
  const bool mfReader = model.Kind == TZarn200Kind::MFReader;
  const int32_t fw = HWFirmwareVersion;
  const TControllerMode mode = FControllerMode;
  TRecordReader r(AData, fw);
  const std::string text(Zarn200EventText(AEvent));

  // Raising, once every field of the row has been read inside the record.
  auto user = [&](uint32_t door, uint32_t reader, const std::string& u, const std::string& pin,
                  const TDateTime& t, TEvents kind) {
    if (!r.Ok()) return false;
    RaiseUserEvent(door, reader, u, pin, t, kind);
    return true;
  };
  auto input = [&](int32_t in, int32_t door, const TDateTime& t, TEvents kind, int32_t value = 2) {
    if (!r.Ok()) return false;
    RaiseInputEvent(in, door, t, kind, value);
    return true;
  };
  auto rdoor = [&](uint32_t reader) { return ReaderEventDoor(static_cast<uint8_t>(reader)); };
  auto door = [&](uint32_t reader) { return GetReaderDoor(static_cast<uint8_t>(reader)); };
  auto latch = [&](size_t index, uint8_t reader) {
    if (reader >= 1 && reader <= 4) {
      FIFlags[index] = 2;
    } else {
      trace::Error(kCategory, Fmt("Event %d: reader byte %d names no door latch", AEvent, reader));
    }
  };
  const bool old = fw < kFwPinInEventRecord;
  const size_t cardAt = r.Pos(16);
  const size_t timeAt = r.Plain(9);

  switch (AEvent) {
    case 1:
    case 2: {
      const TDateTime t = r.Time(timeAt);
      user(1, 1, text, "", t, eDuress);
      break;
    }
    case 3:
    case 4: {
      const TDateTime t = r.Time(timeAt);
      user(rdoor(2), 2, text, "", t, eDuress);
      break;
    }
    case 32: {
      const TDateTime t = r.Time(timeAt);
      user(rdoor(3), 3, text, "", t, eDuress);
      break;
    }
    case 33:
    case 38: {
      const TDateTime t = r.Time(timeAt);
      user(rdoor(4), 4, text, "", t, eDuress);
      break;
    }

    case 5:
    case 9: {
      const bool first = AEvent == 5;
      if (relayPanel) {
        const uint32_t mask = r.RelayMask(r.Pos(26));
        const std::string card = r.Card(cardAt);
        const TDateTime t = r.Time(timeAt);
        if (mode == cm1Door || mode == cm2Door) {
          user(LowestBit(mask), first ? 1 : 2, card, std::string(kPinFromPC), t, eAccessGranted);
        } else if (mode == cm3Door) {
          user(mask, first ? 1 : 2, card, std::string(kPinFromPC), t, eAccessGranted);
        }
        break;
      }
      if (mfReader) {
        if (!first) break;
        const uint8_t d0 = r.Byte(0);
        const std::string card = r.HexDigits(1, 8);
        const std::string reader = r.HexDigits(9, 4);
        const std::string number = r.HexDigits(13, 8);
        if (user(d0, static_cast<uint32_t>(HexValue(reader)), card, std::to_string(HexValue(number)),
                 Platform().NowLocal(), eAccessGranted))
          FLastCard = card;
        break;
      }
      const uint8_t R = r.Byte(r.Pos(27));
      const std::string card = r.Card(cardAt);
      const TDateTime t = r.Time(timeAt);
      const uint32_t d = first ? 1 : rdoor(2);
      bool raised;
      if (old) {
        raised = user(d, R, card, "", t, eAccessGranted);
      } else {
        const std::string pin = r.Pin(r.Pos(28));
        TEvents kind = eAccessGranted;
        if (HWVersion == 9 && !(R & 0x40)) kind = eCheckIn;
        raised = user(d, R & 7u, card, pin, t, kind);
      }
      if (raised) FLastCard = card;
      break;
    }

    case 6:
    case 7:
    case 8:
    case 10:
    case 11:
    case 12: {
      if (AEvent == 6 && mfReader) {
        const uint8_t d0 = r.Byte(0);
        const std::string card = r.HexDigits(1, 8);
        const std::string number = r.HexDigits(9, 8);
        user(d0, 1, card, std::to_string(HexValue(number)), Platform().NowLocal(), eAccessDenied);
        break;
      }
      const uint8_t R = r.Byte(r.Pos(27));
      const std::string card = r.Card(cardAt);
      const std::string pin = old ? std::string() : r.Pin(r.Pos(28));
      const TDateTime t = r.Time(timeAt);
      if ((AEvent == 6 || AEvent == 10) && relayPanel) {
        user(1, AEvent == 6 ? 1 : 2, card, pin, t, eAccessDenied);
        break;
      }
      switch (AEvent) {
        case 6: user(old ? door(1) : 1, R, card, pin, t, eAccessDenied); break;
        case 7: user(old ? door(1) : 1, R, card, pin, t, eInvalidTimeschedule); break;
        case 8: user(old ? 1 : door(1), R, card, pin, t, eAntipassbackIn); break;
        case 10: user(door(2), R, card, pin, t, eAccessDenied); break;
        case 11: user(door(2), R, card, pin, t, eInvalidTimeschedule); break;
        default: user(door(2), R, card, pin, t, eAntipassbackOut); break;
      }
      break;
    }

    case 13: {
      const TDateTime t = r.Time(timeAt);
      if (fw < kFwDoorEventReader) {
        user(1, 0, FLastCard, "", t, eOvertimeDoorOpen);
      } else {
        const uint8_t R = r.Byte(r.Pos(27));
        if (user(door(R), 0, FLastCard, "", t, eOvertimeDoorOpen)) latch(static_cast<size_t>(R) + 3, R);
      }
      break;
    }
    case 14: {
      const TDateTime t = r.Time(timeAt);
      user(2, 0, FLastCard, "", t, eOvertimeDoorOpen);
      break;
    }

    case 15:
    case 16:
    case 36:
    case 37: {
      const uint8_t R = r.Byte(r.Pos(27));
      const TDateTime t = r.Time(timeAt);
      const uint32_t d = door(R);
      input(ExitButtonInput(d), static_cast<int32_t>(d), t, eExitButton);
      break;
    }
    case 17: {
      const TDateTime t = r.Time(timeAt);
      if (fw < kFwDoorEventReader) {
        input(2, GetDoorForInput(2), t, eForcedDoorOpened);
      } else {
        const uint8_t R = r.Byte(r.Pos(27));
        const uint32_t d = door(R);
        const int32_t exit = ExitButtonInput(d);
        if (input(exit == 0 ? 0 : exit + 1, static_cast<int32_t>(d), t, eForcedDoorOpened))
          latch(static_cast<size_t>(R) - 1, R);
      }
      break;
    }
    case 18: {
      const TDateTime t = r.Time(timeAt);
      input(4, GetDoorForInput(4), t, eForcedDoorOpened);
      break;
    }
    case 19: {
      const TDateTime t = r.Time(timeAt);
      input(EmergencyInputNumber(type), 0, t, eFire);
      break;
    }
    case 21:
    case 22:
    case 23:
    case 24:
    case 25: {
      static constexpr TEvents kFire[] = {eFireOK, eFireAlarm, eFireOpen, eFireShort, eFireShortGnd};
      const uint8_t zone = r.Byte(r.Plain(29));
      const TDateTime t = r.Time(timeAt);
      input(zone, 0, t, kFire[AEvent - 21]);
      break;
    }
    case 26: {
      const uint8_t kind = r.Byte(r.Plain(28));
      uint32_t code = 0;
      if (kind == 1 || kind == 2) {
        const uint8_t state = r.Byte(r.Plain(29));
        code = kind == 1 ? (state == 1 ? 33 : 34) : (state == 1 ? 35 : 36);
      } else if (kind == 3) {
        code = 37;
      }
      if (r.Ok() && code != 0) ControllerError(ceCtrlError, code);
      break;
    }
    case 27:
    case 28: {
      const TDateTime t = r.Time(timeAt);
      const int32_t in = AEvent == 27 ? 3 : 4;
      input(in, GetDoorForInput(in), t, eDetectedSensor);
      break;
    }
    case 30: {
      const TDateTime t = r.Time(timeAt);
      user(1, 0, "Power On", old ? "" : std::string(kPinFromPC), t, eElectricStoppage);
      break;
    }

    case 31: {
      // Output switched from the PC.
      const TDateTime t = r.Time(timeAt);
      uint8_t n, state;
      uint32_t d = 0;
      TEvents kind;
      bool raise = true;
      if (relayPanel) {
        n = r.Byte(r.Pos(26));
        state = r.Byte(r.Pos(27));
        const uint32_t mask = r.RelayMask(r.Pos(26));
        kind = eOpenFromPC;
        if (mode == cm1Door || mode == cm2Door) {
          d = LowestBit(mask);
        } else if (mode == cm3Door) {
          d = mask;
        } else {
          raise = false;
        }
      } else {
        if (fw < kFwWideRecords) {
          n = r.Byte(26);
          state = r.Byte(27);
        } else {
          const uint8_t b = r.Byte(r.Pos(26));
          n = b & 15;
          state = b >> 4;
        }
        d = static_cast<uint32_t>(GetDoorForOutput(n));
        kind = state == 1 ? eOpenFromPC : eCloseFromPC;
      }
      if (!raise) break;
      const TIOFunctions f =
          n < FOutputCount && static_cast<size_t>(n) < FOutupFunctions.size() ? FOutupFunctions[n] : iofNone;
      const std::string_view fname = IOFunctionName(f).value_or(IOFunctionName(iofNone).value_or(""));
      const std::string_view sname = state <= 9 ? IOStateName(state + 1).value_or("Unknown") : "Unknown";
      const std::string u = Fmt("%.*s #%d %.*s from PC", static_cast<int>(fname.size()), fname.data(), n,
                                static_cast<int>(sname.size()), sname.data());
      user(d, 0, u, std::string(kPinFromPC), t, kind);
      break;
    }

    case 34:
      DecodeZoneEvent(AData);
      return;

    case 35: {
      // Arm and disarm.
      if (model.Zones == TZoneForm::Zarn160) {
        const uint8_t z = r.Byte(r.Pos(20));
        const uint8_t state = r.Byte(r.Pos(21));
        const std::string card = r.Card(cardAt);
        const TDateTime t = r.Time(timeAt);
        if (state == 0) user(z, z, card, "", t, eDisarm);
        if (state == 1) user(z, z, card, "", t, eArm);
      } else if (model.Zones == TZoneForm::Zarn180 || model.Zones == TZoneForm::Zarn115) {
        const uint8_t z = r.Byte(r.Pos(26));
        const uint8_t R = r.Byte(r.Pos(27));
        const std::string card = r.Card(cardAt);
        const TDateTime t = r.Time(timeAt);
        user(rdoor(z), z, card, "", t, (R & 0x40) ? eArm : eDisarm);
      }
      break;
    }

    case 41:
    case 42:
    case 43:
    case 44: {
      const std::string card = r.Card(cardAt);
      const TDateTime t = r.Time(timeAt);
      const bool granted = AEvent == 41 || AEvent == 43;
      uint32_t d;
      if (!granted || relayPanel)
        d = r.LowNibbles8(r.Pos(26));
      else
        d = r.Byte(r.Pos(26));
      user(d, (AEvent == 41 || AEvent == 42) ? 1 : 2, card, "", t, granted ? eAccessGranted : eAccessDenied);
      break;
    }
    case 45:
      if (Cmd) Cmd->ErrorDescription += " 1W Communication error with external module(s)|";
      ControllerError(ceCtrlError, 45);
      break;

    case 46:
    case 47:
    case 48:
    case 49:
    case 50:
    case 51:
    case 52:
    case 53: {
      static constexpr TEvents kKinds[] = {eAccessGranted, eAccessDenied, eInvalidTimeschedule, eAntipassbackIn};
      const uint8_t R = r.Byte(r.Pos(27));
      const std::string card = r.Card(cardAt);
      const std::string pin = r.Pin(r.Pos(28));
      const TDateTime t = r.Time(timeAt);
      const bool third = AEvent <= 49;
      const TEvents kind = kKinds[(AEvent - 46) % 4];
      if (user(rdoor(third ? 3 : 4), R, card, pin, t, kind) && kind == eAccessGranted) FLastCard = card;
      break;
    }

    case 54: {
      const std::string card = r.Card(cardAt);
      const std::string pin = r.Pin(r.Pos(28));
      const TDateTime t = r.Time(timeAt);
      user(1, 1, card, pin, t, eVendingBalanceRequest);
      break;
    }
    case 55: {
      const uint8_t result = r.Byte(r.Pos(26));
      if (!r.Ok()) break;
      if (result != 1) {
        ControllerError(ceCustomError, kErrVendingResult);
        break;
      }
      const uint8_t b27 = r.Byte(r.Pos(27));
      const uint8_t hi = r.Byte(r.Pos(28));
      const uint8_t lo = r.Byte(r.Pos(28) + 1);
      const std::string card = r.Card(cardAt);
      const TDateTime t = r.Time(timeAt);
      user(1, 1, card, Fmt("%d/%d", b27, hi * 256 + lo), t, eVendingFinish);
      break;
    }
    case 56:
      if (Cmd) Cmd->ErrorDescription = "Error Controller<>Vending |" + Cmd->ErrorDescription;
      ControllerError(ceCustomError, kErrVendingLink);
      break;

    case 57:
    case 58: {
      const std::string sensor = r.SensorText(cardAt);
      const size_t at = r.Plain(37);
      const int32_t v = r.Need(at, 3) ? DecodeTemperature(AData, at).value_or(0) : 0;
      const TDateTime t = r.Time(timeAt);
      if (!r.Ok()) break;
      const TEvents kind = v <= FTemperatureMin ? eAnalogLow : v >= FTemperatureMax ? eAnalogHigh : eAnalogNormal;
      input(RegisteredCardIndex(sensor), 0, t, kind, 100 * v);
      break;
    }

    case 65: {
      const uint8_t R = r.Byte(r.Pos(27));
      if (r.Ok() && OnIONotify) OnIONotify(this, iotUnknown, 0, ieNone, R);
      break;
    }
    case 66: {
      const bool digits = r.Need(cardAt, 12);
      const uint8_t flags = r.Byte(r.Plain(28));
      const TDateTime t = r.Time(timeAt);
      if (!r.Ok() || !digits) break;
      DecodeGasLevels(AData.subspan(cardAt, 12), false, flags, t);
      break;
    }
    case 67: {
      const uint8_t R = r.Byte(r.Pos(27));
      const std::string card = r.Card(cardAt);
      const TDateTime t = r.Time(timeAt);
      const TEvents kind = (fw < kFwArmDeniedFlag || (R & 0x10)) ? comm::eArmDenied : eDisamDenied;
      user(rdoor(R), R, card, "", t, kind);
      break;
    }

    default:
      // 0, 20, 29, 39, 40, 59..64 and numbers without a row.
      ControllerError(ceCustomError, kErrUnhandledEvent);
      return;
  }
  if (!r.Ok()) {
    trace::Error(kCategory, Fmt("Event %d: record of %zu bytes ends before byte %zu; not raised: ", AEvent,
                                AData.size(), r.FirstMissing()) +
                                HexDump(std::string_view(reinterpret_cast<const char*>(AData.data()), AData.size()),
                                        EventPinBytes(type, AData, fw)));
  }
}

}  // namespace comm
