#pragma once
// Small program utilities shared across the system.
#include <cstdint>

namespace comm {

// 1 shifted left by (n and 31).
constexpr uint32_t Bit(uint8_t n) { return uint32_t{1} << (n & 31u); }

}  // namespace comm
