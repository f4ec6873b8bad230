/*
 * Implements a read-only Qt table model whose columns are title and text-function pairs and whose
 * rows come either from a whole vector (Reset) or from a dme::TRowList read WindowRows at a time
 * (Open, then fetchMore when Qt asks). list_ is non-null only while more rows may remain, and
 * canFetchMore reports exactly that. Find relies on that flag to keep reading until a key matches.
 * The factories fix the columns of the controller, card and event grids.
 */
#include "MainModels.h"

#include <cstdio>

#include "DMERows.h"
#include "QtText.h"

namespace mainwin {

// Fixed-width, zero-padded fields; the 32-byte buffer holds the 19 characters, and snprintf
// truncates rather than overruns if a field is wider.
QString EventTimeText(const comm::TDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.Year(), t.Month(), t.Day(), t.Hour(), t.Minute(),
                t.Second());
  return QString::fromLatin1(buf);
}

namespace {
using ui::Q;
// An absent value shows as an empty cell, not as 0.
QString Q(const std::optional<int32_t>& v) { return v ? QString::number(*v) : QString(); }
}  // namespace

template <class Row>
TRowModel<Row>::TRowModel(std::vector<TColumn<Row>> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

template <class Row>
void TRowModel<Row>::Reset(std::vector<Row> rows) {
  // Dropping the list makes canFetchMore false, so the vector is the whole content.
  beginResetModel();
  list_.reset();
  rows_ = std::move(rows);
  endResetModel();
}

template <class Row>
void TRowModel<Row>::Open(std::unique_ptr<dme::TRowList<Row>> list) {
  beginResetModel();
  list_ = std::move(list);
  // The first window is read at once so the grid has rows before Qt asks for more; a null list
  // gives an empty model.
  rows_ = list_ ? list_->Next(WindowRows) : std::vector<Row>{};
  // If the first window exhausted the list, it is released so no fetch is offered.
  if (list_ && list_->AtEnd()) list_.reset();
  endResetModel();
}

template <class Row>
int TRowModel<Row>::Find(const std::function<int32_t(const Row&)>& key, int32_t id) {
  // Each pass rescans from row 0 and then loads one more window. Example: a 450-row list with the
  // key at row 300. Rows 0–199 miss, fetchMore loads 200–399, and the rescan returns 300.
  for (;;) {
    for (size_t i = 0; i < rows_.size(); ++i)
      if (key(rows_[i]) == id) return static_cast<int>(i);
    // After Reset, or once the list has ended, this returns -1 at once.
    if (!canFetchMore(QModelIndex())) return -1;
    fetchMore(QModelIndex());
  }
}

template <class Row>
QString TRowModel<Row>::Title(int column) const {
  // The column must lie within columns_; there is no check here.
  return QString::fromUtf8(columns_[column].Title);
}

template <class Row>
QString TRowModel<Row>::Text(int row, int column) const {
  return columns_[column].Text(rows_[row]);
}

template <class Row>
int TRowModel<Row>::rowCount(const QModelIndex& parent) const {
  // The table is flat, so a valid parent (a cell) has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

template <class Row>
int TRowModel<Row>::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

template <class Row>
QVariant TRowModel<Row>::data(const QModelIndex& index, int role) const {
  // The tooltip repeats the cell text, so a cut-off cell shows in full on hover.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  return Text(index.row(), index.column());
}

template <class Row>
QVariant TRowModel<Row>::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers and other roles fall back to the base class.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= static_cast<int>(columns_.size()))
    return QAbstractTableModel::headerData(section, orientation, role);
  return Title(section);
}

template <class Row>
bool TRowModel<Row>::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && list_ != nullptr;
}

template <class Row>
void TRowModel<Row>::fetchMore(const QModelIndex& parent) {
  if (parent.isValid() || !list_) return;
  std::vector<Row> more = list_->Next(WindowRows);
  if (!more.empty()) {
    const int first = static_cast<int>(rows_.size());
    // New rows are announced as one range. For example, with 200 rows loaded and 57 more, the
    // range is 200..256.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(more.size()) - 1);
    for (Row& r : more) rows_.push_back(std::move(r));
    endInsertRows();
  }
  // This is checked even when nothing came, so an empty last window still ends fetching.
  if (list_->AtEnd()) list_.reset();
}

// The members are defined only here, so only these three row types can be used.
template class TRowModel<dme::TControllerRow>;
template class TRowModel<dme::TCardRow>;
template class TRowModel<dme::TEventRow>;

std::unique_ptr<TControllerModel> MakeControllerModel(QObject* parent) {
  // Text functions run for every cell on each data() call.
  return std::make_unique<TControllerModel>(
      std::vector<TColumn<dme::TControllerRow>>{
          {"Controller", [](const dme::TControllerRow& r) { return Q(r.C_NAME); }},
          {"Address", [](const dme::TControllerRow& r) { return Q(r.C_ADDRESS); }}},
      parent);
}

std::unique_ptr<TCardModel> MakeCardModel(QObject* parent) {
  return std::make_unique<TCardModel>(
      std::vector<TColumn<dme::TCardRow>>{{"Name", [](const dme::TCardRow& r) { return Q(r.CD_NAME); }},
                                          {"Card", [](const dme::TCardRow& r) { return Q(r.CD_NUMBER); }},
                                          {"TS", [](const dme::TCardRow& r) { return QString::number(r.CD_TS); }},
                                          {"Active", [](const dme::TCardRow& r) { return Q(r.Active()); }}},
      parent);
}

std::unique_ptr<TEventModel> MakeEventModel(QObject* parent) {
  // The time column uses EventTimeText so the grid and exports agree.
  return std::make_unique<TEventModel>(
      std::vector<TColumn<dme::TEventRow>>{
          {"Time Stamp", [](const dme::TEventRow& r) { return EventTimeText(r.E_TIME); }},
          {"Name", [](const dme::TEventRow& r) { return Q(r.CD_NAME); }},
          {"Door", [](const dme::TEventRow& r) { return Q(r.D_NAME); }},
          {"Reader", [](const dme::TEventRow& r) { return Q(r.E_READER); }},
          {"Event", [](const dme::TEventRow& r) { return Q(r.ET_NAME); }}},
      parent);
}

}  // namespace mainwin
