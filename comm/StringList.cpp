#include "StringList.h"

#include <algorithm>
#include <cstring>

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
  // Eight bytes at a time, each with bit 5 set: letters of either case hash
  // alike (so do a few other pairs, such as '@' and '`'; SameName tells them
  // apart). The length seeds it, so the padding of the last word counts too.
  constexpr uint64_t kCaseBits = 0x2020202020202020ull;
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  auto mix = [](uint64_t h, uint64_t w) {
    h = (h ^ (w | kCaseBits)) * kMul;
    return h ^ (h >> 29);
  };
  uint64_t h = (name.size() + 1) * kMul;
  size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, name.data() + i, 8);
    h = mix(h, w);
  }
  if (i < name.size()) {
    uint64_t w = 0;
    std::memcpy(&w, name.data() + i, name.size() - i);
    h = mix(h, w);
  }
  h *= kMul;
  return static_cast<size_t>(h ^ (h >> 32));
}

bool TNameIndex::SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // the usual case: spelt alike
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view TStringList::NameAt(size_t index) const {
  const Line& l = lines_[index];
  return std::string_view(l.text).substr(0, l.eq);
}

std::string_view TStringList::NameView(size_t index) const { return HasName(index) ? NameAt(index) : std::string_view(); }

std::string_view TStringList::ValueView(size_t index) const {
  if (!HasName(index)) return {};
  const Line& l = lines_[index];
  return std::string_view(l.text).substr(l.eq + 1);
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
  lines_.emplace_back(std::move(s), object);
  const size_t index = lines_.size() - 1;
  if (indexed_ && HasName(index)) names_.Insert(index, NameAt(index), [this](size_t i) { return NameAt(i); });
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
  lines_[index] = Line(std::move(s), lines_[index].object);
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
      for (size_t i = 0; i < lines_.size(); ++i)
        if (HasName(i)) names_.Insert(i, NameAt(i), nameAt);
      indexed_ = true;
    }
    return names_.Find(name, nameAt);
  }
  for (size_t i = 0; i < lines_.size(); ++i)
    if (HasName(i) && TNameIndex::SameName(NameAt(i), name)) return static_cast<int>(i);
  return -1;
}

int TStringList::IndexOf(std::string_view s) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (SameText(lines_[i].text, s)) return static_cast<int>(i);
  return -1;
}

std::string TStringList::Names(size_t index) const { return std::string(NameView(index)); }

std::string TStringList::ValueFromIndex(size_t index) const { return std::string(ValueView(index)); }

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
  // Already so, spelt alike: nothing to write.
  if (i >= 0 && NameView(static_cast<size_t>(i)) == name && ValueView(static_cast<size_t>(i)) == value) return;
  std::string line(name);
  line += '=';
  line += value;
  if (i >= 0)
    lines_[static_cast<size_t>(i)] = Line(std::move(line), lines_[static_cast<size_t>(i)].object);  // same name: the index stays valid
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

bool TStringList::TextIs(std::string_view text) const {
  size_t at = 0;
  for (const Line& l : lines_) {
    const size_t n = l.text.size();
    if (text.size() - at < n + 2 || text.compare(at, n, l.text) != 0 || text[at + n] != '\r' || text[at + n + 1] != '\n')
      return false;
    at += n + 2;
  }
  return at == text.size();
}

namespace {
// The line that starts at from: where it ends (at its break or the end of
// the text) and where the next one starts. memchr finds the break, rather
// than a test per character: configuration texts are long.
struct TLineSpan {
  size_t End, Next;
};
TLineSpan LineAt(std::string_view text, size_t from) {
  const char* begin = text.data() + from;
  const size_t rest = text.size() - from;
  const void* lf = std::memchr(begin, '\n', rest);
  size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - begin) : rest;
  if (const void* cr = std::memchr(begin, '\r', end)) end = static_cast<size_t>(static_cast<const char*>(cr) - begin);
  end += from;
  if (end == text.size()) return {end, end};
  const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
  return {end, end + (crlf ? 2 : 1)};
}
}  // namespace

void TStringList::SetText(std::string_view text) {
  Clear();
  size_t lines = 0;  // room for every line at once: no regrowth while filling
  for (size_t at = 0; at < text.size(); at = LineAt(text, at).Next) ++lines;
  lines_.reserve(lines);
  for (size_t at = 0; at < text.size();) {
    const TLineSpan line = LineAt(text, at);
    Add(std::string(text.substr(at, line.End - at)));
    at = line.Next;
  }
}

void TStringList::Sort() {
  std::stable_sort(lines_.begin(), lines_.end(),
                   [](const Line& a, const Line& b) { return CompareText(a.text, b.text) < 0; });
  Unindex();
}

}  // namespace comm
