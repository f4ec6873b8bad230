#pragma once
// Helpers of the firmware reader tests: Intel HEX lines and bootloader upload
// records written straight from their formats, scratch folders and printing.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "HexText.h"

namespace hextest {

inline std::string Hex2(uint8_t b) {
  static const char* digits = "0123456789ABCDEF";
  return {digits[b >> 4], digits[b & 15]};
}

using testsupport::HexLine;

// One upload record: U, high, low, N, data, two's complement of the sum.
inline std::string Record(uint8_t upper, uint16_t address, std::string_view data) {
  std::string r;
  r.push_back(static_cast<char>(upper));
  r.push_back(static_cast<char>(address >> 8));
  r.push_back(static_cast<char>(address & 0xFF));
  r.push_back(static_cast<char>(data.size()));
  r += data;
  uint8_t sum = 0;
  for (char c : r) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  r.push_back(static_cast<char>(static_cast<uint8_t>(0x100 - sum)));
  return r;
}

// n bytes of a fixed pseudo-random pattern.
inline std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Writes the processor marker (first and third data bytes of a line) at offset.
inline void PutMarker(std::string& image, size_t offset, char processor) {
  image[offset] = static_cast<char>(0xA0);
  image[offset + 2] = static_cast<char>(processor == 'X' ? 0x1F : 0x3F);
}

inline std::string Printable(std::string_view bytes) {
  std::string s;
  for (char c : bytes) s += Hex2(static_cast<uint8_t>(c)) + " ";
  return s;
}

// A scratch folder that is removed with its contents.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("veltrana_hex_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path Write(const std::string& name, std::string_view content) const {
    const auto p = path_ / name;
    std::ofstream out(p, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return p;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace hextest
