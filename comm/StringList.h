#pragma once
// A list of text lines, used mainly as a Name=Value list (configuration texts).
// Unsorted, duplicates allowed; names compare without regard to ASCII case.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace comm {

class TStringList {
 public:
  size_t Count() const { return lines_.size(); }
  void Clear();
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
  // The value of the first line with that name; "" when there is none.
  std::string Values(std::string_view name) const;
  // Sets the value of the first line with that name; "" removes the line; a new name appends.
  void SetValue(std::string_view name, std::string_view value);

  // Every line followed by CR LF.
  std::string Text() const;
  // Splits on CR LF, LF or CR; a trailing line break adds no empty line.
  void SetText(std::string_view text);

  // Stable sort, ASCII case-insensitive; attached objects move with their lines.
  void Sort();

  static bool SameText(std::string_view a, std::string_view b);
  static int CompareText(std::string_view a, std::string_view b);

 private:
  struct Line {
    std::string text;
    intptr_t object = 0;
  };
  // Lists shorter than this are searched line by line.
  static constexpr size_t kIndexFrom = 16;
  void Unindex() const;

  std::vector<Line> lines_;
  // Lower-cased name -> index of the first line with it; valid while indexed_.
  mutable std::unordered_map<std::string, size_t> names_;
  mutable bool indexed_ = false;
};

}  // namespace comm
