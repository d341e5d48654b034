// Device list, touch points and the idle wait of the emulated machine.
#include "platform/core/machine.h"

#include <time.h>

#include <algorithm>

#include "platform/core/clock.h"
#include "platform/core/cpu.h"
#include "platform/core/io_bus.h"
#include "platform/core/memory.h"
#include "platform/core/program.h"

namespace {

bool gHeadless = true;

}  // namespace

void MachineIdle(int maxWaitMs, bool mayEnd) {
  static std::vector<pollfd> fds;
  fds.clear();
  bool work = false;
  const uint64_t nowNs = MachineHostNowNs();
  const double rate = ClockRate();
  uint64_t untilNs = nowNs + static_cast<uint64_t>(std::max(maxWaitMs, 0) * 1e6 / rate);
  // Every device is asked every time: hasWork counts the waits.
  for (const MachineDevice& d : MachineDevices()) {
    if (d.collectPollFds != nullptr) d.collectPollFds(d.context, fds);
    if (d.hasWork != nullptr && d.hasWork(d.context)) work = true;
    uint64_t atNs = 0;
    if (d.nextDeadlineNs != nullptr && d.nextDeadlineNs(d.context, atNs)) untilNs = std::min(untilNs, atNs);
  }
  uint64_t waitNs = 0;
  if (ClockIsVirtual()) {
    ClockAdvanceTicks(1);
  } else if (!work && untilNs > nowNs) {
    waitNs = untilNs - nowNs;
  }
  // With work in hand, or a deadline already due, nothing is waited for:
  // the devices take in what their descriptors hold at the touch below
  // (collecting them marks each for that), so a poll that cannot block
  // would only cost a system call.
  if (waitNs > 0) {
    timespec timeout{static_cast<time_t>(waitNs / 1'000'000'000ull),
                     static_cast<long>(waitNs % 1'000'000'000ull)};
    // A signal ends the wait early; the caller's loop simply comes back.
    (void)::ppoll(fds.data(), fds.size(), &timeout, nullptr);
  }
  MachineTouch();
  // An end asked for from outside (a signal) happens here, where the program
  // waits: never in the middle of one of its own operations.
  if (mayEnd) ProgramEndIfRequested();
}

void MachineShutdown() {
  // Copy: a shutdown hook may remove its own device.
  std::vector<MachineDevice> devices = MachineDevices();
  for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
    if (it->shutdown != nullptr) it->shutdown(it->context);
  }
}

void MachineReset() {
  MachineClearDevices();
  MemoryReset();
  CpuReset();
  IoReset();
  ProgramReset();
  gHeadless = true;
}

bool MachineHeadless() { return gHeadless; }
void MachineSetHeadless(bool headless) { gHeadless = headless; }
