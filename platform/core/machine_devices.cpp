// Device list and touch point of the emulated machine.
#include "platform/core/machine_devices.h"

#include <time.h>

#include <algorithm>

#include "platform/core/cpu.h"

namespace {

std::vector<MachineDevice> gDevices;
bool gInTouch = false;
uint64_t gTouchNs = 0;  // the host time read at the start of the touch in progress

}  // namespace

void MachineAddDevice(const MachineDevice& device) { gDevices.push_back(device); }

void MachineRemoveDevice(void* context) {
  std::erase_if(gDevices, [&](const MachineDevice& d) { return d.context == context; });
}

void MachineTouch() {
  if (gInTouch) return;  // a device that touches the machine while advancing
  gInTouch = true;
  // One clock read for every device the touch advances.
  gTouchNs = MachineHostNowNs();
  // Index loop: a device may add another while advancing.
  for (std::size_t i = 0; i < gDevices.size(); ++i) {
    if (gDevices[i].advance != nullptr) gDevices[i].advance(gDevices[i].context);
  }
  gInTouch = false;
  CpuDeliverInterrupts();
}

const std::vector<MachineDevice>& MachineDevices() { return gDevices; }

void MachineClearDevices() { gDevices.clear(); }

uint64_t MachineTouchNowNs() { return gInTouch ? gTouchNs : MachineHostNowNs(); }

uint64_t MachineHostNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}
