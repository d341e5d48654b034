// Real and virtual clock behind the BIOS tick count and the DOS date and time.
#include "platform/core/clock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/core/memory.h"

namespace {

// Keeps one clock in gClock, read as a day number counted from 1900 and a time within that day. In
// real mode the host's local time is taken once, at the start, and a reading adds the monotonic
// time since then multiplied by the rate; in virtual mode the day and tick are stored and
// ClockAdvanceTicks moves them. CurrentDaySeconds hides that difference from ClockTicks and
// ClockNow, and starts a real clock at rate 1 if none was chosen. ClockTicks also writes the tick
// count and the midnight byte into machine memory.
struct ClockState {
  bool isVirtual = false;
  double rate = 1.0;
  // Real mode: host local civil time at start (seconds since 1900-01-01,
  // no time zone) and the monotonic instant it was taken.
  double startCivilSeconds = 0;
  // Time is carried by the monotonic clock from here on, so a later change of the host's wall
  // clock does not make it jump.
  double startMonoSeconds = 0;
  // Virtual mode: day number and tick of the day.
  int32_t virtualDay = 0;
  uint32_t virtualTick = 0;
  // -1 means not read yet, so the first ClockTicks after a start reports no midnight.
  int32_t lastDayRead = -1;
  bool initialised = false;
};

ClockState gClock;

double MonoSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Days from 1970-01-01 for a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 gives the days before a month: April is 1, and
  // 155 / 5 is the 31 days of March.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Comes to -25567, the distance from 1970 back to 1900.
const int64_t kDays1900 = DaysFromCivil(1900, 1, 1);

void EnsureInitialised() {
  if (!gClock.initialised) ClockUseReal(1.0);
}

// Day number and seconds of the day now.
void CurrentDaySeconds(int32_t& day, double& secondsOfDay) {
  EnsureInitialised();
  if (gClock.isVirtual) {
    day = gClock.virtualDay;
    secondsOfDay = static_cast<double>(gClock.virtualTick) * 92.0 / 1675.0;
    return;
  }
  double civil = gClock.startCivilSeconds + (MonoSeconds() - gClock.startMonoSeconds) * gClock.rate;
  double days = civil / 86400.0;
  day = static_cast<int32_t>(days);
  secondsOfDay = civil - static_cast<double>(day) * 86400.0;
}

uint32_t TickOf(double secondsOfDay) {
  auto tick = static_cast<uint32_t>(secondsOfDay * 1675.0 / 92.0);
  // A full day works out at 86400 * 1675 / 92, about 1573043.5 ticks, but kTicksPerDay is 1573040.
  // The last fraction of a second before midnight therefore stays at tick 1573039.
  return std::min(tick, kTicksPerDay - 1);
}

}  // namespace

int32_t ClockDayNumber(uint16_t year, uint8_t month, uint8_t day) {
  return static_cast<int32_t>(DaysFromCivil(year, month, day) - kDays1900);
}

void ClockDateFromDayNumber(int32_t dayNumber, uint16_t& year, uint8_t& month, uint8_t& day) {
  int64_t z = dayNumber + kDays1900 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last day of an era, 146096, becomes 146096
  // - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<uint16_t>(y + (m <= 2));
  month = static_cast<uint8_t>(m);
  day = static_cast<uint8_t>(d);
}

void ClockUseReal(double rate) {
  // Starting over also forgets lastDayRead, so a change of clock is not taken for a passed
  // midnight.
  gClock = ClockState{};
  gClock.initialised = true;
  gClock.rate = rate < 1.0 ? 1.0 : rate;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  time_t secs = now.tv_sec;
  localtime_r(&secs, &local);
  int64_t days = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                               static_cast<unsigned>(local.tm_mday)) - kDays1900;
  gClock.startCivilSeconds = static_cast<double>(days) * 86400.0 + local.tm_hour * 3600.0 +
                             local.tm_min * 60.0 + local.tm_sec + now.tv_nsec * 1e-9;
  gClock.startMonoSeconds = MonoSeconds();
}

void ClockUseVirtual(uint16_t year, uint8_t month, uint8_t day, uint32_t tickOfDay) {
  gClock = ClockState{};
  gClock.initialised = true;
  gClock.isVirtual = true;
  gClock.virtualDay = ClockDayNumber(year, month, day);
  // A tick past the end of the day wraps without moving the date.
  gClock.virtualTick = tickOfDay % kTicksPerDay;
}

bool ClockIsVirtual() {
  EnsureInitialised();
  return gClock.isVirtual;
}

void ClockAdvanceTicks(uint32_t ticks) {
  if (!gClock.isVirtual) return;
  // Added in 64 bits so that a large step cannot wrap. From tick 1573000, 100 more make 1573100,
  // which is the next day at tick 60.
  uint64_t total = static_cast<uint64_t>(gClock.virtualTick) + ticks;
  gClock.virtualDay += static_cast<int32_t>(total / kTicksPerDay);
  gClock.virtualTick = static_cast<uint32_t>(total % kTicksPerDay);
}

uint32_t ClockTicks() {
  int32_t day;
  double seconds;
  CurrentDaySeconds(day, seconds);
  // The virtual tick is used as stored, because a trip through seconds and back could round it
  // down by one.
  uint32_t tick = gClock.isVirtual ? gClock.virtualTick : TickOf(seconds);
  // Compares days, not ticks, so several midnights between two reads still write a single 1.
  // Nothing here clears the byte.
  if (gClock.lastDayRead >= 0 && day != gClock.lastDayRead) MemWriteB(kBdaSeg, kBdaMidnight, 1);
  gClock.lastDayRead = day;
  MemWriteL(kBdaSeg, kBdaTickCount, tick);
  return tick;
}

ClockDateTime ClockNow() {
  int32_t day;
  double seconds;
  CurrentDaySeconds(day, seconds);
  ClockDateTime dt;
  ClockDateFromDayNumber(day, dt.year, dt.month, dt.day);
  // 1 January 1900 was a Monday.
  dt.dayOfWeek = static_cast<uint8_t>(((day % 7) + 7 + 1) % 7);
  auto whole = static_cast<uint32_t>(seconds);
  dt.hour = static_cast<uint8_t>(whole / 3600);
  dt.minute = static_cast<uint8_t>(whole / 60 % 60);
  dt.second = static_cast<uint8_t>(whole % 60);
  dt.hundredths = static_cast<uint8_t>(static_cast<uint32_t>((seconds - whole) * 100.0) % 100);
  return dt;
}

double ClockRate() {
  EnsureInitialised();
  return gClock.isVirtual ? 1.0 : gClock.rate;
}

void ClockDelaySteps(uint64_t steps) {
  EnsureInitialised();
  if (gClock.isVirtual || steps == 0) return;
  // One step is a microsecond of emulated time; an absolute deadline keeps a
  // wait cut short by a signal at its length.
  auto hostNs = static_cast<uint64_t>(static_cast<double>(steps) * 1000.0 / gClock.rate);
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  // The nanoseconds must stay below one second or the sleep call rejects the deadline: 900000000 +
  // 200000000 carries one second and leaves 100000000.
  uint64_t ns = static_cast<uint64_t>(at.tv_nsec) + hostNs;
  at.tv_sec += static_cast<time_t>(ns / 1'000'000'000ull);
  at.tv_nsec = static_cast<long>(ns % 1'000'000'000ull);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}
