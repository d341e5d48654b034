// The comm timers on the real clock, as the door runs: what CalibrateDelay
// costs, and what a 40 ms DelayMs takes of the host's time and processor at
// the normal rate and sped up four times. Goals: calibration under 5 ms of
// processor time (a spinning one would take a tick); a 40 ms delay lasting
// 40 to 540 ms with under 10 ms of processor time; sped up four times, a
// quarter of the wall time (under 40 ms).
#include <benchmark/benchmark.h>

#include "comm/comm_init.h"
#include "comm/timers.h"
#include "platform/core/clock.h"
#include "platform/core/machine.h"

namespace {

void Boot(double rate) {
  MachineReset();
  ClockUseReal(rate);
  TimersReset();
  CommInit();
}

void BM_CalibrateDelayRealClock(benchmark::State& state) {
  Boot(1.0);
  for (auto _ : state) {
    CalibrateDelay();
    benchmark::DoNotOptimize(loopsPerMs);
  }
  state.SetLabel("goal: CPU under 5 ms");
}
BENCHMARK(BM_CalibrateDelayRealClock)->Unit(benchmark::kMillisecond)->Iterations(20);

// range(0): the clock's rate.
void BM_DelayMs40RealClock(benchmark::State& state) {
  Boot(static_cast<double>(state.range(0)));
  CalibrateDelay();
  for (auto _ : state) DelayMs(40);
  state.SetLabel(state.range(0) == 1 ? "goal: Time 40 to 540 ms, CPU under 10 ms" : "goal: Time under 40 ms");
}
BENCHMARK(BM_DelayMs40RealClock)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
