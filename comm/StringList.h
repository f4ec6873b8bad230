#pragma once
// A list of text lines, used mainly as a Name=Value list (configuration texts).
// Unsorted, duplicates allowed; names compare without regard to ASCII case.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace comm {

// Positions of names, compared without regard to ASCII case; the first
// position given for a name keeps it. Its owner says where the name of a
// position is (nameAt(pos) -> std::string_view), so the index holds only
// positions: an open-addressing table in one block.
class TNameIndex {
 public:
  void Clear() {
    slots_.clear();
    used_ = 0;
  }
  bool Built() const { return !slots_.empty(); }
  // Empties the index and makes room for count names, so that inserting
  // them never grows the table.
  void Reset(size_t count);
  template <class NameAt>
  void Insert(size_t pos, std::string_view name, NameAt nameAt) {
    if ((used_ + 1) * 2 > slots_.size()) Grow(nameAt);
    size_t i = Hash(name) & (slots_.size() - 1);
    while (slots_[i] != 0) {
      if (SameName(nameAt(slots_[i] - 1), name)) return;  // an earlier position holds it
      i = (i + 1) & (slots_.size() - 1);
    }
    slots_[i] = static_cast<uint32_t>(pos + 1);
    ++used_;
  }
  // The position of name, or -1.
  template <class NameAt>
  int Find(std::string_view name, NameAt nameAt) const {
    if (slots_.empty()) return -1;
    size_t i = Hash(name) & (slots_.size() - 1);
    while (slots_[i] != 0) {
      if (SameName(nameAt(slots_[i] - 1), name)) return static_cast<int>(slots_[i] - 1);
      i = (i + 1) & (slots_.size() - 1);
    }
    return -1;
  }

  static size_t Hash(std::string_view name);
  static bool SameName(std::string_view a, std::string_view b);

 private:
  template <class NameAt>
  void Grow(NameAt nameAt) {
    std::vector<uint32_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 32 : old.size() * 2, 0);
    for (uint32_t s : old) {
      if (s == 0) continue;
      size_t i = Hash(nameAt(s - 1)) & (slots_.size() - 1);
      while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = s;
    }
  }

  std::vector<uint32_t> slots_;  // position + 1; 0 is a free slot
  size_t used_ = 0;
};

class TStringList {
 public:
  size_t Count() const { return lines_.size(); }
  void Clear();
  void Reserve(size_t count) { lines_.reserve(count); }
  // Returns the index of the new line.
  size_t Add(std::string s) { return AddObject(std::move(s), 0); }
  size_t AddObject(std::string s, intptr_t object);
  void Delete(size_t index);

  // Out-of-range indexes read as "" (and 0 for objects).
  const std::string& Strings(size_t index) const;
  intptr_t Objects(size_t index) const;
  void SetStrings(size_t index, std::string s);
  void SetObjects(size_t index, intptr_t object);

  // Index of the first line whose name equals name (ASCII case-insensitive), or -1.
  // Long lists answer through a name index, so filling or reading a whole
  // configuration by name stays linear.
  int IndexOfName(std::string_view name) const;
  // Index of the first line equal to s (ASCII case-insensitive), or -1.
  int IndexOf(std::string_view s) const;
  // The part before the first "="; "" for a line without "=".
  std::string Names(size_t index) const;
  // The part after the first "="; "" for a line without "=".
  std::string ValueFromIndex(size_t index) const;
  // The same parts as views into the line (valid while it stays as it is),
  // and whether the line has a "=" at all.
  bool HasName(size_t index) const { return index < lines_.size() && lines_[index].eq != std::string::npos; }
  std::string_view NameView(size_t index) const;
  std::string_view ValueView(size_t index) const;
  // The value of the first line with that name; "" when there is none.
  std::string Values(std::string_view name) const;
  // Sets the value of the first line with that name; "" removes the line; a new name appends.
  void SetValue(std::string_view name, std::string_view value);

  // Every line followed by CR LF.
  std::string Text() const;
  // Whether Text() would equal text, without building it.
  bool TextIs(std::string_view text) const;
  // Splits on CR LF, LF or CR; a trailing line break adds no empty line.
  void SetText(std::string_view text);

  // Stable sort, ASCII case-insensitive; attached objects move with their lines.
  void Sort();

  static bool SameText(std::string_view a, std::string_view b);
  static int CompareText(std::string_view a, std::string_view b);

 private:
  struct Line {
    Line(std::string s, intptr_t o) : text(std::move(s)), object(o), eq(text.find('=')) {}
    std::string text;
    intptr_t object = 0;
    size_t eq;  // where the name ends: the first "=", or npos
  };
  // Lists shorter than this are searched line by line.
  static constexpr size_t kIndexFrom = 16;
  void Unindex() const;
  std::string_view NameAt(size_t index) const;

  std::vector<Line> lines_;
  // Name -> index of the first line with it; valid while indexed_.
  mutable TNameIndex names_;
  mutable bool indexed_ = false;
};

}  // namespace comm
