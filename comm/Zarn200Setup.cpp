// Configuration text of the Zarn200 driver: GenConfiguration writes the
// single-valued keys on top of the list keys the start-up decoders left in
// Cfg; ProccessNewConfiguration compares an edited text with the current one
// and queues the writes of the groups that changed, in a fixed order.
//
// The edited text is hostile input. A value that does not parse leaves its
// target alone; a value that parses but lies outside what its field can carry
// holds back its whole group (nothing of it stored or sent), the other groups
// go on, and the apply ends with one error 320 that names every such key.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "BasePort.h"
#include "Fmt.h"
#include "Platform.h"
#include "Trace.h"
#include "Zarn200.h"

namespace comm {

namespace {

constexpr std::string_view kCategory = "TZarn200";

// A decimal integer with an optional sign. Very long digit strings saturate,
// so they still parse and then fail every range.
std::optional<int64_t> ParseDecimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool negative = false;
  size_t i = 0;
  if (s[0] == '-' || s[0] == '+') {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  constexpr int64_t kSaturated = 1000000000000000;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return std::nullopt;
    if (v < kSaturated) v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

std::string DateTimeText(const TDateTime& t) {
  return Fmt("%.2d.%.2d.%.4d %.2d:%.2d:%.2d", t.Day(), t.Month(), t.Year(), t.Hour(), t.Minute(), t.Second());
}

// Name=Value lines looked up by name without regard to case; the first line
// of a name wins, as in the list itself.
class TLookup {
 public:
  explicit TLookup(const TStringList& list) {
    for (size_t i = 0; i < list.Count(); ++i) values_.try_emplace(Lower(list.Names(i)), list.ValueFromIndex(i));
  }
  const std::string& Values(const std::string& name) const {
    static const std::string kEmpty;
    const auto it = values_.find(Lower(name));
    return it == values_.end() ? kEmpty : it->second;
  }
  static std::string Lower(std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  }

 private:
  std::unordered_map<std::string, std::string> values_;
};

// One key of a group with the values its field can carry.
struct TRange {
  std::string Key;
  int64_t Low;
  int64_t High;
};

}  // namespace

// ---------------------------------------------------------------------------
// The text.

std::string TZarn200::GenConfiguration() {
  const TControllerType type = FControllerType;
  const int32_t fw = HWFirmwareVersion;
  const uint8_t readers = ReadersCount();
  auto set = [&](const std::string& name, int64_t value) { Cfg.SetValue(CfgPreff + name, std::to_string(value)); };
  auto mode7 = [](uint8_t m) { return static_cast<int64_t>(m & 0x7F); };
  const bool tsForm = (type == 26 && fw >= 715) || fw >= 732;

  set("ControllerType", type);
  set("HWID", ID);
  set("HWVersion", HWVersion);
  set("SWVersion", fw);
  set("SerialNumber", HWSerialNumber);
  set("TSCount", GetTSCountForController());
  set("ControllerEventsCount", GetIOTableRows(type, fw));
  set("HWOutputCount", HWRealOutputsCount());
  set("HWInputCount", HWRealInputsCount());
  set("HWVersion", HWVersion);
  set("CardCount", CardCount);
  set("ControllerMode", FControllerMode);
  set("DualPersonMode", fDualPersonMode);
  set("Event64", fEvent64);
  if (readers >= 1) {
    set("R1Mode", mode7(GetReadersMode(1)));
    set("R2Mode", mode7(GetReadersMode(2)));
    if (tsForm) {
      set("R1ModeTS", mode7(GetReadersModeTS(1)));
      set("R1TS", GetReadersTS(1));
      set("R2ModeTS", mode7(GetReadersModeTS(2)));
      set("R2TS", GetReadersTS(2));
    }
    set("DurresModeR1", FDurresMode[0].Enabled);
    set("DurresModeR2", FDurresMode[1].Enabled);
    set("DurresPassR1", FDurresMode[0].Pin);
    set("DurresPassR2", FDurresMode[1].Pin);
  }
  if (readers > 2) {
    set("R3Mode", mode7(GetReadersMode(3)));
    set("R4Mode", mode7(GetReadersMode(4)));
    set("DurresModeR3", FDurresMode[2].Enabled);
    set("DurresModeR4", FDurresMode[3].Enabled);
    set("DurresPassR3", FDurresMode[2].Pin);
    set("DurresPassR4", FDurresMode[3].Pin);
    if (type == 26 && fw >= 715) {
      set("R3ModeTS", mode7(GetReadersModeTS(3)));
      set("R3TS", GetReadersTS(3));
      set("R4ModeTS", mode7(GetReadersModeTS(4)));
      set("R4TS", GetReadersTS(4));
    }
  }
  const int32_t realInputs = HWRealInputsCount();
  const int32_t realOutputs = HWRealOutputsCount();
  for (int32_t n = 1; n <= std::min(8, realInputs); ++n) set(Fmt("InputMask%d", n), (FInputMask >> (n - 1)) & 1);
  for (int32_t n = 1; n <= realOutputs - 1; ++n) set(Fmt("OutTS%d", n), GetOutputTS(static_cast<size_t>(n)));
  auto outputMask = [&](int32_t n) { set(Fmt("OutputMask%d", n), n <= 16 ? (FOutpuMask >> (n - 1)) & 1 : 0); };
  if (type == 13) {
    for (int32_t n = 1; n <= 3; ++n) outputMask(n);
  } else if (type == 26 || type == 27) {
    for (int32_t n = 1; n <= realOutputs; ++n) outputMask(n);
  } else if (type == 28) {
    outputMask(3);
    outputMask(4);
  }
  const int sotLines = (type == 27 && fw >= 714) ? 4 : (type == 28 && fw >= 714) ? 1 : 0;
  for (int n = 1; n <= sotLines; ++n) set(Fmt("SotLines%d", n), fSotLineFlags[static_cast<size_t>(n - 1)]);
  for (int n = 1; n <= sotLines; ++n) set(Fmt("SotDC%d", n), fSotDCFlags[static_cast<size_t>(n - 1)]);
  for (int n = 1; n <= sotLines; ++n) set(Fmt("SOTEnable%d", n), fSotLineEnable[static_cast<size_t>(n - 1)]);
  if (type == 30) {
    set("CO", FCOLevel);
    set("LPG", FLPGLevel);
  }
  set("APB", FControllerAPB);
  set("TimeFactor", fRelayTimeFactor);
  set("RelaysOpenTime", fRelayDefaultOpenTime);
  set("RelaysBoards", fRelayBoardCount);
  Cfg.SetValue(CfgPreff + "Generated in", HasPlatform() ? DateTimeText(Platform().NowLocal()) : std::string());
  if (realInputs >= 2) {
    std::optional<int32_t> volt;
    const size_t inputs = std::min(FInputFunctions.size(), FInputs.size());
    for (size_t i = 0; i < inputs && i < static_cast<size_t>(std::max(FInputCount, 0)); ++i)
      if (FInputFunctions[i] == iofSystemVoltage) volt = FInputs[i].Values[0];
    if (volt) set("SysVolt", *volt);
  }
  set("MasterCard", MasterCardMode);
  return Cfg.Text();
}

// ---------------------------------------------------------------------------
// The apply.

void TZarn200::ProccessNewConfiguration() {
  TBaseController::ProccessNewConfiguration();
  FSetConfig = false;
  fHeldBackKeys.clear();
  fApplyTrace.clear();
  if (FAConfiguration.Count() == 0) return;

  std::vector<std::string> refused;  // "key=value" of every value outside its range
  bool reported = false;
  auto report = [&](const std::string& why) {
    if (reported) return;
    reported = true;
    fApplyTrace = why;
    trace::Error(kCategory, why);
    if (Cmd) Cmd->ErrorDescription += why + " | ";
    ControllerError(ceCtrlError, kErrConfigApply);
  };
  auto refusedText = [&] {
    std::string list;
    for (const std::string& item : refused) list += (list.empty() ? "" : ", ") + item;
    return "Configuration values refused: " + list;
  };

  try {
    TStringList nextText;
    nextText.SetText(FAConfiguration.Text());
    GenConfiguration();  // the current values as the driver holds them now
    const TLookup next(nextText);
    const TLookup now(Cfg);
    const TControllerType type = FControllerType;
    const int32_t fw = HWFirmwareVersion;
    const uint8_t readers = ReadersCount();

    auto key = [&](const std::string& name) { return CfgPreff + name; };
    auto value = [&](const std::string& k) { return ParseDecimal(next.Values(k)); };
    auto differs = [&](const std::string& k) { return now.Values(k) != next.Values(k); };
    // Records every value of the ranges that parses but lies outside its
    // range; true when there is none.
    auto rangesFit = [&](const std::vector<TRange>& ranges) {
      bool fits = true;
      for (const TRange& r : ranges) {
        const auto v = value(r.Key);
        if (v && (*v < r.Low || *v > r.High)) {
          refused.push_back(r.Key + "=" + next.Values(r.Key));
          fits = false;
        }
      }
      return fits;
    };
    auto holdBack = [&](const std::vector<std::string>& groupKeys) {
      fHeldBackKeys.insert(fHeldBackKeys.end(), groupKeys.begin(), groupKeys.end());
    };
    // True when the group may be applied; else it is held back: its keys keep
    // their current text.
    auto groupFits = [&](const std::vector<TRange>& ranges, const std::vector<std::string>& groupKeys) {
      if (rangesFit(ranges)) return true;
      holdBack(groupKeys);
      return false;
    };
    // Ends the apply on a value that must be there and is not.
    auto endWith = [&](const std::string& name) {
      std::string why = "Configuration apply ended: " + name + " is missing or not a number";
      if (!refused.empty()) why += " | " + refusedText();
      report(why);
    };
    auto keysOf = [](const std::vector<TRange>& ranges) {
      std::vector<std::string> out;
      for (const TRange& r : ranges) out.push_back(r.Key);
      return out;
    };

    // Address: a bus address this driver may take that no other controller
    // on the port holds.
    {
      const std::string k = key("HWID");
      if (const auto v = value(k)) {
        bool fits = *v >= 0 && *v <= 254 && PermitedID(static_cast<int32_t>(*v));
        if (fits && *v != ID && CommPort()) fits = !CommPort()->AddressInUse(static_cast<uint32_t>(*v), this);
        if (!fits) {
          refused.push_back(k + "=" + next.Values(k));
          fHeldBackKeys.push_back(k);
        } else if (*v != ID) {
          cmdChangeID(static_cast<int32_t>(*v), -1);
        }
      }
    }

    // Mode group.
    bool modeHeldBack = false;
    // The mode this apply writes; the relay panel's open time goes out with it.
    TControllerMode modeSent = FControllerMode;
    {
      const std::string modeKey = key("ControllerMode");
      std::vector<TRange> ranges = {{key("MasterCard"), 0, 1}, {key("DualPersonMode"), 0, 1},
                                    {key("TimeFactor"), 0, 1}, {key("Event64"), 0, 1}};
      const int sotLines = (type == 27 && fw >= 714) ? 4 : (type == 28 && fw >= 714) ? 1 : 0;
      for (int n = 1; n <= sotLines; ++n) {
        ranges.push_back({key(Fmt("SotLines%d", n)), 0, 1});
        ranges.push_back({key(Fmt("SotDC%d", n)), 0, 1});
        ranges.push_back({key(Fmt("SOTEnable%d", n)), 0, 1});
      }
      std::vector<std::string> groupKeys = keysOf(ranges);
      groupKeys.push_back(modeKey);
      const auto mode = value(modeKey);
      bool fits = rangesFit(ranges);
      if (mode && !ModeAllowed(type, static_cast<int32_t>(std::clamp<int64_t>(*mode, -1, 255)))) {
        refused.push_back(modeKey + "=" + next.Values(modeKey));
        fits = false;
      }
      if (!fits) {
        holdBack(groupKeys);
        modeHeldBack = true;
      } else {
        bool changed = false;
        auto take = [&](const std::string& name, uint8_t& field) {
          if (const auto v = value(key(name)); v && *v != field) {
            field = static_cast<uint8_t>(*v);
            changed = true;
          }
        };
        take("MasterCard", MasterCardMode);
        take("DualPersonMode", fDualPersonMode);
        take("TimeFactor", fRelayTimeFactor);
        take("Event64", fEvent64);
        auto takeFlag = [&](const std::string& name, bool& field) {
          if (const auto v = value(key(name)); v && (*v == 1) != field) {
            field = *v == 1;
            changed = true;
          }
        };
        for (int n = 1; n <= sotLines; ++n) {
          const auto i = static_cast<size_t>(n - 1);
          takeFlag(Fmt("SotLines%d", n), fSotLineFlags[i]);
          takeFlag(Fmt("SotDC%d", n), fSotDCFlags[i]);
          takeFlag(Fmt("SOTEnable%d", n), fSotLineEnable[i]);
        }
        if ((mode && *mode != FControllerMode) || changed) {
          modeSent = mode ? static_cast<TControllerMode>(*mode) : FControllerMode;
          cmdSetControllerMode(modeSent);
        }
      }
    }

    // Gas levels.
    {
      const std::vector<TRange> ranges = {{key("CO"), 0, 999}, {key("LPG"), 0, 999}};
      if (groupFits(ranges, keysOf(ranges))) {
        bool changed = false;
        if (const auto v = value(key("CO")); v && *v != FCOLevel) {
          FCOLevel = static_cast<int32_t>(*v);
          changed = true;
        }
        if (const auto v = value(key("LPG")); v && *v != FLPGLevel) {
          FLPGLevel = static_cast<int32_t>(*v);
          changed = true;
        }
        if (changed) cmdSetOutTS();
      }
    }

    // Anti-passback.
    {
      const std::vector<TRange> ranges = {{key("APB"), 0, 3}};
      if (groupFits(ranges, keysOf(ranges)))
        if (const auto v = value(key("APB")); v && *v != FControllerAPB) cmdSetAPBMode(static_cast<TAPBModes>(*v));
    }

    // Reader group.
    {
      std::vector<std::string> compared;
      if (readers == 1) compared = {"R1Mode"};
      if (readers == 2) compared = {"R1Mode", "R2Mode", "R1ModeTS", "R2ModeTS", "R1TS", "R2TS"};
      if (readers == 4)
        compared = {"R1Mode",   "R2Mode",   "R1ModeTS", "R2ModeTS", "R1TS", "R2TS",
                    "R3Mode",   "R4Mode",   "R3ModeTS", "R4ModeTS", "R3TS", "R4TS"};
      bool changed = false;
      for (const std::string& name : compared) changed = changed || differs(key(name));
      if (changed) {
        const bool tsForm = (type == 26 && fw >= 715) || fw >= 732;
        const int shown = std::min<int>(readers, 4);
        std::vector<TRange> ranges;
        for (int n = 1; n <= shown; ++n) {
          ranges.push_back({key(Fmt("R%dMode", n)), 0, 3});
          if (tsForm) {
            ranges.push_back({key(Fmt("R%dModeTS", n)), 0, 3});
            ranges.push_back({key(Fmt("R%dTS", n)), 0, 255});
          }
        }
        std::vector<std::string> groupKeys;
        for (int n = 1; n <= 4; ++n)
          for (const char* f : {"R%dMode", "R%dModeTS", "R%dTS"}) groupKeys.push_back(key(Fmt(f, n)));
        if (groupFits(ranges, groupKeys)) {
          for (int n = 1; n <= shown; ++n)
            if (const auto v = value(key(Fmt("R%dMode", n))))
              SetReadersMode(static_cast<uint8_t>(n), static_cast<uint8_t>(*v));
          if (tsForm) {
            for (int n = 1; n <= shown; ++n) {
              if (const auto v = value(key(Fmt("R%dModeTS", n))))
                SetReadersModeTS(static_cast<uint8_t>(n), static_cast<uint8_t>(*v));
              if (const auto v = value(key(Fmt("R%dTS", n))))
                SetReadersTS(static_cast<uint8_t>(n), static_cast<uint8_t>(*v));
            }
          }
          cmdSetReaderMode();
        }
      }
    }

    // Duress group.
    {
      std::vector<std::string> compared;
      const int upTo = readers == 1 ? 1 : readers == 2 ? 2 : readers == 4 ? 4 : 0;
      for (int n = 1; n <= upTo; ++n) {
        compared.push_back(key(Fmt("DurresModeR%d", n)));
        compared.push_back(key(Fmt("DurresPassR%d", n)));
      }
      bool changed = false;
      for (const std::string& k : compared) changed = changed || differs(k);
      if (changed) {
        std::vector<TRange> ranges;
        for (int n = 1; n <= 4; ++n) {
          ranges.push_back({key(Fmt("DurresModeR%d", n)), 0, 1});
          ranges.push_back({key(Fmt("DurresPassR%d", n)), 0, 99});
        }
        if (groupFits(ranges, keysOf(ranges))) {
          for (size_t i = 0; i < 4; ++i) {
            if (const auto v = value(key(Fmt("DurresModeR%zu", i + 1))))
              FDurresMode[i].Enabled = static_cast<uint8_t>(*v);
            if (const auto v = value(key(Fmt("DurresPassR%zu", i + 1)))) FDurresMode[i].Pin = static_cast<uint8_t>(*v);
          }
          cmdSetDurresMode();
        }
      }
    }

    // IO table (not on the relay panel and the temperature module).
    if (type != 21 && type != 23) {
      const int rows = std::min<int>(GetIOTableRows(type, fw), 28);
      bool changed = false;
      std::vector<TRange> ranges;
      std::vector<std::string> groupKeys;
      struct TCell {
        int Event, Cell;
        uint8_t Value;
      };
      std::vector<TCell> cells;
      for (int r = 1; r <= rows; ++r) {
        const int e = TranslateEventCode(type, static_cast<uint8_t>(r), fw) & 0x7F;
        for (int k = 0; k < 8; ++k) {
          const std::string name = key(Fmt("IOTable%d.%d", r, k));
          groupKeys.push_back(name);
          if (!differs(name)) continue;
          changed = true;
          if (const auto v = value(name)) {
            ranges.push_back({name, 0, 99});
            if (*v >= 0 && *v <= 99) cells.push_back({e, k, static_cast<uint8_t>(*v)});
          }
        }
      }
      if (changed && groupFits(ranges, groupKeys)) {
        for (const TCell& c : cells) SetIOTableCell(c.Event, c.Cell, c.Value);
        cmdSetIOTable();
      }
    }

    // Time schedules, one write per code that changed, in code order.
    struct TByteAt {
      int A, B, C;
      int64_t Value;
    };
    {
      const int codes = std::min<int>(GetTSCountForController() + 1, 16);
      for (int c = 1; c <= codes; ++c) {
        std::vector<TRange> ranges;
        std::vector<std::string> groupKeys;
        std::vector<TByteAt> bytes;
        bool changed = false;
        for (int d = 0; d < 8; ++d)
          for (int i = 0; i < 4; ++i)
            for (int f = 0; f < 4; ++f) {
              const std::string name = key(Fmt("TSs%d.%d.%d.%d", c, d, i, f));
              groupKeys.push_back(name);
              if (!differs(name)) continue;
              changed = true;
              if (const auto v = value(name)) {
                ranges.push_back({name, 0, 99});
                bytes.push_back({d, i, f, *v});
              }
            }
        if (!changed || !groupFits(ranges, groupKeys)) continue;
        for (const TByteAt& b : bytes) SetTSByte(c, b.A, b.B, b.C, static_cast<uint8_t>(b.Value));
        cmdSetTS(static_cast<uint8_t>(c));
      }
    }

    // Holidays, one write per code that changed.
    for (int c = 1; c <= 8; ++c) {
      std::vector<TRange> ranges;
      std::vector<std::string> groupKeys;
      std::vector<TByteAt> bytes;
      bool changed = false;
      for (int s = 0; s < 32; ++s)
        for (int j = 0; j < 2; ++j) {
          const std::string name = key(Fmt("Holidays%d.%d.%d", c, s, j));
          groupKeys.push_back(name);
          if (!differs(name)) continue;
          changed = true;
          if (const auto v = value(name)) {
            ranges.push_back({name, 0, 99});
            bytes.push_back({s, j, 0, *v});
          }
        }
      if (!changed || !groupFits(ranges, groupKeys)) continue;
      for (const TByteAt& b : bytes) SetHolidayByte(c, b.A, b.B, static_cast<uint8_t>(b.Value));
      cmdSetHoliday(static_cast<uint8_t>(c), -1);
    }

    // Masks. Bits the text does not carry keep their stored value, so only a
    // carried bit that changed sends the masks.
    {
      const bool withOutputs = type == 13 || type == 26 || type == 27 || type == 28;
      const int inputs = std::min(8, HWRealInputsCount());
      const int outputs = withOutputs ? std::min(16, HWRealOutputsCount()) : 0;
      std::vector<TRange> ranges;
      for (int n = 1; n <= inputs; ++n) ranges.push_back({key(Fmt("InputMask%d", n)), 0, 1});
      for (int n = 1; n <= outputs; ++n) ranges.push_back({key(Fmt("OutputMask%d", n)), 0, 1});
      if (groupFits(ranges, keysOf(ranges))) {
        auto rebuild = [&](uint16_t mask, const char* name, int count) {
          for (int n = 1; n <= count; ++n) {
            const auto v = value(key(Fmt(name, n)));
            if (!v) continue;
            const auto bit = static_cast<uint16_t>(1u << (n - 1));
            mask = static_cast<uint16_t>(*v == 1 ? (mask | bit) : (mask & ~bit));
          }
          return mask;
        };
        const uint16_t in = rebuild(FInputMask, "InputMask%d", inputs);
        const uint16_t out = rebuild(FOutpuMask, "OutputMask%d", outputs);
        const bool inChanged = in != FInputMask;
        const bool outChanged = out != FOutpuMask;
        FInputMask = in;
        FOutpuMask = out;
        if (withOutputs ? (inChanged || outChanged) : inChanged) cmdSetInputMask(in, withOutputs ? out : 0);
      }
    }

    // Output schedules: one write for every output whose code changed.
    if (!next.Values(key("OutTS1")).empty()) {
      const int outputs = HWRealOutputsCount();
      std::vector<TRange> ranges;
      for (int n = 1; n <= outputs; ++n) ranges.push_back({key(Fmt("OutTS%d", n)), 0, fw < 732 ? 15 : 255});
      if (groupFits(ranges, keysOf(ranges)))
        for (int n = 1; n <= outputs && n <= 255; ++n)
          if (const auto v = value(key(Fmt("OutTS%d", n)))) SetOutputTS(static_cast<uint8_t>(n), static_cast<uint8_t>(*v));
    }

    // Relay panel: the default open time (and the factor) travel with the mode.
    if (type == 21) {
      const auto factor = value(key("TimeFactor"));
      const auto openTime = value(key("RelaysOpenTime"));
      if (!factor || !openTime) {
        endWith(!factor ? "TimeFactor" : "RelaysOpenTime");
        return;
      }
      const std::vector<TRange> ranges = {{key("RelaysOpenTime"), 0, 255}};
      if (groupFits(ranges, keysOf(ranges))) {
        bool changed = false;
        // The factor belongs to the mode group too: held back there, it stays.
        if (!modeHeldBack && *factor != fRelayTimeFactor) {
          fRelayTimeFactor = static_cast<uint8_t>(*factor);
          changed = true;
        }
        if (*openTime != fRelayDefaultOpenTime) {
          fRelayDefaultOpenTime = static_cast<uint8_t>(*openTime);
          changed = true;
        }
        // The stored mode changes only when the device confirms a mode write,
        // so a mode written above is sent again here, not the old one.
        if (changed) cmdSetControllerMode(modeSent);
      }
    }

    // Temperature module: the analog limits travel in the IO-table frame.
    if (type == 23) {
      const std::vector<TRange> ranges = {{key("Tmin"), -104, 150},        {key("Tmax"), -104, 150},
                                          {key("RhMin"), 0, 255},          {key("RhMax"), 0, 255},
                                          {key("RhCorrection"), 0, 255},   {key("TempCorrection"), -104, 150},
                                          {key("TReset"), 0, 23}};
      for (const TRange& r : ranges) {
        if (value(r.Key)) continue;
        endWith(r.Key.substr(CfgPreff.size()));
        return;
      }
      if (groupFits(ranges, keysOf(ranges))) {
        bool changed = false;
        auto take = [&](const std::string& name, auto& field) {
          const auto v = *value(key(name));
          if (v != static_cast<int64_t>(field)) {
            field = static_cast<std::remove_reference_t<decltype(field)>>(v);
            changed = true;
          }
        };
        take("Tmin", FTemperatureMin);
        take("Tmax", FTemperatureMax);
        take("RhMin", FRhMin);
        take("RhMax", FRhMax);
        take("RhCorrection", FRhCorrection);
        take("TempCorrection", FTempCorrection);
        take("TReset", FTReset);
        if (changed) cmdSetIOTable();
      }
    }

    // The applied text becomes the current one; held-back keys keep theirs.
    // (One pass: a held-back key's first line takes its current value, or
    // goes when it has none; a held-back key the new text lacks comes back.)
    std::unordered_map<std::string, bool> held;  // lower-case name -> line written
    for (const std::string& k : fHeldBackKeys) held.emplace(TLookup::Lower(k), false);
    TStringList applied;
    for (size_t i = 0; i < nextText.Count(); ++i) {
      const std::string name = nextText.Names(i);
      const auto it = nextText.Strings(i).find('=') == std::string::npos ? held.end() : held.find(TLookup::Lower(name));
      if (it == held.end() || it->second) {
        applied.Add(nextText.Strings(i));
        continue;
      }
      it->second = true;
      if (const std::string& v = now.Values(name); !v.empty()) applied.Add(name + "=" + v);
    }
    for (const std::string& k : fHeldBackKeys)
      if (auto it = held.find(TLookup::Lower(k)); it != held.end() && !it->second) {
        it->second = true;
        if (const std::string& v = now.Values(k); !v.empty()) applied.Add(k + "=" + v);
      }
    Cfg.SetText(applied.Text());
    if (!refused.empty()) report(refusedText());
  } catch (const std::exception& e) {
    report(std::string("Configuration apply failed: ") + e.what());
  } catch (...) {
    report("Configuration apply failed");
  }
}

}  // namespace comm
