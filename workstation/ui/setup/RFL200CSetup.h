#pragma once
// The RFL200C setup dialog (TfRFL200CSetup): edits the configuration text of
// one RFL200C controller. Its logic lives in setup::TRFL200CSetupForm; the
// window maps that state onto its controls and hands user actions back.
#include <optional>
#include <string>

#include "RFL200CSetupForm.h"
#include "SetupBase.h"

namespace ui {

class TfRFL200CSetup : public TfSetupBase<setup::TRFL200CSetupForm> {
  Q_OBJECT
 public:
  // Loads `text` (the controller's configuration) into the controls.
  explicit TfRFL200CSetup(const std::string& text, QWidget* parent = nullptr);

 private:
  void Build() override;
  void Connect() override;
};

// The one way in: shows the dialog for a controller's text and returns the
// edited text when the user presses OK, nothing on Cancel or close.
std::optional<std::string> EditRFL200CConfiguration(QWidget* parent, const std::string& text);

}  // namespace ui
