// Frame routines on arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "BaseTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string digits = comm::CRC8Digits(bytes);
  if (digits.size() != 3) std::abort();
  for (char d : digits)
    if (static_cast<uint8_t>(d) > 9) std::abort();
  if (comm::CRC8(bytes)[0] != static_cast<char>(digits[0] * 100 + digits[1] * 10 + digits[2])) std::abort();

  const std::string dump = comm::HexDump(bytes);
  size_t items = 0;
  for (char c : dump)
    if (c == '$') ++items;
  if (items != size) std::abort();
  comm::TByteArray arr(data, data + size);
  const std::string dump4 = comm::HexDump4(arr);
  if (dump.compare(0, dump4.size(), dump4) != 0) std::abort();

  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (comm::BCDToByte(b) > 99) std::abort();
    if (comm::GetNibble(true, b) > 15 || comm::GetNibble(false, b) > 15) std::abort();
    if (comm::ByteToBCDChar(static_cast<int8_t>(b)).size() != 1) std::abort();
  }
  if (size == comm::TMFSettingCard::kSize) {
    auto card = comm::TMFSettingCard::FromBytes(bytes);
    if (!card || card->ToBytes() != bytes) std::abort();
  }
  return 0;
}
