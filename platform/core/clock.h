// The machine's clock: BIOS ticks since local midnight (1675 ticks per 92 s,
// 1800B0h ticks a day) and the DOS date and time. Real mode follows the host's
// local time, sped up by a rate; virtual mode only moves when told to.
#pragma once
#include <cstdint>

constexpr uint32_t kTicksPerDay = 0x1800B0;

struct ClockDateTime {
  uint16_t year = 1980;
  uint8_t month = 1, day = 1;
  uint8_t dayOfWeek = 2;  // 0 = Sunday
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// Real clock following host local time, `rate` times as fast (>= 1).
void ClockUseReal(double rate);
// Virtual clock at a given date and tick of the day.
void ClockUseVirtual(uint16_t year, uint8_t month, uint8_t day, uint32_t tickOfDay);
bool ClockIsVirtual();
void ClockAdvanceTicks(uint32_t ticks);  // virtual clock only

// Current tick of the day; also written to the BIOS data area (0040:006C,
// midnight flag at 0040:0070 set when a midnight passed since the last read).
uint32_t ClockTicks();
ClockDateTime ClockNow();

// How many times faster than the host the clock runs (1 for the virtual one).
double ClockRate();

// The platform's short delay, measured on the host's clock instead of
// counted in a calibrated loop: it needs no calibration, lasts its length on
// a loaded host, and leaves the processor free. `kClockDelayStepsPerMs`
// steps make one millisecond of emulated time (one host microsecond each at
// rate 1). Real clock only; the virtual clock does not move here.
constexpr uint16_t kClockDelayStepsPerMs = 1000;
void ClockDelaySteps(uint64_t steps);

// Day number from 1 January 1900 (day 0) for a date, and back.
int32_t ClockDayNumber(uint16_t year, uint8_t month, uint8_t day);
void ClockDateFromDayNumber(int32_t dayNumber, uint16_t& year, uint8_t& month, uint8_t& day);
