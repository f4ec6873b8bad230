// The versions file of the update server: name=value lines, one group per
// program, keys "<program>.Version", ".Date" and ".HTML". Keys match without
// regard to case; the first matching line counts. Plain C++ (server text is
// outside input).
#pragma once

#include <string>
#include <string_view>

namespace update {

struct TVersionsEntry {
  std::string Version;
  std::string Date;
  std::string HTML;
};

TVersionsEntry ReadVersionsEntry(std::string_view body, std::string_view appName);

// True when aNewOne is a later version than aOldOne: up to four dotted parts,
// a missing or non-numeric part counting as 0; the first differing part decides.
bool CompareVersionString(std::string_view aOldOne, std::string_view aNewOne);

}  // namespace update
