/*
 * Backs the IO-table and price editors with the setup context's key text, one
 * "IOTable<row>.<column>" key per cell. The IO table builds its rows once from the controller's
 * event rows, then reads a cell's item index on demand and writes one only when the user picks an
 * item. The price editor reads every vending byte once, from two cells holding one hexadecimal
 * digit each, and writes back only the rows the user changed.
 */
#include "Zarn200Tables.h"

#include <cstdio>

#include "Zarn200.h"
#include "Zarn200Events.h"
#include "Zarn200Models.h"

namespace setup {

// ---------------------------------------------------------------------------
// IO table.

TZarn200IOTable::TZarn200IOTable(TSetupContext& ctx) : ctx_(ctx), columns_(OutputCount(ctx.Type)) {
  const auto type = static_cast<comm::TControllerType>(ctx.Type);
  // The controller row is passed as uint8_t, so rows stop at 255; a row that MapIOTableRow maps to
  // 0 gets no table row.
  for (int i = 1; i <= ctx.ControllerEventCount && i <= 255; ++i) {
    const int mapped = comm::TZarn200::MapIOTableRow(type, static_cast<uint8_t>(i), ctx.Firmware);
    if (mapped == 0) continue;
    // Only the low 7 bits name the event; for example, mapped 0x85 shows event 5.
    const int event = mapped & 0x7F;
    rows_.push_back({i, event, std::string(comm::Zarn200EventText(event))});
  }
}

int TZarn200IOTable::OutputCount(int type) { return comm::Zarn200ModelFor(type).Tool.IOTableOutputs; }

const std::vector<std::string>& TZarn200IOTable::Items() {
  static const std::vector<std::string> items = [] {
    std::vector<std::string> out;
    // Items 0..97 have indices equal to their values, "Trigger" is index 98 and "Open Forever" 99,
    // so Cell's 0..99 range covers every item.
    for (int v = 0; v <= 97; ++v) out.push_back(std::to_string(v));
    out.push_back("Trigger");
    out.push_back("Open Forever");
    return out;
  }();
  return items;
}

std::string TZarn200IOTable::Key(int controllerRow, int column) {
  char name[40];
  std::snprintf(name, sizeof name, "IOTable%d.%d", controllerRow, column);
  return name;
}

int TZarn200IOTable::Cell(int row, int column) const {
  // A row or column outside the table reads as -1, the same as an invalid value.
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= columns_) return -1;
  const auto v = ParseNumber(ctx_.Value(Key(rows_[static_cast<size_t>(row)].ControllerRow, column)));
  return v && *v >= 0 && *v <= 99 ? static_cast<int>(*v) : -1;
}

void TZarn200IOTable::SetCell(int row, int column, int index) {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= columns_) return;
  // An index outside the items is ignored, so the key keeps its text.
  if (index < 0 || index >= static_cast<int>(Items().size())) return;
  ctx_.SetValue(Key(rows_[static_cast<size_t>(row)].ControllerRow, column), std::to_string(index));
}

std::vector<std::string> TZarn200IOTable::InvalidCells() const {
  std::vector<std::string> out;
  for (size_t r = 0; r < rows_.size(); ++r)
    for (int c = 0; c < columns_; ++c)
      if (Cell(static_cast<int>(r), c) < 0) out.push_back(std::to_string(rows_[r].ControllerRow) + "." + std::to_string(c));
  return out;
}

// ---------------------------------------------------------------------------
// Prices.

std::string TZarn200Prices::Name(int row) {
  if (row == 72) return "Vending Timeout";
  if (row == 73) return "Scale Factor";
  return std::to_string(row + 1);
}

int TZarn200Prices::ByteNumber(int row) {
  // Row 0 is byte 1 and row 71 is byte 72; the two named rows skip ahead to bytes 76 and 80.
  if (row == 72) return 76;
  if (row == 73) return 80;
  return row + 1;
}

TZarn200Prices::TZarn200Prices(TSetupContext& ctx) : ctx_(ctx), prices_(kRows), changed_(kRows, false) {
  for (int r = 0; r < kRows; ++r) {
    const auto cells = comm::TZarn200::VendingCells(ByteNumber(r));
    const auto hi = ParseNumber(ctx_.Value(TZarn200IOTable::Key(cells.Row, cells.High)));
    const auto lo = ParseNumber(ctx_.Value(TZarn200IOTable::Key(cells.Row, cells.Low)));
    // For example, hi 3 and lo 12 give 3*16+12 = 60; if either digit is missing or outside 0..15,
    // the price stays empty.
    if (hi && lo && *hi >= 0 && *hi <= 15 && *lo >= 0 && *lo <= 15)
      prices_[static_cast<size_t>(r)] = static_cast<int>(*hi * 16 + *lo);
  }
}

void TZarn200Prices::SetPrice(int row, int value) {
  if (row < 0 || row >= kRows || value < 0 || value > 255) return;
  prices_[static_cast<size_t>(row)] = value;
  changed_[static_cast<size_t>(row)] = true;
}

void TZarn200Prices::Save() {
  for (int r = 0; r < kRows; ++r) {
    // Every changed row holds a value because SetPrice sets one, so this only skips untouched
    // rows.
    if (!changed_[static_cast<size_t>(r)] || !prices_[static_cast<size_t>(r)]) continue;
    const int v = *prices_[static_cast<size_t>(r)];
    const auto cells = comm::TZarn200::VendingCells(ByteNumber(r));
    // For example, 60 splits into high 3 (60>>4) and low 12 (60&0x0F).
    ctx_.SetValue(TZarn200IOTable::Key(cells.Row, cells.High), std::to_string(v >> 4));
    ctx_.SetValue(TZarn200IOTable::Key(cells.Row, cells.Low), std::to_string(v & 0x0F));
  }
}

}  // namespace setup
