#pragma once
// The system log's rule for an error line that repeats the one before it (a
// port that keeps failing): it is not written again; the repeats are counted
// and "(repeated N times)" is written before the next different line, or
// when communication stops.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dme {

class TRepeatedLines {
 public:
  // The lines to write for a line: none for an error line that repeats the
  // line before, else the count of the repeats (when there were any) and the
  // line itself.
  std::vector<std::string> Add(const std::string& line, bool error);
  // The count of the repeats not yet written; none when there are none.
  std::optional<std::string> Flush();

 private:
  std::optional<std::string> lastError_;  // the line before, when it was an error line
  uint32_t repeats_ = 0;
};

}  // namespace dme
