// Day-number calendar: leap rules, validity, both conversions over the whole
// range against the platform's civil calendar, stamp arithmetic.
#include <gtest/gtest.h>

#include "comm/calendar.h"
#include "platform/core/clock.h"

namespace {

// Pins down a calendar that counts days from 0 on 1 January 1900 to 65378 on 31 December 2078,
// with kNoDate for dates outside it. Fixed cases cover leap years and the edges of the range, and
// a loop compares each day number with the platform's calendar in both directions. The remaining
// tests cover seconds of the day and the carry between seconds and days.
TEST(Calendar, LeapYears) {
  struct Case {
    int16_t year;
    bool leap;
  };
  // 4000 and 8000 would be leap years under the Gregorian rule, but are expected not to be here.
  for (Case c : {Case{2000, true}, Case{1900, false}, Case{4000, false}, Case{1996, true},
                 Case{1995, false}, Case{2400, true}, Case{8000, false}}) {
    EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
  }
}

TEST(Calendar, MonthLengthsAndValidity) {
  EXPECT_EQ(DaysInMonth(2, 96), 29);  // two-digit year: 1996
  EXPECT_EQ(DaysInMonth(2, 0), 28);   // 1900
  EXPECT_EQ(DaysInMonth(4, 2026), 30);
  EXPECT_EQ(DaysInMonth(13, 2026), 0);
  EXPECT_EQ(DaysInMonth(0, 2026), 0);
  EXPECT_TRUE(ValidDate(31, 12, 2078));
  EXPECT_FALSE(ValidDate(1, 1, 2079));
  EXPECT_FALSE(ValidDate(31, 12, 1899));
  EXPECT_FALSE(ValidDate(0, 1, 2000));
  EXPECT_FALSE(ValidDate(31, 4, 2000));
}

TEST(Calendar, DayNumbers) {
  struct Case {
    int16_t d, m, y;
    uint16_t n;
  };
  // 1900 has no 29 February, so 28 February is 31 + 28 - 1 = 58 and 1 March follows as 59.
  for (Case c : {Case{1, 1, 1900, 0}, Case{28, 2, 1900, 58}, Case{29, 2, 1900, kNoDate},
                 Case{1, 3, 1900, 59}, Case{1, 1, 1970, 25567}, Case{1, 1, 2000, 36524},
                 Case{31, 12, 2078, 65378}, Case{1, 1, 2079, kNoDate},
                 Case{5, 6, 95, static_cast<uint16_t>(ClockDayNumber(1995, 6, 5))}}) {
    EXPECT_EQ(DMYToDate(c.d, c.m, c.y), c.n) << c.d << "." << c.m << "." << c.y;
  }
  int16_t d, m, y;
  // The three variables start uninitialised, so the conversion must write zeros even for kNoDate.
  DateToDMY(kNoDate, d, m, y);
  EXPECT_EQ(d + m + y, 0);
}

TEST(Calendar, BothConversionsAgreeWithTheCivilCalendarOverTheWholeRange) {
  for (uint32_t n = 0; n <= 65378; ++n) {
    uint16_t cy;
    uint8_t cm, cd;
    ClockDateFromDayNumber(static_cast<int32_t>(n), cy, cm, cd);
    int16_t d, m, y;
    DateToDMY(static_cast<uint16_t>(n), d, m, y);
    ASSERT_EQ(y, cy) << n;
    ASSERT_EQ(m, cm) << n;
    ASSERT_EQ(d, cd) << n;
    ASSERT_EQ(DMYToDate(d, m, y), n);
  }
}

TEST(Calendar, TimeOfDay) {
  uint8_t h, m, s;
  SecsToHMS(-1, h, m, s);
  EXPECT_EQ(h + m + s, 0);
  SecsToHMS(86399, h, m, s);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(m, 59);
  EXPECT_EQ(s, 59);
  EXPECT_EQ(HMSToSecs(23, 59, 59), 86399);
  EXPECT_EQ(HMSToSecs(25, 0, 1), 3601);  // hours taken modulo 24
  // Unlike hours, minutes and seconds are not reduced: 15300 + 255 = 15555.
  EXPECT_EQ(HMSToSecs(0, 255, 255), (255 * 60 + 255));
}

TEST(Calendar, Differences) {
  uint16_t days;
  int32_t secs;
  // Two days less 79000 seconds is 93800 seconds, that is 1 day and 7400 seconds.
  DateTimeDiff(DateTimeRec{100, 80000}, DateTimeRec{102, 1000}, days, secs);
  EXPECT_EQ(days, 1);
  EXPECT_EQ(secs, 7400);
  DateTimeDiff(DateTimeRec{102, 1000}, DateTimeRec{100, 80000}, days, secs);  // either order
  EXPECT_EQ(days, 1);
  EXPECT_EQ(secs, 7400);
  DateTimeDiff(DateTimeRec{5, 10}, DateTimeRec{5, 10}, days, secs);
  EXPECT_EQ(days, 0);
  EXPECT_EQ(secs, 0);
}

TEST(Calendar, IncrementsForwardAndBack) {
  DateTimeRec r;
  // 86000 + 1000 passes midnight by 600 seconds, which adds a second day to the one asked for.
  IncDateTime(DateTimeRec{100, 86000}, r, 1, 1000);
  EXPECT_EQ(r.day, 102);
  EXPECT_EQ(r.secs, 600);
  // 500 - 1000 is negative, so a day is borrowed: 86400 - 500 = 85900 on day 99.
  IncDateTime(DateTimeRec{100, 500}, r, 0, -1000);
  EXPECT_EQ(r.day, 99);
  EXPECT_EQ(r.secs, 85900);
  IncDateTime(DateTimeRec{100, 500}, r, -2, -2 * 86400 - 100);
  EXPECT_EQ(r.day, 96);
  EXPECT_EQ(r.secs, 400);
  IncDateTime(DateTimeRec{100, 86399}, r, 0, 2147483647);  // no overflow
  EXPECT_EQ(r.secs, static_cast<int32_t>((86399LL + 2147483647LL) % 86400));
  // The most negative increment goes back nearly 24856 days; starting from day 30000 keeps the
  // resulting day above zero.
  IncDateTime(DateTimeRec{30000, 0}, r, 0, -2147483647 - 1);
  EXPECT_GE(r.secs, 0);
  EXPECT_LT(r.secs, 86400);
}

}  // namespace
