#pragma once
// Internal to comm: what the drivers share to apply an edited configuration
// text (the Zarn200, IDTECK and RFL200C drivers).
//
// An apply reads the edited text and the current one by key (names compare
// without regard to ASCII case; the first line of a name wins), parses each
// value by its driver's number rule, holds back a group whose values do not
// fit (nothing of it is stored or sent), and ends with one error that names
// every refused key and value. Held-back keys keep their current values in
// the text that becomes the current one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StringList.h"

namespace comm {

// How a driver reads a number in its configuration text. The drivers differ
// where their texts differ; each rule says why.
struct TNumberRule {
  bool Sign;         // a leading '+' or '-' is part of the number
  bool Blanks;       // blanks and tabs around the value are ignored
  size_t MaxDigits;  // more digits: no number; 0: any count (the value saturates)
};

// Zarn200: signed (the temperature limits go below zero), no blanks. A digit
// string of any length still parses (it saturates far above every range), so
// an over-long value is refused and named instead of passing unnoticed as
// "no number".
inline constexpr TNumberRule kZarn200Numbers{true, false, 0};
// IDTECK: a digit string of 1 to 9 digits, nothing else. Every field of the
// device is unsigned, and the same rule reads the numbers inside the list
// keys ("IOTable3.1"), where a sign or a blank would give one key a second
// spelling. Nine digits always fit 32 bits.
inline constexpr TNumberRule kIdteckDigits{false, false, 9};
// RFL200C: signed, blanks around allowed, at most 12 digits. Its flag takes
// any number (non-zero is on), so the digit limit is what refuses an
// over-long flag instead of reading it as on.
inline constexpr TNumberRule kRfl200cNumbers{true, true, 12};

// The number s holds by the rule; nothing for any other text.
std::optional<int64_t> ParseConfigNumber(std::string_view s, const TNumberRule& rule);
// A flag: "true" or "false" in any case, or a number by the rule (non-zero is
// on); blanks around it as the rule allows.
std::optional<bool> ParseConfigFlag(std::string_view s, const TNumberRule& rule);

// A configuration text read in place: its lines are the list's, and names
// answer through the list's own index (TStringList::IndexOfName), in
// constant time. The list must outlive the text and stay as it is while the
// text is read.
class TConfigText {
 public:
  explicit TConfigText(const TStringList& list) : list_(&list) {}
  TConfigText(TStringList&&) = delete;  // a temporary list would be gone before it is read

  const TStringList& List() const { return *list_; }
  size_t Count() const { return list_->Count(); }
  std::string_view Line(size_t i) const { return list_->Strings(i); }
  bool HasName(size_t i) const { return list_->HasName(i); }
  // The part before the first "="; "" for a line without "=".
  std::string_view Name(size_t i) const { return list_->NameView(i); }
  // The part after the first "="; "" for a line without "=".
  std::string_view Value(size_t i) const { return list_->ValueView(i); }
  // Index of the first line of that name, or -1.
  int IndexOfName(std::string_view name) const { return list_->IndexOfName(name); }
  // The value of the first line of that name; "" when there is none.
  std::string_view Values(std::string_view name) const;

 private:
  const TStringList* list_;
};

// What becomes of the keys the edited text lacks or leaves empty.
enum TMissingKeys : uint8_t {
  mkDropped,      // the edited text is the whole new text
  mkKeptCurrent,  // they keep their current lines (the text carries changes only)
};

// One apply: the edited text against the current one, the refused values and
// the held-back keys.
class TConfigApply {
 public:
  // Reads both lists in place (TConfigText): they outlive the apply and stay
  // as they are until WriteApplied, which may write over the current one.
  TConfigApply(const TStringList& AEdited, const TStringList& ACurrent, const TNumberRule& ARule);
  TConfigApply(TStringList&&, const TStringList&, const TNumberRule&) = delete;
  TConfigApply(const TStringList&, TStringList&&, const TNumberRule&) = delete;

  const TConfigText& Edited() const { return edited_; }
  const TConfigText& Current() const { return current_; }
  // The edited value of a key; "" when the text has none.
  std::string_view Given(std::string_view key) const { return edited_.Values(key); }
  std::string_view Now(std::string_view key) const { return current_.Values(key); }
  bool Differs(std::string_view key) const { return Given(key) != Now(key); }
  // Whether any key differs, and whether one of the family stem may: one
  // named stem or stem and a dot ("TSs3" for "TSs3.0.1.2"), in any case. The
  // answer is exact for a stem without a dot; for one with a dot it is
  // AnyDiffers().
  bool AnyDiffers() const { return !differingStems_.empty(); }
  bool DiffersIn(std::string_view stem) const;
  std::optional<int64_t> Number(std::string_view key) const { return NumberOf(Given(key)); }
  // A value read by the driver's number rule.
  std::optional<int64_t> NumberOf(std::string_view value) const { return ParseConfigNumber(value, rule_); }
  std::optional<bool> Flag(std::string_view key) const { return ParseConfigFlag(Given(key), rule_); }

  // A value that parses but lies outside low..high is refused. True when the
  // key fits: a missing value or one that does not parse changes nothing.
  bool InRange(std::string_view key, int64_t low, int64_t high) { return InRange(key, Given(key), low, high); }
  // The same for the edited value of key, already read.
  bool InRange(std::string_view key, std::string_view given, int64_t low, int64_t high);
  // A value that must parse and lie within low..high: anything else is
  // refused (shown as Refuse shows it) and gives nothing.
  std::optional<int64_t> Read(std::string_view key, int64_t low, int64_t high);
  // Names a refused value: "key=value", the value cut at 40 characters and
  // its control characters escaped.
  void Refuse(std::string_view key, std::string_view given);
  // Names a refusal in words of its own.
  void RefuseText(std::string text) { refused_.push_back(std::move(text)); }
  void HoldBack(std::string_view key) { held_.emplace_back(key); }
  // A key whose edited value this apply does not take (its group does not
  // run): it keeps its current value in the text written, as a held-back key
  // does, without being one.
  void KeepCurrent(std::string_view key) { kept_.emplace_back(key); }

  bool AnyRefused() const { return !refused_.empty(); }
  const std::vector<std::string>& Refused() const { return refused_; }
  // The refused items joined by separator.
  std::string RefusedList(std::string_view separator) const;
  const std::vector<std::string>& HeldBack() const { return held_; }

  // Writes the text that becomes the current one into out: the edited lines
  // in their order, the first line of a held-back or kept key with its
  // current value (or every line of it gone when it has none), such a key the
  // edited text lacks appended with its current value. With mkKeptCurrent,
  // edited lines with an empty value are left out and the current lines of
  // names the edited text does not carry follow, in their order. out may be
  // the current list.
  void WriteApplied(TStringList& out, TMissingKeys missing) const;

 private:
  TConfigText edited_;
  TConfigText current_;
  TNumberRule rule_;
  // The stems (parts before the first dot) of the keys that differ, found
  // once by the constructor.
  std::vector<std::string_view> differingStems_;
  TNameIndex differingStemIndex_;
  std::vector<std::string> refused_;
  std::vector<std::string> held_;
  std::vector<std::string> kept_;
};

}  // namespace comm
