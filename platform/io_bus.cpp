// Port-address routing table of the emulated I/O bus.
#include "platform/io_bus.h"

#include <vector>

#include "platform/cpu.h"
#include "platform/machine.h"

namespace {

struct Claim {
  uint16_t base;
  uint16_t count;
  IoDevice device;
};

std::vector<Claim> gClaims;

// A device brings itself up to date when its own registers are accessed, so a
// port access only needs to deliver the interrupts it may have raised. The
// other devices are advanced at the machine's other touch points, and every
// so often here as well, so a program that only does port I/O for a long
// time (a large screen going out) still sees its host lines move.
constexpr unsigned kAccessesPerTouch = 256;
unsigned gAccessesSinceTouch = 0;

void AfterAccess() {
  if (++gAccessesSinceTouch >= kAccessesPerTouch) {
    gAccessesSinceTouch = 0;
    MachineTouch();
  } else {
    CpuDeliverInterrupts();
  }
}

const Claim* Find(uint16_t port) {
  for (auto it = gClaims.rbegin(); it != gClaims.rend(); ++it) {
    if (port >= it->base && port - it->base < it->count) return &*it;
  }
  return nullptr;
}

}  // namespace

void IoClaim(uint16_t base, uint16_t count, IoDevice device) {
  IoRelease(base, count);
  gClaims.push_back({base, count, device});
}

void IoRelease(uint16_t base, uint16_t count) {
  std::erase_if(gClaims, [&](const Claim& c) { return c.base == base && c.count == count; });
}

void IoReset() {
  gClaims.clear();
  gAccessesSinceTouch = 0;
}

uint8_t IoIn(uint16_t port) {
  const Claim* claim = Find(port);
  uint8_t value = 0xFF;
  if (claim != nullptr && claim->device.in != nullptr) {
    value = claim->device.in(claim->device.context, static_cast<uint16_t>(port - claim->base));
  }
  AfterAccess();
  return value;
}

void IoOut(uint16_t port, uint8_t value) {
  const Claim* claim = Find(port);
  if (claim != nullptr && claim->device.out != nullptr) {
    claim->device.out(claim->device.context, static_cast<uint16_t>(port - claim->base), value);
  }
  AfterAccess();
}
