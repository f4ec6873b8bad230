#pragma once
// The Zarn100 setup dialog (TfZarn100Setup): edits the configuration text of
// one Zarn100 controller. Its logic lives in setup::TZarn100SetupForm; the
// window maps that state onto its controls and hands user actions back. The
// IO-table editor opens from it modally and edits its text live; OK returns
// the text with every edit, Cancel or closing discards them.
#include <optional>
#include <string>

#include "SetupBase.h"
#include "Zarn100SetupForm.h"

namespace ui {

class TfZarn100Setup : public TfSetupBase<setup::TZarn100SetupForm> {
  Q_OBJECT
 public:
  // Loads `text` (the controller's configuration) into the controls.
  explicit TfZarn100Setup(const std::string& text, QWidget* parent = nullptr);

  // The handlers of the three editor buttons. The time-schedule and holiday
  // buttons stay disabled; their handlers open the Zarn100 editors all the same.
  void OpenIOTable();
  void OpenTimeSchedules();
  void OpenHolidays();

 private:
  void Build() override;
  void Connect() override;
};

// The one way in: shows the dialog for a controller's text and returns the
// edited text when the user presses OK, nothing on Cancel or close.
std::optional<std::string> EditZarn100Configuration(QWidget* parent, const std::string& text);

}  // namespace ui
