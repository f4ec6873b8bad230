#include <gtest/gtest.h>

#include "DateTime.h"

using comm::TDateTime;

namespace {

TEST(DateTime, Validation) {
  struct Case {
    int y, mo, d, h, mi, s;
    bool valid;
  } cases[] = {
      {2024, 2, 29, 0, 0, 0, true},  {2023, 2, 29, 0, 0, 0, false}, {2000, 2, 29, 0, 0, 0, true},
      {1900, 2, 29, 0, 0, 0, false}, {2024, 13, 1, 0, 0, 0, false}, {2024, 0, 1, 0, 0, 0, false},
      {2024, 1, 1, 24, 0, 0, false}, {2024, 1, 1, 23, 59, 59, true}, {2024, 4, 31, 0, 0, 0, false},
      {2024, 1, 1, 0, 60, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.mo << "-" << c.d << " " << c.h);
    EXPECT_EQ(TDateTime::TryCreate(c.y, c.mo, c.d, c.h, c.mi, c.s).has_value(), c.valid);
    if (c.valid)
      EXPECT_NO_THROW(TDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s));
    else
      EXPECT_THROW(TDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s), comm::EDateTimeError);
  }
}

TEST(DateTime, IsoWeekday) {
  struct Case {
    int y, mo, d, wd;
  } cases[] = {{2024, 1, 1, 1}, {2026, 12, 13, 7}, {2000, 2, 29, 2}, {1899, 12, 30, 6}, {2021, 1, 1, 5}};
  for (const auto& c : cases) EXPECT_EQ(TDateTime(c.y, c.mo, c.d).DayOfWeekISO(), c.wd);
}

TEST(DateTime, ArithmeticAcrossYearBoundary) {
  const TDateTime a(2023, 12, 31, 23, 59, 59, 500);
  const TDateTime b(2024, 1, 1, 0, 0, 1, 250);
  EXPECT_EQ(b.MsBetween(a), 1750);
  EXPECT_EQ(a.AddMs(1750), b);
  EXPECT_LT(a, b);
  EXPECT_EQ(TDateTime(2024, 3, 1).AddMs(-86400000), TDateTime(2024, 2, 29));
  EXPECT_EQ(TDateTime(1899, 12, 30).MsSinceEpoch(), 0);
  EXPECT_EQ(TDateTime::FromMsSinceEpoch(-1), TDateTime(1899, 12, 29, 23, 59, 59, 999));
  EXPECT_EQ(TDateTime(2024, 5, 6, 7, 8, 9, 10).ToString(), "2024-05-06 07:08:09.010");
}

}  // namespace
