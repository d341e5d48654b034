// Tick timers on the BIOS tick count (midnight-safe), tick/second
// conversions and the two busy-wait delays. The clock itself is the
// platform's (platform/core/clock.h); this file only reads it.
#pragma once
#include <cstdint>

// Ticks in one day; the BIOS count restarts at 0 after this many.
constexpr int32_t ticksPerDay = 1573040;  // 0x1800B0
// 1675 ticks in 92 seconds: every conversion uses these two integers.
constexpr int32_t kRateTicks = 1675;
constexpr int32_t kRateSecs = 92;

// A start tick and an expiry tick; expireTick may lie beyond ticksPerDay
// when the timer runs past midnight.
struct EventTimer {
  int32_t startTick = 0;
  int32_t expireTick = 0;
};

// Steps of the platform's delay per millisecond, set by CalibrateDelay.
extern uint16_t loopsPerMs;

// Sets the far reference to the BIOS tick count (0040:006C).
void LocateTickCount();
// The current BIOS tick count, read as one value; reading it lets the
// machine's devices advance.
int32_t TickCount();

int32_t TicksToSecs(int32_t ticks);  // to the nearest second
int32_t SecsToTicks(int32_t secs);   // truncating

void NewTimer(EventTimer& timer, int32_t ticks);
void NewTimerSecs(EventTimer& timer, int32_t secs);
bool TimerExpired(EventTimer timer);
int32_t ElapsedTicks(EventTimer timer);
// The same three on a tick count the caller has read (TickCount): a loop
// that looks at several timers at once reads the clock, and so touches the
// machine, only once.
void NewTimerAt(EventTimer& timer, int32_t ticks, int32_t now);
bool TimerExpiredAt(EventTimer timer, int32_t now);
int32_t ElapsedTicksAt(EventTimer timer, int32_t now);
int32_t ElapsedSecs(EventTimer timer);
// Ticks left until the timer expires (0 once expired).
int32_t TimerRemainingTicks(EventTimer timer);

// Busy wait of a number of ticks; nothing for 0 or less. It does not poll the
// keyboard or the port. On the virtual clock it moves the clock itself.
void DelayTicks(int32_t ticks);
// Wait of ms milliseconds, measured on the platform's clock (off the
// processor); nothing for 0. On the virtual clock it moves the clock by the
// equivalent ticks instead.
void DelayMs(uint16_t ms);
// Sets loopsPerMs from the platform's delay; costs nothing.
void CalibrateDelay();

// Puts the delay and tick-reference state back to start-up values (tests).
void TimersReset();
