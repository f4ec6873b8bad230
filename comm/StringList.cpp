#include "StringList.h"

#include <algorithm>

namespace comm {
namespace {
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
const std::string kEmpty;
}  // namespace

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
  return lines_.size() - 1;
}

void TStringList::Delete(size_t index) {
  if (index < lines_.size()) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
}

const std::string& TStringList::Strings(size_t index) const {
  return index < lines_.size() ? lines_[index].text : kEmpty;
}

intptr_t TStringList::Objects(size_t index) const { return index < lines_.size() ? lines_[index].object : 0; }

void TStringList::SetStrings(size_t index, std::string s) {
  if (index < lines_.size()) lines_[index].text = std::move(s);
}

void TStringList::SetObjects(size_t index, intptr_t object) {
  if (index < lines_.size()) lines_[index].object = object;
}

int TStringList::IndexOfName(std::string_view name) const {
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
    lines_[static_cast<size_t>(i)].text = std::move(line);
  else
    Add(std::move(line));
}

std::string TStringList::Text() const {
  std::string out;
  for (const Line& l : lines_) {
    out += l.text;
    out += "\r\n";
  }
  return out;
}

void TStringList::SetText(std::string_view text) {
  lines_.clear();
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
}

}  // namespace comm
