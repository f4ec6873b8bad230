#pragma once
// Bytes as upper-case hexadecimal pairs separated by blanks ("CB 01 F0"), for
// test expectations and failure messages.
#include <initializer_list>
#include <string>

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
