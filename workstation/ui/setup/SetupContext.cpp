/*
 * Parses configuration values as decimal integers and fills the header values the setup editors
 * depend on; a failed read yields nothing or -1.
 */
#include "SetupContext.h"

#include <charconv>
#include <climits>

#include "ConfigKeys.h"

namespace setup {

std::optional<int64_t> ParseNumber(std::string_view text) {
  // Leading and trailing blanks are tolerated, as the controller's own
  // texts never carry them but a hand-edited one may.
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Trailing text such as "12a", or a value beyond int64, gives nothing rather than a partial
  // number.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

int TSetupContext::ReadInt(std::string_view key) const {
  const auto v = ParseNumber(Value(key));
  // A stored "-1" reads the same as a missing key.
  if (!v || *v < INT_MIN || *v > INT_MAX) return -1;
  return static_cast<int>(*v);
}

void TSetupContext::ReadHeader() {
  Type = ReadInt(comm::cfgkey::kControllerType);
  Firmware = ReadInt(comm::cfgkey::kSWVersion);
  TSCount = ReadInt(comm::cfgkey::kTSCount);
  ControllerEventCount = ReadInt(comm::cfgkey::kControllerEventsCount);
}

}  // namespace setup
