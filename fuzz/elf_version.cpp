// The version-section reader of GetExeVersion on arbitrary file contents.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "VeltranaBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  const std::string version = comm::ElfVersionText(image);
  if (version.empty()) return 0;
  // Four numbers of at most five digits, joined by dots.
  int dots = 0, digits = 0;
  for (char c : version) {
    if (c == '.') {
      if (digits == 0) std::abort();
      ++dots;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 5) std::abort();
    } else {
      std::abort();
    }
  }
  if (dots != 3 || digits == 0) std::abort();
  // The same bytes read through the random-access form give the same text.
  const comm::TReadAt readAt = [&](uint64_t offset, size_t n, uint8_t* out) {
    if (offset > size || n > size - offset) return false;
    for (size_t i = 0; i < n; ++i) out[i] = data[offset + i];
    return true;
  };
  if (comm::ElfVersionText(readAt, size) != version) std::abort();
  return 0;
}
