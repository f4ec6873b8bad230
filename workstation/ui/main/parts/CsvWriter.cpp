/*
 * Formats fields and rows by the rules in the header. Field escapes one value, and Row joins
 * values with ";" and ends them with CR LF.
 */
#include "CsvWriter.h"

namespace mainparts {

std::string TCsvWriter::Field(std::string_view text) {
  const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  const std::string_view prefix = formula ? "'" : "";
  // The "'" goes inside the quotes: "=1;2" becomes "'=1;2" wrapped in double quotes.
  if (text.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(prefix) + std::string(text);
  std::string out;
  out.reserve(text.size() + 3);
  out += '"';
  out += prefix;
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string TCsvWriter::Row(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ';';
    out += Field(fields[i]);
  }
  out += "\r\n";
  return out;
}

}  // namespace mainparts
