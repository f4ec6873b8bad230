#pragma once
// The Zarn200 IO-table and price editors without their windows.
#include <optional>
#include <string>
#include <vector>

#include "SetupContext.h"

namespace setup {

// The IO table: one row per controller row i = 1 .. ControllerEventCount
// whose shown event (TZarn200::MapIOTableRow) is not 0, one column per
// output. A cell is the key "IOTable<i>.<output - 1>" holding the index of
// the chosen item ("0" .. "97", "Trigger", "Open Forever").
class TZarn200IOTable {
 public:
  struct TRow {
    int ControllerRow;
    int Event;           // the shown event number (low 7 bits)
    std::string Header;  // its text; empty for numbers without one
  };

  explicit TZarn200IOTable(TSetupContext& ctx);

  // The output columns of a type (the model table's IOTableOutputs).
  static int OutputCount(int type);
  static const std::vector<std::string>& Items();

  const std::vector<TRow>& Rows() const { return rows_; }
  int Columns() const { return columns_; }
  // The item index of a cell; -1 when the value is missing, not a number or
  // outside 0..99 (the cell shows no selection and keeps its text).
  int Cell(int row, int column) const;
  // The user chose item `index` in a cell.
  void SetCell(int row, int column, int index);
  // "r.c" of every cell without a valid value, in row and column order.
  std::vector<std::string> InvalidCells() const;

  static std::string Key(int controllerRow, int column);

 private:
  TSetupContext& ctx_;
  std::vector<TRow> rows_;
  int columns_ = 4;
};

// Vending prices: products 1..72, "Vending Timeout" and "Scale Factor",
// each a byte kept as two hexadecimal digits in two IO-table cells (the
// driver's vending byte rule). Read when the editor opens; only prices the
// user changed are written back.
class TZarn200Prices {
 public:
  static constexpr int kRows = 74;

  explicit TZarn200Prices(TSetupContext& ctx);

  // "1" .. "72", "Vending Timeout", "Scale Factor".
  static std::string Name(int row);
  // The vending byte number of a row: 1..72, then 76 and 80.
  static int ByteNumber(int row);

  // The price; nothing when its two cells are not both numbers 0..15.
  std::optional<int> Price(int row) const { return prices_[static_cast<size_t>(row)]; }
  bool Changed(int row) const { return changed_[static_cast<size_t>(row)]; }
  // The user entered a price (0..255).
  void SetPrice(int row, int value);
  // Writes the changed prices into their two cells each.
  void Save();

 private:
  TSetupContext& ctx_;
  std::vector<std::optional<int>> prices_;
  std::vector<bool> changed_;
};

}  // namespace setup
