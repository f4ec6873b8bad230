// The IPv4 check and the port address split on arbitrary text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "STCP.h"
#include "SimpleTCP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const bool valid = comm::IsValidIP(text);
  if (valid) {
    if (text.size() > 15 || text.empty() || text.front() == '.' || text.back() == '.') std::abort();
    for (char c : text)
      if (c != '.' && (c < '0' || c > '9')) std::abort();
  }
  if (const auto normalized = comm::NormalizeIPv4(text)) {
    if (!comm::IsValidIP(*normalized)) std::abort();
    if (comm::NormalizeIPv4(*normalized) != normalized) std::abort();
  }

  const comm::TTcpAddress a = comm::SplitTcpAddress(text);
  if (!a.Host.empty()) {
    if (!comm::IsValidIP(a.Host)) std::abort();
    if (comm::NormalizeIPv4(a.Host) != a.Host) std::abort();
  }
  if (a.Valid != (!a.Host.empty() && a.Port != 0)) std::abort();
  if (a.Valid && text.find(':') == std::string::npos) std::abort();
  return 0;
}
