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
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "BasePort.h"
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

// Reader modes carry their schedule mode and schedule: the long form, or
// every model from the wide layout on.
bool ReaderModesWithTS(const TZarn200Model& m, int32_t fw) { return LongReaderModes(m, fw) || fw >= kFwWideRecords; }
// SOT lines the mode write carries.
int SotLinesWritten(const TZarn200Model& m, int32_t fw) { return fw >= kFwSotLines ? m.SotLinesWritten : 0; }
// The mask write carries output bits (every form but the plain input byte).
bool MaskWithOutputs(const TZarn200Model& m) { return m.InputMask != TMaskForm::OneByte; }

std::string DateTimeText(const TDateTime& t) {
  return Fmt("%.2d.%.2d.%.4d %.2d:%.2d:%.2d", t.Day(), t.Month(), t.Year(), t.Hour(), t.Minute(), t.Second());
}

}  // namespace

// One apply: the applier over the edited and the current text, the groups
// in the order their writes go out, and what one group hands on to another.
// A group returns false when the apply ends there (a value that must be
// there is missing).
struct TZarn200Apply {
  TZarn200Apply(TZarn200& AZ, const TStringList& ACurrent)
      : Z(AZ), A(AZ.FAConfiguration, ACurrent, kZarn200Numbers), ModeSent(AZ.FControllerMode) {}

  TZarn200& Z;
  TConfigApply A;
  const TControllerType Type = Z.FControllerType;
  const TZarn200Model& Model = Zarn200Model(Type);
  const int32_t Fw = Z.HWFirmwareVersion;
  const uint8_t Readers = Z.ReadersCount();
  bool ModeHeldBack = false;
  // The mode this apply writes; the relay panel's open time goes out with it.
  TControllerMode ModeSent;
  std::string Missing;  // the value whose absence ended the apply

  using TGroup = bool (TZarn200Apply::*)();
  static const TGroup kGroups[];

  std::string Key(const char* name) const { return Z.CfgPreff + name; }
  // A key of numbered cells: stem, then the numbers joined by dots ("TSs3.0.1.2").
  std::string CellKey(std::string_view stem, std::initializer_list<int> numbers) const {
    char digits[16];  // at most four numbers of two digits, with their dots
    size_t n = 0;
    for (int v : numbers) {
      if (n > 0) digits[n++] = '.';
      if (v >= 10) digits[n++] = static_cast<char>('0' + v / 10 % 10);
      digits[n++] = static_cast<char>('0' + v % 10);
    }
    std::string k;
    k.reserve(Z.CfgPreff.size() + stem.size() + n);
    k += Z.CfgPreff;
    k += stem;
    k.append(digits, n);
    return k;
  }
  // Checks the keys of a group in order; true when every one fits its range.
  struct TRange {
    std::string Key;
    int64_t Low, High;
  };
  bool Fits(std::initializer_list<TRange> ranges) {
    bool fits = true;
    for (const TRange& r : ranges) fits = A.InRange(r.Key, r.Low, r.High) && fits;
    return fits;
  }
  void HoldBack(std::initializer_list<std::string> keys) {
    for (const std::string& k : keys) A.HoldBack(k);
  }
  // Numbered cells of one write, cell i taking 0..highOf(i): true when a
  // cell changed and none that parses lies outside its range; write(i,
  // value) takes each changed cell that parses. Else, when a cell changed,
  // every key is held back. A family (stem) none of whose keys differ is
  // passed over at once.
  template <class KeyOf, class HighOf, class Write>
  bool Cells(std::optional<std::string> family, int count, KeyOf keyOf, HighOf highOf, Write write) {
    if (!A.AnyDiffers() || (family && !A.DiffersIn(*family))) return false;
    // The changed cells with their edited values, read once.
    ChangedCells.clear();
    bool fits = true;
    for (int i = 0; i < count; ++i) {
      const std::string k = keyOf(i);
      const std::string_view given = A.Given(k);
      if (given == A.Now(k)) continue;
      ChangedCells.emplace_back(i, given);
      fits = A.InRange(k, given, 0, highOf(i)) && fits;
    }
    if (ChangedCells.empty()) return false;
    if (!fits) {
      for (int i = 0; i < count; ++i) A.HoldBack(keyOf(i));
      return false;
    }
    for (const auto& [i, given] : ChangedCells)
      if (const auto v = A.NumberOf(given)) write(i, static_cast<uint8_t>(*v));
    return true;
  }
  std::vector<std::pair<int, std::string_view>> ChangedCells;
  int SotLines() const { return SotLinesWritten(Model, Fw); }

  // Address: a bus address this driver may take that no other controller on
  // the port holds.
  bool Address() {
    const std::string k = Key(kHWID);
    if (const auto v = A.Number(k)) {
      bool fits = *v >= 0 && *v <= 254 && Z.PermitedID(static_cast<int32_t>(*v));
      if (fits && *v != Z.ID && Z.CommPort()) fits = !Z.CommPort()->AddressInUse(static_cast<uint32_t>(*v), &Z);
      if (!fits) {
        A.Refuse(k, A.Given(k));
        A.HoldBack(k);
      } else if (*v != Z.ID) {
        Z.cmdChangeID(static_cast<int32_t>(*v), -1);
      }
    }
    return true;
  }

  // Mode, its flags and the SOT lines: one mode write.
  bool Mode() {
    static constexpr const char* kFlags[] = {kMasterCard, kDualPersonMode, kTimeFactor, kEvent64};
    static constexpr const char* kSot[] = {kSotLines, kSotDC, kSOTEnable};
    const std::string modeKey = Key(kControllerMode);
    bool fits = true;
    for (const char* f : kFlags) fits = A.InRange(Key(f), 0, 1) && fits;
    for (int n = 1; n <= SotLines(); ++n)
      for (const char* f : kSot) fits = A.InRange(Key(f) + std::to_string(n), 0, 1) && fits;
    const auto mode = A.Number(modeKey);
    if (mode && !TZarn200::ModeAllowed(Type, static_cast<int32_t>(std::clamp<int64_t>(*mode, -1, 255)))) {
      A.Refuse(modeKey, A.Given(modeKey));
      fits = false;
    }
    if (!fits) {
      for (const char* f : kFlags) A.HoldBack(Key(f));
      for (int n = 1; n <= SotLines(); ++n)
        for (const char* f : kSot) A.HoldBack(Key(f) + std::to_string(n));
      A.HoldBack(modeKey);
      ModeHeldBack = true;
      return true;
    }
    bool changed = false;
    auto take = [&](const std::string& k, auto& field) {
      if (const auto v = A.Number(k); v && *v != static_cast<int64_t>(field)) {
        field = static_cast<std::remove_reference_t<decltype(field)>>(*v);
        changed = true;
      }
    };
    take(Key(kMasterCard), Z.MasterCardMode);
    take(Key(kDualPersonMode), Z.fDualPersonMode);
    take(Key(kTimeFactor), Z.fRelayTimeFactor);
    take(Key(kEvent64), Z.fEvent64);
    for (int n = 1; n <= SotLines(); ++n) {
      const auto i = static_cast<size_t>(n - 1);
      take(Key(kSotLines) + std::to_string(n), Z.fSotLineFlags[i]);
      take(Key(kSotDC) + std::to_string(n), Z.fSotDCFlags[i]);
      take(Key(kSOTEnable) + std::to_string(n), Z.fSotLineEnable[i]);
    }
    if ((mode && *mode != Z.FControllerMode) || changed) {
      ModeSent = mode ? static_cast<TControllerMode>(*mode) : Z.FControllerMode;
      Z.cmdSetControllerMode(ModeSent);
    }
    return true;
  }

  bool GasLevels() {
    if (!Fits({{Key(kCO), 0, 999}, {Key(kLPG), 0, 999}})) {
      HoldBack({Key(kCO), Key(kLPG)});
      return true;
    }
    bool changed = false;
    for (auto [name, field] : {std::pair{kCO, &Z.FCOLevel}, std::pair{kLPG, &Z.FLPGLevel}})
      if (const auto v = A.Number(Key(name)); v && *v != *field) {
        *field = static_cast<int32_t>(*v);
        changed = true;
      }
    if (changed) Z.cmdSetOutTS();
    return true;
  }

  bool AntiPassback() {
    const std::string k = Key(kAPB);
    if (!A.InRange(k, 0, 3))
      A.HoldBack(k);
    else if (const auto v = A.Number(k); v && *v != Z.FControllerAPB)
      Z.cmdSetAPBMode(static_cast<TAPBModes>(*v));
    return true;
  }

  // Reader modes and their schedule forms: one write when a shown value changed.
  bool ReaderModes() {
    const int compared = Readers == 1 ? 1 : Readers == 2 ? 2 : Readers == 4 ? 4 : 0;
    bool changed = false;
    for (int n = 1; n <= compared && !changed; ++n)
      changed = A.Differs(Key(kReaderMode[n - 1])) ||
                (Readers != 1 && (A.Differs(Key(kReaderModeTS[n - 1])) || A.Differs(Key(kReaderTS[n - 1]))));
    if (!changed) return true;
    const bool tsForm = ReaderModesWithTS(Model, Fw);
    const int shown = std::min<int>(Readers, 4);
    bool fits = true;
    for (int n = 1; n <= shown; ++n) {
      fits = A.InRange(Key(kReaderMode[n - 1]), 0, 3) && fits;
      if (!tsForm) continue;
      fits = A.InRange(Key(kReaderModeTS[n - 1]), 0, 3) && fits;
      fits = A.InRange(Key(kReaderTS[n - 1]), 0, 255) && fits;
    }
    if (!fits) {
      for (int n = 1; n <= 4; ++n)
        HoldBack({Key(kReaderMode[n - 1]), Key(kReaderModeTS[n - 1]), Key(kReaderTS[n - 1])});
      return true;
    }
    const auto reader = [](int n) { return static_cast<uint8_t>(n); };
    for (int n = 1; n <= shown; ++n)
      if (const auto v = A.Number(Key(kReaderMode[n - 1]))) Z.SetReadersMode(reader(n), static_cast<uint8_t>(*v));
    for (int n = 1; n <= shown && tsForm; ++n) {
      if (const auto v = A.Number(Key(kReaderModeTS[n - 1]))) Z.SetReadersModeTS(reader(n), static_cast<uint8_t>(*v));
      if (const auto v = A.Number(Key(kReaderTS[n - 1]))) Z.SetReadersTS(reader(n), static_cast<uint8_t>(*v));
    }
    Z.cmdSetReaderMode();
    return true;
  }

  bool Duress() {
    const int compared = Readers == 1 ? 1 : Readers == 2 ? 2 : Readers == 4 ? 4 : 0;
    bool changed = false;
    for (int n = 1; n <= compared && !changed; ++n)
      changed = A.Differs(Key(kDurresModeR[n - 1])) || A.Differs(Key(kDurresPassR[n - 1]));
    if (!changed) return true;
    bool fits = true;
    for (int n = 1; n <= 4; ++n) {
      fits = A.InRange(Key(kDurresModeR[n - 1]), 0, 1) && fits;
      fits = A.InRange(Key(kDurresPassR[n - 1]), 0, 99) && fits;
    }
    if (!fits) {
      for (int n = 1; n <= 4; ++n) HoldBack({Key(kDurresModeR[n - 1]), Key(kDurresPassR[n - 1])});
      return true;
    }
    for (size_t i = 0; i < 4; ++i) {
      if (const auto v = A.Number(Key(kDurresModeR[i]))) Z.FDurresMode[i].Enabled = static_cast<uint8_t>(*v);
      if (const auto v = A.Number(Key(kDurresPassR[i]))) Z.FDurresMode[i].Pin = static_cast<uint8_t>(*v);
    }
    Z.cmdSetDurresMode();
    return true;
  }

  // The IO table (not on the relay panel and the temperature module).
  bool IOTable() {
    if (Model.Kind == TZarn200Kind::RelayPanel || Model.Kind == TZarn200Kind::Climate) return true;
    const int rows = std::min<int>(TZarn200::GetIOTableRows(Type, Fw), 28);
    const auto keyOf = [&](int i) { return CellKey(kIOTable, {i / 8 + 1, i % 8}); };
    const auto write = [&](int i, uint8_t v) {
      Z.SetIOTableCell(TranslateEventCode(Type, static_cast<uint8_t>(i / 8 + 1), Fw) & 0x7F, i % 8, v);
    };
    bool rowsDiffer = false;  // one write for the whole table, when a row's family differs
    for (int r = 1; r <= rows && !rowsDiffer; ++r) rowsDiffer = A.DiffersIn(CellKey(kIOTable, {r}));
    const auto highOf = [](int) { return 99; };
    if (rowsDiffer && Cells(std::nullopt, rows * 8, keyOf, highOf, write)) Z.cmdSetIOTable();
    return true;
  }

  // Time schedules, one write per code that changed, in code order.
  bool TimeSchedules() {
    const int codes = std::min<int>(Z.GetTSCountForController() + 1, 16);
    for (int c = 1; c <= codes; ++c) {
      const auto keyOf = [&](int i) { return CellKey(kTSs, {c, i / 16, i / 4 % 4, i % 4}); };
      const auto write = [&](int i, uint8_t v) { Z.SetTSByte(c, i / 16, i / 4 % 4, i % 4, v); };
      const auto highOf = [](int i) { return i % 2 == 0 ? 23 : 59; };  // hours, then minutes
      if (Cells(CellKey(kTSs, {c}), 128, keyOf, highOf, write)) Z.cmdSetTS(static_cast<uint8_t>(c));
    }
    return true;
  }

  // Holidays, one write per code that changed.
  bool Holidays() {
    for (int c = 1; c <= 8; ++c) {
      const auto keyOf = [&](int i) { return CellKey(kHolidays, {c, i / 2, i % 2}); };
      const auto write = [&](int i, uint8_t v) { Z.SetHolidayByte(c, i / 2, i % 2, v); };
      // Day, then month; 0 and 0 mark an empty slot.
      const auto highOf = [](int i) { return i % 2 == 0 ? 31 : 12; };
      if (Cells(CellKey(kHolidays, {c}), 64, keyOf, highOf, write)) Z.cmdSetHoliday(static_cast<uint8_t>(c), -1);
    }
    return true;
  }

  // Masks. Bits the text does not carry keep their stored value, so only a
  // carried bit that changed sends the masks.
  bool Masks() {
    const bool withOutputs = MaskWithOutputs(Model);
    const int inputs = std::min(8, Z.HWRealInputsCount());
    const int outputs = withOutputs ? std::min(16, Z.HWRealOutputsCount()) : 0;
    bool fits = true;
    for (int n = 1; n <= inputs; ++n) fits = A.InRange(Key(kInputMask) + std::to_string(n), 0, 1) && fits;
    for (int n = 1; n <= outputs; ++n) fits = A.InRange(Key(kOutputMask) + std::to_string(n), 0, 1) && fits;
    if (!fits) {
      for (int n = 1; n <= inputs; ++n) A.HoldBack(Key(kInputMask) + std::to_string(n));
      for (int n = 1; n <= outputs; ++n) A.HoldBack(Key(kOutputMask) + std::to_string(n));
      return true;
    }
    auto rebuild = [&](uint16_t mask, const char* name, int count) {
      for (int n = 1; n <= count; ++n) {
        const auto v = A.Number(Key(name) + std::to_string(n));
        if (!v) continue;
        const auto bit = static_cast<uint16_t>(1u << (n - 1));
        mask = static_cast<uint16_t>(*v == 1 ? (mask | bit) : (mask & ~bit));
      }
      return mask;
    };
    const uint16_t in = rebuild(Z.FInputMask, kInputMask, inputs);
    const uint16_t out = rebuild(Z.FOutpuMask, kOutputMask, outputs);
    const bool inChanged = in != Z.FInputMask;
    const bool outChanged = out != Z.FOutpuMask;
    Z.FInputMask = in;
    Z.FOutpuMask = out;
    if (withOutputs ? (inChanged || outChanged) : inChanged) Z.cmdSetInputMask(in, withOutputs ? out : 0);
    return true;
  }

  // Output schedules: one write for every output whose code changed.
  bool OutputSchedules() {
    const int outputs = Z.HWRealOutputsCount();
    if (A.Given(Key(kOutTS) + "1").empty()) {
      // Not applied: the text keeps the schedules the driver holds, not
      // ones that were never sent.
      for (int n = 1; n <= outputs; ++n) A.KeepCurrent(Key(kOutTS) + std::to_string(n));
      return true;
    }
    bool fits = true;
    for (int n = 1; n <= outputs; ++n)
      fits = A.InRange(Key(kOutTS) + std::to_string(n), 0, Fw < kFwWideRecords ? 15 : 255) && fits;
    if (!fits) {
      for (int n = 1; n <= outputs; ++n) A.HoldBack(Key(kOutTS) + std::to_string(n));
      return true;
    }
    for (int n = 1; n <= outputs && n <= 255; ++n)
      if (const auto v = A.Number(Key(kOutTS) + std::to_string(n)))
        Z.SetOutputTS(static_cast<uint8_t>(n), static_cast<uint8_t>(*v));
    return true;
  }

  // Relay panel: the default open time (and the factor) travel with the mode.
  bool RelayPanel() {
    if (Model.Kind != TZarn200Kind::RelayPanel) return true;
    const auto factor = A.Number(Key(kTimeFactor));
    const auto openTime = A.Number(Key(kRelaysOpenTime));
    if (!factor || !openTime) {
      Missing = !factor ? kTimeFactor : kRelaysOpenTime;
      return false;
    }
    if (!A.InRange(Key(kRelaysOpenTime), 0, 255)) {
      A.HoldBack(Key(kRelaysOpenTime));
      return true;
    }
    bool changed = false;
    // The factor belongs to the mode group too: held back there, it stays.
    if (!ModeHeldBack && *factor != Z.fRelayTimeFactor) {
      Z.fRelayTimeFactor = static_cast<uint8_t>(*factor);
      changed = true;
    }
    if (*openTime != Z.fRelayDefaultOpenTime) {
      Z.fRelayDefaultOpenTime = static_cast<uint8_t>(*openTime);
      changed = true;
    }
    // The stored mode changes only when the device confirms a mode write, so
    // a mode written above is sent again here, not the old one.
    if (changed) Z.cmdSetControllerMode(ModeSent);
    return true;
  }

  // Temperature module: the analog limits travel in the IO-table frame; every
  // one of them must be in the text.
  bool TemperatureModule() {
    if (Model.Kind != TZarn200Kind::Climate) return true;
    static constexpr std::pair<const char*, std::pair<int, int>> kLimits[] = {
        {kTmin, {-104, 150}},  {kTmax, {-104, 150}},         {kRhMin, {0, 255}}, {kRhMax, {0, 255}},
        {kRhCorrection, {0, 255}}, {kTempCorrection, {-104, 150}}, {kTReset, {0, 23}}};
    for (const auto& [name, range] : kLimits)
      if (!A.Number(Key(name))) {
        Missing = name;
        return false;
      }
    bool fits = true;
    for (const auto& [name, range] : kLimits) fits = A.InRange(Key(name), range.first, range.second) && fits;
    if (!fits) {
      for (const auto& [name, range] : kLimits) A.HoldBack(Key(name));
      return true;
    }
    bool changed = false;
    auto take = [&](const char* name, auto& field) {
      const auto v = *A.Number(Key(name));
      if (v != static_cast<int64_t>(field)) {
        field = static_cast<std::remove_reference_t<decltype(field)>>(v);
        changed = true;
      }
    };
    take(kTmin, Z.FTemperatureMin);
    take(kTmax, Z.FTemperatureMax);
    take(kRhMin, Z.FRhMin);
    take(kRhMax, Z.FRhMax);
    take(kRhCorrection, Z.FRhCorrection);
    take(kTempCorrection, Z.FTempCorrection);
    take(kTReset, Z.FTReset);
    if (changed) Z.cmdSetIOTable();
    return true;
  }
};

const TZarn200Apply::TGroup TZarn200Apply::kGroups[] = {
    &TZarn200Apply::Address,       &TZarn200Apply::Mode,          &TZarn200Apply::GasLevels,
    &TZarn200Apply::AntiPassback,  &TZarn200Apply::ReaderModes,   &TZarn200Apply::Duress,
    &TZarn200Apply::IOTable,       &TZarn200Apply::TimeSchedules, &TZarn200Apply::Holidays,
    &TZarn200Apply::Masks,         &TZarn200Apply::OutputSchedules, &TZarn200Apply::RelayPanel,
    &TZarn200Apply::TemperatureModule,
};

// ---------------------------------------------------------------------------
// The text.

std::string TZarn200::GenConfiguration() {
  SetCfgValues();
  return Cfg.Text();
}

void TZarn200::SetCfgValues() {
  const TControllerType type = FControllerType;
  const int32_t fw = HWFirmwareVersion;
  const uint8_t readers = ReadersCount();
  // Some sixty keys, three times an apply: each key is built in one buffer.
  std::string key = CfgPreff;
  auto set = [&](std::string_view name, int64_t value) {
    key.resize(CfgPreff.size());
    key += name;
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    Cfg.SetValue(key, std::string_view(digits, static_cast<size_t>(end - digits)));
  };
  auto mode7 = [](uint8_t m) { return static_cast<int64_t>(m & 0x7F); };
  const TZarn200Model& model = Zarn200Model(type);
  const bool tsForm = ReaderModesWithTS(model, fw);

  set(kControllerType, type);
  set(kHWID, ID);
  set(kHWVersion, HWVersion);
  set(kSWVersion, fw);
  set(kSerialNumber, HWSerialNumber);
  set(kTSCount, GetTSCountForController());
  set(kControllerEventsCount, GetIOTableRows(type, fw));
  set(kHWOutputCount, HWRealOutputsCount());
  set(kHWInputCount, HWRealInputsCount());
  set(kHWVersion, HWVersion);
  set(kCardCount, CardCount);
  set(kControllerMode, FControllerMode);
  set(kDualPersonMode, fDualPersonMode);
  set(kEvent64, fEvent64);
  if (readers >= 1) {
    set(kR1Mode, mode7(GetReadersMode(1)));
    set(kR2Mode, mode7(GetReadersMode(2)));
    if (tsForm) {
      set(kR1ModeTS, mode7(GetReadersModeTS(1)));
      set(kR1TS, GetReadersTS(1));
      set(kR2ModeTS, mode7(GetReadersModeTS(2)));
      set(kR2TS, GetReadersTS(2));
    }
    set(kDurresModeR1, FDurresMode[0].Enabled);
    set(kDurresModeR2, FDurresMode[1].Enabled);
    set(kDurresPassR1, FDurresMode[0].Pin);
    set(kDurresPassR2, FDurresMode[1].Pin);
  }
  if (readers > 2) {
    set(kR3Mode, mode7(GetReadersMode(3)));
    set(kR4Mode, mode7(GetReadersMode(4)));
    set(kDurresModeR3, FDurresMode[2].Enabled);
    set(kDurresModeR4, FDurresMode[3].Enabled);
    set(kDurresPassR3, FDurresMode[2].Pin);
    set(kDurresPassR4, FDurresMode[3].Pin);
    if (LongReaderModes(model, fw)) {
      set(kR3ModeTS, mode7(GetReadersModeTS(3)));
      set(kR3TS, GetReadersTS(3));
      set(kR4ModeTS, mode7(GetReadersModeTS(4)));
      set(kR4TS, GetReadersTS(4));
    }
  }
  const int32_t realInputs = HWRealInputsCount();
  const int32_t realOutputs = HWRealOutputsCount();
  for (int32_t n = 1; n <= std::min(8, realInputs); ++n)
    set(kInputMask + std::to_string(n), (FInputMask >> (n - 1)) & 1);
  for (int32_t n = 1; n <= realOutputs - 1; ++n) set(kOutTS + std::to_string(n), GetOutputTS(static_cast<size_t>(n)));
  auto outputMask = [&](int32_t n) { set(kOutputMask + std::to_string(n), n <= 16 ? (FOutpuMask >> (n - 1)) & 1 : 0); };
  switch (model.InputMask) {
    case TMaskForm::OneByte:
      break;
    case TMaskForm::Zarn110:
      for (int32_t n = 1; n <= 3; ++n) outputMask(n);
      break;
    case TMaskForm::SevenBitPairs:
      for (int32_t n = 1; n <= realOutputs; ++n) outputMask(n);
      break;
    case TMaskForm::SevenBitBytes:
      outputMask(3);
      outputMask(4);
      break;
  }
  const int sotLines = SotLinesWritten(model, fw);
  for (int n = 1; n <= sotLines; ++n) set(kSotLines + std::to_string(n), fSotLineFlags[static_cast<size_t>(n - 1)]);
  for (int n = 1; n <= sotLines; ++n) set(kSotDC + std::to_string(n), fSotDCFlags[static_cast<size_t>(n - 1)]);
  for (int n = 1; n <= sotLines; ++n) set(kSOTEnable + std::to_string(n), fSotLineEnable[static_cast<size_t>(n - 1)]);
  if (model.Kind == TZarn200Kind::Vapreo) {
    set(kCO, FCOLevel);
    set(kLPG, FLPGLevel);
  }
  set(kAPB, FControllerAPB);
  set(kTimeFactor, fRelayTimeFactor);
  set(kRelaysOpenTime, fRelayDefaultOpenTime);
  set(kRelaysBoards, fRelayBoardCount);
  Cfg.SetValue(CfgPreff + kGeneratedIn, HasPlatform() ? DateTimeText(Platform().NowLocal()) : std::string());
  if (realInputs >= 2) {
    std::optional<int32_t> volt;
    const size_t inputs = std::min(FInputFunctions.size(), FInputs.size());
    for (size_t i = 0; i < inputs && i < static_cast<size_t>(std::max(FInputCount, 0)); ++i)
      if (FInputFunctions[i] == iofSystemVoltage) volt = FInputs[i].Values[0];
    if (volt) set(kSysVolt, *volt);
  }
  set(kMasterCard, MasterCardMode);
}

// ---------------------------------------------------------------------------
// The apply.

void TZarn200::ProccessNewConfiguration() {
  TBaseController::ProccessNewConfiguration();
  FSetConfig = false;
  fHeldBackKeys.clear();
  fApplyTrace.clear();
  if (FAConfiguration.Count() == 0) return;

  bool reported = false;
  auto report = [&](const std::string& why) {
    if (reported) return;
    reported = true;
    fApplyTrace = why;
    trace::Error(kCategory, why);
    if (Cmd) Cmd->ErrorDescription += why + " | ";
    ControllerError(ceCtrlError, kErrConfigApply, why);
  };
  std::optional<TZarn200Apply> run;
  auto refusedText = [&] { return "Configuration values refused: " + run->A.RefusedList(", "); };
  try {
    SetCfgValues();  // the current values as the driver holds them now
    run.emplace(*this, Cfg);
    for (const TZarn200Apply::TGroup group : TZarn200Apply::kGroups) {
      if (((*run).*group)()) continue;
      // A value that must be there is not: the apply ends here.
      fHeldBackKeys = run->A.HeldBack();
      std::string why = "Configuration apply ended: " + run->Missing + " is missing or not a number";
      if (run->A.AnyRefused()) why += " | " + refusedText();
      report(why);
      return;
    }
    // The applied text becomes the current one; held-back keys keep theirs.
    fHeldBackKeys = run->A.HeldBack();
    run->A.WriteApplied(Cfg, mkDropped);
    if (run->A.AnyRefused()) report(refusedText());
  } catch (const std::exception& e) {
    if (run) fHeldBackKeys = run->A.HeldBack();
    report(std::string("Configuration apply failed: ") + e.what());
  } catch (...) {
    if (run) fHeldBackKeys = run->A.HeldBack();
    report("Configuration apply failed");
  }
}

}  // namespace comm
