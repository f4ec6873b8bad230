#pragma once
// printf-style formatting of trace, error and log texts, for comm and the
// data module alike. Not part of any driver's face.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "Trace.h"

namespace comm {

// The text printf would print for fmt and args; "" when the format fails.
// Texts of any length come out whole.
template <typename... Args>
std::string Fmt(const char* fmt, Args... args) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt, args...);
  out.resize(static_cast<size_t>(n));
  return out;
}

// A card PIN as trace texts show it: "****" for any PIN, "" for none. A PIN
// is a secret and never reaches the trace.
inline std::string MaskedPin(const std::string& APin) { return APin.empty() ? std::string() : std::string("****"); }

// A value as a refusal text shows it: at most kShownValueLength characters
// (a longer value cut there and ended with "…"), control characters escaped
// as in the trace.
inline constexpr size_t kShownValueLength = 40;
inline std::string ShownValue(std::string_view AValue) {
  size_t chars = 0, at = 0;
  while (at < AValue.size() && chars < kShownValueLength) {
    ++at;
    while (at < AValue.size() && (static_cast<unsigned char>(AValue[at]) & 0xC0) == 0x80) ++at;  // UTF-8 continuation
    ++chars;
  }
  if (at >= AValue.size()) return trace::Escaped(AValue);
  return trace::Escaped(AValue.substr(0, at)) + "\u2026";
}

// A device's text that cannot be kept as it is: its bytes as hexadecimal
// digits after a "?", so that "?1B5D303B" is never taken for a card number.
inline std::string MarkedHex(std::string_view ABytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(1, '?');
  for (const char c : ABytes) {
    out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 0x0F]);
  }
  return out;
}

}  // namespace comm
