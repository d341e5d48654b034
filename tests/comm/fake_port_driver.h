// A test-only port driver: ring buffers in the PortRec as the UART driver
// keeps them, no hardware. Tests feed received bytes, read what was queued
// for sending, and can schedule bytes to arrive at a later tick.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "comm/port.h"

namespace fakeport {

struct FakeLine {
  uint8_t modemStatus = 0x80;  // carrier up
  uint8_t lineStatus = 0x60;   // transmitter empty
  bool dtr = false, rts = false;
  int startTransmitCalls = 0;
  int flushInCalls = 0, flushOutCalls = 0;
  // Bytes that arrive once the tick count reaches arriveTick.
  std::string pending;
  int32_t arriveTick = -1;
  // What a port without ring access sent, and how much it accepts.
  std::string sent;
  std::size_t sentLimit = 1000000;
};

extern FakeLine line;

// Fills PortDriverTable with the fake operations (portError stays common).
void ActivateFakeDriver();
// Opens a port with ring buffers; buffersAccessible false imitates a
// FOSSIL port (no ring access, outCount always 0).
PortRec* OpenFake(uint16_t inSize, uint16_t outSize, bool buffersAccessible = true);

// Received bytes into the receive ring (dropped when full).
void Receive(PortRec* port, const std::string& bytes);
// Everything queued in the transmit ring, taken out in order.
std::string TakeOutput(PortRec* port);
// Bytes that arrive when the tick count reaches `tick`.
void ScheduleReceive(int32_t tick, const std::string& bytes);

// Moves the rings' heads and tails to a given offset (both sides empty).
void PlaceRings(PortRec* port, uint16_t offset);

int OpenPorts();  // records allocated and not yet released

}  // namespace fakeport
