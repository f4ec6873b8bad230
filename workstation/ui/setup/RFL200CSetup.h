#pragma once
// The RFL200C setup dialog (TfRFL200CSetup): edits the configuration text of
// one RFL200C controller. Its logic lives in setup::TRFL200CSetupForm; the
// window maps that state onto its controls and hands user actions back.
#include <QDialog>
#include <optional>
#include <string>

#include "RFL200CSetupForm.h"
#include "StringList.h"

namespace ui {

class TfRFL200CSetup : public QDialog {
  Q_OBJECT
 public:
  // Loads `text` (the controller's configuration) into the controls.
  explicit TfRFL200CSetup(const std::string& text, QWidget* parent = nullptr);
  // The widgets go first: their handlers refer to the form and the text.
  ~TfRFL200CSetup() override;

  // The edited text (CR LF lines); valid after OK.
  std::string Text() const { return cfg_.Text(); }
  setup::TRFL200CSetupForm& Form() { return form_; }

 private:
  void Build();
  void Connect();
  void Refresh();
  void OnOK();

  comm::TStringList cfg_;
  setup::TRFL200CSetupForm form_;
};

// The one way in: shows the dialog for a controller's text and returns the
// edited text when the user presses OK, nothing on Cancel or close.
std::optional<std::string> EditRFL200CConfiguration(QWidget* parent, const std::string& text);

}  // namespace ui
