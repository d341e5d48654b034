// Tick timers across midnight, conversions and the delays on the virtual
// clock (and a sped-up real clock for the calibration bound).
#include <gtest/gtest.h>
#include <time.h>

#include "comm_test_support.h"

namespace {

double Seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void SetTick(uint32_t tick) {
  ClockUseVirtual(2026, 3, 14, tick);
}

TEST(Timers, ExpiresOnFirstTickBeyondLengthAcrossMidnight) {
  CommTestReset();
  SetTick(ticksPerDay - 100);
  EventTimer t;
  NewTimer(t, 182);
  EXPECT_FALSE(TimerExpired(t));
  ClockAdvanceTicks(100 + 82);  // count after midnight is 82: start + length exactly
  EXPECT_EQ(ClockTicks(), 82u);
  EXPECT_FALSE(TimerExpired(t));
  ClockAdvanceTicks(1);
  EXPECT_TRUE(TimerExpired(t));
  // Still expired much later the same day, not only until the next wrap.
  ClockAdvanceTicks(ticksPerDay - 200);
  EXPECT_TRUE(TimerExpired(t));
}

TEST(Timers, SameDayTimerIsNotExpiredAtItsExpiryTick) {
  CommTestReset(500);
  EventTimer t;
  NewTimer(t, 10);
  ClockAdvanceTicks(10);
  EXPECT_FALSE(TimerExpired(t));
  EXPECT_EQ(TimerRemainingTicks(t), 0);
  ClockAdvanceTicks(1);
  EXPECT_TRUE(TimerExpired(t));
}

TEST(Timers, NegativeLengthIsExpiredAtOnceAndHugeLengthIsClamped) {
  CommTestReset(500);
  EventTimer neg;
  NewTimer(neg, -5);
  EXPECT_TRUE(TimerExpired(neg));
  EventTimer big, day;
  NewTimer(big, 2000000);
  NewTimer(day, ticksPerDay);
  EXPECT_EQ(big.expireTick - big.startTick, ticksPerDay);
  EXPECT_EQ(big.expireTick, day.expireTick);
  ClockAdvanceTicks(ticksPerDay - 1);
  EXPECT_FALSE(TimerExpired(big));
  EXPECT_EQ(TimerRemainingTicks(big), 1);
}

TEST(Timers, ElapsedAcrossMidnight) {
  CommTestReset();
  SetTick(ticksPerDay - 10);
  EventTimer t;
  NewTimer(t, 100);
  ClockAdvanceTicks(15);
  EXPECT_EQ(ElapsedTicks(t), 15);
  EXPECT_EQ(TimerRemainingTicks(t), 85);
  ClockAdvanceTicks(1092);
  EXPECT_EQ(ElapsedSecs(t), TicksToSecs(1107));
}

TEST(Timers, Conversions) {
  struct Case {
    int32_t ticks, secs;
  };
  for (Case c : {Case{0, 0}, Case{9, 0}, Case{10, 1}, Case{18, 1}, Case{1675, 92},
                 Case{ticksPerDay, 86400}}) {
    EXPECT_EQ(TicksToSecs(c.ticks), c.secs) << c.ticks;
  }
  EXPECT_EQ(SecsToTicks(60), 1092);
  EXPECT_EQ(SecsToTicks(92), 1675);
  EXPECT_EQ(SecsToTicks(1), 18);
  EXPECT_EQ(SecsToTicks(0), 0);
  EXPECT_GT(SecsToTicks(2000000000), 0);  // no overflow into a negative length
  EventTimer t;
  NewTimerSecs(t, 60);
  EXPECT_EQ(t.expireTick - t.startTick, 1092);
}

TEST(Timers, DelayTicksMovesTheVirtualClockAndEnds) {
  CommTestReset(ticksPerDay - 3);
  DelayTicks(8);
  EXPECT_EQ(ClockTicks(), 6u);  // first tick beyond start + 8, across midnight
  uint32_t before = ClockTicks();
  DelayTicks(0);
  DelayTicks(-4);
  EXPECT_EQ(ClockTicks(), before);
}

TEST(Timers, DelayMsAddsUpOnTheVirtualClock) {
  CommTestReset(0);
  for (int i = 0; i < 100; ++i) DelayMs(10);  // one second
  EXPECT_EQ(ClockTicks(), 18u);               // 1000 * 1675 / 92000 = 18.2
  DelayMs(0);
  EXPECT_EQ(ClockTicks(), 18u);
  DelayMs(65535);
  EXPECT_EQ(ClockTicks(), static_cast<uint32_t>((1000 + 65535) * 1675 / 92000));
}

TEST(Timers, CalibrationIsBoundedOnVirtualAndRealClocks) {
  CommTestReset();
  CalibrateDelay();  // the virtual tick never moves by itself: must not hang
  EXPECT_GE(loopsPerMs, 1);
  // A real clock sped up 200 times: a tick lasts 0.27 ms of host time.
  ClockUseReal(200.0);
  CalibrateDelay();
  EXPECT_GE(loopsPerMs, 1);
  DelayMs(2);
  ClockUseVirtual(2026, 3, 14, 0);
}

// On the real clock a delay is measured on the clock: it lasts at least its
// length, and sped up, the rate shortens it on the host. What calibration
// and a delay cost in time and processor is measured by bench/timers.cpp.
TEST(Timers, RealClockDelaysLastTheirLength) {
  CommTestReset();
  ClockUseReal(1.0);
  CalibrateDelay();
  EXPECT_GE(loopsPerMs, 1);
  double wall0 = Seconds(CLOCK_MONOTONIC);
  DelayMs(40);
  double wall = Seconds(CLOCK_MONOTONIC) - wall0;
  EXPECT_GE(wall, 0.040);
  // Sped up 4 times, a quarter of that on the host at the least.
  ClockUseReal(4.0);
  CalibrateDelay();
  wall0 = Seconds(CLOCK_MONOTONIC);
  DelayMs(40);
  wall = Seconds(CLOCK_MONOTONIC) - wall0;
  EXPECT_GE(wall, 0.0099);
  // Sped up 200 times, two seconds pass in 10 ms of the host's time: a delay
  // that ignored the rate would take two seconds.
  ClockUseReal(200.0);
  CalibrateDelay();
  wall0 = Seconds(CLOCK_MONOTONIC);
  DelayMs(2000);
  wall = Seconds(CLOCK_MONOTONIC) - wall0;
  EXPECT_LT(wall, 1.0) << "the clock's rate does not shorten the delay";
  ClockUseVirtual(2026, 3, 14, 0);
}

TEST(Timers, TickCountIsTheBiosDataAreaCount) {
  CommTestReset(123456);
  EXPECT_EQ(TickCount(), 123456);
  EXPECT_EQ(MemReadL(kBdaSeg, kBdaTickCount), 123456u);
}

}  // namespace
