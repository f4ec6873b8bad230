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
  if (!(ppm < zarn200::kGasPpmMax)) return zarn200::kGasPpmMax;
  return static_cast<int32_t>(std::lround(ppm));
}

// Byte of line ALine (1, 2) of zone AZone (1..4) among the stored zone line states.
std::optional<size_t> ZoneLineSlot(uint8_t AZone, uint8_t ALine) {
  if (AZone < 1 || AZone > 4 || ALine < 1 || ALine > 2) return std::nullopt;
  return static_cast<size_t>(2 * AZone + ALine - 3);
}

}  // namespace

// ---------------------------------------------------------------------------
// Decoders of the status block, the gas levels and the zone event.

namespace zarn200 {

TZoneStates ZoneFlagsToStates(uint8_t b) {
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

TIOStates ZoneLineState(uint8_t AValue) {
  switch (AValue & 7) {
    case 0: return ieShort;
    case 1: return ieDisarm;
    case 2: return ieArm;
    case 3: return ieOpen;
    default: return ieNone;
  }
}

TDecodeResult<TGasLevels> DecodeGasLevels(TByteSpan ADigits) {
  using R = TDecodeResult<TGasLevels>;
  if (ADigits.size() < 12) return R::Bad(Fmt("gas levels of %zu digit bytes (12 needed)", ADigits.size()));
  TGasLevels out;
  std::array<uint8_t, 4>& g = out.Raw;
  for (size_t k = 0; k < 4; ++k) {
    const uint32_t v = 100u * ADigits[3 * k] + 10u * ADigits[3 * k + 1] + ADigits[3 * k + 2];
    g[k] = static_cast<uint8_t>(v);
    if (g[k] == 255) g[k] = 254;
  }
  // g0 LPG reference, g1 CO reference, g2 LPG reading, g3 CO reading.
  out.CO = GasPpm(std::pow(10.0, -0.8731), -3.1646, g[3], g[1]);
  out.LPG = GasPpm(std::pow(10.0, -1.4126), -2.1236, g[2], g[0]);
  return R::Ok(out);
}

TDecodeResult<TStatusBlock> DecodeStatusBlock(const TZarn200Model& model, int32_t fw, TByteSpan d,
                                              int32_t ARealInputs, int32_t ARealOutputs) {
  // Built in place, every return returns it: the block is on the poll path.
  TDecodeResult<TStatusBlock> result;
  TStatusBlock& b = result.Value.emplace();
  const size_t s = fw < kFwReplyCRC ? 8 : 0;
  const size_t o = fw < kFwReplyCRC ? 9 : 2;
  const size_t v = fw < kFwReplyCRC ? 10 : 4;
  auto has = [&](size_t at, size_t n = 1) { return at <= d.size() && d.size() - at >= n; };
  auto put = [&](bool output, int32_t i, int32_t value, bool bits = false, int32_t count = 1) {
    b.Points[b.Count++] = TStatusPoints{output, bits, i, count, value};
  };
  auto in = [&](int32_t i, int32_t value) { put(false, i, value); };
  auto out = [&](int32_t i, int32_t value) { put(true, i, value); };
  auto inBits = [&](int32_t from, int32_t count, uint32_t bits) {
    put(false, from, static_cast<int32_t>(bits), true, std::max(count, 0));
  };
  auto outBits = [&](int32_t from, int32_t count, uint32_t bits) {
    put(true, from, static_cast<int32_t>(bits), true, std::max(count, 0));
  };
  auto fail = [&](const std::string& what) {
    result.Value.reset();
    result.Damaged = what + " does not parse";
  };

  // Inputs and outputs.
  switch (model.StatusIO) {
    case TStatusIO::Zarn110:
      if (has(s)) inBits(1, 3, d[s]);
      if (has(o)) outBits(1, model.StatusOutputs, d[o]);
      break;
    case TStatusIO::FourInputs:
      if (has(s)) {
        inBits(1, 4, d[s]);
        in(5, (d[s] & 0x10) ? ieLow : ieHigh);
      }
      if (has(o)) outBits(1, model.StatusOutputs, d[o]);
      break;
    case TStatusIO::RelayPanel:
      if (has(s)) inBits(0, 2, d[s]);
      if (has(o)) outBits(0, 1, d[o]);
      break;
    case TStatusIO::Wide:
      if (has(s, 2)) inBits(1, ARealInputs - 1, d[s] + 128u * d[s + 1]);
      if (has(o, 2)) outBits(1, ARealOutputs - 1, d[o] + 128u * d[o + 1]);
      break;
    case TStatusIO::Zarn50:
      if (has(s)) inBits(1, 1, d[s]);
      if (has(o)) outBits(1, model.StatusOutputs, d[o]);
      break;
    case TStatusIO::None:
      break;
  }
  b.ExtrasFrom = b.Count;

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
            b.UnknownZone = z;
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
          const std::string text = Fmt("%.2X%.2X", d[10], d[11]);
          const auto value = Decimal(text);
          if (!value) {
            fail("the temperature value " + text);
            return result;
          }
          in(d[8], *value * (sign == '-' ? -10 : 10));
        }
      }
      break;
    case TStatusExtras::Kelvane:
      if (has(0, 5)) {
        const std::string tText = Fmt("%X%X", d[1], d[2]);
        const auto t = Decimal(tText);
        if (!t) {
          fail("the temperature " + tText);
          return result;
        }
        const std::string rhText = Fmt("%X%X", d[3], d[4]);
        const auto rh = Decimal(rhText);
        if (!rh) {
          fail("the humidity " + rhText);
          return result;
        }
        in(1, *t * (d[0] != 0 ? -10 : 10));
        in(2, *rh * 10);
      }
      break;
    case TStatusExtras::Vapreo:
      if (has(0, 12)) {
        const TGasLevels& g = b.Gas.emplace(*DecodeGasLevels(d.subspan(0, 12)).Value);
        if (g.CO > 0) in(1, g.CO);
        if (g.LPG > 0) in(2, g.LPG);
      }
      break;
    case TStatusExtras::MFReader:
      b.CardLost = has(0) && d[0] == 0;
      break;
    case TStatusExtras::None:
      break;
  }

  // System voltage (input 0).
  if (model.Voltage == TVoltage::Zarn160) {
    if (has(v + 1)) b.Voltage = static_cast<int32_t>(d[v + 1] * 5.6);
  } else if (has(v, 2)) {
    const int32_t c = 100 * BCDToByte(d[v]) + BCDToByte(d[v + 1]);
    switch (model.Voltage) {
      case TVoltage::ScaledFrom734: b.Voltage = fw >= kFwVoltageScale ? c * 16 / 10 : (c * 1530) >> 10; break;
      case TVoltage::Scaled: b.Voltage = (c * 1530) >> 10; break;
      case TVoltage::AlarmPanel: b.Voltage = ((255 * d[v] + d[v + 1]) * 1530) >> 10; break;
      case TVoltage::None:
      case TVoltage::Zarn160: break;
    }
  }
  return result;
}

TDecodeResult<TZoneEvent> DecodeZoneEvent(const TZarn200Model& model, TByteSpan d,
                                          const std::array<uint8_t, 8>& ALastZoneStatus) {
  using R = TDecodeResult<TZoneEvent>;
  if (d.size() < kZoneEventLength) return R::Bad(Fmt("record of %zu bytes too short", d.size()));
  const uint8_t z = d[26];
  const uint8_t b = d[27];
  // Zone 5 is the siren; the Zarn115 has zone 1 only, every other model's event names zones 1..4.
  const int lastZone = model.AlarmZones == 1 ? 1 : 4;
  if (!(z == 5 || (z >= 1 && z <= lastZone))) return R::Bad(Fmt("zone %d does not exist", z));

  R result;
  TZoneEvent& e = result.Value.emplace();
  e.Time = TZarn200::DecodeTimeStamp(d, 9).value_or(TDateTime());
  e.LastZoneStatus = ALastZoneStatus;
  auto input = [&](int32_t in, bool doorOfInput, TEvents kind) { e.Inputs[e.Count++] = {in, doorOfInput, kind}; };
  const int32_t siren = SirenInputOf(model, 0);
  const bool alarmModel = model.Zones == TZoneForm::Zarn180 || model.Zones == TZoneForm::Zarn115;

  if (alarmModel) {
    if (z == 5) {
      input(siren, false, (b & 0x40) ? eSirenOn : eSirenOff);
      return result;
    }
    const TZoneStates s = ZoneFlagsToStates(b);
    const int32_t n = AlarmLineInputOf(model, z, 0);
    auto lineInput = [&](uint8_t l) { return static_cast<int32_t>(ZoneLineInputOf(model, z, l)); };
    auto stored = [&](uint8_t l) -> uint8_t& { return e.LastZoneStatus[*ZoneLineSlot(z, l)]; };
    switch (s.Zone) {
      case ieShort: input(n, true, eLineShort); break;
      case ieOpen: input(n, true, eLineOpen); break;
      case ieNormal:
        for (uint8_t l = 1; l <= 2; ++l) {
          if (stored(l) == ieAlarm) {
            input(lineInput(l), true, eSensorNormal);
            stored(l) = ieNormal;
          }
        }
        input(n, true, eLineNormal);
        break;
      case ieAlarm:
        for (uint8_t l = 1; l <= 2; ++l) {
          const TIOStates state = l == 1 ? s.Line1 : s.Line2;
          if (state == ieAlarm) {
            if (stored(l) != ieAlarm) input(lineInput(l), true, eDetectedSensor);
            stored(l) = ieAlarm;
          } else if (stored(l) == ieAlarm) {
            input(lineInput(l), true, eSensorNormal);
            stored(l) = ieNormal;
          }
        }
        break;
      default:
        break;
    }
    return result;
  }

  if (z == 5) {
    for (int32_t i = 0; i < 4; ++i)
      if (b & (1u << i)) input(8 + i, false, eDetectedSensor);
    if (b & 0x10) {
      input(6, false, eTamperAlarm);
      input(7, false, eTamperAlarm);
    }
    if (b & 0x20) {
      input(2, false, eForcedDoorOpened);
      input(4, false, eForcedDoorOpened);
    }
    input(siren, false, (b & 0x40) ? eSirenOn : eSirenOff);
    return result;
  }
  const int32_t line = (z == 1 || z == 2) ? 6 : 7;
  if (b & 0x01) input(line, false, eLineShort);
  if (b & 0x02) input(line, false, eLineNormal);
  if (b & 0x04) input(2 * z + 6, false, eDetectedSensor);
  if (b & 0x08) input(2 * z + 7, false, eDetectedSensor);
  if (b & 0x10) {
    input(2 * z + 6, false, eDetectedSensor);
    input(2 * z + 7, false, eDetectedSensor);
  }
  if (b & 0x20) input(line, false, eLineOpen);
  return result;
}

}  // namespace zarn200

// ---------------------------------------------------------------------------
// Zone states.

uint8_t TZarn200::GetLastZoneStatus(uint8_t AZone, uint8_t ALine) const {
  const auto slot = ZoneLineSlot(AZone, ALine);
  return slot ? fLastZoneStatus[*slot] : 0;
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
// Gas levels.

void TZarn200::DecodeGasLevels(TByteSpan ADigits, std::optional<uint8_t> AFlags, const TDateTime& ATime) {
  const auto gas = zarn200::DecodeGasLevels(ADigits);
  if (gas.Value) ApplyGasLevels(*gas.Value, false, AFlags, ATime);
}

void TZarn200::ApplyGasLevels(const zarn200::TGasLevels& AGas, bool AStatusPath, std::optional<uint8_t> AFlags,
                              const TDateTime& ATime) {
  const std::array<uint8_t, 4>& g = AGas.Raw;
  // g0 LPG reference, g1 CO reference, g2 LPG reading, g3 CO reading.
  if (FIFlags[8] == 0) FIFlags[8] = static_cast<int32_t>(g[3]) >= FCOLevel ? 2 : 1;
  if (FIFlags[9] == 0) FIFlags[9] = static_cast<int32_t>(g[2]) >= FLPGLevel ? 2 : 1;
  if (AStatusPath) {
    if (FCOCalibrate == 0) FCOCalibrate = g[1];
    if (FLPGCalibrate == 0) FLPGCalibrate = g[0];
  }
  if (AGas.CO == 0 && AGas.LPG == 0) return;
  if (!AFlags) return;
  auto level = [&](int32_t ppm, uint8_t bit, uint8_t& state, int32_t input) {
    if (ppm <= 0) return;
    const bool set = (*AFlags & bit) != 0;
    if ((set && state == 1) || (!set && state == 2)) {
      RaiseInputEvent(input, 0, ATime, set ? eGasHi : eGasNormal, ppm);
      state = set ? 2 : 1;
    }
  };
  level(AGas.CO, 0x20, FIFlags[8], 1);
  level(AGas.LPG, 0x10, FIFlags[9], 2);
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

bool TZarn200::DecodeStatusBlock(TByteSpan AData) {
  const TZarn200Model& model = Zarn200Model(FControllerType);
  const bool wide = model.StatusIO == TStatusIO::Wide;
  const auto block = zarn200::DecodeStatusBlock(model, HWFirmwareVersion, AData, wide ? HWRealInputsCount() : 0,
                                                wide ? HWRealOutputsCount() : 0);
  if (!block.Value) {
    trace::Error(kCategory, "Status block: " + block.Damaged + "; decoding ended");
    return false;
  }
  const zarn200::TStatusBlock& b = *block.Value;
  auto in = [&](int32_t i, int32_t value) {
    if (i >= 0 && i <= 255) SetHWInputs(static_cast<uint8_t>(i), 0, value);
  };
  auto store = [&](size_t from, size_t to) {
    for (size_t p = from; p < to; ++p) {
      const zarn200::TStatusPoints& points = b.Points[p];
      for (int32_t k = 0; k < points.Count; ++k) {
        const int32_t i = points.Index + k;
        if (i < 0 || i > 255) continue;
        if (points.Output)
          SetHWOutputs(static_cast<uint8_t>(i), points.At(k));
        else
          in(i, points.At(k));
      }
    }
  };

  store(0, b.ExtrasFrom);
  if (b.Gas) ApplyGasLevels(*b.Gas, true, std::nullopt, Platform().NowLocal());
  store(b.ExtrasFrom, b.Count);
  if (b.Gas && (FCOLevel == 0 || FLPGLevel == 0) && FCOCalibrate > 0 && FLPGCalibrate > 0) {
    FCOLevel = FCOCalibrate + 5;
    FLPGLevel = FLPGCalibrate + 5;
    cmdSetOutTS();
  }
  if (b.UnknownZone) trace::Error(kCategory, Fmt("Status block: zone %d does not exist; not stored", *b.UnknownZone));
  if (b.CardLost) RaiseSystemNotify(sjCardLost, snUpdate, 0);
  if (b.Voltage) in(0, *b.Voltage);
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
  const auto zone = zarn200::DecodeZoneEvent(Zarn200Model(FControllerType), d, fLastZoneStatus);
  if (!zone.Value) {
    std::string text = "Zone event: " + zone.Damaged + "; not raised";
    if (d.size() < zarn200::kZoneEventLength)
      text += ": " + HexDump(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
    trace::Error(kCategory, text);
    return;
  }
  const zarn200::TZoneEvent& e = *zone.Value;
  for (size_t k = 0; k < e.Count; ++k) {
    const zarn200::TZoneEventInput& in = e.Inputs[k];
    RaiseInputEvent(in.Input, in.DoorOfInput ? GetDoorForInput(in.Input) : 0, e.Time, in.Kind, 2);
  }
  fLastZoneStatus = e.LastZoneStatus;
}

}  // namespace comm
