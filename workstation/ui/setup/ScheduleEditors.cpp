/*
 * Reads and writes the time-schedule and holiday keys of the setup text, and handles typing a
 * day.month date one key at a time. Every read and write goes through the shared TSetupContext,
 * keyed by the selected code's list position plus one, so a change shows on the next read.
 * Schedule values are stored as list indexes, which equal the hour or minute. Holidays are
 * inserted in date order, and removing one closes the gap.
 */
#include "ScheduleEditors.h"

#include <cstdio>

#include "ConfigKeys.h"

namespace setup {

namespace {

std::string TwoDigits(int n) {
  char buf[16];
  // Precision 2 pads with zeros: 1 gives "01" and 12 gives "12".
  std::snprintf(buf, sizeof buf, "%2.2d", n);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------------------
// Time schedules.

TTimeScheduleEditor::TTimeScheduleEditor(TSetupContext& ctx, TFamily family) : ctx_(ctx) {
  // A missing TSCount reads -1, so last is 0 and no code is made; TSCount 3 gives "01" to "04".
  const int last = family == TFamily::fZarn200 ? ctx.TSCount + 1 : 8;
  for (int c = 1; c <= last; ++c) codes_.push_back(TwoDigits(c));
}

void TTimeScheduleEditor::Select(int codePosition, int day) {
  if (codePosition >= 0 && codePosition < static_cast<int>(codes_.size())) code_ = codePosition;
  if (day >= 0 && day <= 7) day_ = day;
}

std::vector<std::string> TTimeScheduleEditor::Items(int field) {
  // Even fields are hours (24 items) and odd ones minutes (60), and an item's index equals its
  // value.
  const int last = field % 2 == 0 ? 23 : 59;
  std::vector<std::string> out{"00"};
  for (int v = 1; v <= last; ++v) out.push_back(std::to_string(v));
  return out;
}

std::string TTimeScheduleEditor::Key(int code, int day, int interval, int field) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%d.%d.%d.%d", comm::cfgkey::kTSs, code, day, interval, field);
  return name;
}

int TTimeScheduleEditor::ValueIndex(int interval, int field) const {
  if (!Editable()) return -1;
  // A stored 24 in an hour field lies beyond its 24 items and shows -1.
  const int v = ctx_.ReadInt(Key(code_ + 1, day_, interval, field));
  return v >= 0 && v < static_cast<int>(Items(field).size()) ? v : -1;
}

void TTimeScheduleEditor::Choose(int interval, int field, int index) {
  if (!Editable() || index < 0 || index >= static_cast<int>(Items(field).size())) return;
  ctx_.SetValue(Key(code_ + 1, day_, interval, field), std::to_string(index));
}

void TTimeScheduleEditor::RepeatForAllDays() {
  if (!Editable()) return;
  // All sixteen values are read before any write, with an unreadable one taken as 0, so every day
  // gets the same numbers.
  int shown[4][4];
  for (int i = 0; i < 4; ++i)
    for (int f = 0; f < 4; ++f) {
      const int v = ValueIndex(i, f);
      shown[i][f] = v < 0 ? 0 : v;
    }
  for (int d = 0; d <= 7; ++d)
    for (int i = 0; i < 4; ++i)
      for (int f = 0; f < 4; ++f) ctx_.SetValue(Key(code_ + 1, d, i, f), std::to_string(shown[i][f]));
}

void TTimeScheduleEditor::Clear() {
  if (!Editable()) return;
  for (int d = 0; d <= 7; ++d)
    for (int i = 0; i < 4; ++i)
      for (int f = 0; f < 4; ++f) ctx_.SetValue(Key(code_ + 1, d, i, f), "0");
}

// ---------------------------------------------------------------------------
// Holidays.

std::string THolidayEditor::Key(int code, int slot, int part) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%d.%d.%d", comm::cfgkey::kHolidays, code, slot, part);
  return name;
}

int THolidayEditor::Value(int slot, int part) const {
  const auto v = ParseNumber(ctx_.Value(Key(code_ + 1, slot, part)));
  if (!v) return -1;
  // The cast wraps, so "-1" reads 65535 and "65537" reads 1; a present number always gives
  // 0..65535.
  return static_cast<uint16_t>(*v);  // the values pass a 16-bit conversion
}

void THolidayEditor::Set(int slot, int part, int value) {
  ctx_.SetValue(Key(code_ + 1, slot, part), std::to_string(value));
}

std::vector<THolidayLine> THolidayEditor::Lines() const {
  std::vector<THolidayLine> out;
  for (int s = 0; s < kSlots; ++s) {
    const int d = Value(s, 0);
    const int m = Value(s, 1);
    if (d == 0 && m == 0) continue;
    out.push_back({s, d, m});
  }
  return out;
}

THolidayEditor::TAddResult THolidayEditor::Add(int day, int month) {
  bool present = false;
  bool free = false;
  // This pass only checks; nothing is written for a duplicate date or when no month is 0.
  for (int s = 0; s < kSlots; ++s) {
    const int d = Value(s, 0);
    const int m = Value(s, 1);
    present = present || (d == day && m == month);
    free = free || m == 0;  // a slot with month 0 counts as empty
  }
  if (present) return arPresent;
  if (!free) return arFull;
  // Walks the slots in order, carrying the date to place. At each slot whose date falls after the
  // carried one, the two swap, and the first month-0 slot takes whatever is carried. Example: with
  // slots 5.3, 1.6, 0.0, Add(10, 4) writes 10.4 into slot 1 and carries 1.6 into slot 2.
  for (int s = 0; s < kSlots; ++s) {
    const int d = Value(s, 0);
    const int m = Value(s, 1);
    if (m == 0) {
      Set(s, 0, day);
      Set(s, 1, month);
      return arAdded;
    }
    if (month < m || (month == m && day < d)) {
      Set(s, 0, day);
      Set(s, 1, month);
      day = d;
      month = m;
    }
  }
  return arAdded;
}

void THolidayEditor::Remove(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  for (int s = slot; s < kSlots - 1; ++s)
    for (int part = 0; part < 2; ++part) {
      // Reading the raw text lets a non-numeric value move unchanged; Remove(2) copies slot 3 into
      // 2, and so on up to 31 into 30.
      const std::string next = ctx_.Value(Key(code_ + 1, s + 1, part));
      const auto v = ParseNumber(next);
      // A value that is not a number moves as it is.
      ctx_.SetValue(Key(code_ + 1, s, part), v ? std::to_string(static_cast<uint16_t>(*v)) : next);
    }
  // Slot 31 has no slot after it to copy from, so it is emptied; Remove(31) does only this.
  Set(kSlots - 1, 0, 0);
  Set(kSlots - 1, 1, 0);
}

void THolidayEditor::Clear(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  for (int s = slot; s < kSlots; ++s) {
    Set(s, 0, 0);
    Set(s, 1, 0);
  }
}

}  // namespace setup

namespace setup {

void TDayMonthEntry::Reset(int day, int month, TSection section) {
  day_ = day;
  month_ = month;
  Enter(section);
}

void TDayMonthEntry::Enter(TSection section) {
  section_ = section;
  fresh_ = true;
}

bool TDayMonthEntry::Key(char c) {
  if (c == '.') {
    if (section_ == dsDay) Enter(dsMonth);
    return true;
  }
  if (c < '0' || c > '9') return false;
  const int digit = c - '0';
  const int highest = section_ == dsDay ? 31 : 12;
  int& value = section_ == dsDay ? day_ : month_;
  const int joined = value * 10 + digit;
  // Joining needs a nonzero first value and a result within range: a day typed as "3" then "1"
  // gives 31, while "3" then "5" starts anew at 5 and finishes.
  if (!fresh_ && value > 0 && joined <= highest) {
    value = joined;
  } else if (!fresh_ && value == 0) {
    value = digit;  // "0" then a digit: the digit
  } else {
    // A fresh "3" waits because 30 still fits a day, while "4" finishes at once; for a month only
    // "0" and "1" wait.
    value = digit;
    fresh_ = false;
    // A first digit that no second one can follow finishes the number.
    if (digit * 10 <= highest) return true;
  }
  // The number is finished: a day moves on to the month, a month waits for
  // a new number.
  if (section_ == dsDay)
    Enter(dsMonth);
  else
    fresh_ = true;
  return true;
}

int TDayMonthEntry::ShownMonth() const { return month_ < 1 ? 1 : month_ > 12 ? 12 : month_; }

int TDayMonthEntry::ShownDay() const {
  static constexpr int kLeapYearDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int last = kLeapYearDays[ShownMonth() - 1];
  // Month 2 with day 31 shows 29, and a day of 0 shows 1.
  return day_ < 1 ? 1 : day_ > last ? last : day_;
}

}  // namespace setup
