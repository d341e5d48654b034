// Device list, touch points and the idle wait of the emulated machine.
#include "platform/core/machine.h"

#include <algorithm>

#include "platform/core/clock.h"
#include "platform/core/cpu.h"
#include "platform/core/io_bus.h"
#include "platform/core/memory.h"
#include "platform/core/program.h"

namespace {

bool gHeadless = true;
int gIdleWaitsToSkip = 0;

}  // namespace

void MachineIdle(int maxWaitMs) {
  std::vector<pollfd> fds;
  for (const MachineDevice& d : MachineDevices()) {
    if (d.collectPollFds != nullptr) d.collectPollFds(d.context, fds);
  }
  int timeoutMs = 0;
  if (ClockIsVirtual()) {
    ClockAdvanceTicks(1);
  } else if (gIdleWaitsToSkip > 0) {
    --gIdleWaitsToSkip;
  } else {
    timeoutMs = std::clamp(std::min(maxWaitMs, ClockMsToNextTick()), 0, 55);
  }
  if (!fds.empty() || timeoutMs > 0) {
    // A signal ends the wait early; the caller's loop simply comes back.
    (void)::poll(fds.data(), fds.size(), timeoutMs);
  }
  MachineTouch();
}

void MachineSkipIdleWaits(int count) { gIdleWaitsToSkip = std::max(gIdleWaitsToSkip, count); }

void MachineShutdown() {
  // Copy: a shutdown hook may remove its own device.
  std::vector<MachineDevice> devices = MachineDevices();
  for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
    if (it->shutdown != nullptr) it->shutdown(it->context);
  }
}

void MachineResetForTest() {
  MachineClearDevices();
  MemoryReset();
  CpuReset();
  IoReset();
  ProgramReset();
  gHeadless = true;
  gIdleWaitsToSkip = 0;
}

bool MachineHeadless() { return gHeadless; }
void MachineSetHeadless(bool headless) { gHeadless = headless; }
