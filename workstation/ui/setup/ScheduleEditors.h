#pragma once
// The time-schedule and holiday editors without their windows. Both work on
// the open setup dialog's text; every change lands there at once.
#include <string>
#include <vector>

#include "SetupContext.h"

namespace setup {

// Which controller family an editor serves: it decides the schedule codes
// and, in the windows, the texts.
enum class TFamily { fZarn200, fZarn100 };

// Time schedules: keys "TSs<code>.<day>.<interval>.<field>", code from 1,
// day 0..7 (Monday .. Sunday, then the holiday day), interval 0..3, field
// 0 start hour, 1 start minute, 2 end hour, 3 end minute.
class TTimeScheduleEditor {
 public:
  TTimeScheduleEditor(TSetupContext& ctx, TFamily family);

  // "01" to TSCount + 1 (Zarn200), "01" to "08" (Zarn100). Without codes
  // (no "TSCount" in the text) nothing can be edited.
  const std::vector<std::string>& Codes() const { return codes_; }
  bool Editable() const { return !codes_.empty(); }

  int Code() const { return code_; }  // list position
  int Day() const { return day_; }
  void Select(int codePosition, int day);

  // Items of the list of a field: "00", "1" .. "23" for hours, "00", "1" .. "59" for minutes.
  static std::vector<std::string> Items(int field);
  // The item index the list of (interval, field) shows for the selected code
  // and day; -1 for a missing, non-numeric or out-of-range value.
  int ValueIndex(int interval, int field) const;
  // A list chosen by the user: its key takes the item index.
  void Choose(int interval, int field, int index);
  // Copies the shown day's sixteen values onto all eight days of the code
  // (the holiday day included); a list without a selection copies "0".
  void RepeatForAllDays();
  // Sets all 128 values of the selected code to "0".
  void Clear();

  static std::string Key(int code, int day, int interval, int field);

 private:
  TSetupContext& ctx_;
  std::vector<std::string> codes_;
  int code_ = 0;
  int day_ = 0;
};

// Typing a holiday's day and month ("d.M") as on a date picker: the section
// the cursor enters (day or month) takes the next digit in place of its
// value; a second digit joins the first while the number can still be a day
// (up to 31) or a month (up to 12), else it starts the number anew. A day
// that cannot take another digit moves on to the month, as does the
// separator. The day is kept as typed whatever the month at that moment, so
// "31" typed over February followed by "12" is 31 December.
class TDayMonthEntry {
 public:
  enum TSection { dsDay, dsMonth };

  // The values shown, the cursor entering `section`.
  void Reset(int day, int month, TSection section);
  // The cursor moved to `section`: its next digit replaces its value.
  void Enter(TSection section);
  // A typed character: a digit or '.'; false for any other (not taken).
  bool Key(char c);

  int Day() const { return day_; }      // as typed (0 while only "0" is typed)
  int Month() const { return month_; }  // as typed (0 while only "0" is typed)
  TSection Section() const { return section_; }
  // The date to show: month 1..12, the day 1 .. the month's length in a leap year.
  int ShownDay() const;
  int ShownMonth() const;

 private:
  int day_ = 1;
  int month_ = 1;
  TSection section_ = dsDay;
  bool fresh_ = true;  // the section's next digit starts a new number
};

// One used holiday slot.
struct THolidayLine {
  int Slot;
  int Day;    // -1 when missing or not a number
  int Month;  // -1 when missing or not a number
};

// Holidays: keys "Holidays<code>.<slot>.<part>", code 1..8, slot 0..31,
// part 0 day, 1 month. A slot whose day and month are both 0 is empty.
class THolidayEditor {
 public:
  static constexpr int kSlots = 32;
  static constexpr int kCodes = 8;
  enum TAddResult { arAdded, arPresent, arFull };

  explicit THolidayEditor(TSetupContext& ctx) : ctx_(ctx) {}

  int Code() const { return code_; }  // list position 0..7
  void SelectCode(int codePosition) { code_ = codePosition; }

  // The used slots of the selected code, in slot order; each line carries
  // its slot, so Remove and Clear act on the slot the user picked even when
  // an empty slot lies between used ones.
  std::vector<THolidayLine> Lines() const;
  // Inserts day.month in order. A date already listed changes nothing; when
  // no slot is free nothing changes either (the window shows the message).
  TAddResult Add(int day, int month);
  // Moves the slots after `slot` up by one and empties slot 31.
  void Remove(int slot);
  // Empties every slot from `slot` to 31.
  void Clear(int slot);

  static std::string Key(int code, int slot, int part);

 private:
  // A slot value as a 16-bit number; -1 when missing or not a number.
  int Value(int slot, int part) const;
  void Set(int slot, int part, int value);

  TSetupContext& ctx_;
  int code_ = 0;
};

}  // namespace setup
