#pragma once
// Configuration texts in tests: made from ordered key lists, read by key and
// compared line by line.
#include <string>
#include <utility>
#include <vector>

#include "StringList.h"

namespace dlgtest {

using TKeys = std::vector<std::pair<std::string, std::string>>;

// The text of the keys in order, CR LF lines as the drivers write them.
inline std::string TextOf(const TKeys& keys) {
  std::string out;
  for (const auto& [k, v] : keys) out += k + "=" + v + "\r\n";
  return out;
}

inline std::string Value(const std::string& text, const std::string& key) {
  comm::TStringList l;
  l.SetText(text);
  return l.Values(key);
}

inline bool HasKey(const std::string& text, const std::string& key) {
  comm::TStringList l;
  l.SetText(text);
  return l.IndexOfName(key) >= 0;
}

// Lines of `after` that differ from or are missing in `before`, as
// "key=value" ("key=" for a removed key), in the order of `after` then removals.
inline std::vector<std::string> Diff(const std::string& before, const std::string& after) {
  comm::TStringList a, b;
  a.SetText(before);
  b.SetText(after);
  std::vector<std::string> out;
  for (size_t i = 0; i < b.Count(); ++i) {
    const std::string k = b.Names(i);
    if (a.IndexOfName(k) < 0 || a.Values(k) != b.ValueFromIndex(i)) out.push_back(b.Strings(i));
  }
  for (size_t i = 0; i < a.Count(); ++i)
    if (b.IndexOfName(a.Names(i)) < 0) out.push_back(a.Names(i) + "=");
  return out;
}

}  // namespace dlgtest
