// Intel HEX firmware files of any content: loading never crashes and every
// upload record handed out is well formed and stays below the address limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "FirmwareRoutines.h"

namespace {

void Check(std::string_view text, comm::TControllerType type, int32_t firmware) {
  comm::TFirmware fw(type, firmware);
  const bool valid = fw.LoadFromText(text);
  if (valid != fw.IsValid()) std::abort();
  if (valid != (fw.Count() > 0)) std::abort();
  if (valid && fw.ProccessorType() != comm::kProccessorX && fw.ProccessorType() != comm::kProccessorA) std::abort();
  const int64_t limit = fw.LimitAddress();
  size_t records = 0;
  for (std::string r = fw.NextLine(); !r.empty(); r = fw.NextLine()) {
    ++records;
    if (r.size() < 5) std::abort();
    const auto n = static_cast<uint8_t>(r[3]);
    if (n > comm::kFirmwareRecordMax || r.size() != size_t{n} + 5) std::abort();
    uint8_t sum = 0;
    for (char c : r) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    if (sum != 0) std::abort();
    const int64_t address =
        int64_t{static_cast<uint8_t>(r[0])} * 65536 + static_cast<uint8_t>(r[1]) * 256 + static_cast<uint8_t>(r[2]);
    if (n > 0 && address + n > limit - 1) std::abort();
  }
  if (records != fw.Count() || fw.NextLine() != "") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Check(text, 11, 700);
  Check(text, 24, 711);
  // Each line alone, with the caller's upper byte carried along.
  uint8_t u = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    comm::tFirmwareLine line(u, std::string(text.substr(start, end - start)), 0x7FFFFFFF);
    if (line.IsValid() && line.BadDigit()) std::abort();
    if (line.AsAnsiString().size() != size_t{line.DataLength()} + 5) std::abort();
    start = end + 1;
  }
  return 0;
}
