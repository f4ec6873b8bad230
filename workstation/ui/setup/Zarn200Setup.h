#pragma once
// The Zarn200 setup dialog (TfZarn200Setup): edits the configuration text of
// one controller of the Zarn200 family. Its logic lives in
// setup::TZarn200SetupForm; the window maps that state onto its controls and
// hands user actions back. The time-schedule, holiday, IO-table and price
// editors open from it modally and edit its text live; OK returns the text
// with every edit, Cancel or closing discards them.
#include <optional>
#include <string>

#include "SetupBase.h"
#include "Zarn200SetupForm.h"

namespace ui {

class TfZarn200Setup : public TfSetupBase<setup::TZarn200SetupForm> {
  Q_OBJECT
 public:
  // Loads `text` (the controller's configuration) into the controls.
  explicit TfZarn200Setup(const std::string& text, QWidget* parent = nullptr);

  // The sub-dialogs' window captions: "<resource text> <this caption>".
  QString SubCaption(const char* text) const;

 private:
  void Build() override;
  void Connect() override;
  // OK follows the form's rule as well as the state.
  void Refresh() override;
  // The value still being typed counts; OK does nothing while the form holds it back.
  void OnOK() override;
  void OpenTimeSchedules();
  void OpenHolidays();
  void OpenIOTables();
};

// The one way in: shows the dialog for a controller's text and returns the
// edited text when the user presses OK, nothing on Cancel or close.
std::optional<std::string> EditZarn200Configuration(QWidget* parent, const std::string& text);

}  // namespace ui
