/*
 * Holds the Zarn100 controls as a TViewState and moves values between them and the configuration
 * through TSetupContext. Create fixes the items and captions, and Load reads keys into indexes,
 * captions and text. The User methods record the user's edits and mark their controls Changed, and
 * Save writes back only the changed controls. The two unread flags set by Load, together with the
 * Changed marks, decide whether the duress hint shows.
 */
#include "Zarn100SetupForm.h"

#include <cstdint>
#include <tuple>

#include "BaseTypes.h"
#include "ConfigKeys.h"

namespace setup {

namespace {

namespace key = comm::cfgkey;
using K = TControlKind;

const std::vector<std::string> kReaderModes = {"Само карта", "Карта и ПИН код"};
const std::vector<std::string> kOffOn = {"Изключен", "Включен"};

}  // namespace

int IndexFromValue(const TSetupContext& ctx, const std::string& key, int offset, int count) {
  const auto v = ParseNumber(ctx.Value(key));
  if (!v) return -1;
  // Example: an R1Mode value of "2" with offset 1 and count 2 gives index 1; "3" gives 2, which is
  // outside the list, so -1.
  const int64_t i = *v - offset;
  return i >= 0 && i < count ? static_cast<int>(i) : -1;
}

bool NotReported(const TSetupContext& ctx, const std::string& key) {
  const std::string v = ctx.Value(key);
  // A value that parses to -1 counts as not reported; a non-numeric value does not.
  return v.empty() || ParseNumber(v) == -1;
}

std::string ControllerTypeCaption(const TSetupContext& ctx) {
  const auto v = ParseNumber(ctx.Value(key::kControllerType));
  // Only the low byte counts, read as signed: 255 or 511 gives -1, 3 gives 3, and a missing or
  // non-numeric value also gives -1.
  const int type = v ? static_cast<int8_t>(static_cast<uint8_t>(*v & 0xFF)) : -1;
  return std::string(comm::ControllerTypeName(type));
}

std::string CaptionWithGeneration(const std::string& caption, const TSetupContext& ctx) {
  return caption + " (" + ctx.Value(key::kGeneratedIn) + ")";
}

TZarn100SetupForm::TZarn100SetupForm(comm::TStringList& cfg) : ctx_(cfg) { Create(); }

void TZarn100SetupForm::Create() {
  auto& V = view_;
  V.Add("lID", K::ckLabel, "", "Адрес:");
  auto& id = V.Add("ID", K::ckCombo);
  // The items "0".."10" make an item's index equal to its address. Because ID is disabled,
  // UserSelect ignores it and Save never writes it.
  for (int a = 0; a <= 10; ++a) id.Items.push_back(std::to_string(a));
  id.Enabled = false;
  V.Add("lCtrlMode", K::ckLabel, "", "Режим:");
  auto& mode = V.Add("CtrlMode", K::ckCombo);
  mode.Items = {"1 врата"};
  mode.Index = 0;
  mode.Enabled = false;

  V.Add("gbReadersMode", K::ckGroup, "", "Режими на работа на четците");
  V.Add("lR1", K::ckLabel, "gbReadersMode", "Четец 1");
  V.Add("R1Mode", K::ckCombo, "gbReadersMode").Items = kReaderModes;
  V.Add("lR2", K::ckLabel, "gbReadersMode", "Четец 2");
  V.Add("R2Mode", K::ckCombo, "gbReadersMode").Items = kReaderModes;

  V.Add("gbDurres", K::ckGroup, "", "Durres режим Врата 1");
  V.Add("DModeR1", K::ckRadio, "gbDurres").Items = kOffOn;
  V.Add("lPassR1", K::ckLabel, "gbDurres", "Парола:");
  V.Add("DPassR1", K::ckEdit, "gbDurres");
  // The hint starts hidden; ShowDuressHint in Load decides whether it shows.
  V.Add("lDurresHint", K::ckLabel, "gbDurres", kNotReportedHint).Visible = false;
  V.Add("APB", K::ckRadio, "", "Anti Pass Back").Items = kOffOn;

  V.Add("Button1", K::ckButton, "", "Таблица за входове и изходи");
  V.Add("Button2", K::ckButton, "", "Времеви графици").Enabled = false;
  V.Add("Button3", K::ckButton, "", "Празници").Enabled = false;

  V.Add("gbSystemData", K::ckGroup, "", "System Data");
  for (auto [label, caption, name] :
       {std::tuple{"lCtrlType", "Тип: ", "CtrlType"}, {"lModel", "Модел: ", "Model"},
        {"lSWVersion", "Софтуер: ", "SWVersion"}, {"lHWSN", "Сериен No: ", "HWSN"},
        {"lCardCount", "Карти :", "CardCount"}}) {
    V.Add(label, K::ckLabel, "gbSystemData", caption);
    V.Add(name, K::ckLabel, "gbSystemData");
  }
  V.Add("bOK", K::ckButton, "", "OK");
  V.Add("bCancel", K::ckButton, "", "Cancel");
}

void TZarn100SetupForm::SelectIndex(const std::string& name, const std::string& key, int offset, int count) {
  view_[name].Index = IndexFromValue(ctx_, key, offset, count);
}

void TZarn100SetupForm::Load() {
  auto& V = view_;
  ctx_.ReadHeader();
  V["CtrlType"].Caption = ControllerTypeCaption(ctx_);
  SelectIndex("ID", key::kHWID, 0, 11);
  V["HWSN"].Caption = ctx_.Value(key::kSerialNumber);
  V["Model"].Caption = ctx_.Value(key::kHWVersion);
  V["SWVersion"].Caption = ctx_.Value(key::kSWVersion);
  V["CardCount"].Caption = ctx_.Value(key::kCardCount);
  // Reader modes are stored as 1 and 2 for list items 0 and 1, hence the offset of 1.
  SelectIndex("R1Mode", key::kR1Mode, 1, 2);
  SelectIndex("R2Mode", key::kR2Mode, 1, 2);
  SelectIndex("DModeR1", key::kDurresModeR1, 0, 2);
  modeUnread_ = NotReported(ctx_, key::kDurresModeR1);
  passUnread_ = NotReported(ctx_, key::kDurresPassR1);
  // An unreported password shows as empty text rather than as "-1".
  V["DPassR1"].Text = passUnread_ ? std::string() : ctx_.Value(key::kDurresPassR1);
  ShowDuressHint();
  SelectIndex("APB", key::kAPB, 0, 2);
  caption_ = CaptionWithGeneration(kCaption, ctx_);
}

void TZarn100SetupForm::Save() {
  auto& V = view_;
  auto write = [&](const char* name, const char* key, int offset) {
    const TControl& c = V[name];
    // A changed control with no selection writes nothing, so its key keeps the loaded value.
    if (c.Changed && c.Index >= 0) ctx_.SetValue(key, std::to_string(c.Index + offset));
  };
  // "HWID": the address list cannot be changed, so the key is never written.
  write("R1Mode", key::kR1Mode, 1);
  write("R2Mode", key::kR2Mode, 1);
  write("DModeR1", key::kDurresModeR1, 0);
  // The password is written as held, so a field the user cleared writes an empty string.
  if (V["DPassR1"].Changed) ctx_.SetValue(key::kDurresPassR1, V["DPassR1"].Text);
  write("APB", key::kAPB, 0);
}

void TZarn100SetupForm::ShowDuressHint() {
  // The hint hides only once every unreported setting has been touched. Example: the mode is
  // unreported and changed while the password is unreported and untouched, so the hint stays
  // visible.
  view_["lDurresHint"].Visible = (modeUnread_ && !view_["DModeR1"].Changed) || (passUnread_ && !view_["DPassR1"].Changed);
}

void TZarn100SetupForm::UserSelect(const std::string& name, int index) {
  auto& c = view_[name];
  // Disabled controls and indexes beyond the items are ignored and nothing is marked; -1 is
  // accepted and clears the selection.
  if (!c.Enabled || index < -1 || index >= static_cast<int>(c.Items.size())) return;
  c.Index = index;
  c.Changed = true;
  ShowDuressHint();
}

void TZarn100SetupForm::UserEdit(const std::string& name, const std::string& text) {
  auto& c = view_[name];
  std::string digits;
  for (char ch : text)
    if (ch >= '0' && ch <= '9' && digits.size() < kPasswordDigits) digits.push_back(ch);
  c.Text = digits;
  c.Changed = true;
  ShowDuressHint();
}

}  // namespace setup
