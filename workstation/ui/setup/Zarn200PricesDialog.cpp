/*
 * Edits the vending prices held by a setup::TZarn200Prices, with one table row per price entry.
 * TPricesModel shows the entry name in column 0 and its price in column 1. Only column 1 is
 * editable, through TPriceDelegate's 0..255 spin box. TfZarn200Prices builds the view and writes
 * the prices once, when done() closes the window.
 */
#include "Zarn200PricesDialog.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include "Platform.h"
#include "ViewBinding.h"

namespace ui {

int TPricesModel::rowCount(const QModelIndex& parent) const {
  // The row count is fixed by TZarn200Prices::kRows rather than read from the text.
  return parent.isValid() ? 0 : setup::TZarn200Prices::kRows;
}

int TPricesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant TPricesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (index.column() == 0)
    return role == Qt::DisplayRole ? QString::fromStdString(setup::TZarn200Prices::Name(index.row())) : QVariant();
  // Price() gives an empty optional when the entry's cells do not hold a usable price.
  const auto price = prices_.Price(index.row());
  if (role == Qt::DisplayRole) return price ? QString::number(*price) : QString();
  // An unreadable price opens the editor at 0. It is not changed unless the user commits a value.
  if (role == Qt::EditRole) return price ? *price : 0;
  // A price the cells do not hold as two digits 0..15 is marked.
  if (role == Qt::BackgroundRole && !price) return QBrush(QColor(255, 200, 200));
  return {};
}

bool TPricesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != 1 || role != Qt::EditRole) return false;
  bool ok = false;
  const int v = value.toInt(&ok);
  // The accepted range matches the spin box, so a value typed past 255 or below 0 is refused
  // rather than clipped.
  if (!ok || v < 0 || v > 255) return false;
  prices_.SetPrice(index.row(), v);
  emit dataChanged(index, index);
  return true;
}

QVariant TPricesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  return section == 0 ? QString("Product Number") : QString("Price (in units)");
}

Qt::ItemFlags TPricesModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Names in column 0 can be selected but not edited.
  return index.column() == 1 ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                             : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QWidget* TPriceDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* s = new QSpinBox(parent);
  s->setRange(0, 255);
  return s;
}

void TPriceDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  static_cast<QSpinBox*>(editor)->setValue(index.data(Qt::EditRole).toInt());
}

void TPriceDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  auto* s = static_cast<QSpinBox*>(editor);
  // interpretText takes in digits typed but not yet parsed by the spin box, so they are not lost
  // when the editor closes.
  s->interpretText();
  model->setData(index, s->value(), Qt::EditRole);
}

TfZarn200Prices::TfZarn200Prices(setup::TSetupContext& ctx, QWidget* parent) : QDialog(parent), prices_(ctx) {
  setObjectName("TfZarn200Prices");
  model_ = new TPricesModel(prices_, this);
  view_ = new QTableView(this);
  view_->setObjectName("Prices");
  view_->setModel(model_);
  // The spin box only applies to the price column; the name column keeps the default delegate.
  view_->setItemDelegateForColumn(1, new TPriceDelegate(view_));
  view_->verticalHeader()->hide();
  view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  auto* note = new QLabel("* The product price is calculated like ScaleFactor*Units", this);
  note->setObjectName("lNote");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_);
  layout->addWidget(note);
  resize(360, 520);
}

TfZarn200Prices::~TfZarn200Prices() { DeleteChildWidgets(this); }

void TfZarn200Prices::done(int result) {
  // done() can be reached more than once (for example accept after reject). The flag keeps Save to
  // a single run.
  if (!saved_) {
    saved_ = true;
    // An open editor hands its value in before the prices are written.
    comm::Guarded("TfZarn200Prices", [&] {
      view_->setCurrentIndex(QModelIndex());
      prices_.Save();
    });
  }
  // Save runs whatever the result, so Cancel and closing write the prices just as OK does.
  QDialog::done(result);
}

}  // namespace ui
