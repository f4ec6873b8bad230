#pragma once
// The RFL200C setup dialog without its window: the controls' state, loading
// the configuration text into it and saving back into the text.
//
// Saving writes a key only from a control the user changed; every other key
// keeps the text it came with, and an absent key stays absent. So a relay
// time above 99, or a LED colour the device acknowledged, goes back exactly
// as the driver wrote it. The device cannot report its toggle mode or LED
// colour: while the text says so (-1), the control shows no choice and a
// "not reported" hint until the user sets it, and an untouched one goes back
// as -1, for which the driver sends nothing.
#include <string>

#include "SetupContext.h"
#include "StringList.h"
#include "ViewState.h"

namespace setup {

class TRFL200CSetupForm {
 public:
  explicit TRFL200CSetupForm(comm::TStringList& cfg);

  // Reads the text into the controls; a missing value, or one no item stands
  // for, shows no selection.
  void Load();
  // Writes the keys of the controls the user changed, in the order
  // "HWID", "ToggleMode", "RelayType", "RelayTime", "LedMode".
  void Save();

  TViewState& View() { return view_; }
  const TViewState& View() const { return view_; }
  TSetupContext& Context() { return ctx_; }

  // "RFL200C Setup (<Generated in>)" once loaded, "RFL200C Setup" before.
  std::string Caption() const { return caption_; }

  // A list or radio group chosen by the user.
  void UserSelect(const std::string& name, int index);

  static constexpr const char* kCaption = "RFL200C Setup";

 private:
  void Create();
  // Each hint shows while its setting is neither reported nor set by the user.
  void ShowHints();

  TSetupContext ctx_;
  TViewState view_;
  bool toggleUnread_ = false;
  bool ledsUnread_ = false;
  std::string caption_ = kCaption;
};

}  // namespace setup
