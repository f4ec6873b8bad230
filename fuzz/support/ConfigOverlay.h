// A configuration text with Name=Value lines laid over it: each line's value
// replaces the one of the same name, or is added.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "StringList.h"

namespace fuzz {

// The base already split into lines (a target that lays many inputs over one
// base splits it once).
inline std::string OverlayConfiguration(comm::TStringList text, const std::string& lines) {
  comm::TStringList over;
  over.SetText(lines);
  for (size_t i = 0; i < over.Count(); ++i) text.SetValue(over.Names(i), over.ValueFromIndex(i));
  return text.Text();
}

inline std::string OverlayConfiguration(const std::string& base, const std::string& lines) {
  comm::TStringList text;
  text.SetText(base);
  return OverlayConfiguration(std::move(text), lines);
}

}  // namespace fuzz
