/*
 * Keeps the whole state of the RFL200C dialog apart from any window. The constructor runs Create
 * once to build the controls; Load fills them from the configuration through ctx_; UserSelect
 * records the user's choices and refreshes the two hints; Save writes back only the changed
 * controls. kKeys ties each setting control to its configuration key, and both Load and Save walk
 * it, so Load must run before Save for the indexes to mean anything.
 */
#include "RFL200CSetupForm.h"

#include <tuple>
#include <utility>

#include "ConfigKeys.h"
#include "Zarn100SetupForm.h"

namespace setup {

namespace {

namespace key = comm::cfgkey;
using K = TControlKind;

// Control, key, in the order the keys are written.
constexpr std::pair<const char*, const char*> kKeys[] = {{"ID", key::kHWID},
                                                         {"rgToggle", key::kToggleMode},
                                                         {"rgLock", key::kRelayType},
                                                         {"cbRFL200CDoorTime", key::kRelayTime},
                                                         {"cbRFL200CLeds", key::kLedMode}};

}  // namespace

TRFL200CSetupForm::TRFL200CSetupForm(comm::TStringList& cfg) : ctx_(cfg) { Create(); }

void TRFL200CSetupForm::Create() {
  auto& V = view_;
  V.Add("lID", K::ckLabel, "", "Адрес:");
  auto& id = V.Add("ID", K::ckCombo);
  V.Add("rgToggle", K::ckRadio, "", "Режим").Items = {"Нормален", "Тригерен"};
  V.Add("lToggleHint", K::ckLabel, "", kNotReportedHint).Visible = false;
  V.Add("rgLock", K::ckRadio, "", "Заключване: ").Items = {"Fail Safe", "Fail Secure"};
  V.Add("lDoorTime", K::ckLabel, "", "Време за отключване: ");
  auto& time = V.Add("cbRFL200CDoorTime", K::ckCombo);
  // ID gets the items 0 to 254 and the relay time 0 to 99, so each item's index equals its value.
  // This is why Save writes the index itself: index 7 is written as "7".
  for (int n = 0; n <= 254; ++n) {
    id.Items.push_back(std::to_string(n));
    if (n < 100) time.Items.push_back(std::to_string(n));
  }
  V.Add("lLeds", K::ckLabel, "", "Режим на диодите: ");
  V.Add("cbRFL200CLeds", K::ckCombo).Items = {"Червен", "Зелен"};
  V.Add("lLedsHint", K::ckLabel, "", kNotReportedHint).Visible = false;

  V.Add("gbSystemData", K::ckGroup, "", "System Data");
  for (auto [label, caption, name] :
       {std::tuple{"lCtrlType", "Тип: ", "CtrlType"}, {"lHWVersion", "Хардуер: ", "HWVersion"},
        {"lSWVersion", "Софтуер: ", "SWVersion"}, {"lHWSN", "Сериен No: ", "HWSN"},
        {"lCardCount", "Карти :", "CardCount"}}) {
    V.Add(label, K::ckLabel, "gbSystemData", caption);
    V.Add(name, K::ckLabel, "gbSystemData");
  }
  V.Add("bOK", K::ckButton, "", "OK");
  V.Add("bCancel", K::ckButton, "", "Cancel");
}

void TRFL200CSetupForm::Load() {
  auto& V = view_;
  ctx_.ReadHeader();
  V["CtrlType"].Caption = ControllerTypeCaption(ctx_);
  V["HWSN"].Caption = ctx_.Value(key::kSerialNumber);
  V["HWVersion"].Caption = ctx_.Value(key::kHWVersion);
  V["SWVersion"].Caption = ctx_.Value(key::kSWVersion);
  V["CardCount"].Caption = ctx_.Value(key::kCardCount);
  for (auto [name, key] : kKeys) {
    TControl& c = V[name];
    // The item count bounds the index, so a value with no item, such as a relay time of 150, shows
    // no selection.
    c.Index = IndexFromValue(ctx_, key, 0, static_cast<int>(c.Items.size()));
  }
  // Whether the text holds the not-reported value for each setting; the hints depend on these
  // flags, which are read once per Load.
  toggleUnread_ = NotReported(ctx_, key::kToggleMode);
  ledsUnread_ = NotReported(ctx_, key::kLedMode);
  ShowHints();
  caption_ = CaptionWithGeneration(kCaption, ctx_);
}

void TRFL200CSetupForm::ShowHints() {
  // Any selection hides the hint, even -1; Save still writes nothing for a control with no
  // selection.
  view_["lToggleHint"].Visible = toggleUnread_ && !view_["rgToggle"].Changed;
  view_["lLedsHint"].Visible = ledsUnread_ && !view_["cbRFL200CLeds"].Changed;
}

void TRFL200CSetupForm::Save() {
  for (auto [name, key] : kKeys) {
    const TControl& c = view_[name];
    // A negative index means no selection, so the key keeps the text it came with.
    if (c.Changed && c.Index >= 0) ctx_.SetValue(key, std::to_string(c.Index));
  }
}

void TRFL200CSetupForm::UserSelect(const std::string& name, int index) {
  auto& c = view_[name];
  // Selections on disabled controls and indexes outside -1 to Items.size() - 1 are ignored; -1 is
  // accepted and clears the choice.
  if (!c.Enabled || index < -1 || index >= static_cast<int>(c.Items.size())) return;
  c.Index = index;
  c.Changed = true;
  ShowHints();
}

}  // namespace setup
