/*
 * Builds the IO-table window: the event list on the left and one combo box per output on the
 * right. Picking an event selects that row in the editor, and ShowRow copies the row's five values
 * into the combo boxes. Activating a combo box writes the chosen index through the editor at once,
 * so no separate save step exists.
 */
#include "Zarn100IOTableDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Platform.h"
#include "QtText.h"
#include "ViewBinding.h"

namespace ui {

TfZarn100IOTable::TfZarn100IOTable(setup::TSetupContext& ctx, QWidget* parent) : QDialog(parent), editor_(ctx) {
  using E = setup::TZarn100IOTableEditor;
  setObjectName("TfZarn100IOTable");
  setWindowTitle(kCaption);
  setModal(true);

  auto* inputLabel = new QLabel("Вход", this);
  input_ = new QListWidget(this);
  input_->setObjectName("Input");
  for (const auto& caption : E::RowCaptions()) input_->addItem(Q(caption));
  input_->setMinimumWidth(170);
  // All 15 events show without scrolling.
  input_->setMinimumHeight(input_->sizeHintForRow(0) * E::kRows + 2 * input_->frameWidth());

  auto* group = new QGroupBox("GroupBox1", this);
  group->setObjectName("GroupBox1");
  auto* grid = new QGridLayout(group);
  QStringList items;
  for (const auto& i : E::ValueItems()) items << Q(i);
  const auto captions = E::OutputCaptions();
  for (int tag = 0; tag < E::kOutputs; ++tag) {
    grid->addWidget(new QLabel(Q(captions[static_cast<size_t>(tag)]), group), tag, 0);
    auto* list = new QComboBox(group);
    // The names R1..R5 follow the output numbering, tag + 1.
    list->setObjectName(QString("R%1").arg(tag + 1));
    list->setEditable(false);
    list->setProperty("tag", tag);
    list->addItems(items);
    grid->addWidget(list, tag, 1);
    outputs_[static_cast<size_t>(tag)] = list;
    // activated fires only on a choice made by the user, not on setCurrentIndex, so the values
    // ShowRow puts into the lists never write keys.
    connect(list, &QComboBox::activated, this, [this, tag](int index) {
      comm::Guarded("TfZarn100IOTable", [&] { editor_.Choose(tag, index); });
    });
  }
  grid->setRowStretch(E::kOutputs, 1);

  auto* left = new QVBoxLayout;
  left->addWidget(inputLabel);
  left->addWidget(input_);
  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addWidget(group);
  auto* main = new QVBoxLayout(this);
  main->addLayout(columns);

  {
    // Row 0 is set with the list's signals blocked and then shown by the explicit ShowRow call;
    // the row-change handler is connected only after that.
    const QSignalBlocker block(input_);
    input_->setCurrentRow(0);
  }
  ShowRow();
  connect(input_, &QListWidget::currentRowChanged, this, [this](int row) {
    comm::Guarded("TfZarn100IOTable", [&] {
      editor_.SelectRow(row);
      ShowRow();
    });
  });
}

TfZarn100IOTable::~TfZarn100IOTable() { DeleteChildWidgets(this); }

void TfZarn100IOTable::ShowRow() {
  for (int tag = 0; tag < setup::TZarn100IOTableEditor::kOutputs; ++tag) {
    QComboBox* list = outputs_[static_cast<size_t>(tag)];
    const QSignalBlocker block(list);
    // A -1 from Value clears the combo box, so a missing or unusable key shows no value and is
    // left as it is.
    list->setCurrentIndex(editor_.Value(tag));
  }
}

}  // namespace ui
