// The configuration text of the IDTECK driver: GenConfiguration writes the
// driver's values into Cfg; ProccessNewConfiguration compares an edited text
// with the current one and queues the writes of the groups that changed, in
// a fixed order, the address last.
//
// The text carries changes only: keys it lacks or leaves empty keep their
// values. A value outside what its field carries holds back its group
// (nothing of it stored or sent), the other groups go on, and the apply ends
// with one error 320 that names every such value.
#include <algorithm>
#include <initializer_list>
#include <set>
#include <vector>

#include "BasePort.h"
#include "ConfigApply.h"
#include "Fmt.h"
#include "IDTECK.h"
#include "Platform.h"
#include "Trace.h"

namespace comm {

// An edited text being applied: the values it gives and changes.
struct TIdteckConfigEdit {
  TConfigApply Apply;

  // A given value, or empty for "unchanged".
  std::string Given(std::string_view AName) { return std::string(Apply.Given(AName)); }
  bool Changed(std::string_view AName) {
    const std::string_view a = Apply.Given(AName);
    return !a.empty() && a != Apply.Now(AName);
  }
  // Reads a value within range; records it as bad otherwise.
  int64_t Read(const std::string& AName, int64_t ALo, int64_t AHi, bool& ABad) {
    auto v = Apply.Number(AName);
    if (!v || *v < ALo || *v > AHi) {
      Apply.Refuse(AName, IdteckPrintable(Given(AName)));
      ABad = true;
      return 0;
    }
    return *v;
  }
  void Hold(std::initializer_list<std::string> ANames) {
    for (const auto& n : ANames) Apply.HoldBack(n);
  }
  // The numbered keys of a list ("IOTable3.1", "Holidays2.5.1") whose value
  // the text changes, as their numbers; only keys written "%d.%d..." count.
  std::set<std::vector<int>> ChangedNumbered(const std::string& APrefix, size_t AParts);
};

std::set<std::vector<int>> TIdteckConfigEdit::ChangedNumbered(const std::string& APrefix, size_t AParts) {
  std::set<std::vector<int>> out;
  const TConfigText& edited = Apply.Edited();
  for (size_t i = 0; i < edited.Count(); ++i) {
    const std::string_view name = edited.Name(i);
    if (name.size() <= APrefix.size() || !TStringList::SameText(name.substr(0, APrefix.size()), APrefix)) continue;
    if (edited.IndexOfName(name) != static_cast<int>(i)) continue;  // the first line of a name counts
    std::vector<int> nums;
    bool canonical = true;
    size_t at = APrefix.size();
    while (canonical && at <= name.size()) {
      const size_t dot = std::min(name.find('.', at), name.size());
      const std::string part(name.substr(at, dot - at));
      auto n = ParseConfigNumber(part, kIdteckDigits);
      canonical = n && std::to_string(*n) == part;
      if (canonical) nums.push_back(static_cast<int>(*n));
      at = dot + 1;
    }
    if (canonical && nums.size() == AParts && Changed(name)) out.insert(nums);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Configuration text.

std::string TIdteckController::GenConfiguration() {
  auto set = [&](int key, const std::string& value) { Cfg.SetValue(Key(key), value); };
  set(1, Fmt("%d", static_cast<int>(ControllerType())));
  set(2, Fmt("%u", ID));
  set(3, HWMODEL);
  set(4, HWFirmwareVersion);
  set(5, HWSerialNumber);
  set(6, Fmt("%u", CardCount));
  set(9, Fmt("%u", static_cast<unsigned>(ControllerMode())));
  set(10, Fmt("%u", fRMode[0]));
  set(11, Fmt("%u", fRMode[1]));
  // Unknown duress values: the empty value removes their keys.
  auto duress = [&](int i) { return FDurresKnown ? Fmt("%u", FDurresMode[i]) : std::string(); };
  set(12, duress(0));
  set(13, duress(2));
  set(14, duress(1));
  set(15, duress(3));
  if (FVariant.HasAPBKey) set(17, Fmt("%u", static_cast<unsigned>(FAPB)));
  const TDateTime now = Platform().NowLocal();
  set(0, Fmt("%.2d.%.2d.%.4d %.2d:%.2d:%.2d", now.Day(), now.Month(), now.Year(), now.Hour(), now.Minute(),
                now.Second()));
  return Cfg.Text();
}

void TIdteckController::ProccessNewConfiguration() {
  TBaseController::ProccessNewConfiguration();
  TIdteckConfigEdit edit{TConfigApply(FAConfiguration, Cfg, kIdteckDigits)};
  const std::optional<int32_t> newID = ApplyAddress(edit);
  ApplyControllerMode(edit);
  ApplyReaderModes(edit);
  ApplyDuress(edit);
  ApplyIOTable(edit);
  ApplyHolidays(edit);
  ApplyAPB(edit);

  // The address change last: its acknowledgement empties the queue.
  if (newID) cmdChangeID(*newID, -1);

  // The applied text becomes the current one; values that were missing or
  // rejected keep their current text.
  TConfigApply& apply = edit.Apply;
  apply.WriteApplied(Cfg, mkKeptCurrent);

  if (apply.AnyRefused()) {
    TraceError("Configuration values rejected: " + apply.RefusedList("; ") + ";");
    ControllerError(ceCtrlError, 320, "Configuration values refused: " + apply.RefusedList(", "));
  }
}

std::optional<int32_t> TIdteckController::ApplyAddress(TIdteckConfigEdit& AEdit) {
  const std::string name = Key(2);
  const std::string a = AEdit.Given(name);
  if (a.empty() || a == Fmt("%u", ID)) return std::nullopt;
  bool bad = false;
  const int64_t v = AEdit.Read(name, 0, 254, bad);
  if (!bad && v != ID && CommPort() && CommPort()->AddressInUse(static_cast<uint32_t>(v), this)) {
    AEdit.Apply.RefuseText(name + "=" + a + " (address in use)");
    bad = true;
  }
  if (bad) {
    AEdit.Hold({name});
    return std::nullopt;
  }
  if (v == ID) return std::nullopt;
  return static_cast<int32_t>(v);
}

void TIdteckController::ApplyControllerMode(TIdteckConfigEdit& AEdit) {
  const std::string name = Key(9);
  const std::string a = AEdit.Given(name);
  if (a.empty() || a == Fmt("%u", static_cast<unsigned>(ControllerMode()))) return;
  bool bad = false;
  const int64_t v = AEdit.Read(name, 0, cmMFMasterController, bad);
  if (bad)
    AEdit.Hold({name});
  else
    cmdSetControllerMode(static_cast<TControllerMode>(v));
}

void TIdteckController::ApplyReaderModes(TIdteckConfigEdit& AEdit) {
  const std::string n1 = Key(10), n2 = Key(11);
  if (!AEdit.Changed(n1) && !AEdit.Changed(n2)) return;
  bool bad = false;
  int64_t r1 = AEdit.Given(n1).empty() ? fRMode[0] : AEdit.Read(n1, 1, 2, bad);
  int64_t r2 = AEdit.Given(n2).empty() ? fRMode[1] : AEdit.Read(n2, 1, 2, bad);
  if (!bad && (r1 < 1 || r1 > 2 || r2 < 1 || r2 > 2)) {
    AEdit.Apply.RefuseText(Fmt("%s/%s=%lld/%lld", n1.c_str(), n2.c_str(), static_cast<long long>(r1),
                               static_cast<long long>(r2)));
    bad = true;
  }
  if (bad) {
    AEdit.Hold({n1, n2});
    return;
  }
  fRMode[0] = static_cast<uint8_t>(r1);
  fRMode[1] = static_cast<uint8_t>(r2);
  cmdSetReaderMode();
}

void TIdteckController::ApplyDuress(TIdteckConfigEdit& AEdit) {
  // One write carries all four values, those the text leaves out as last
  // written (off and 0 when none was written in this run). While they are
  // unknown the generated text has none of their keys, so only a value the
  // user set writes them.
  const std::string names[4] = {Key(12), Key(14), Key(13), Key(15)};  // mode1, pass1, mode2, pass2
  bool any = false;
  for (const auto& n : names) any = any || AEdit.Changed(n);
  if (!any) return;
  bool bad = false;
  int64_t v[4];
  for (int i = 0; i < 4; ++i) {
    const bool isMode = i % 2 == 0;
    v[i] = AEdit.Given(names[i]).empty() ? FDurresMode[i] : AEdit.Read(names[i], 0, isMode ? 1 : 99, bad);
  }
  if (!bad && (v[0] > 1 || v[2] > 1 || v[1] > 99 || v[3] > 99)) {
    AEdit.Apply.RefuseText(names[0] + "..." + names[3] + " (stored values out of range)");
    bad = true;
  }
  if (bad) {
    AEdit.Hold({names[0], names[1], names[2], names[3]});
    return;
  }
  for (int i = 0; i < 4; ++i) FDurresMode[i] = static_cast<uint8_t>(v[i]);
  cmdSetDurresMode("");
  FDurresKnown = true;
}

void TIdteckController::ApplyIOTable(TIdteckConfigEdit& AEdit) {
  // One write per changed row in ascending order.
  const auto ioChanged = AEdit.ChangedNumbered(Key(16), 2);
  for (int r = 1; r <= FVariant.IORows; ++r) {
    bool marked = false, bad = false;
    std::array<int64_t, 9> v{};
    for (int c = FVariant.IOFirstColumn; c <= FVariant.IOLastColumn; ++c) {
      v[static_cast<size_t>(c)] = -1;
      if (!ioChanged.count({r, c})) continue;
      marked = true;
      v[static_cast<size_t>(c)] = AEdit.Read(Key(16) + Fmt("%d.%d", r, c), 0, 99, bad);
    }
    if (!marked) continue;
    if (bad) {
      for (int c = FVariant.IOFirstColumn; c <= FVariant.IOLastColumn; ++c)
        AEdit.Apply.HoldBack(Key(16) + Fmt("%d.%d", r, c));
      continue;
    }
    auto& row = FIOTable[static_cast<size_t>(r - 1)];
    for (int c = FVariant.IOFirstColumn; c <= FVariant.IOLastColumn; ++c)
      if (v[static_cast<size_t>(c)] >= 0) row[static_cast<size_t>(c)] = static_cast<uint8_t>(v[static_cast<size_t>(c)]);
    cmdSetIOTable(static_cast<uint8_t>(r - 1 + FVariant.IOFrameRowBase));
  }
}

void TIdteckController::ApplyHolidays(TIdteckConfigEdit& AEdit) {
  // One write per changed group (slots 0..31, parts 0..1).
  std::set<int> holidayGroups;
  for (const auto& n : AEdit.ChangedNumbered(Key(8), 3))
    if (n[0] >= 1 && n[0] <= 8 && n[1] < kHolidaySlots && n[2] <= 1) holidayGroups.insert(n[0]);
  for (int g : holidayGroups) cmdSetHoliday(static_cast<uint8_t>(g));
}

void TIdteckController::ApplyAPB(TIdteckConfigEdit& AEdit) {
  const std::string name = Key(17);
  if (AEdit.Given(name).empty()) return;
  bool bad = false;
  const int64_t v = AEdit.Read(name, 0, FVariant.APBMax, bad);
  if (bad)
    AEdit.Hold({name});
  else
    SetAPB(static_cast<uint8_t>(v));
}

}  // namespace comm
