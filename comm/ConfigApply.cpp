#include "ConfigApply.h"

namespace comm {

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<int64_t> ParseConfigNumber(std::string_view s, const TNumberRule& rule) {
  if (rule.Blanks) s = TrimBlanks(s);
  bool negative = false;
  if (rule.Sign && !s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || (rule.MaxDigits != 0 && s.size() > rule.MaxDigits)) return std::nullopt;
  // Far above every range and far below overflow: longer digit strings stay here.
  constexpr int64_t kSaturated = 1000000000000000;
  int64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (v < kSaturated) v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

std::optional<bool> ParseConfigFlag(std::string_view s, const TNumberRule& rule) {
  const std::string_view word = rule.Blanks ? TrimBlanks(s) : s;
  if (TStringList::SameText(word, "true")) return true;
  if (TStringList::SameText(word, "false")) return false;
  if (const auto v = ParseConfigNumber(s, rule)) return *v != 0;
  return std::nullopt;
}

// ---------------------------------------------------------------------------

TConfigText::TConfigText(const TStringList& list) {
  size_t size = 0;
  for (size_t i = 0; i < list.Count(); ++i) size += list.Strings(i).size();
  text_.reserve(size);
  lines_.reserve(list.Count());
  names_.Reset(list.Count());
  stems_.Reset(list.Count());
  auto nameAt = [this](size_t i) { return Name(i); };
  auto stemAt = [this](size_t i) { return Stem(i); };
  for (size_t i = 0; i < list.Count(); ++i) {
    const std::string& s = list.Strings(i);
    const size_t eq = s.find('=');
    const auto begin = static_cast<uint32_t>(text_.size());
    text_ += s;
    lines_.push_back({begin, eq == std::string::npos ? kNoEq : static_cast<uint32_t>(begin + eq),
                      static_cast<uint32_t>(text_.size())});
    if (eq == std::string::npos) continue;
    names_.Insert(i, Name(i), nameAt);
    stems_.Insert(i, Stem(i), stemAt);
  }
}

std::string_view TConfigText::Stem(size_t i) const {
  const std::string_view name = Name(i);
  return name.substr(0, name.find('.'));
}

bool TConfigText::HasStem(std::string_view stem) const {
  return stems_.Find(stem, [this](size_t i) { return Stem(i); }) >= 0;
}

std::string_view TConfigText::Line(size_t i) const {
  const TLine& l = lines_[i];
  return std::string_view(text_).substr(l.Begin, l.End - l.Begin);
}

std::string_view TConfigText::Name(size_t i) const {
  const TLine& l = lines_[i];
  if (l.Eq == kNoEq) return {};
  return std::string_view(text_).substr(l.Begin, l.Eq - l.Begin);
}

std::string_view TConfigText::Value(size_t i) const {
  const TLine& l = lines_[i];
  if (l.Eq == kNoEq) return {};
  return std::string_view(text_).substr(l.Eq + 1, l.End - l.Eq - 1);
}

int TConfigText::IndexOfName(std::string_view name) const {
  return names_.Find(name, [this](size_t i) { return Name(i); });
}

std::string_view TConfigText::Values(std::string_view name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string_view() : Value(static_cast<size_t>(i));
}

// ---------------------------------------------------------------------------

TConfigApply::TConfigApply(const TStringList& AEdited, const TStringList& ACurrent, const TNumberRule& ARule)
    : edited_(AEdited), current_(ACurrent), rule_(ARule) {}

bool TConfigApply::InRange(std::string_view key, int64_t low, int64_t high) {
  const auto v = Number(key);
  if (!v || (*v >= low && *v <= high)) return true;
  Refuse(key, Given(key));
  return false;
}

std::optional<int64_t> TConfigApply::Read(std::string_view key, int64_t low, int64_t high) {
  const auto v = Number(key);
  if (v && *v >= low && *v <= high) return v;
  Refuse(key, Given(key));
  return std::nullopt;
}

void TConfigApply::Refuse(std::string_view key, std::string_view shown) {
  std::string item;
  item.reserve(key.size() + shown.size() + 1);
  item += key;
  item += '=';
  item += shown;
  refused_.push_back(std::move(item));
}

std::string TConfigApply::RefusedList(std::string_view separator) const {
  std::string list;
  for (const std::string& item : refused_) {
    if (!list.empty()) list += separator;
    list += item;
  }
  return list;
}

void TConfigApply::WriteApplied(TStringList& out, TMissingKeys missing) const {
  // Held-back keys by name (the first of a name counts) and whether their line is written.
  TNameIndex held;
  held.Reset(held_.size());
  auto heldName = [this](size_t i) { return std::string_view(held_[i]); };
  for (size_t i = 0; i < held_.size(); ++i) held.Insert(i, held_[i], heldName);
  std::vector<bool> written(held_.size(), false);
  auto line = [](std::string_view name, std::string_view value) {
    std::string s;
    s.reserve(name.size() + value.size() + 1);
    s += name;
    s += '=';
    s += value;
    return s;
  };
  // The held-back key's current value in place of the edited one; true when it is one.
  auto writeHeld = [&](std::string_view name) {
    const int h = held.Find(name, heldName);
    if (h < 0) return false;
    if (!written[static_cast<size_t>(h)]) {
      written[static_cast<size_t>(h)] = true;
      if (const std::string_view now = Now(name); !now.empty()) out.Add(line(name, now));
      return true;
    }
    return false;
  };

  // Names the edited text carries (mkKeptCurrent): their current lines stay out.
  const bool keep = missing == mkKeptCurrent;
  std::vector<std::string_view> carried;
  TNameIndex carriedIndex;
  auto carriedName = [&carried](size_t i) { return carried[i]; };
  auto carry = [&](std::string_view name) {
    carried.push_back(name);
    carriedIndex.Insert(carried.size() - 1, name, carriedName);
  };

  out.Clear();
  for (size_t i = 0; i < edited_.Count(); ++i) {
    if (keep && edited_.Value(i).empty()) continue;
    if (!edited_.HasName(i)) {
      out.Add(std::string(edited_.Line(i)));
      continue;
    }
    const std::string_view name = edited_.Name(i);
    if (keep) carry(name);
    if (!writeHeld(name)) out.Add(std::string(edited_.Line(i)));
  }
  if (keep) {
    for (size_t i = 0; i < current_.Count(); ++i) {
      const std::string_view name = current_.Name(i);
      if (name.empty() || carriedIndex.Find(name, carriedName) >= 0) continue;
      carry(name);
      if (!writeHeld(name)) out.Add(std::string(current_.Line(i)));
    }
  }
  for (const std::string& k : held_) writeHeld(k);
}

}  // namespace comm
