#pragma once
// Calendar date and time with millisecond resolution, local time, no zone.
#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace comm {

class EDateTimeError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class TDateTime {
 public:
  // 1899-12-30 00:00:00.000, the fixed epoch of MsSinceEpoch().
  TDateTime() = default;

  // Validating constructor that throws EDateTimeError on an impossible date or time.
  TDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);

  // Validating constructor that returns an empty optional on an impossible date or time.
  static std::optional<TDateTime> TryCreate(int year, int month, int day, int hour = 0, int minute = 0,
                                            int second = 0, int msec = 0);
  static bool IsValid(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);
  static bool IsLeapYear(int year);
  static int DaysInMonth(int year, int month);

  int Year() const { return year_; }
  int Month() const { return month_; }
  int Day() const { return day_; }
  int Hour() const { return hour_; }
  int Minute() const { return minute_; }
  int Second() const { return second_; }
  int MilliSecond() const { return msec_; }

  // ISO weekday: Monday 1 .. Sunday 7.
  int DayOfWeekISO() const;

  // Milliseconds since 1899-12-30 00:00 (negative before it).
  int64_t MsSinceEpoch() const;
  static TDateTime FromMsSinceEpoch(int64_t ms);

  TDateTime AddMs(int64_t ms) const { return FromMsSinceEpoch(MsSinceEpoch() + ms); }
  // this - other, in milliseconds.
  int64_t MsBetween(const TDateTime& other) const { return MsSinceEpoch() - other.MsSinceEpoch(); }

  // "yyyy-mm-dd hh:nn:ss.zzz"
  std::string ToString() const;

  friend bool operator==(const TDateTime&, const TDateTime&) = default;
  friend std::strong_ordering operator<=>(const TDateTime& a, const TDateTime& b) {
    return a.MsSinceEpoch() <=> b.MsSinceEpoch();
  }

 private:
  int year_ = 1899, month_ = 12, day_ = 30, hour_ = 0, minute_ = 0, second_ = 0, msec_ = 0;
};

}  // namespace comm
