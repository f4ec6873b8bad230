#pragma once
// The Zarn200 setup dialog (TfZarn200Setup): edits the configuration text of
// one controller of the Zarn200 family. Its logic lives in
// setup::TZarn200SetupForm; the window maps that state onto its controls and
// hands user actions back. The time-schedule, holiday, IO-table and price
// editors open from it modally and edit its text live; OK returns the text
// with every edit, Cancel or closing discards them.
#include <QDialog>
#include <map>
#include <optional>
#include <string>

#include "StringList.h"
#include "Zarn200SetupForm.h"

namespace ui {

class TfZarn200Setup : public QDialog {
  Q_OBJECT
 public:
  // Loads `text` (the controller's configuration) into the controls.
  explicit TfZarn200Setup(const std::string& text, QWidget* parent = nullptr);
  // The widgets go first: their handlers refer to the form and the text.
  ~TfZarn200Setup() override;

  // The edited text (CR LF lines); valid after OK.
  std::string Text() const { return cfg_.Text(); }
  setup::TZarn200SetupForm& Form() { return form_; }

  // The sub-dialogs' window captions: "<resource text> <this caption>".
  QString SubCaption(const char* text) const;

 private:
  void Build();
  void Connect();
  void Refresh();
  void OnOK();
  void OpenTimeSchedules();
  void OpenHolidays();
  void OpenIOTables();

  comm::TStringList cfg_;
  setup::TZarn200SetupForm form_;
};

// The one way in: shows the dialog for a controller's text and returns the
// edited text when the user presses OK, nothing on Cancel or close.
std::optional<std::string> EditZarn200Configuration(QWidget* parent, const std::string& text);

}  // namespace ui
