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

// A calibration that counted this many iterations in one tick gives the
// largest loopsPerMs a 16-bit count holds; the count stops there, so a fast
// host (or a tick that never moves) cannot make calibration fail or hang.
constexpr uint32_t kMaxCalibrationIterations = 65535u * 55u - 27u;
constexpr uint32_t kCalibrationStart = 0xFFFFFFE4u;  // complement is n + 27

// DelayMs on the virtual clock: milliseconds not yet turned into a tick,
// kept in units of ms * 1675 so that many short delays add up exactly.
uint32_t gVirtualMsCarry = 0;

// Low byte of the tick count as the delay loop watches it: refreshed from the
// clock on every iteration, since the emulated count only moves when read.
uint8_t RefreshedByte(const uint8_t* watched) {
  ClockTicks();
  return *watched;
}

// One iteration of the delay loop, identical for calibration and use:
// decrement the counter, stop on a borrow or when the watched byte changes.
inline bool CountDownStep(uint32_t& counter, const uint8_t* watched, uint8_t expected) {
  if (RefreshedByte(watched) != expected) return false;
  if (counter == 0) return false;  // borrow
  --counter;
  return true;
}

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

void NewTimer(EventTimer& timer, int32_t ticks) {
  if (ticks > ticksPerDay) ticks = ticksPerDay;  // a negative length stays: already expired
  timer.startTick = TickCount();
  timer.expireTick = timer.startTick + ticks;
}

void NewTimerSecs(EventTimer& timer, int32_t secs) { NewTimer(timer, SecsToTicks(secs)); }

bool TimerExpired(EventTimer timer) {
  int32_t now = TickCount();
  if (now > timer.expireTick) return true;
  // Past midnight since the start: compare on the unwrapped count.
  if (now < timer.startTick && now + ticksPerDay > timer.expireTick) return true;
  return false;
}

int32_t ElapsedTicks(EventTimer timer) {
  int32_t now = TickCount();
  if (now >= timer.startTick) return now - timer.startTick;
  return (ticksPerDay - timer.startTick) + now;
}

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
  // Compare against a byte that never changes (the first byte of the BIOS
  // data area) so that an iteration costs what a calibration iteration did.
  const uint8_t* fixed = MemPtr(kBdaSeg, 0);
  for (uint16_t i = 0; i < ms; ++i) {
    uint32_t counter = loopsPerMs;
    uint8_t expected = *fixed;
    while (CountDownStep(counter, fixed, expected)) {
    }
  }
}

void CalibrateDelay() {
  if (ClockIsVirtual()) {
    // No tick edge will come by itself; DelayMs moves the virtual clock.
    loopsPerMs = 1;
    return;
  }
  CpuSti();
  const uint8_t* low = MemPtr(gTickRef.seg, gTickRef.off);
  // Start on a tick edge (bounded in case the count does not move).
  uint32_t guard = kMaxCalibrationIterations;
  uint8_t first = RefreshedByte(low);
  while (guard > 0 && RefreshedByte(low) == first) --guard;

  uint32_t counter = kCalibrationStart;
  uint8_t edge = RefreshedByte(low);
  uint32_t iterations = 0;
  while (iterations < kMaxCalibrationIterations && CountDownStep(counter, low, edge)) {
    ++iterations;
  }
  uint32_t perTick = ~counter;  // n + 27
  uint32_t perMs = perTick / 55u;
  loopsPerMs = static_cast<uint16_t>(std::clamp<uint32_t>(perMs, 1u, 65535u));
}

void TimersReset() {
  LocateTickCount();
  loopsPerMs = 1;
  gVirtualMsCarry = 0;
}
