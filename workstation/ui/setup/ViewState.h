#pragma once
// The state of a window's controls, kept apart from the widgets: what each
// control shows, whether it shows and whether it can be used. The windows
// only copy this state onto their widgets; the logic that fills and reads it
// is tested without a window.
#include <map>
#include <string>
#include <vector>

namespace setup {

// ckRadio: a captioned group of radio buttons, one per item, in two columns;
// its Index is the checked button (-1: none).
enum class TControlKind { ckGroup, ckLabel, ckButton, ckCheck, ckCombo, ckSpin, ckEdit, ckRadio };

struct TControl {
  TControlKind Kind = TControlKind::ckLabel;
  std::string Parent;   // the group holding it; empty for the window itself
  bool Visible = true;  // its own flag; see TViewState::Shows
  bool Enabled = true;
  std::string Caption;  // group, label, button and check box text
  std::string Hint;
  // Lists: items and the selected index (-1: no selection).
  std::vector<std::string> Items;
  int Index = -1;
  bool Checked = false;
  // Spin boxes: position and range.
  int Value = 0;
  int Min = 0;
  int Max = 0;
  // Line edits: the text.
  std::string Text;
  // Set when the user changed the control (directly, or through a handler
  // that ran on a user action).
  bool Changed = false;

  // The selected item's text; empty without a selection.
  std::string SelectedText() const {
    return Index >= 0 && Index < static_cast<int>(Items.size()) ? Items[static_cast<size_t>(Index)] : std::string();
  }
};

class TViewState {
 public:
  TControl& Add(const std::string& name, TControlKind kind, const std::string& parent = {},
                const std::string& caption = {});
  TControl& operator[](const std::string& name);
  const TControl& operator[](const std::string& name) const;
  bool Contains(const std::string& name) const { return controls_.count(name) != 0; }
  // The control and every group above it are visible.
  bool Shows(const std::string& name) const;
  // Names in the order they were added.
  const std::vector<std::string>& Names() const { return order_; }

 private:
  std::map<std::string, TControl> controls_;
  std::vector<std::string> order_;
};

}  // namespace setup
