// Status block of the Zarn200 poll reply (inputs, outputs, voltage, zones,
// analog and gas modules), the exit-button inputs of the doors, the clock
// check, the door-closed check and the alarm-zone event.
#include <algorithm>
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

TIOStates Bit(uint32_t word, int32_t bit) {
  if (bit < 0 || bit >= 32) return ieLow;
  return ((word >> bit) & 1u) ? ieHigh : ieLow;
}

// A text of decimal digits (at most 9) as a number.
std::optional<int32_t> Decimal(const std::string& s) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  int32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// What a status block carries beside the inputs and outputs.
enum class TStatusExtras : uint8_t { None, Zarn160, Zarn180, Zarn115, Climate, Kelvane, Vapreo, MFReader };

TStatusExtras StatusExtrasOf(const TZarn200Model& m) {
  switch (m.Zones) {
    case TZoneForm::Zarn160: return TStatusExtras::Zarn160;
    case TZoneForm::Zarn180: return TStatusExtras::Zarn180;
    case TZoneForm::Zarn115: return TStatusExtras::Zarn115;
    case TZoneForm::None: break;
  }
  switch (m.Kind) {
    case TZarn200Kind::Climate: return TStatusExtras::Climate;
    case TZarn200Kind::Kelvane: return TStatusExtras::Kelvane;
    case TZarn200Kind::Vapreo: return TStatusExtras::Vapreo;
    case TZarn200Kind::MFReader: return TStatusExtras::MFReader;
    default: return TStatusExtras::None;
  }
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
// Zone states.

TZarn200::TZoneStates TZarn200::ZoneFlagsToStates(uint8_t b) {
  TZoneStates s;
  if (b == 0) {
    s.Zone = s.Line1 = s.Line2 = s.Arm = ieDisabled;
    return s;
  }
  if (b & 0x01) {
    s.Zone = s.Line1 = s.Line2 = ieShort;
  } else if (b & 0x02) {
    s.Zone = s.Line1 = s.Line2 = ieNormal;
  } else if (b & 0x04) {
    s.Zone = ieAlarm;
    s.Line1 = ieAlarm;
    s.Line2 = ieNormal;
  } else if (b & 0x08) {
    s.Zone = ieAlarm;
    s.Line1 = ieNormal;
    s.Line2 = ieAlarm;
  } else if (b & 0x10) {
    s.Zone = s.Line1 = s.Line2 = ieAlarm;
  } else if (b & 0x20) {
    s.Zone = s.Line1 = s.Line2 = ieOpen;
  }
  s.Arm = (b & 0x40) ? ieArm : ieDisarm;
  return s;
}

TIOStates TZarn200::ZoneLineState(uint8_t AValue) {
  switch (AValue & 7) {
    case 0: return ieShort;
    case 1: return ieDisarm;
    case 2: return ieArm;
    case 3: return ieOpen;
    default: return ieNone;
  }
}

uint8_t TZarn200::GetLastZoneStatus(uint8_t AZone, uint8_t ALine) const {
  if (AZone < 1 || AZone > 4 || ALine < 1 || ALine > 2) return 0;
  return fLastZoneStatus[static_cast<size_t>(2 * AZone + ALine - 3)];
}

// ---------------------------------------------------------------------------
// Exit buttons.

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
// Status block.

void TZarn200::DecodeIOStatus(TByteSpan AData) {
  try {
    DecodeStatusBlock(AData);
  } catch (const std::exception& e) {
    trace::Error(kCategory, std::string("Status block not decoded: ") + e.what());
  } catch (...) {
    trace::Error(kCategory, "Status block not decoded");
  }
  CorrectControllerTime();
  RaiseLatchedDoorEvents();
}

bool TZarn200::DecodeStatusBlock(TByteSpan d) {
  const TZarn200Model& model = Zarn200Model(FControllerType);
  const int32_t fw = HWFirmwareVersion;
  const size_t s = fw < kFwReplyCRC ? 8 : 0;
  const size_t o = fw < kFwReplyCRC ? 9 : 2;
  const size_t v = fw < kFwReplyCRC ? 10 : 4;
  auto has = [&](size_t at, size_t n = 1) { return at <= d.size() && d.size() - at >= n; };
  auto in = [&](int32_t i, int32_t value) {
    if (i >= 0 && i <= 255) SetHWInputs(static_cast<uint8_t>(i), 0, value);
  };
  auto out = [&](int32_t i, int32_t value) {
    if (i >= 0 && i <= 255) SetHWOutputs(static_cast<uint8_t>(i), value);
  };
  auto fail = [&](std::string_view what) {
    trace::Error(kCategory, std::string("Status block: ") + std::string(what) + " does not parse; decoding ended");
    return false;
  };

  // Inputs and outputs.
  switch (model.StatusIO) {
    case TStatusIO::Zarn110:
      if (has(s))
        for (int32_t i = 1; i <= 3; ++i) in(i, Bit(d[s], i - 1));
      if (has(o))
        for (int32_t i = 1; i <= model.StatusOutputs; ++i) out(i, Bit(d[o], i - 1));
      break;
    case TStatusIO::FourInputs:
      if (has(s)) {
        for (int32_t i = 1; i <= 4; ++i) in(i, Bit(d[s], i - 1));
        in(5, (d[s] & 0x10) ? ieLow : ieHigh);
      }
      if (has(o))
        for (int32_t i = 1; i <= model.StatusOutputs; ++i) out(i, Bit(d[o], i - 1));
      break;
    case TStatusIO::RelayPanel:
      if (has(s)) {
        in(0, Bit(d[s], 0));
        in(1, Bit(d[s], 1));
      }
      if (has(o)) out(0, Bit(d[o], 0));
      break;
    case TStatusIO::Wide: {
      if (has(s, 2)) {
        const uint32_t w = d[s] + 128u * d[s + 1];
        for (int32_t i = 1; i <= HWRealInputsCount() - 1; ++i) in(i, Bit(w, i - 1));
      }
      if (has(o, 2)) {
        const uint32_t w = d[o] + 128u * d[o + 1];
        for (int32_t i = 1; i <= HWRealOutputsCount() - 1; ++i) out(i, Bit(w, i - 1));
      }
      break;
    }
    case TStatusIO::Zarn50:
      if (has(s)) in(1, Bit(d[s], 0));
      if (has(o))
        for (int32_t i = 1; i <= model.StatusOutputs; ++i) out(i, Bit(d[o], i - 1));
      break;
    case TStatusIO::None:
      break;
  }

  // Model extras.
  switch (StatusExtrasOf(model)) {
    case TStatusExtras::Zarn160:
      if (fw >= kFwReplyCRC) {
        if (has(s)) in(8, ZoneLineState(d[s] >> 5));
        if (has(s + 1)) in(9, ZoneLineState(d[s + 1] >> 5));
      } else if (has(v)) {
        const uint8_t g = d[v];
        if (g & 0x40) {
          const int32_t z = (g >> 3) & 7;
          const int32_t h = g & 3;
          if (z == 5) {
            in(12, h + 2);
            out(7, (g & 4) ? ieHigh : ieLow);
          } else if (z >= 1 && z <= 4) {
            in(z + 5, h + 2);
            out(z + 4, (g & 4) ? ieArm : ieDisarm);
          } else {
            trace::Error(kCategory, Fmt("Status block: zone %d does not exist; not stored", z));
          }
        } else {
          const int32_t n = (g >> 2) & 15;
          in(n + 7, (g & 3) + 6);
        }
      }
      break;
    case TStatusExtras::Zarn180:
      for (int32_t k = 0; k < 4; ++k) {
        if (!has(v + 2 + static_cast<size_t>(k))) break;
        const TZoneStates z = ZoneFlagsToStates(d[v + 2 + static_cast<size_t>(k)]);
        in(10 + k, z.Zone);
        in(14 + 2 * k, z.Line1);
        in(15 + 2 * k, z.Line2);
        out(11 + k, z.Arm);
      }
      break;
    case TStatusExtras::Zarn115:
      if (has(v + 2)) {
        const TZoneStates z = ZoneFlagsToStates(d[v + 2]);
        in(6, z.Zone);
        in(7, z.Line1);
        in(8, z.Line2);
        out(5, z.Arm);
      }
      break;
    case TStatusExtras::Climate:
      if (has(8, 4) && d[8] != 0) {
        const char sign = static_cast<char>(d[9]);
        if (sign == '+' || sign == '-') {
          const auto value = Decimal(Fmt("%.2X%.2X", d[10], d[11]));
          if (!value) return fail("the temperature value " + Fmt("%.2X%.2X", d[10], d[11]));
          in(d[8], *value * (sign == '-' ? -10 : 10));
        }
      }
      break;
    case TStatusExtras::Kelvane:
      if (has(0, 5)) {
        const auto t = Decimal(Fmt("%X%X", d[1], d[2]));
        if (!t) return fail("the temperature " + Fmt("%X%X", d[1], d[2]));
        const auto rh = Decimal(Fmt("%X%X", d[3], d[4]));
        if (!rh) return fail("the humidity " + Fmt("%X%X", d[3], d[4]));
        in(1, *t * (d[0] != 0 ? -10 : 10));
        in(2, *rh * 10);
      }
      break;
    case TStatusExtras::Vapreo:
      if (has(0, 12)) {
        const TGasReading g = DecodeGasLevels(d.subspan(0, 12), true, std::nullopt, Platform().NowLocal());
        if (g.CO > 0) in(1, g.CO);
        if (g.LPG > 0) in(2, g.LPG);
        if ((FCOLevel == 0 || FLPGLevel == 0) && FCOCalibrate > 0 && FLPGCalibrate > 0) {
          FCOLevel = FCOCalibrate + 5;
          FLPGLevel = FLPGCalibrate + 5;
          cmdSetOutTS();
        }
      }
      break;
    case TStatusExtras::MFReader:
      if (has(0) && d[0] == 0) RaiseSystemNotify(sjCardLost, snUpdate, 0);
      break;
    case TStatusExtras::None:
      break;
  }

  // System voltage (input 0).
  if (model.Voltage == TVoltage::Zarn160) {
    if (has(v + 1)) in(0, static_cast<int32_t>(d[v + 1] * 5.6));
  } else if (has(v, 2)) {
    const int32_t c = 100 * BCDToByte(d[v]) + BCDToByte(d[v + 1]);
    switch (model.Voltage) {
      case TVoltage::ScaledFrom734: in(0, fw >= kFwVoltageScale ? c * 16 / 10 : (c * 1530) >> 10); break;
      case TVoltage::Scaled: in(0, (c * 1530) >> 10); break;
      case TVoltage::AlarmPanel: in(0, ((255 * d[v] + d[v + 1]) * 1530) >> 10); break;
      case TVoltage::None:
      case TVoltage::Zarn160: break;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// After every status block.

void TZarn200::CorrectControllerTime() {
  const TDateTime now = Platform().NowLocal();
  const int32_t hour = now.Hour();
  if (hour % 3 != 0 || hour == FLastHourCorrection) return;
  cmdSetCtrTime(now, -1);
  FLastHourCorrection = hour;
}

void TZarn200::RaiseLatchedDoorEvents() {
  auto low = [&](int32_t input) {
    return input >= 0 && input < FInputCount && static_cast<size_t>(input) < FInputs.size() &&
           FInputs[static_cast<size_t>(input)].Values[0] == ieLow;
  };
  for (uint8_t k = 1; k <= 4; ++k) {
    const uint32_t readerDoor = GetReaderDoor(k);
    const size_t forced = k - 1u, overtime = k + 3u;
    if (FIFlags[forced] == 2) {
      const int32_t exit = ExitButtonInput(k == 1 ? 1 : readerDoor);
      if (exit != 0 && low(exit + 1)) {
        FIFlags[forced] = 1;
        const int32_t exitOfDoor = ExitButtonInput(readerDoor);
        RaiseInputEvent(exitOfDoor == 0 ? 0 : exitOfDoor + 1, static_cast<int32_t>(readerDoor),
                        Platform().NowLocal(), eForcedDoorClosed, 2);
      }
    }
    if (FIFlags[overtime] == 2) {
      const int32_t exit = ExitButtonInput(readerDoor);
      if (exit != 0 && low(exit + 1)) {
        FIFlags[overtime] = 1;
        RaiseUserEvent(readerDoor, 0, std::string(10, '0'), "", Platform().NowLocal(), eOvertimeDoorClose);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Alarm-zone event.

void TZarn200::DecodeZoneEvent(TByteSpan d) {
  // The zone event keeps the field positions of firmware below 732.
  if (d.size() < 28) {
    trace::Error(kCategory, Fmt("Zone event: record of %zu bytes too short; not raised: ", d.size()) +
                                HexDump(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())));
    return;
  }
  const TZarn200Model& model = Zarn200Model(FControllerType);
  const uint8_t z = d[26];
  const uint8_t b = d[27];
  const TDateTime t = DecodeTimeStamp(d, 9).value_or(Platform().NowLocal());
  auto input = [&](int32_t in, int32_t door, TEvents kind) {
    RaiseInputEvent(in, door, t, kind, 2);
  };
  const bool alarmModel = model.Zones == TZoneForm::Zarn180 || model.Zones == TZoneForm::Zarn115;
  // Zone 5 is the siren; the Zarn115 has zone 1 only, every other model's event names zones 1..4.
  const int lastZone = model.AlarmZones == 1 ? 1 : 4;
  const bool knownZone = z == 5 || (z >= 1 && z <= lastZone);
  if (!knownZone) {
    trace::Error(kCategory, Fmt("Zone event: zone %d does not exist; not raised", z));
    return;
  }

  if (alarmModel) {
    if (z == 5) {
      input(SirenInputIndex(0), 0, (b & 0x40) ? eSirenOn : eSirenOff);
      return;
    }
    const TZoneStates s = ZoneFlagsToStates(b);
    const int32_t n = AlarmLineInputIndex(z, 0);
    auto lineInput = [&](uint8_t l) { return static_cast<int32_t>(ZoneLineInput(z, l)); };
    auto stored = [&](uint8_t l) { return GetLastZoneStatus(z, l); };
    auto store = [&](uint8_t l, TIOStates state) { SetLastZoneStatus(z, l, state); };
    switch (s.Zone) {
      case ieShort: input(n, GetDoorForInput(n), eLineShort); break;
      case ieOpen: input(n, GetDoorForInput(n), eLineOpen); break;
      case ieNormal:
        for (uint8_t l = 1; l <= 2; ++l) {
          if (stored(l) == ieAlarm) {
            input(lineInput(l), GetDoorForInput(lineInput(l)), eSensorNormal);
            store(l, ieNormal);
          }
        }
        input(n, GetDoorForInput(n), eLineNormal);
        break;
      case ieAlarm:
        for (uint8_t l = 1; l <= 2; ++l) {
          const TIOStates state = l == 1 ? s.Line1 : s.Line2;
          if (state == ieAlarm) {
            if (stored(l) != ieAlarm) input(lineInput(l), GetDoorForInput(lineInput(l)), eDetectedSensor);
            store(l, ieAlarm);
          } else if (stored(l) == ieAlarm) {
            input(lineInput(l), GetDoorForInput(lineInput(l)), eSensorNormal);
            store(l, ieNormal);
          }
        }
        break;
      default:
        break;
    }
    return;
  }

  if (z == 5) {
    for (int32_t i = 0; i < 4; ++i)
      if (b & (1u << i)) input(8 + i, 0, eDetectedSensor);
    if (b & 0x10) {
      input(6, 0, eTamperAlarm);
      input(7, 0, eTamperAlarm);
    }
    if (b & 0x20) {
      input(2, 0, eForcedDoorOpened);
      input(4, 0, eForcedDoorOpened);
    }
    input(SirenInputIndex(0), 0, (b & 0x40) ? eSirenOn : eSirenOff);
    return;
  }
  const int32_t line = (z == 1 || z == 2) ? 6 : 7;
  if (b & 0x01) input(line, 0, eLineShort);
  if (b & 0x02) input(line, 0, eLineNormal);
  if (b & 0x04) input(2 * z + 6, 0, eDetectedSensor);
  if (b & 0x08) input(2 * z + 7, 0, eDetectedSensor);
  if (b & 0x10) {
    input(2 * z + 6, 0, eDetectedSensor);
    input(2 * z + 7, 0, eDetectedSensor);
  }
  if (b & 0x20) input(line, 0, eLineOpen);
}

}  // namespace comm
