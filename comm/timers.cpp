// Tick timers, conversions and busy-wait delays over the BIOS tick count.
// The count is read through the platform clock so the machine advances;
// nothing here polls the keyboard or the port.
#include "comm/timers.h"

#include <poll.h>

#include <algorithm>
#include <limits>

#include "platform/core/clock.h"
#include "platform/core/cpu.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"

uint16_t loopsPerMs = 1;

namespace {

// Far reference to the BIOS tick count.
FarPtr gTickRef{kBdaTickCount, kBdaSeg};

// DelayMs on the virtual clock: milliseconds not yet turned into a tick,
// kept in units of ms * 1675 so that many short delays add up exactly.
uint32_t gVirtualMsCarry = 0;

// The host side of one pass of a tick wait on the real clock: a millisecond
// off the processor, far below a tick, so a wait does not burn the CPU.
void HostPause() { (void)::poll(nullptr, 0, 1); }

}  // namespace

void LocateTickCount() { gTickRef = FarPtr{kBdaTickCount, kBdaSeg}; }

int32_t TickCount() {
  MachineTouch();
  ClockTicks();  // refresh 0040:006C also when called from inside a device
  // One 32-bit read that the timer interrupt cannot split.
  bool wasEnabled = CpuSaveAndDisable();
  uint32_t ticks = MemReadL(gTickRef.seg, gTickRef.off);
  CpuRestoreInterrupts(wasEnabled);
  return static_cast<int32_t>(ticks);
}

int32_t TicksToSecs(int32_t ticks) {
  int64_t v = (static_cast<int64_t>(ticks) + 9) * kRateSecs / kRateTicks;
  return static_cast<int32_t>(v);
}

int32_t SecsToTicks(int32_t secs) {
  int64_t v = static_cast<int64_t>(secs) * kRateTicks / kRateSecs;
  v = std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(v);
}

void NewTimerAt(EventTimer& timer, int32_t ticks, int32_t now) {
  if (ticks > ticksPerDay) ticks = ticksPerDay;  // a negative length stays: already expired
  timer.startTick = now;
  timer.expireTick = now + ticks;
}

void NewTimer(EventTimer& timer, int32_t ticks) { NewTimerAt(timer, ticks, TickCount()); }

void NewTimerSecs(EventTimer& timer, int32_t secs) { NewTimer(timer, SecsToTicks(secs)); }

bool TimerExpiredAt(EventTimer timer, int32_t now) {
  if (now > timer.expireTick) return true;
  // Past midnight since the start: compare on the unwrapped count.
  if (now < timer.startTick && now + ticksPerDay > timer.expireTick) return true;
  return false;
}

bool TimerExpired(EventTimer timer) { return TimerExpiredAt(timer, TickCount()); }

int32_t ElapsedTicksAt(EventTimer timer, int32_t now) {
  if (now >= timer.startTick) return now - timer.startTick;
  return (ticksPerDay - timer.startTick) + now;
}

int32_t ElapsedTicks(EventTimer timer) { return ElapsedTicksAt(timer, TickCount()); }

int32_t ElapsedSecs(EventTimer timer) { return TicksToSecs(ElapsedTicks(timer)); }

int32_t TimerRemainingTicks(EventTimer timer) {
  int32_t now = TickCount();
  if (now < timer.startTick) now += ticksPerDay;
  return timer.expireTick > now ? timer.expireTick - now : 0;
}

void DelayTicks(int32_t ticks) {
  if (ticks <= 0) return;
  EventTimer timer;
  NewTimer(timer, ticks);
  while (!TimerExpired(timer)) {
    // The virtual clock only moves when told to; the wait moves it itself.
    if (ClockIsVirtual()) {
      ClockAdvanceTicks(1);
    } else {
      HostPause();
    }
  }
}

void DelayMs(uint16_t ms) {
  if (ms == 0) return;
  if (ClockIsVirtual()) {
    gVirtualMsCarry += static_cast<uint32_t>(ms) * kRateTicks;
    uint32_t ticks = gVirtualMsCarry / (kRateSecs * 1000u);
    gVirtualMsCarry %= kRateSecs * 1000u;
    if (ticks > 0) ClockAdvanceTicks(ticks);
    MachineTouch();
    return;
  }
  // The platform measures the delay on its clock: loopsPerMs of its steps
  // make a millisecond, and the wait leaves the processor to others.
  ClockDelaySteps(static_cast<uint64_t>(ms) * loopsPerMs);
}

void CalibrateDelay() {
  // Nothing to count: the platform's delay is measured, not looped, and
  // tells how many of its steps make a millisecond. The virtual clock keeps
  // 1 (DelayMs moves that clock itself).
  loopsPerMs = ClockIsVirtual() ? 1 : kClockDelayStepsPerMs;
}

void TimersReset() {
  LocateTickCount();
  loopsPerMs = 1;
  gVirtualMsCarry = 0;
}
