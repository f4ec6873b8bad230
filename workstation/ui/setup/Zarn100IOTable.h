#pragma once
// The Zarn100 IO-table editor without its window. The table has 15 input
// events (rows, in the order of comm::Zarn100EventNames) by 5 outputs (four
// relays and the buzzer); the editor shows one event at a time. Keys are
// "IOTable<row>.<output>" with row = event position + 1 (1..15) and output =
// list tag + 1 (1..5), the numbering the Zarn100 driver reads and applies
// (it writes row r with its frame row r - 1). Values are the list's item
// index: 0..98 as numbers, 99 "Отвори" (open).
#include <string>
#include <vector>

#include "SetupContext.h"

namespace setup {

class TZarn100IOTableEditor {
 public:
  static constexpr int kRows = 15;
  static constexpr int kOutputs = 5;
  static constexpr int kValues = 100;

  explicit TZarn100IOTableEditor(TSetupContext& ctx) : ctx_(ctx) {}

  // The 15 event captions, in row order.
  static std::vector<std::string> RowCaptions();
  // The items of each output list: "0".."98", "Отвори".
  static std::vector<std::string> ValueItems();
  // The captions of the output lists, by tag: four relays and the buzzer.
  static std::vector<std::string> OutputCaptions();
  static std::string Key(int row, int tag);

  int Row() const { return row_; }
  void SelectRow(int row);
  // The item index output `tag` shows for the selected row; -1 for a missing,
  // non-numeric or out-of-range value (its key stays as it is).
  int Value(int tag) const;
  // A value chosen by the user: the key of the selected row takes the index.
  void Choose(int tag, int index);

 private:
  TSetupContext& ctx_;
  int row_ = 0;
};

}  // namespace setup
