#include "StringList.h"

#include <algorithm>

namespace comm {
namespace {
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
const std::string kEmpty;

std::string LowerName(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}
}  // namespace

void TStringList::Unindex() const {
  names_.clear();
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
    if (eq != std::string::npos) names_.emplace(LowerName(std::string_view(t).substr(0, eq)), index);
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
    if (!indexed_) {
      names_.clear();
      for (size_t i = 0; i < lines_.size(); ++i) {
        const std::string& t = lines_[i].text;
        const size_t eq = t.find('=');
        if (eq != std::string::npos) names_.emplace(LowerName(std::string_view(t).substr(0, eq)), i);
      }
      indexed_ = true;
    }
    const auto it = names_.find(LowerName(name));
    return it == names_.end() ? -1 : static_cast<int>(it->second);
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
  std::string out;
  for (const Line& l : lines_) {
    out += l.text;
    out += "\r\n";
  }
  return out;
}

void TStringList::SetText(std::string_view text) {
  Clear();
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
