#include "StringList.h"

#include <algorithm>

namespace comm {
namespace {
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
const std::string kEmpty;
}  // namespace

void TNameIndex::Reset(size_t count) {
  size_t size = 32;
  while (size < count * 2 + 2) size *= 2;
  slots_.assign(size, 0);
  used_ = 0;
}

size_t TNameIndex::Hash(std::string_view name) {
  // FNV-1a over the bytes with bit 5 set: letters of either case hash alike
  // (so do a few other pairs, such as '@' and '`'; SameName tells them apart).
  uint64_t h = 1469598103934665603ull;
  for (char c : name) {
    h ^= static_cast<unsigned char>(c) | 0x20u;
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h ^ (h >> 29));
}

bool TNameIndex::SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // the usual case: spelt alike
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view TStringList::NameAt(size_t index) const {
  const std::string& t = lines_[index].text;
  return std::string_view(t).substr(0, t.find('='));
}

void TStringList::Unindex() const {
  names_.Clear();
  indexed_ = false;
}

void TStringList::Clear() {
  lines_.clear();
  Unindex();
}

bool TStringList::SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }

int TStringList::CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(Lower(a[i]));
    const auto cb = static_cast<unsigned char>(Lower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

size_t TStringList::AddObject(std::string s, intptr_t object) {
  lines_.push_back(Line{std::move(s), object});
  const size_t index = lines_.size() - 1;
  if (indexed_) {
    const std::string& t = lines_[index].text;
    const size_t eq = t.find('=');
    if (eq != std::string::npos)
      names_.Insert(index, std::string_view(t).substr(0, eq), [this](size_t i) { return NameAt(i); });
  }
  return index;
}

void TStringList::Delete(size_t index) {
  if (index >= lines_.size()) return;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
  Unindex();
}

const std::string& TStringList::Strings(size_t index) const {
  return index < lines_.size() ? lines_[index].text : kEmpty;
}

intptr_t TStringList::Objects(size_t index) const { return index < lines_.size() ? lines_[index].object : 0; }

void TStringList::SetStrings(size_t index, std::string s) {
  if (index >= lines_.size()) return;
  lines_[index].text = std::move(s);
  Unindex();
}

void TStringList::SetObjects(size_t index, intptr_t object) {
  if (index < lines_.size()) lines_[index].object = object;
}

int TStringList::IndexOfName(std::string_view name) const {
  if (lines_.size() >= kIndexFrom) {
    auto nameAt = [this](size_t i) { return NameAt(i); };
    if (!indexed_) {
      names_.Reset(lines_.size());
      for (size_t i = 0; i < lines_.size(); ++i) {
        const std::string& t = lines_[i].text;
        const size_t eq = t.find('=');
        if (eq != std::string::npos) names_.Insert(i, std::string_view(t).substr(0, eq), nameAt);
      }
      indexed_ = true;
    }
    return names_.Find(name, nameAt);
  }
  for (size_t i = 0; i < lines_.size(); ++i) {
    const std::string& t = lines_[i].text;
    const size_t eq = t.find('=');
    if (eq != std::string::npos && SameText(std::string_view(t).substr(0, eq), name)) return static_cast<int>(i);
  }
  return -1;
}

int TStringList::IndexOf(std::string_view s) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (SameText(lines_[i].text, s)) return static_cast<int>(i);
  return -1;
}

std::string TStringList::Names(size_t index) const {
  const std::string& t = Strings(index);
  const size_t eq = t.find('=');
  return eq == std::string::npos ? std::string() : t.substr(0, eq);
}

std::string TStringList::ValueFromIndex(size_t index) const {
  const std::string& t = Strings(index);
  const size_t eq = t.find('=');
  return eq == std::string::npos ? std::string() : t.substr(eq + 1);
}

std::string TStringList::Values(std::string_view name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(static_cast<size_t>(i));
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(static_cast<size_t>(i));
    return;
  }
  std::string line(name);
  line += '=';
  line += value;
  if (i >= 0)
    lines_[static_cast<size_t>(i)].text = std::move(line);  // same name: the index stays valid
  else
    Add(std::move(line));
}

std::string TStringList::Text() const {
  size_t size = 0;
  for (const Line& l : lines_) size += l.text.size() + 2;
  std::string out;
  out.reserve(size);
  for (const Line& l : lines_) {
    out += l.text;
    out += "\r\n";
  }
  return out;
}

void TStringList::SetText(std::string_view text) {
  Clear();
  size_t breaks = 0;  // room for every line at once: no regrowth while filling
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++breaks;
  lines_.reserve(breaks + 1);
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      Add(std::string(text.substr(start, i - start)));
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
    ++i;
  }
  if (start < text.size()) Add(std::string(text.substr(start)));
}

void TStringList::Sort() {
  std::stable_sort(lines_.begin(), lines_.end(),
                   [](const Line& a, const Line& b) { return CompareText(a.text, b.text) < 0; });
  Unindex();
}

}  // namespace comm
