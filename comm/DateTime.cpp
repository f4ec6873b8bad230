#include "DateTime.h"

#include <cstdio>

namespace comm {
namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

constexpr int64_t kMsPerDay = 86400000;
const int64_t kEpochDays = DaysFromCivil(1899, 12, 30);

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

bool TDateTime::IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int TDateTime::DaysInMonth(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

bool TDateTime::IsValid(int y, int mo, int d, int h, int mi, int s, int ms) {
  return y >= 1 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= DaysInMonth(y, mo) && h >= 0 && h < 24 &&
         mi >= 0 && mi < 60 && s >= 0 && s < 60 && ms >= 0 && ms < 1000;
}

TDateTime::TDateTime(int y, int mo, int d, int h, int mi, int s, int ms) {
  if (!IsValid(y, mo, d, h, mi, s, ms)) throw EDateTimeError("invalid date or time");
  year_ = y;
  month_ = mo;
  day_ = d;
  hour_ = h;
  minute_ = mi;
  second_ = s;
  msec_ = ms;
}

std::optional<TDateTime> TDateTime::TryCreate(int y, int mo, int d, int h, int mi, int s, int ms) {
  if (!IsValid(y, mo, d, h, mi, s, ms)) return std::nullopt;
  return TDateTime(y, mo, d, h, mi, s, ms);
}

int TDateTime::DayOfWeekISO() const {
  // 1970-01-01 was a Thursday (ISO 4).
  const int64_t days = DaysFromCivil(year_, static_cast<unsigned>(month_), static_cast<unsigned>(day_));
  int64_t wd = (days + 3) % 7;  // Monday = 0
  if (wd < 0) wd += 7;
  return static_cast<int>(wd) + 1;
}

int64_t TDateTime::MsSinceEpoch() const {
  const int64_t days = DaysFromCivil(year_, static_cast<unsigned>(month_), static_cast<unsigned>(day_)) - kEpochDays;
  return days * kMsPerDay + ((static_cast<int64_t>(hour_) * 60 + minute_) * 60 + second_) * 1000 + msec_;
}

TDateTime TDateTime::FromMsSinceEpoch(int64_t ms) {
  const int64_t days = FloorDiv(ms, kMsPerDay);
  int64_t rest = ms - days * kMsPerDay;
  TDateTime t;
  CivilFromDays(days + kEpochDays, t.year_, t.month_, t.day_);
  t.msec_ = static_cast<int>(rest % 1000);
  rest /= 1000;
  t.second_ = static_cast<int>(rest % 60);
  rest /= 60;
  t.minute_ = static_cast<int>(rest % 60);
  t.hour_ = static_cast<int>(rest / 60);
  return t;
}

std::string TDateTime::ToString() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", year_, month_, day_, hour_, minute_, second_,
                msec_);
  return buf;
}

}  // namespace comm
