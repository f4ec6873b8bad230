/*
 * Holds the logic of the Zarn200 setup window, with no widgets. view_ is a set of named control
 * states, and ctx_ reads and writes keys of the configuration string list. Create adds every
 * control once. Load then reads the text in a fixed order: header, system data, reset of
 * visibility, layout by model and firmware, and the values. Load clears every Changed flag at its
 * end. After that the User* handlers set values and mark controls Changed, and Save writes back
 * only the changed controls whose state allows it. Model() depends on the controller type read by
 * ReadHeader, so ReadHeader must run before anything that looks at the model.
 */
#include "Zarn200SetupForm.h"

#include <algorithm>
#include <cstdio>

#include "BaseTypes.h"
#include "ConfigKeys.h"
#include "Zarn200IODefaults.h"
#include "Zarn200Models.h"

namespace setup {

namespace {

namespace key = comm::cfgkey;
using K = TControlKind;

// In these mode lists, the list index plus ModeOffset() gives the stored controller mode value.
const std::vector<std::string> kModesTwoDoors = {"1 double sided door", "2 single sided doors"};
const std::vector<std::string> kModesFourDoors = {"2 double sided doors", "3 doors ", "4 single sided doors"};
const std::vector<std::string> kModesElevator = {"1 elevator with 32 floors", "2 elevator with 16 floors",
                                                 "1 elevator with 512 floors"};
const std::vector<std::string> kModesVending = {"Normal mode", "Price Holding mode"};
const std::vector<std::string> kReaderModes = {"Card Only", "Card and PIN", "Card and Code"};
// This item is put first on hardware 9 boards. ModeOffset checks for it to tell how the four-door
// list is numbered.
constexpr const char* kFirstDoubleDoor = "1 double sided door";

std::string N(const char* prefix, int n, const char* suffix = "") {
  return std::string(prefix) + std::to_string(n) + suffix;
}

std::string TwoDigits(int n) {
  char buf[16];
  // "%2.2d" pads to two digits: 3 gives "03" and 12 gives "12", while 100 stays "100".
  std::snprintf(buf, sizeof buf, "%2.2d", n);
  return buf;
}

const std::vector<std::string>& ModeItems(comm::TSetupModes modes) {
  // Any other mode set gets an empty list, so no mode can be selected.
  static const std::vector<std::string> none;
  switch (modes) {
    case comm::TSetupModes::TwoDoors: return kModesTwoDoors;
    case comm::TSetupModes::FourDoors: return kModesFourDoors;
    case comm::TSetupModes::Elevator: return kModesElevator;
    case comm::TSetupModes::Vending: return kModesVending;
    default: return none;
  }
}

}  // namespace

// The constructor only builds the controls; values come in when Load runs.
TZarn200SetupForm::TZarn200SetupForm(comm::TStringList& cfg) : cfg_(cfg), ctx_(cfg) { Create(); }

void TZarn200SetupForm::Create() {
  auto& V = view_;
  // Top.
  auto& id = V.Add("ID", K::ckCombo);
  // Addresses 203 and 206 are left out, so above 202 the item index no longer equals the address.
  // Load and Save therefore go by the item text.
  for (int a = 0; a <= 254; ++a)
    if (a != 203 && a != 206) id.Items.push_back(std::to_string(a));
  V.Add("lMode", K::ckLabel, "", "Mode:");
  V.Add("CtrlMode", K::ckCombo);
  V.Add("cbMasterCard", K::ckCheck, "", "Master card");
  V.Add("APB", K::ckCheck, "", "Enable APB");
  V.Add("APB2", K::ckCheck, "", "Enable APB D2").Visible = false;
  V.Add("Event64", K::ckCheck, "", "External DataBase for Cards").Visible = false;
  V.Add("DualPersonMode", K::ckCheck, "", "Dual Person Mode").Visible = false;
  V.Add("lFactor", K::ckLabel, "", "Factor:").Visible = false;
  V.Add("cbTimeFactor", K::ckCombo).Items = {"1 sec", "0.1 sec"};
  V["cbTimeFactor"].Visible = false;
  V.Add("lHASSP", K::ckLabel, "", "HASSP Time :");
  auto& hassp = V.Add("HASSP", K::ckCombo);
  hassp.Items = {"0 Disabled", "1 Hour"};
  // The item index equals the hours: index 0 is "0 Disabled" and index 5 is "5 Hours". Save writes
  // the index itself.
  for (int h = 2; h <= 23; ++h) hassp.Items.push_back(std::to_string(h) + " Hours");

  // System data.
  V.Add("gbSystemData", K::ckGroup, "", "System Data");
  for (const char* l : {"CtrlType", "HWVersion", "SWVersion", "HWSN", "CardCount"}) V.Add(l, K::ckLabel, "gbSystemData");

  // Readers.
  V.Add("gbReadersMode", K::ckGroup, "", "     Readers mode      Reader Mode TS");
  V.Add("lTS", K::ckLabel, "gbReadersMode", "TS").Visible = false;
  for (int r = 1; r <= 4; ++r) {
    V.Add(N("lR", r), K::ckLabel, "gbReadersMode", N("R", r));
    V.Add(N("R", r, "Mode"), K::ckCombo, "gbReadersMode").Items = kReaderModes;
    V.Add(N("R", r, "ModeTS"), K::ckCombo, "gbReadersMode").Items = kReaderModes;
    V.Add(N("R", r, "TS"), K::ckCombo, "gbReadersMode");
    V[N("R", r, "ModeTS")].Visible = false;
    V[N("R", r, "TS")].Visible = false;
  }
  // Duress.
  V.Add("gbDurres2", K::ckGroup, "", "Durres Mode ");
  for (int r = 1; r <= 4; ++r) {
    V.Add(N("DModeR", r), K::ckCheck, "gbDurres2", N("R", r)).Hint = "Durres Mode Enabled / Disabled for this reader";
    V.Add(N("lPassR", r), K::ckLabel, "gbDurres2", N("R", r, " Password:"));
    V.Add(N("DPassR", r), K::ckEdit, "gbDurres2");
  }
  // Readers 3 and 4 start hidden; Layout shows them only for four-reader models.
  ShowReaders34(false);
  // Output schedules.
  V.Add("gbOutTS", K::ckGroup, "", "Time Schedule for Outputs");
  V.Add("l14", K::ckLabel, "gbOutTS", "1..4");
  V.Add("l58", K::ckLabel, "gbOutTS", "5..8").Visible = false;
  for (int n = 1; n <= 8; ++n) V.Add(N("OTS", n), K::ckCombo, "gbOutTS").Visible = false;
  // Masks: disabled until loaded.
  V.Add("gbInputMask", K::ckGroup, "", "Input masks - Checked means NO, Unchecked means NC");
  for (int n = 1; n <= 14; ++n) V.Add(N("I", n), K::ckCheck, "gbInputMask", std::to_string(n)).Enabled = false;
  V.Add("gbOutputMasks", K::ckGroup, "", "Output masks - Checked means Active");
  for (int n = 1; n <= 14; ++n) V.Add(N("O", n), K::ckCheck, "gbOutputMasks", std::to_string(n)).Enabled = false;
  // Relays.
  V.Add("gbRelaysSetup", K::ckGroup, "", "Relays open time");
  auto& rt = V.Add("eRelaysTime", K::ckSpin, "gbRelaysSetup");
  // Relay open time runs from 1 to 200 and starts at 1 until a value is loaded.
  rt.Min = 1, rt.Max = 200, rt.Value = 1;
  // Analog.
  V.Add("gbAnalog", K::ckGroup, "", "Analog Min/Max values");
  for (const char* s : {"TMin", "TMax"}) {
    auto& c = V.Add(s, K::ckSpin, "gbAnalog");
    c.Min = -40, c.Max = 100;
  }
  for (const char* s : {"RhMin", "RhMax", "RhCorrection"}) {
    auto& c = V.Add(s, K::ckSpin, "gbAnalog");
    c.Min = 0, c.Max = 100;
  }
  auto& tc = V.Add("TempCorrection", K::ckSpin, "gbAnalog");
  tc.Min = -20, tc.Max = 20;
  // Alarm and access.
  V.Add("gbAA", K::ckGroup, "", "Alarm&&Access");
  for (int n = 1; n <= 4; ++n)
    V.Add(N("ALL", n), K::ckCheck, "gbAA", N("Disabled for L", n)).Hint =
        "Do not use integration of Alarm line with access control";
  for (int n = 1; n <= 4; ++n)
    V.Add(N("ADC", n), K::ckCheck, "gbAA", N("Disabled DC", n)).Hint = "Do not monitor Door contact with Alarm line";
  V.Add("gbAlarmLinedEnable", K::ckGroup, "", "Alarm Lines");
  for (int n = 1; n <= 4; ++n)
    V.Add(N("L", n, "Enable"), K::ckCheck, "gbAlarmLinedEnable", N("L", n, " Enabled")).Hint =
        "Enable this line for Alarm functionality";
  // Gas.
  for (const char* s : {"CO", "LPG"}) {
    V.Add(std::string("l") + s, K::ckLabel, "", std::string(s) + (std::string(s) == "CO" ? "::" : ":")).Visible = false;
    auto& c = V.Add(std::string("e") + s, K::ckSpin);
    c.Min = 1, c.Max = 254, c.Value = 1, c.Visible = false;
  }
  // Buttons.
  V.Add("bIOs", K::ckButton, "", "IO Tables");
  V.Add("bTS", K::ckButton, "", "Time Schedules");
  V.Add("bHolidays", K::ckButton, "", "Holidays");
  V.Add("bOK", K::ckButton, "", "OK");
  V.Add("BitBtn2", K::ckButton, "", "Cancel");
}

void TZarn200SetupForm::ShowReaders34(bool show) {
  for (int r = 3; r <= 4; ++r)
    for (const std::string& n : {N("lR", r), N("R", r, "Mode"), N("DModeR", r), N("lPassR", r), N("DPassR", r)})
      view_[n].Visible = show;
}

// The model is chosen by the controller type in the context, so the result only means something
// after ReadHeader.
const comm::TZarn200Model& TZarn200SetupForm::Model() const { return comm::Zarn200ModelFor(ctx_.Type); }

int TZarn200SetupForm::ModeOffset() const {
  switch (Model().Tool.Modes) {
    case comm::TSetupModes::FourDoors: {
      const auto& items = view_["CtrlMode"].Items;
      // When the list begins with the hardware 9 double-door item, index 0 is the cm1Door mode.
      // Otherwise index 0 ("2 double sided doors") stands for cm2Door.
      return !items.empty() && items.front() == kFirstDoubleDoor ? comm::cm1Door : comm::cm2Door;
    }
    case comm::TSetupModes::Vending:
      return comm::cmVendingNormal;
    default:
      return comm::cm1Door;
  }
}

void TZarn200SetupForm::SelectFromKey(const std::string& name, const std::string& key) {
  auto& c = view_[name];
  const int v = ctx_.ReadInt(key);
  // Any stored value outside the list, negative or too large, leaves the control with no selection
  // (-1).
  c.Index = v >= 0 && v < static_cast<int>(c.Items.size()) ? v : -1;
}

void TZarn200SetupForm::CheckWhenOne(const std::string& name, const std::string& key) {
  // Only an exact 1 checks the box; 0, 2 or a missing value leave it clear.
  view_[name].Checked = ctx_.ReadInt(key) == 1;
}

void TZarn200SetupForm::LoadSpin(const std::string& name, const std::string& key) {
  auto& c = view_[name];
  // Stored values are forced into the spin range: with a relay range of 1..200, 0 loads as 1 and
  // 250 as 200.
  c.Value = std::clamp(ctx_.ReadInt(key), c.Min, c.Max);
}

void TZarn200SetupForm::Load() {
  ctx_.ReadHeader();
  // Hardware 9 changes several layout and mode rules, so it is worked out once and kept for Save
  // and UserSelect.
  hw9_ = ctx_.Value(key::kHWVersion) == "9";
  LoadSystemData();
  // ResetLayout must come before Layout, because Layout only switches parts on or off relative to
  // the reset state.
  ResetLayout();

  // 4. Layout by type. A text without a reader mode (a model without
  // readers, or one not identified yet) has nothing for the reader group.
  Layout();
  if (!CarriesReaderModes()) view_["gbReadersMode"].Visible = false;

  LoadFirmwareOptions();
  LoadModeAndModelValues();
  LoadOutputsAndInputs();
  LoadReaders();
  LoadRelaysAndAnalog();

  // 14. Caption.
  caption_ = std::string(comm::ControllerTypeName(ctx_.Type)) + " (" + ctx_.Value(key::kGeneratedIn) + ")";
  // Loading sets values but is not an edit. Clearing the flags keeps Save from rewriting keys the
  // user never touched.
  for (const auto& name : view_.Names()) view_[name].Changed = false;
}

void TZarn200SetupForm::LoadSystemData() {
  auto& V = view_;
  // 1. Address, system data, Event64.
  {
    auto& id = V["ID"];
    // The address is found by its text, since list indices and addresses differ above 202.
    const auto it = std::find(id.Items.begin(), id.Items.end(), ctx_.Value(key::kHWID));
    id.Index = it == id.Items.end() ? -1 : static_cast<int>(it - id.Items.begin());
  }
  V["HWSN"].Caption = ctx_.Value(key::kSerialNumber);
  V["HWVersion"].Caption = ctx_.Value(key::kHWVersion);
  V["CardCount"].Caption = ctx_.Value(key::kCardCount);
  V["Event64"].Checked = ctx_.Value(key::kEvent64) == "1";

  // 2. Counts, schedule codes, type and firmware labels.
  std::vector<std::string> codes;
  // The codes run from "00" to TSCount + 1. For example, TSCount 3 gives "00" to "04", five codes
  // in all.
  for (int c = 0; c <= ctx_.TSCount + 1; ++c) codes.push_back(TwoDigits(c));
  for (int n = 1; n <= 8; ++n) V[N("OTS", n)].Items = codes;
  for (int r = 1; r <= 4; ++r) V[N("R", r, "TS")].Items = codes;
  // Both counts are stored one lower than the key's value: an input count key of 9 gives
  // inputCount_ 8.
  inputCount_ = ctx_.ReadInt(key::kHWInputCount) - 1;
  outputCount_ = ctx_.ReadInt(key::kHWOutputCount) - 1;
  V["CtrlType"].Caption = std::string(comm::ControllerTypeName(ctx_.Type));
  V["SWVersion"].Caption = ctx_.Value(key::kSWVersion);
}

void TZarn200SetupForm::ResetLayout() {
  auto& V = view_;
  const comm::TZarn200Tool& m = Model().Tool;
  const int fw = ctx_.Firmware;  // -1 when missing or not a number: below every threshold
  // 3. General visibility.
  V["gbOutTS"].Visible = fw >= comm::kFwOutputSchedules;
  V["lFactor"].Visible = V["cbTimeFactor"].Visible = fw >= comm::kFwRelayTimeFactor && m.TimeFactor;
  V["Event64"].Visible = comm::ShownFrom(m.Event64From, fw);
  for (const char* s : {"CtrlMode", "lMode", "cbMasterCard", "gbReadersMode", "APB", "bTS", "bHolidays",
                        "gbInputMask", "gbDurres2"})
    V[s].Visible = true;
  V["gbInputMask"].Caption = "Input masks - Checked means NO, Unchecked means NC";
  // The mode list is emptied here and refilled by Layout for the current model.
  V["CtrlMode"].Items.clear();
  V["CtrlMode"].Index = -1;
  prices_ = false;
  V["bIOs"].Caption = "IO Tables";
  for (const char* s : {"gbAnalog", "lHASSP", "HASSP", "gbRelaysSetup", "gbAA", "gbAlarmLinedEnable"})
    V[s].Visible = false;
}

void TZarn200SetupForm::LoadFirmwareOptions() {
  auto& V = view_;
  const int fw = ctx_.Firmware;
  // 5. Master card: only from its firmware on.
  if (fw < comm::kFwMasterCardMode) {
    V["cbMasterCard"].Enabled = false;
  } else {
    V["cbMasterCard"].Checked = ctx_.ReadInt(key::kMasterCard) == 1;
    V["cbMasterCard"].Enabled = true;
  }

  // 6. "Card or PIN" from its firmware on.
  if (!ctx_.Value(key::kSWVersion).empty() && fw >= comm::kFwCardOrPin)
    for (int r = 1; r <= 4; ++r) {
      // "Card or PIN" is appended after the three base modes, so it takes index 3 in every reader
      // list.
      V[N("R", r, "Mode")].Items.push_back("Card or PIN");
      V[N("R", r, "ModeTS")].Items.push_back("Card or PIN");
    }

  // 7. Event64.
  if (V["Event64"].Visible) V["Event64"].Checked = ctx_.ReadInt(key::kEvent64) == 1;
}

void TZarn200SetupForm::LoadModeAndModelValues() {
  auto& V = view_;
  const comm::TZarn200Model& model = Model();
  const comm::TZarn200Tool& m = model.Tool;
  // 8. Mode and the values of single models. A model without modes has an
  // empty list, so no item is selected.
  {
    auto& mode = V["CtrlMode"];
    const int value = ctx_.ReadInt(key::kControllerMode);
    // A stored mode equal to ModeOffset() selects index 0. Values below the offset, or past the
    // list, select nothing.
    const int i = value < 0 ? -1 : value - ModeOffset();
    mode.Index = i >= 0 && i < static_cast<int>(mode.Items.size()) ? i : -1;
    // On a hardware 9 two-reader board, the mode list and its label show only while something
    // other than index 0 is selected.
    if (m.Hardware9TwoReaders && hw9_) V["CtrlMode"].Visible = V["lMode"].Visible = mode.Index != 0;
  }
  auto loadOutputMask = [&](int n) {
    CheckWhenOne(N("O", n), N(key::kOutputMask, n));
    V[N("O", n)].Enabled = true;
  };
  auto loadLine = [&](int n) {
    CheckWhenOne(N("ALL", n), N(key::kSotLines, n));
    CheckWhenOne(N("ADC", n), N(key::kSotDC, n));
    CheckWhenOne(N("L", n, "Enable"), N(key::kSOTEnable, n));
  };
  // The loop runs from the model's first output mask to its last, and stops at once if the first
  // is below 1.
  for (int n = m.OutputMaskFirst; n >= 1 && n <= m.OutputMaskLast; ++n) loadOutputMask(n);
  // Dual person mode shows from its firmware on; a model that has it loads it at any.
  if (m.DualPersonFrom != comm::kFwNever) CheckWhenOne("DualPersonMode", key::kDualPersonMode);
  // Alarm lines are loaded only when Layout showed the group, and only up to the lines this model
  // writes.
  if (V["gbAA"].Visible)
    for (int n = 1; n <= model.SotLinesWritten; ++n) loadLine(n);
  if (m.GasLevels) {
    LoadSpin("eCO", key::kCO);
    LoadSpin("eLPG", key::kLPG);
  }
}

void TZarn200SetupForm::LoadOutputsAndInputs() {
  auto& V = view_;
  // 9. Output schedules.
  for (int n = 1; n <= std::min(8, outputCount_); ++n) {
    SelectFromKey(N("OTS", n), N(key::kOutTS, n));
    // An output schedule box shows for each output the hardware reports, up to eight.
    V[N("OTS", n)].Visible = true;
  }
  // With no outputs the schedule group stays visible but disabled.
  V["gbOutTS"].Enabled = outputCount_ > 0;
  V["l58"].Visible = outputCount_ > 4;

  // 10. Input masks.
  for (int n = 1; n <= std::min(8, inputCount_); ++n) {
    CheckWhenOne(N("I", n), N(key::kInputMask, n));
    // Only inputs the hardware reports, at most eight, become clickable; the rest stay disabled
    // from Create.
    V[N("I", n)].Enabled = true;
  }
}

void TZarn200SetupForm::LoadReader(int r) {
  auto& V = view_;
  SelectFromKey(N("R", r, "Mode"), key::kReaderMode[r - 1]);
  // Any non-zero duress value checks the box, unlike the exact-1 rule of CheckWhenOne.
  V[N("DModeR", r)].Checked = ctx_.ReadInt(key::kDurresModeR[r - 1]) != 0;
  V[N("DPassR", r)].Text = ctx_.Value(key::kDurresPassR[r - 1]);
}

void TZarn200SetupForm::LoadReaders() {
  auto& V = view_;
  const comm::TZarn200Model& model = Model();
  const comm::TZarn200Tool& m = model.Tool;
  const int fw = ctx_.Firmware;
  // 11. Readers 1 and 2, and the schedule lists.
  for (int r = 1; r <= 2; ++r) LoadReader(r);
  // The schedule lists of all four readers are read when the model and firmware carry them;
  // otherwise they stay unselected.
  if (comm::LongReaderModes(model, fw) || fw >= comm::kFwWideRecords)
    for (int r = 1; r <= 4; ++r) {
      SelectFromKey(N("R", r, "ModeTS"), key::kReaderModeTS[r - 1]);
      SelectFromKey(N("R", r, "TS"), key::kReaderTS[r - 1]);
    }

  // 12. Readers 3 and 4, anti-passback.
  if (m.Readers == 4) {
    for (int r = 3; r <= 4; ++r) LoadReader(r);
    // Anti-passback is a bit field on four-reader models: bit 0 is door 1 and bit 1 is door 2, so
    // 3 checks both boxes. A negative value counts as 0.
    const int apb = std::max(0, ctx_.ReadInt(key::kAPB));
    V["APB"].Checked = (apb & 1) != 0;
    V["APB2"].Checked = (apb & 2) != 0;
  } else {
    CheckWhenOne("APB", key::kAPB);
  }
}

void TZarn200SetupForm::LoadRelaysAndAnalog() {
  auto& V = view_;
  const comm::TZarn200Model& model = Model();
  const comm::TZarn200Tool& m = model.Tool;
  // 13. Time factor, relay time, analog limits.
  if (ctx_.Firmware >= comm::kFwRelayTimeFactor) SelectFromKey("cbTimeFactor", key::kTimeFactor);
  // Both relay panels show the open time, so both load it. Only the relay
  // panel's driver sends it; the Relay Panel 512 keeps its own.
  if (m.RelayOpenTime) LoadSpin("eRelaysTime", key::kRelaysOpenTime);
  // Disabling the spin box also keeps Save from writing it, since Save requires it to be enabled.
  if (V["gbRelaysSetup"].Visible && model.Kind != comm::TZarn200Kind::RelayPanel) {
    V["eRelaysTime"].Enabled = false;
    V["eRelaysTime"].Hint = kOwnOpenTime;
  }
  if (V["gbAnalog"].Visible) {
    LoadSpin("TMin", key::kTmin);
    LoadSpin("TMax", key::kTmax);
    LoadSpin("RhMin", key::kRhMin);
    LoadSpin("RhMax", key::kRhMax);
    LoadSpin("RhCorrection", key::kRhCorrection);
    LoadSpin("TempCorrection", key::kTempCorrection);
    // The HASSP list index is the stored reset value, in hours.
    SelectFromKey("HASSP", key::kTReset);
  }
}

void TZarn200SetupForm::Layout() {
  auto& V = view_;
  const comm::TZarn200Model& model = Model();
  const comm::TZarn200Tool& m = model.Tool;
  const int fw = ctx_.Firmware;
  // The show helper hides the named controls instead when called with false.
  auto show = [&](std::initializer_list<const char*> names, bool on = true) {
    for (const char* n : names) V[n].Visible = on;
  };
  // Hardware 9 of a model that has it: a two-reader board.
  const bool twoReaderBoard = hw9_ && m.Hardware9TwoReaders;

  // Mode.
  auto& items = V["CtrlMode"].Items;
  items.clear();
  // The hardware 9 double-door item goes first, ahead of the model's own modes, which shifts
  // ModeOffset for four-door models.
  if (hw9_ && comm::ShownFrom(m.DoubleDoorOnHw9From, fw)) items.push_back(kFirstDoubleDoor);
  const auto& modes = ModeItems(m.Modes);
  items.insert(items.end(), modes.begin(), modes.end());
  // Models without a mode choice hide the list and its label. The list is still filled, so a
  // stored mode can be matched.
  if (!m.ModeChoice) show({"CtrlMode", "lMode"}, false);

  // Readers, their schedule lists and duress.
  if (m.Readers == 0) show({"gbReadersMode", "gbDurres2"}, false);
  // One-reader models drop every reader 2 control in both the reader group and the duress group.
  if (m.Readers == 1) show({"lR2", "R2Mode", "DModeR2", "lPassR2", "DPassR2"}, false);
  if (m.Readers == 4 && !twoReaderBoard) ShowReaders34(true);
  const bool schedules = comm::ShownFrom(m.ReaderSchedulesFrom, fw);
  // Two-reader models show the schedule lists for readers 1 and 2 without the "TS" heading or a
  // caption change.
  if (m.ReaderSchedules == comm::TReaderSchedules::TwoReaders && schedules)
    show({"R1ModeTS", "R1TS", "R2ModeTS", "R2TS"});
  if (m.ReaderSchedules == comm::TReaderSchedules::FourReaders) {
    if (schedules) {
      show({"lTS", "R1ModeTS", "R2ModeTS", "R1TS", "R2TS"});
      if (!twoReaderBoard) show({"R3ModeTS", "R4ModeTS", "R3TS", "R4TS"});
      V["gbReadersMode"].Caption = "     Readers mode      Reader Mode TS";
    } else {
      // Without the schedule lists, the caption drops the second heading, which would otherwise
      // stand over hidden columns.
      V["gbReadersMode"].Caption = "Readers Mode";
    }
  }

  // Check boxes and buttons.
  if (!m.MasterCard) show({"cbMasterCard"}, false);
  V["APB"].Visible = comm::ShownFrom(m.APBFrom, fw);
  // Two-door anti-passback renames the first box and adds a second one, except on a two-reader
  // board.
  if (m.APBDoors == 2) {
    V["APB"].Caption = "Enable APB D1";
    if (!twoReaderBoard) show({"APB2"});
  }
  if (comm::ShownFrom(m.DualPersonFrom, fw)) show({"DualPersonMode"});
  if (!m.Schedules) show({"bTS", "bHolidays"}, false);
  if (m.IOButton == comm::TSetupIOButton::Hidden) show({"bIOs"}, false);
  if (m.IOButton == comm::TSetupIOButton::Prices) {
    // prices_ sends the IO button to the prices editor instead of the IO table.
    prices_ = true;
    V["bIOs"].Caption = "Prices";
  }

  // Groups.
  if (!m.InputMasks || twoReaderBoard) show({"gbInputMask"}, false);
  if (!m.OutputMasks || twoReaderBoard) show({"gbOutputMasks"}, false);
  if (!m.OutputSchedules || twoReaderBoard) show({"gbOutTS"}, false);
  for (int n = 1; n <= 8; ++n)
    if (m.OutputScheduleBoxes & (1u << (n - 1))) V[N("OTS", n)].Visible = true;
  if (m.RelayOpenTime && !twoReaderBoard) show({"gbRelaysSetup"});
  if (m.AnalogLimits) show({"gbAnalog", "lHASSP", "HASSP"});
  if (m.GasLevels) show({"lCO", "eCO", "lLPG", "eLPG"});
  // The alarm lines the mode write carries.
  const int lines = model.SotLinesWritten;
  // Alarm groups need both a model that writes lines and firmware from kFwSotLines on.
  if (lines > 0 && fw >= comm::kFwSotLines) show({"gbAA", "gbAlarmLinedEnable"});
  // Controls past the written lines are hidden: with one line, ALL2..4, ADC2..4 and L2..L4Enable
  // go. With 0 lines the loop does not run.
  for (int n = lines + 1; lines > 0 && n <= 4; ++n)
    for (const std::string& c : {N("ALL", n), N("ADC", n), N("L", n, "Enable")}) V[c].Visible = false;
}

// This asks only whether the text has a reader-mode key for any of the four readers, whatever the
// model.
bool TZarn200SetupForm::CarriesReaderModes() const {
  for (int r = 1; r <= 4; ++r)
    if (ctx_.Has(key::kReaderMode[r - 1])) return true;
  return false;
}

bool TZarn200SetupForm::OKEnabled() const {
  // When the reader group is hidden, the result is true without any further check.
  if (!view_.Shows("gbReadersMode")) return true;
  // A list the text does not carry is never written unless the user picks
  // an item, so only a carried mode the list cannot show holds OK back.
  for (int r = 1; r <= 4; ++r) {
    const std::string n = N("R", r, "Mode");
    // A shown reader list blocks OK only when the text has that reader's key but its stored value
    // matched no item.
    if (view_.Shows(n) && view_[n].Index < 0 && ctx_.Has(key::kReaderMode[r - 1])) return false;
  }
  const std::string id = view_["ID"].SelectedText();
  // The address must be selected; an empty selection or "-1" keeps OK disabled.
  return !id.empty() && id != "-1";
}

void TZarn200SetupForm::Write(const std::string& key, int value) { ctx_.SetValue(key, std::to_string(value)); }

void TZarn200SetupForm::Save() {
  // Each step writes only controls marked Changed. The address is stored as its item text, while
  // lists store their index.
  auto& V = view_;
  const comm::TZarn200Tool& m = Model().Tool;
  // 1.
  if (Changed("ID") && V["ID"].Index >= 0) ctx_.SetValue(key::kHWID, V["ID"].SelectedText());
  if (Changed("cbMasterCard")) Write(key::kMasterCard, Bit("cbMasterCard"));
  if (Changed("Event64")) Write(key::kEvent64, Bit("Event64"));
  // 2. Mode, anti-passback, dual person mode, gas levels.
  const bool modeChosen = Changed("CtrlMode") && V["CtrlMode"].Index >= 0;
  // Which keys are written depends on the model. Four-reader models write the mode, anti-passback
  // bits and dual person. Vending writes only the mode, gas models only CO and LPG, and the rest
  // the mode and one anti-passback flag.
  if (m.Readers == 4) {
    if (modeChosen) Write(key::kControllerMode, V["CtrlMode"].Index + ModeOffset());
    // Door 1 counts 1 and door 2 counts 2: both checked writes 3, only door 2 writes 2.
    if (Changed("APB") || Changed("APB2")) Write(key::kAPB, Bit("APB") + 2 * Bit("APB2"));
    if (Changed("DualPersonMode")) Write(key::kDualPersonMode, Bit("DualPersonMode"));
  } else if (m.Modes == comm::TSetupModes::Vending) {
    if (modeChosen) Write(key::kControllerMode, V["CtrlMode"].Index + ModeOffset());
  } else if (m.GasLevels) {
    if (Changed("eCO")) Write(key::kCO, V["eCO"].Value);
    if (Changed("eLPG")) Write(key::kLPG, V["eLPG"].Value);
  } else {
    if (modeChosen) Write(key::kControllerMode, V["CtrlMode"].Index + ModeOffset());
    if (Changed("APB")) Write(key::kAPB, Bit("APB"));
  }
  // 3., 4. Readers and duress.
  for (int r = 1; r <= 4; ++r) {
    // Each reader list writes its item index, and only when something is selected.
    for (const auto& [n, k] : {std::pair{N("R", r, "Mode"), key::kReaderMode[r - 1]},
                               std::pair{N("R", r, "ModeTS"), key::kReaderModeTS[r - 1]},
                               std::pair{N("R", r, "TS"), key::kReaderTS[r - 1]}})
      if (Changed(n) && V[n].Index >= 0) Write(k, V[n].Index);
    if (Changed(N("DModeR", r))) Write(key::kDurresModeR[r - 1], Bit(N("DModeR", r)));
    // The password goes out as the digit string UserEdit kept, for example "07".
    if (Changed(N("DPassR", r))) ctx_.SetValue(key::kDurresPassR[r - 1], V[N("DPassR", r)].Text);
  }
  // 5. Masks and output schedules.
  for (int n = 1; n <= std::min(8, inputCount_); ++n)
    if (Changed(N("I", n))) Write(N(key::kInputMask, n), Bit(N("I", n)));
  // Output schedules and output masks are written only for outputs the hardware reports, at most
  // eight.
  for (int n = 1; n <= std::min(8, outputCount_); ++n) {
    if (Changed(N("OTS", n)) && V[N("OTS", n)].Index >= 0) Write(N(key::kOutTS, n), V[N("OTS", n)].Index);
    if (Changed(N("O", n))) Write(N(key::kOutputMask, n), Bit(N("O", n)));
  }
  // 6. Relays and time factor.
  if (V.Shows("gbRelaysSetup") && V["eRelaysTime"].Enabled && Changed("eRelaysTime"))
    Write(key::kRelaysOpenTime, V["eRelaysTime"].Value);
  // The time factor is written only while shown, as its index: 0 for "1 sec", 1 for "0.1 sec".
  if (V.Shows("cbTimeFactor") && Changed("cbTimeFactor") && V["cbTimeFactor"].Index >= 0)
    Write(key::kTimeFactor, V["cbTimeFactor"].Index);
  // 7. Alarm lines.
  if (V.Shows("gbAA")) {
    // The line count comes from visibility: if ALL2 shows, four lines; if only ALL1 shows, one;
    // otherwise none.
    const int lines = V["ALL2"].Visible ? 4 : (V["ALL1"].Visible ? 1 : 0);
    for (int n = 1; n <= lines; ++n) {
      if (Changed(N("ALL", n))) Write(N(key::kSotLines, n), Bit(N("ALL", n)));
      if (Changed(N("ADC", n))) Write(N(key::kSotDC, n), Bit(N("ADC", n)));
      if (Changed(N("L", n, "Enable"))) Write(N(key::kSOTEnable, n), Bit(N("L", n, "Enable")));
    }
  }
  // 8. Analog limits.
  if (V.Shows("gbAnalog")) {
    for (const auto& [control, key] : std::initializer_list<std::pair<const char*, const char*>>{
             {"TMax", key::kTmax}, {"TMin", key::kTmin}, {"RhMax", key::kRhMax}, {"RhMin", key::kRhMin},
             {"RhCorrection", key::kRhCorrection}, {"TempCorrection", key::kTempCorrection}})
      if (Changed(control)) Write(key, V[control].Value);
    // As on load, the HASSP index is written as the hour count.
    if (Changed("HASSP") && V["HASSP"].Index >= 0) Write(key::kTReset, V["HASSP"].Index);
  }
}

void TZarn200SetupForm::UserSelect(const std::string& name, int index, const std::function<bool()>& askDefaults) {
  auto& c = view_[name];
  // Index -1 is accepted and clears the selection; anything past the list is ignored without
  // marking the control Changed.
  if (index < -1 || index >= static_cast<int>(c.Items.size())) return;
  c.Index = index;
  c.Changed = true;
  // Only the mode list can rewrite the IO table. Every other selection ends with the new index
  // recorded.
  if (name != "CtrlMode") return;
  // Default IO table of the new mode. Relay panels, the temperature unit and
  // vending units keep their table.
  if (!Model().Tool.DefaultIOTable) return;
  // The table goes with the mode the save writes for this item.
  if (askDefaults && askDefaults()) WriteDefaultIOTable(ctx_, hw9_, index + ModeOffset());
}

void TZarn200SetupForm::UserCheck(const std::string& name, bool checked) {
  auto& c = view_[name];
  c.Checked = checked;
  c.Changed = true;
  // A click on ALLn (or LnEnable) copies ALLn's state into ADCn.
  int line = 0;
  if (name.size() == 4 && name.rfind("ALL", 0) == 0) line = name[3] - '0';
  if (name.size() == 8 && name[0] == 'L' && name.substr(2) == "Enable") line = name[1] - '0';
  if (line >= 1 && line <= 4) {
    auto& adc = view_[N("ADC", line)];
    adc.Checked = view_[N("ALL", line)].Checked;
    adc.Changed = true;
  }
}

void TZarn200SetupForm::UserSpin(const std::string& name, int value) {
  auto& c = view_[name];
  // The value is clamped to the spin range before it is stored.
  c.Value = std::clamp(value, c.Min, c.Max);
  c.Changed = true;
  if (name == "TMin" || name == "TMax") {
    auto& lo = view_["TMin"];
    const auto& hi = view_["TMax"];
    // TMin is kept below TMax: setting TMax to 10 while TMin is 20 moves TMin to 9, clamped to its
    // own range.
    if (lo.Value > hi.Value) {
      lo.Value = std::clamp(hi.Value - 1, lo.Min, lo.Max);
      lo.Changed = true;
    }
  }
}

void TZarn200SetupForm::UserEdit(const std::string& name, const std::string& text) {
  auto& c = view_[name];
  c.Text.clear();
  // For example, "1a2" becomes "12".
  for (char ch : text)
    if (ch >= '0' && ch <= '9') c.Text.push_back(ch);  // the password fields take digits only
  c.Changed = true;
}

}  // namespace setup
