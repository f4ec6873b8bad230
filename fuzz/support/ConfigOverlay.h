// A configuration text with Name=Value lines laid over it: each line's value
// replaces the one of the same name, or is added.
#pragma once

#include <cstddef>
#include <string>

#include "StringList.h"

namespace fuzz {

inline std::string OverlayConfiguration(const std::string& base, const std::string& lines) {
  comm::TStringList text, over;
  text.SetText(base);
  over.SetText(lines);
  for (size_t i = 0; i < over.Count(); ++i) text.SetValue(over.Names(i), over.ValueFromIndex(i));
  return text.Text();
}

}  // namespace fuzz
