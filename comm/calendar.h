// Day-number calendar for file time stamps: day 0 is 1 January 1900, valid
// dates run to 31 December 2078 (65378). Also seconds-of-day conversions.
// Not the DOS clock (platform/core/clock.h) nor the runtime's date formatting.
#pragma once
#include <cstdint>

constexpr uint16_t kNoDate = 0xFFFF;
constexpr int16_t yearPivot = 1900;
constexpr int32_t kSecsPerDay = 86400;

struct DateTimeRec {
  uint16_t day = kNoDate;  // days since 1 January 1900
  int32_t secs = 0;        // seconds since the start of that day
};

bool IsLeapYear(int16_t year);
uint16_t DaysInMonth(int16_t month, int16_t year);
bool ValidDate(int16_t day, int16_t month, int16_t year);
uint16_t DMYToDate(int16_t day, int16_t month, int16_t year);
void DateToDMY(uint16_t dayNumber, int16_t& day, int16_t& month, int16_t& year);
// Absolute difference of two stamps.
void DateTimeDiff(DateTimeRec a, DateTimeRec b, uint16_t& days, int32_t& secs);
void SecsToHMS(int32_t secs, uint8_t& hours, uint8_t& minutes, uint8_t& seconds);
int32_t HMSToSecs(uint8_t hours, uint8_t minutes, uint8_t seconds);
void IncDateTime(DateTimeRec source, DateTimeRec& result, int16_t days, int32_t secs);
