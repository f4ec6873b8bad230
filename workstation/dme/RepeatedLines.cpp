/*
 * Add swallows an error line equal to the error just before it and counts it; Flush turns that
 * count into one line, which Add writes ahead of the next different line.
 */
#include "RepeatedLines.h"

namespace dme {

std::vector<std::string> TRepeatedLines::Add(const std::string& line, bool error) {
  if (error && lastError_ == line) {
    ++repeats_;
    return {};
  }
  std::vector<std::string> out;
  if (std::optional<std::string> repeated = Flush()) out.push_back(std::move(*repeated));
  out.push_back(line);
  // A normal line clears the remembered error, so the same error after it is written out again
  // rather than counted.
  if (error)
    lastError_ = line;
  else
    lastError_.reset();
  return out;
}

std::optional<std::string> TRepeatedLines::Flush() {
  if (repeats_ == 0) return std::nullopt;
  const uint32_t count = repeats_;
  repeats_ = 0;
  return "(repeated " + std::to_string(count) + " times)";
}

}  // namespace dme
