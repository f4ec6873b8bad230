// The CSV files of the grid exports: a header row of column titles, then one
// row per record; ";" between fields; a field holding ";", a double quote,
// CR or LF is put in double quotes with its quotes doubled; UTF-8 without a
// byte-order mark; CR LF after every row. A field starting with "=", "+",
// "-", "@", TAB or CR gets a leading "'", so a spreadsheet shows it as text
// and never runs it as a formula; every other field holds exactly the grid's
// text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mainparts {

// The hint of the export actions: what the file does to formula-like cells.
inline constexpr const char* kCsvFormulaHint =
    "Cells starting with =, +, -, @, TAB or CR are written with a leading ' so a spreadsheet shows them as text";

class TCsvWriter {
 public:
  // One field as it appears in the file.
  static std::string Field(std::string_view text);
  // One row with its CR LF.
  static std::string Row(const std::vector<std::string>& fields);

  void AddRow(const std::vector<std::string>& fields) { text_ += Row(fields); }
  // The file contents so far.
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace mainparts
