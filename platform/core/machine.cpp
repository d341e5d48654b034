// Device list, touch points and the idle wait of the emulated machine.
#include "platform/machine.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/io_bus.h"
#include "platform/memory.h"
#include "platform/program.h"

namespace {

std::vector<MachineDevice> gDevices;
bool gHeadless = true;
bool gInTouch = false;
int gIdleWaitsToSkip = 0;

}  // namespace

void MachineAddDevice(const MachineDevice& device) { gDevices.push_back(device); }

void MachineRemoveDevice(void* context) {
  std::erase_if(gDevices, [&](const MachineDevice& d) { return d.context == context; });
}

void MachineTouch() {
  if (gInTouch) return;  // a device that touches the machine while advancing
  gInTouch = true;
  // Index loop: a device may add another while advancing.
  for (std::size_t i = 0; i < gDevices.size(); ++i) {
    if (gDevices[i].advance != nullptr) gDevices[i].advance(gDevices[i].context);
  }
  gInTouch = false;
  CpuDeliverInterrupts();
}

void MachineIdle(int maxWaitMs) {
  std::vector<pollfd> fds;
  for (const MachineDevice& d : gDevices) {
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
  std::vector<MachineDevice> devices = gDevices;
  for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
    if (it->shutdown != nullptr) it->shutdown(it->context);
  }
}

void MachineResetForTest() {
  gDevices.clear();
  MemoryReset();
  CpuReset();
  IoReset();
  ProgramReset();
  gHeadless = true;
  gIdleWaitsToSkip = 0;
}

bool MachineHeadless() { return gHeadless; }
void MachineSetHeadless(bool headless) { gHeadless = headless; }
