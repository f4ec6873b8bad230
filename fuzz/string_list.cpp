// Name=value list parsing and lookups on arbitrary text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "StringList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  comm::TStringList l;
  l.SetText(text);
  for (size_t i = 0; i < l.Count(); ++i) {
    const std::string name = l.Names(i);
    if (!name.empty()) {
      const int first = l.IndexOfName(name);
      if (first < 0 || static_cast<size_t>(first) > i) std::abort();
      (void)l.Values(name);
    }
    (void)l.ValueFromIndex(i);
  }
  // The text form re-reads to the same lines.
  comm::TStringList again;
  again.SetText(l.Text());
  if (again.Count() != l.Count()) std::abort();
  if (l.Count() > 0) {
    const std::string name = l.Names(0);
    if (!name.empty()) {
      l.SetValue(name, "");
      if (l.IndexOfName(name) >= 0 && l.Count() == again.Count()) std::abort();
    }
  }
  l.Sort();
  return 0;
}
