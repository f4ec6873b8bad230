/*
 * Reads one program's entry from the update server's versions text and decides whether one dotted
 * version is later than another. ReadVersionsEntry parses the text into a string list and looks up
 * three keys named after the program. CompareVersionString compares up to four parts, and
 * VersionPart rescans the string from its start for each part it reads.
 */
#include "VersionsFile.h"

#include <charconv>
#include <cstdint>

#include "StringList.h"

namespace update {

TVersionsEntry ReadVersionsEntry(std::string_view body, std::string_view appName) {
  comm::TStringList lines;
  lines.SetText(body);
  // Every key is the program name plus a suffix; appName "Desk" reads "Desk.Version", "Desk.Date"
  // and "Desk.HTML".
  const std::string name(appName);
  TVersionsEntry e;
  e.Version = lines.Values(name + ".Version");
  e.Date = lines.Values(name + ".Date");
  e.HTML = lines.Values(name + ".HTML");
  return e;
}

namespace {

// Part n (0-based) of a dotted version; 0 when missing or not an integer.
int64_t VersionPart(std::string_view v, int n) {
  size_t start = 0;
  // Skips n dots to reach part n; for "1.2" and n = 3 the second dot search fails, so the part is
  // 0.
  for (int i = 0; i < n; ++i) {
    size_t dot = v.find('.', start);
    if (dot == std::string_view::npos) return 0;
    start = dot + 1;
  }
  size_t end = v.find('.', start);
  std::string_view piece = v.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  // Surrounding blanks are tolerated, as an integer conversion would.
  while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
  while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
  // from_chars does not accept a leading '+', so it is dropped here; "-1" still parses as
  // negative.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // A partly numeric piece such as "3a", an out-of-range one, or the empty piece of "1..2" all
  // count as 0.
  if (ec != std::errc() || ptr != piece.data() + piece.size() || piece.empty()) return 0;
  return value;
}

}  // namespace

bool CompareVersionString(std::string_view aOldOne, std::string_view aNewOne) {
  for (int n = 0; n < 4; ++n) {
    const int64_t o = VersionPart(aOldOne, n);
    const int64_t w = VersionPart(aNewOne, n);
    // "1.2" against "1.10" differs at part 1 (2 against 10), so the new one is later; equal
    // versions, and parts beyond the fourth, give false.
    if (w != o) return w > o;
  }
  return false;
}

}  // namespace update
