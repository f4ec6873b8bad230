#pragma once
// The Zarn200 setup dialog without its window: the controls' state, loading
// the configuration text into it, the layout by controller type, hardware and
// firmware, the handlers of user actions and saving back into the text.
//
// Saving writes a key only from a control the user changed (directly or
// through a handler run by a user action); every other key keeps the text it
// came with, and an absent key stays absent. So OK without a change hands
// the controller's own text back, and nothing the controls cannot show (a
// value out of a spin box's range, a code beyond the list, a key the model
// does not have) is rewritten behind the user's back.
#include <functional>
#include <string>

#include "SetupContext.h"
#include "ViewState.h"
#include "StringList.h"

namespace comm {
struct TZarn200Model;
}

namespace setup {

class TZarn200SetupForm {
 public:
  // Creates the controls (their fixed items and captions) over `cfg`.
  explicit TZarn200SetupForm(comm::TStringList& cfg);

  // Reads the text into the controls and shapes them by the model's row of
  // the model table (comm::TZarn200Model::Tool), hardware and firmware. Runs
  // no handler.
  void Load();
  // Writes the keys of the controls the user changed.
  void Save();

  TViewState& View() { return view_; }
  const TViewState& View() const { return view_; }
  TSetupContext& Context() { return ctx_; }
  const TSetupContext& Context() const { return ctx_; }

  // OK is enabled unless the reader group shows and a shown reader-mode list
  // whose key the text carries has no selection, or no address is chosen.
  // The reader group shows only when the text carries a reader mode.
  bool OKEnabled() const;
  // "<type name> (<Generated in>)".
  std::string Caption() const { return caption_; }
  // Whether the IO-table button opens the price editor instead of the IO table.
  bool PricesAction() const { return prices_; }

  // Read at loading.
  int InputCount() const { return inputCount_; }
  int OutputCount() const { return outputCount_; }
  bool Hardware9() const { return hw9_; }
  // What "ControllerMode" is minus the selected item's index.
  int ModeOffset() const;

  // User actions. Each marks the control changed and runs its handler.
  // A mode change on a model that offers default IO tables asks
  // `askDefaults` whether to write the default IO table of the new mode; only
  // true clears the table and writes the defaults (into the text at once).
  void UserSelect(const std::string& name, int index, const std::function<bool()>& askDefaults = {});
  void UserCheck(const std::string& name, bool checked);
  // A finished value (typed and left, or stepped): the TMin/TMax rule runs.
  void UserSpin(const std::string& name, int value);
  void UserEdit(const std::string& name, const std::string& text);

  // The hint of the open time on a model that keeps its own.
  static constexpr const char* kOwnOpenTime = "This model keeps its own relay open time";
  // The question a user mode change asks.
  static constexpr const char* kDefaultIOQuestion =
      "Do you want to change the Input/Output table with default values for this mode? ";

 private:
  void Create();
  // The steps of Load, in its order.
  void LoadSystemData();
  void ResetLayout();
  void Layout();  // step 4
  void LoadFirmwareOptions();
  void LoadModeAndModelValues();
  void LoadOutputsAndInputs();
  void LoadReader(int r);  // mode and duress of reader r
  void LoadReaders();
  void LoadRelaysAndAnalog();
  // The row of the text's controller type.
  const comm::TZarn200Model& Model() const;
  void SelectFromKey(const std::string& name, const std::string& key);
  void CheckWhenOne(const std::string& name, const std::string& key);
  void LoadSpin(const std::string& name, const std::string& key);
  void ShowReaders34(bool show);
  bool CarriesReaderModes() const;
  void Write(const std::string& key, int value);
  bool Changed(const std::string& name) const { return view_[name].Changed; }
  int Bit(const std::string& name) const { return view_[name].Checked ? 1 : 0; }

  comm::TStringList& cfg_;
  TSetupContext ctx_;
  TViewState view_;
  std::string caption_;
  int inputCount_ = -1;
  int outputCount_ = -1;
  bool hw9_ = false;
  bool prices_ = false;
};

}  // namespace setup
