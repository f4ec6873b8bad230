#pragma once
// The table models of the main window's grids. The controller model holds
// its whole list, and so does the event model, fed with the rows a worker
// read (TEventSearch); the card model reads its list in windows of
// WindowRows rows as the grid scrolls (canFetchMore / fetchMore). Each model
// declares its columns with their titles.
#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DMERows.h"

namespace mainwin {

inline constexpr size_t WindowRows = 200;

// Text of an event time in grids and exports.
QString EventTimeText(const comm::TDateTime& time);

template <class Row>
struct TColumn {
  const char* Title;  // the grid's column title
  std::function<QString(const Row&)> Text;
};

// A read-only model over rows of one type. Rows come from a vector (Reset)
// or from a list read in windows (Open).
template <class Row>
class TRowModel : public QAbstractTableModel {
 public:
  explicit TRowModel(std::vector<TColumn<Row>> columns, QObject* parent = nullptr);

  void Reset(std::vector<Row> rows);
  void Open(std::unique_ptr<dme::TRowList<Row>> list);
  void Clear() { Reset({}); }
  const std::vector<Row>& Rows() const { return rows_; }
  const Row* At(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[row] : nullptr; }
  // Index of the row whose key (by the key function) is id, reading more windows if needed; -1 when none.
  int Find(const std::function<int32_t(const Row&)>& key, int32_t id);
  QString Title(int column) const;
  QString Text(int row, int column) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  std::vector<TColumn<Row>> columns_;
  std::vector<Row> rows_;
  std::unique_ptr<dme::TRowList<Row>> list_;
};

using TControllerModel = TRowModel<dme::TControllerRow>;
using TCardModel = TRowModel<dme::TCardRow>;
using TEventModel = TRowModel<dme::TEventRow>;

std::unique_ptr<TControllerModel> MakeControllerModel(QObject* parent);
std::unique_ptr<TCardModel> MakeCardModel(QObject* parent);
std::unique_ptr<TEventModel> MakeEventModel(QObject* parent);

}  // namespace mainwin
