#pragma once
// The Zarn100 IO-table editor (TfZarn100IOTable): the event list `Input` and
// the five output lists `R1`..`R5` of the selected event. A choice lands in
// the setup dialog's text at once; it reaches the controller only when that
// dialog closes with OK.
#include <QDialog>
#include <array>

#include "Zarn100IOTable.h"

class QComboBox;
class QListWidget;

namespace ui {

class TfZarn100IOTable : public QDialog {
  Q_OBJECT
 public:
  explicit TfZarn100IOTable(setup::TSetupContext& ctx, QWidget* parent = nullptr);
  // The widgets go first: they refer to the editor state below.
  ~TfZarn100IOTable() override;
  setup::TZarn100IOTableEditor& Editor() { return editor_; }

  static constexpr const char* kCaption = "Zarn100 IO Table";

 private:
  void ShowRow();

  setup::TZarn100IOTableEditor editor_;
  QListWidget* input_;
  std::array<QComboBox*, setup::TZarn100IOTableEditor::kOutputs> outputs_{};
};

}  // namespace ui
