// Port-address routing table of the emulated I/O bus.
#include "platform/core/io_bus.h"

#include <vector>

#include "platform/core/cpu.h"
#include "platform/core/machine_devices.h"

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

// The claim last found: a driver talks to one device many times in a row.
// Any change of the claims forgets it, so it is always the newest claim that
// covers its ports.
const Claim* gLastHit = nullptr;

bool Covers(const Claim& c, uint16_t port) { return port >= c.base && port - c.base < c.count; }

const Claim* Search(uint16_t port) {
  for (std::size_t i = gClaims.size(); i-- > 0;) {
    if (Covers(gClaims[i], port)) {
      gLastHit = &gClaims[i];
      return gLastHit;
    }
  }
  return nullptr;
}

inline const Claim* Find(uint16_t port) {
  if (gLastHit != nullptr && Covers(*gLastHit, port)) return gLastHit;
  return Search(port);
}

}  // namespace

void IoClaim(uint16_t base, uint16_t count, IoDevice device) {
  IoRelease(base, count);
  gClaims.push_back({base, count, device});
  gLastHit = nullptr;
}

void IoRelease(uint16_t base, uint16_t count) {
  std::erase_if(gClaims, [&](const Claim& c) { return c.base == base && c.count == count; });
  gLastHit = nullptr;
}

void IoReset() {
  gClaims.clear();
  gLastHit = nullptr;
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

namespace {

// A string OUT to a device without a block entry: one write per byte. Kept
// out of IoOutBlock so that its usual path saves no registers for the loop.
[[gnu::noinline]] void OutBytes(const IoDevice device, uint16_t offset, const uint8_t* data,
                                std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) device.out(device.context, offset, data[i]);
}

}  // namespace

void IoOutBlock(uint16_t port, const uint8_t* data, std::size_t count) {
  const Claim* claim = Find(port);
  if (claim != nullptr && count > 0) {
    const auto offset = static_cast<uint16_t>(port - claim->base);
    if (claim->device.outBlock != nullptr) {
      claim->device.outBlock(claim->device.context, offset, data, count);
    } else if (claim->device.out != nullptr) {
      OutBytes(claim->device, offset, data, count);  // a copy: the claim may be replaced meanwhile
    }
  }
  AfterAccess();
}
