#pragma once
// The vending price editor (TfZarn200Prices): products 1..72, "Vending
// Timeout" and "Scale Factor", each 0..255 entered in a spin box. A price
// whose cells do not hold two digits 0..15 shows blank and marked and stays
// as it is unless the user enters one. Closing the window (by any means)
// writes the prices the user changed.
#include <QAbstractTableModel>
#include <QDialog>
#include <QStyledItemDelegate>

#include "Zarn200Tables.h"

class QTableView;

namespace ui {

class TPricesModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TPricesModel(setup::TZarn200Prices& prices, QObject* parent = nullptr)
      : QAbstractTableModel(parent), prices_(prices) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  setup::TZarn200Prices& prices_;
};

// A 0..255 spin box.
class TPriceDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

class TfZarn200Prices : public QDialog {
  Q_OBJECT
 public:
  TfZarn200Prices(setup::TSetupContext& ctx, QWidget* parent = nullptr);
  // The widgets go first: they refer to the editor state below.
  ~TfZarn200Prices() override;
  TPricesModel& Model() { return *model_; }
  setup::TZarn200Prices& Prices() { return prices_; }
  void done(int result) override;

 private:
  setup::TZarn200Prices prices_;
  TPricesModel* model_;
  QTableView* view_;
  bool saved_ = false;
};

}  // namespace ui
