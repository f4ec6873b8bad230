/*
 * Maps the editor's selected row and list tag onto IO-table keys of the shared setup context.
 * Reading turns a stored value back into a list index; a choice writes the index as decimal text.
 */
#include "Zarn100IOTable.h"

#include "ConfigKeys.h"
#include "Zarn100.h"

namespace setup {

std::vector<std::string> TZarn100IOTableEditor::RowCaptions() {
  std::vector<std::string> out;
  for (std::string_view n : comm::Zarn100EventNames) out.emplace_back(n);
  return out;
}

std::vector<std::string> TZarn100IOTableEditor::ValueItems() {
  std::vector<std::string> out;
  // The numbers 0..98 plus one last item make 100 items, kValues, so an item's index equals its
  // stored value.
  for (int v = 0; v <= 98; ++v) out.push_back(std::to_string(v));
  out.emplace_back("Отвори");
  return out;
}

std::vector<std::string> TZarn100IOTableEditor::OutputCaptions() {
  return {"Изход 1 (реле)", "Изход 2 (реле)", "Изход 3 (реле)", "Изход 4 (реле)", "Зумер"};
}

std::string TZarn100IOTableEditor::Key(int row, int tag) {
  // Example: row 2, tag 0 gives kIOTable followed by "3.1".
  return comm::cfgkey::kIOTable + std::to_string(row + 1) + "." + std::to_string(tag + 1);
}

void TZarn100IOTableEditor::SelectRow(int row) {
  // Rows out of range are ignored, so row_ stays within 0..14.
  if (row >= 0 && row < kRows) row_ = row;
}

int TZarn100IOTableEditor::Value(int tag) const {
  const auto v = ParseNumber(ctx_.Value(Key(row_, tag)));
  return v && *v >= 0 && *v < kValues ? static_cast<int>(*v) : -1;
}

void TZarn100IOTableEditor::Choose(int tag, int index) {
  // An index of -1 (no selection), and any tag or index outside the table, writes nothing.
  if (tag < 0 || tag >= kOutputs || index < 0 || index >= kValues) return;
  ctx_.SetValue(Key(row_, tag), std::to_string(index));
}

}  // namespace setup
