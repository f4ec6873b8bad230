/*
 * Edits one controller IO table through Qt's model/view classes. TIOTableModel serves the rows,
 * columns and cell values of the dialog's setup::TZarn200IOTable. Each cell holds an index into
 * TZarn200IOTable::Items(), and a negative index means the cell has no valid value.
 * TItemListDelegate edits a cell with a drop-down of those items and commits a pick as soon as it
 * is made, so a choice travels from the combo box through setData into the table. TfZarn200IOTable
 * owns the table, builds the model and view over it, and warns once, on its first show, about
 * cells with invalid values.
 */
#include "Zarn200IOTableDialog.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include "Platform.h"
#include "Prompt.h"
#include "ViewBinding.h"

namespace ui {

// ---------------------------------------------------------------------------
// Model.

int TIOTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent asks for children of a cell; the table is flat, so only the root has rows.
  return parent.isValid() ? 0 : static_cast<int>(table_.Rows().size());
}

int TIOTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : table_.Columns(); }

QVariant TIOTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // The stored value is an item index; a negative value marks a cell without a valid value.
  const int v = table_.Cell(index.row(), index.column());
  if (role == Qt::EditRole) return v;
  // Display text is looked up from the index, so an invalid cell shows blank instead of a number.
  if (role == Qt::DisplayRole)
    return v < 0 ? QString() : QString::fromStdString(setup::TZarn200IOTable::Items()[static_cast<size_t>(v)]);
  return {};
}

bool TIOTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  bool ok = false;
  const int v = value.toInt(&ok);
  // Only indices inside Items() reach the table; -1 or any value past the last item is refused and
  // the cell stays as it was.
  if (!ok || v < 0 || v >= static_cast<int>(setup::TZarn200IOTable::Items().size())) return false;
  table_.SetCell(index.row(), index.column(), v);
  // Both roles are listed because the display text is derived from the index that just changed.
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

QVariant TIOTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Output columns are numbered from 1: section 0 shows "Output 1".
  if (orientation == Qt::Horizontal) return QString("Output %1").arg(section + 1);
  // Row headers come from each row's own Header text; a section outside the rows gets none.
  if (section < 0 || section >= static_cast<int>(table_.Rows().size())) return {};
  return QString::fromStdString(table_.Rows()[static_cast<size_t>(section)].Header);
}

Qt::ItemFlags TIOTableModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
}

// ---------------------------------------------------------------------------
// Delegate.

QWidget* TItemListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* cb = new QComboBox(parent);
  cb->setEditable(false);
  cb->addItems(items_);
  // A choice is committed at once.
  connect(cb, &QComboBox::activated, this, [this, cb] {
    // commitData makes the view call setModelData straight away, so a pick reaches the table
    // without the editor closing first. The const_cast is needed because createEditor is const.
    comm::Guarded("TfZarn200IOTable", [&] { emit const_cast<TItemListDelegate*>(this)->commitData(cb); });
  });
  return cb;
}

void TItemListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // An invalid cell gives -1 here, and setCurrentIndex(-1) leaves the combo box with nothing
  // selected.
  static_cast<QComboBox*>(editor)->setCurrentIndex(index.data(Qt::EditRole).toInt());
}

void TItemListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  const int i = static_cast<QComboBox*>(editor)->currentIndex();
  if (i >= 0) model->setData(index, i, Qt::EditRole);  // no selection: the cell keeps its text
}

// ---------------------------------------------------------------------------
// Window.

TfZarn200IOTable::TfZarn200IOTable(setup::TSetupContext& ctx, QWidget* parent)
    : QDialog(parent), table_(ctx) {
  setObjectName("TfZarn200IOTable");
  // The model keeps a reference to table_, so table_ must outlive the model and view.
  model_ = new TIOTableModel(table_, this);
  view_ = new QTableView(this);
  view_->setObjectName("IOTable");
  view_->setModel(model_);
  QStringList items;
  for (const auto& i : setup::TZarn200IOTable::Items()) items << QString::fromStdString(i);
  view_->setItemDelegate(new TItemListDelegate(items, view_));
  // With every trigger enabled, a click or a key opens the drop-down without needing a double
  // click.
  view_->setEditTriggers(QAbstractItemView::AllEditTriggers);
  view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_);
  // The width grows with the outputs: 4 columns give 180 + 440 = 620 pixels.
  resize(180 + 110 * table_.Columns(), 520);
}

TfZarn200IOTable::~TfZarn200IOTable() { DeleteChildWidgets(this); }

void TfZarn200IOTable::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The flag keeps the warning to the first show; hiding and showing the window again adds no
  // second message.
  if (reported_) return;
  reported_ = true;
  // One message for every cell without a valid value; those cells show no
  // selection and keep their text until the user picks a value.
  comm::Guarded("TfZarn200IOTable", [&] {
    const auto invalid = table_.InvalidCells();
    if (invalid.empty()) return;
    QStringList cells;
    for (const auto& c : invalid) cells << QString::fromStdString(c);
    Prompt().Message(this, windowTitle(), cells.join("\n"), TMessageKind::mkWarning);
  });
}

}  // namespace ui
