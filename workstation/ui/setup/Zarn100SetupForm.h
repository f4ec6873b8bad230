#pragma once
// The Zarn100 setup dialog without its window: the controls' state, loading
// the configuration text into it and saving back into the text.
//
// Saving writes a key only from a control the user changed; every other key
// keeps the text it came with, and an absent key stays absent. The duress
// settings are never read from the device: until a duress write went out
// their keys are absent and the group carries a "not reported" hint. The address
// list ("0".."10") can never be changed, so "HWID" is never written: a
// controller above address 10 keeps its address, and OK without a change
// hands the driver its own text back.
#include <string>

#include "SetupContext.h"
#include "StringList.h"
#include "ViewState.h"

namespace setup {

class TZarn100SetupForm {
 public:
  // Creates the controls (their fixed items and captions) over `cfg`.
  explicit TZarn100SetupForm(comm::TStringList& cfg);

  // Reads the text into the controls. A missing value, or one no item
  // stands for, shows no selection; the password shows its text as received.
  void Load();
  // Writes the keys of the controls the user changed.
  void Save();

  TViewState& View() { return view_; }
  const TViewState& View() const { return view_; }
  TSetupContext& Context() { return ctx_; }

  // "Zarn100 Setup (<Generated in>)" once loaded, "Zarn100 Setup" before.
  std::string Caption() const { return caption_; }

  // User actions; each marks its control changed.
  void UserSelect(const std::string& name, int index);  // lists and radio groups
  // The duress password: digits only, at most two (the driver takes 0..99).
  void UserEdit(const std::string& name, const std::string& text);

  static constexpr const char* kCaption = "Zarn100 Setup";
  static constexpr size_t kPasswordDigits = 2;

 private:
  void Create();
  void SelectIndex(const std::string& name, const std::string& key, int offset, int count);
  // The duress hint shows while the mode or the password of door 1 is
  // neither reported nor set by the user.
  void ShowDuressHint();

  TSetupContext ctx_;
  bool modeUnread_ = false;
  bool passUnread_ = false;
  TViewState view_;
  std::string caption_ = kCaption;
};

// A radio group's or list's index from a key: the value minus `offset` when
// that is an item (0..count-1), else -1.
int IndexFromValue(const TSetupContext& ctx, const std::string& key, int offset, int count);
// A setting the device cannot report and that was not set in this run: the
// driver leaves its key out or writes -1. Its control shows no choice and a
// hint label says so until the user sets it; an untouched control writes
// nothing, so the driver sends nothing for it.
bool NotReported(const TSetupContext& ctx, const std::string& key);
inline constexpr const char* kNotReportedHint = "not reported by the device";
// "ControllerType" taken as a signed byte (-1 when missing or not a number),
// named by the bounded type-name table.
std::string ControllerTypeCaption(const TSetupContext& ctx);
// "<caption> (<Generated in>)".
std::string CaptionWithGeneration(const std::string& caption, const TSetupContext& ctx);

}  // namespace setup
