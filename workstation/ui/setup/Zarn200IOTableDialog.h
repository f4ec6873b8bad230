#pragma once
// The Zarn200 IO-table editor (TfZarn200IOTable): a table view with one row
// per shown controller row and one column per output; each cell offers
// "0" .. "97", "Trigger" and "Open Forever" and writes its choice into the
// setup dialog's text at once. Cells without a valid value are listed in one
// message when the window shows.
#include <QAbstractTableModel>
#include <QDialog>
#include <QStyledItemDelegate>

#include "Zarn200Tables.h"

class QTableView;

namespace ui {

class TIOTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TIOTableModel(setup::TZarn200IOTable& table, QObject* parent = nullptr)
      : QAbstractTableModel(parent), table_(table) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // Display: the item's text (empty without a valid value); edit: its index (-1 without).
  QVariant data(const QModelIndex& index, int role) const override;
  // Takes an item index.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  setup::TZarn200IOTable& table_;
};

// A drop-down list of the cell's items; a choice is written at once.
class TItemListDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit TItemListDelegate(QStringList items, QObject* parent = nullptr)
      : QStyledItemDelegate(parent), items_(std::move(items)) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 private:
  QStringList items_;
};

class TfZarn200IOTable : public QDialog {
  Q_OBJECT
 public:
  TfZarn200IOTable(setup::TSetupContext& ctx, QWidget* parent = nullptr);
  // The widgets go first: they refer to the editor state below.
  ~TfZarn200IOTable() override;
  TIOTableModel& Model() { return *model_; }
  setup::TZarn200IOTable& Table() { return table_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  setup::TZarn200IOTable table_;
  TIOTableModel* model_;
  QTableView* view_;
  bool reported_ = false;
};

}  // namespace ui
