// The day-number calendar: leap years (with the year-4000 rule), month
// lengths, day numbers to and from day/month/year, stamp arithmetic.
#include "comm/calendar.h"

namespace {

// A year 0..99 means 1900 + year, a century later if that is below the pivot.
int32_t FullYear(int32_t year) {
  // With yearPivot at 1900, 95 becomes 1995 and 5 becomes 1905; years outside 0..99 pass through
  // unchanged.
  if (year >= 0 && year <= 99) {
    year += 1900;
    if (year < yearPivot) year += 100;
  }
  return year;
}

bool IsLeap32(int32_t y) {
  if (y % 4 != 0) return false;
  // Must come before the 400 test, which would otherwise accept 4000 as a leap year.
  if (y % 4000 == 0) return false;
  if (y % 100 != 0) return true;
  return y % 400 == 0;
}

uint16_t MonthLength(int32_t month, int32_t year) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
      return 31;
    case 4: case 6: case 9: case 11:
      return 30;
    case 2:
      return IsLeap32(year) ? 29 : 28;
    default:
      // Zero makes the day check in ValidDate fail for a bad month.
      return 0;
  }
}

}  // namespace

// Takes the year literally: unlike DaysInMonth, it does not expand 0..99.
bool IsLeapYear(int16_t year) { return IsLeap32(year); }

uint16_t DaysInMonth(int16_t month, int16_t year) { return MonthLength(month, FullYear(year)); }

bool ValidDate(int16_t day, int16_t month, int16_t year) {
  int32_t y = FullYear(year);
  return day >= 1 && y >= 1900 && y <= 2078 && month >= 1 && month <= 12 &&
         day <= MonthLength(month, y);
}

uint16_t DMYToDate(int16_t day, int16_t month, int16_t year) {
  int32_t y = FullYear(year);
  if (!ValidDate(day, month, static_cast<int16_t>(y))) return kNoDate;
  // In the March-based count below, these two months would belong to 1899, so they are numbered
  // directly: 1 February 1900 gives 31.
  if (y == 1900 && month == 1) return static_cast<uint16_t>(day - 1);
  if (y == 1900 && month == 2) return static_cast<uint16_t>(day + 30);
  int32_t m = month;
  // Years are counted from March so that the leap day falls last; January and February become
  // months 10 and 11 of the year before.
  if (m > 2) {
    m -= 3;
  } else {
    m += 9;
    y -= 1;
  }
  y -= 1900;
  // 1461 days make four years, and 2000 is a leap year, so no century correction is needed up to
  // 2078. 1 March 1900 gives 0 + 0 + 1 + 58 = 59.
  int32_t n = (y * 1461) / 4 + (153 * m + 2) / 5 + day + 58;
  return static_cast<uint16_t>(n);
}

void DateToDMY(uint16_t dayNumber, int16_t& day, int16_t& month, int16_t& year) {
  if (dayNumber == kNoDate) {
    day = month = year = 0;
    return;
  }
  int32_t n = dayNumber;
  if (n <= 58) {
    year = 1900;
    if (n <= 30) {
      month = 1;
      day = static_cast<int16_t>(n + 1);
    } else {
      month = 2;
      day = static_cast<int16_t>(n - 30);
    }
    return;
  }
  // Inverts DMYToDate's formula: 59 gives t = 3, year 0, month 0, day 1, which is 1 March 1900.
  int32_t t = (n - 58) * 4 - 1;
  int32_t y = t / 1461;
  t = ((t % 1461) / 4) * 5 + 2;
  int32_t m = t / 153;
  int32_t d = ((t % 153) + 5) / 5;
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    y += 1;
  }
  year = static_cast<int16_t>(y + 1900);
  month = static_cast<int16_t>(m);
  day = static_cast<int16_t>(d);
}

void DateTimeDiff(DateTimeRec a, DateTimeRec b, uint16_t& days, int32_t& secs) {
  if (a.day > b.day || (a.day == b.day && a.secs > b.secs)) {
    DateTimeRec t = a;
    a = b;
    b = t;
  }
  days = static_cast<uint16_t>(b.day - a.day);
  int64_t bSecs = b.secs;
  // Borrows a day: from day 10, 86000 s to day 11, 100 s is 0 days and 500 s.
  if (bSecs < a.secs) {
    days = static_cast<uint16_t>(days - 1);
    bSecs += kSecsPerDay;
  }
  secs = static_cast<int32_t>(bSecs - a.secs);
}

void SecsToHMS(int32_t secs, uint8_t& hours, uint8_t& minutes, uint8_t& seconds) {
  if (secs == -1) {
    hours = minutes = seconds = 0;
    return;
  }
  hours = static_cast<uint8_t>(secs / 3600);
  int32_t s = secs - static_cast<int32_t>(hours) * 3600;
  minutes = static_cast<uint8_t>(s / 60);
  seconds = static_cast<uint8_t>(s - static_cast<int32_t>(minutes) * 60);
}

int32_t HMSToSecs(uint8_t hours, uint8_t minutes, uint8_t seconds) {
  int32_t h = hours % 24;
  // The last remainder wraps 23:59:60 to 0.
  return (static_cast<int32_t>(minutes) * 60 + h * 3600 + seconds) % kSecsPerDay;
}

void IncDateTime(DateTimeRec source, DateTimeRec& result, int16_t days, int32_t secs) {
  result = source;
  result.day = static_cast<uint16_t>(result.day + days);
  // 64-bit intermediates: a large step must not overflow the 32-bit seconds.
  int64_t total = result.secs;
  if (secs >= 0) {
    total += secs;
    result.day = static_cast<uint16_t>(result.day + total / kSecsPerDay);
    result.secs = static_cast<int32_t>(total % kSecsPerDay);
  } else {
    // Widened before negating, since the lowest 32-bit value has no positive counterpart.
    int64_t back = -static_cast<int64_t>(secs);
    result.day = static_cast<uint16_t>(result.day - back / kSecsPerDay);
    back %= kSecsPerDay;
    // Borrows a day so the seconds stay non-negative: 100 s less 200 s is 86300 s on the previous
    // day.
    if (back > total) {
      result.day = static_cast<uint16_t>(result.day - 1);
      total += kSecsPerDay;
    }
    result.secs = static_cast<int32_t>(total - back);
  }
}
