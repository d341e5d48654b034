// The I/O bus: byte IN and OUT routed by port address to device models.
// Unclaimed ports read as FFh and ignore writes, as on an ISA bus.
#pragma once
#include <cstddef>
#include <cstdint>

struct IoDevice {
  uint8_t (*in)(void* context, uint16_t offset);
  void (*out)(void* context, uint16_t offset, uint8_t value);
  void* context;
  // Optional (may be null): `count` bytes written to one port in a row, as
  // a string OUT does; must have the effect of that many `out` calls. A
  // device without it gets them one by one.
  using OutBlockFn = void (*)(void* context, uint16_t offset, const uint8_t* data, std::size_t count);
  OutBlockFn outBlock = nullptr;
};

// Claims `count` ports from `base`; the device sees offsets 0..count-1.
// A later claim of the same range replaces the earlier one; a device may
// replace its own claim while one of its accesses runs.
void IoClaim(uint16_t base, uint16_t count, IoDevice device);
void IoRelease(uint16_t base, uint16_t count);
void IoReset();

// Both deliver the interrupts the access raised; the device itself is brought
// up to date by its own In/Out.
uint8_t IoIn(uint16_t port);
void IoOut(uint16_t port, uint8_t value);
// REP OUTSB: `count` bytes from `data` to one port, one access of the bus
// (the interrupts they raise are delivered after the last byte).
void IoOutBlock(uint16_t port, const uint8_t* data, std::size_t count);
