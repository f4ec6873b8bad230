#include "ConfigApply.h"

#include <algorithm>

#include "Fmt.h"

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

std::string_view TConfigText::Values(std::string_view name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string_view() : Value(static_cast<size_t>(i));
}

// ---------------------------------------------------------------------------

TConfigApply::TConfigApply(const TStringList& AEdited, const TStringList& ACurrent, const TNumberRule& ARule)
    : edited_(AEdited), current_(ACurrent), rule_(ARule) {
  // Which families of keys differ, from the texts side by side. A name's
  // value is that of its first line. When the first lines of a name in both
  // texts stand where the other text has the same line, they are one line
  // and the values agree; so only names whose first line stands beside a
  // different line (or beyond the other text's end) are looked up. An edited
  // text made from the current one by changing a few values costs one
  // comparison per line and a look-up per change.
  auto stemAt = [this](size_t i) { return differingStems_[i]; };
  auto check = [&](const TConfigText& own, const TConfigText& other, size_t i) {
    if (!own.HasName(i)) return;
    const std::string_view name = own.Name(i);
    const std::string_view stem = name.substr(0, name.find('.'));
    // Numbered keys come in runs of one stem: once the run's stem differs,
    // the rest of the run has nothing to add.
    if (!differingStems_.empty() && stem == differingStems_.back()) return;
    if (own.IndexOfName(name) != static_cast<int>(i) || own.Value(i) == other.Values(name)) return;
    if (!differingStemIndex_.Built()) differingStemIndex_.Reset(0);
    differingStems_.push_back(stem);
    differingStemIndex_.Insert(differingStems_.size() - 1, stem, stemAt);
  };
  const size_t edited = edited_.Count(), current = current_.Count();
  for (size_t i = 0; i < std::max(edited, current); ++i) {
    if (i < edited && i < current && edited_.Line(i) == current_.Line(i)) continue;
    if (i < edited) check(edited_, current_, i);
    if (i < current) check(current_, edited_, i);
  }
}

bool TConfigApply::DiffersIn(std::string_view stem) const {
  if (!AnyDiffers()) return false;
  // The index holds the parts before the first dot.
  if (stem.find('.') != std::string_view::npos) return true;
  return differingStemIndex_.Find(stem, [this](size_t i) { return differingStems_[i]; }) >= 0;
}

bool TConfigApply::InRange(std::string_view key, std::string_view given, int64_t low, int64_t high) {
  const auto v = NumberOf(given);
  if (!v || (*v >= low && *v <= high)) return true;
  Refuse(key, given);
  return false;
}

std::optional<int64_t> TConfigApply::Read(std::string_view key, int64_t low, int64_t high) {
  const auto v = Number(key);
  if (v && *v >= low && *v <= high) return v;
  Refuse(key, Given(key));
  return std::nullopt;
}

void TConfigApply::Refuse(std::string_view key, std::string_view given) {
  const std::string shown = ShownValue(given);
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
  // Nothing held back or kept, and the edited text is the whole new one:
  // the new text is the edited list as it is (its name index with it).
  if (missing == mkDropped && held_.empty() && kept_.empty()) {
    out = edited_.List();
    return;
  }
  // Written aside: out may be the current list, read until the end.
  TStringList applied;
  // Held-back and kept keys by name (the first of a name counts) and whether their line is written.
  std::vector<std::string_view> keys(held_.begin(), held_.end());
  keys.insert(keys.end(), kept_.begin(), kept_.end());
  TNameIndex held;
  held.Reset(keys.size());
  auto heldName = [&keys](size_t i) { return keys[i]; };
  for (size_t i = 0; i < keys.size(); ++i) held.Insert(i, keys[i], heldName);
  std::vector<bool> written(keys.size(), false);
  auto line = [](std::string_view name, std::string_view value) {
    std::string s;
    s.reserve(name.size() + value.size() + 1);
    s += name;
    s += '=';
    s += value;
    return s;
  };
  // The held-back key's current value in place of the edited one; true when
  // the line is taken care of here. A later line of the name stays behind the
  // first, unless the key has no current value: then every line of it goes
  // (a later one would otherwise become the first, and its value current).
  auto writeHeld = [&](std::string_view name) {
    const int h = held.Find(name, heldName);
    if (h < 0) return false;
    const std::string_view now = Now(name);
    if (!written[static_cast<size_t>(h)]) {
      written[static_cast<size_t>(h)] = true;
      if (!now.empty()) applied.Add(line(name, now));
      return true;
    }
    return now.empty();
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

  applied.Reserve(edited_.Count() + (keep ? current_.Count() : 0) + keys.size());
  for (size_t i = 0; i < edited_.Count(); ++i) {
    if (keep && edited_.Value(i).empty()) continue;
    if (!edited_.HasName(i)) {
      applied.Add(std::string(edited_.Line(i)));
      continue;
    }
    const std::string_view name = edited_.Name(i);
    if (keep) carry(name);
    if (!writeHeld(name)) applied.Add(std::string(edited_.Line(i)));
  }
  if (keep) {
    for (size_t i = 0; i < current_.Count(); ++i) {
      const std::string_view name = current_.Name(i);
      if (name.empty() || carriedIndex.Find(name, carriedName) >= 0) continue;
      carry(name);
      if (!writeHeld(name)) applied.Add(std::string(current_.Line(i)));
    }
  }
  for (const std::string_view k : keys) writeHeld(k);
  out = std::move(applied);
}

}  // namespace comm
