#pragma once
// Bytes as upper-case hexadecimal pairs separated by blanks ("CB 01 F0"), for
// test expectations and failure messages.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace testsupport {

inline std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

}  // namespace testsupport

namespace testsupport {

// A byte string from its values ({0xCB, 0x01} -> "\xCB\x01").
inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

}  // namespace testsupport

namespace testsupport {

// One Intel HEX line: ":" N AAAA TT data checksum, upper-case digits.
inline std::string HexLine(uint8_t type, uint16_t address, std::string_view data) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string bytes;
  bytes.push_back(static_cast<char>(data.size()));
  bytes.push_back(static_cast<char>(address >> 8));
  bytes.push_back(static_cast<char>(address & 0xFF));
  bytes.push_back(static_cast<char>(type));
  bytes += data;
  uint8_t sum = 0;
  for (char c : bytes) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  bytes.push_back(static_cast<char>(static_cast<uint8_t>(0x100 - sum)));
  std::string line = ":";
  for (unsigned char c : bytes) {
    line += kDigits[c >> 4];
    line += kDigits[c & 0x0F];
  }
  return line;
}

}  // namespace testsupport
