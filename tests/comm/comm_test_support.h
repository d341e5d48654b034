// Shared set-up of the comm tests: a fresh machine, the virtual clock at a
// given tick, the comm start-up, and the fake driver active.
#pragma once
#include <cstdint>

#include "comm/comm_init.h"
#include "comm/comm_util.h"
#include "comm/timers.h"
#include "fake_port_driver.h"
#include "platform/core/clock.h"
#include "platform/core/machine.h"

inline void CommTestReset(uint32_t tickOfDay = 1000) {
  MachineReset();
  ClockUseVirtual(2026, 3, 14, tickOfDay);
  TimersReset();
  CommInit();
  CommAllocFailAfter(-1);
  fakeport::ActivateFakeDriver();
}
