// What a wrapper line (telnet, utf8) holds for the line below it: pushed on
// at each step, and at close handed over whole before the line below closes
// (at the end of a call that is the tail of the caller's last screen).
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/core/machine_devices.h"
#include "platform/host/line.h"

namespace {

constexpr int64_t kHandOverLimitMs = 5000;  // as long as a descriptor line waits at close
constexpr int kHandOverStepMs = 100;


}  // namespace

void LinePushPending(HostLine& inner, std::vector<uint8_t>& pending) {
  if (pending.empty()) return;
  std::size_t n = inner.write(inner.context, pending.data(), pending.size());
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
}

void LineHandOverBeforeClose(HostLine& inner, std::vector<uint8_t>& pending) {
  const int64_t untilMs = MachineHostNowMs() + kHandOverLimitMs;
  std::vector<pollfd> fds;
  for (;;) {
    LinePushPending(inner, pending);
    if (pending.empty()) return;
    // A line without carrier takes and drops everything, so this only goes
    // on while the caller is there and slow.
    if ((inner.modemStatus(inner.context) & kLineDcd) == 0) return;
    int64_t leftMs = untilMs - MachineHostNowMs();
    if (leftMs <= 0) return;
    fds.clear();
    inner.collectPollFds(inner.context, fds);
    int waitMs = static_cast<int>(std::min<int64_t>(leftMs, kHandOverStepMs));
    (void)::poll(fds.data(), fds.size(), fds.empty() ? std::min(waitMs, 10) : waitMs);
    inner.pump(inner.context);
  }
}
