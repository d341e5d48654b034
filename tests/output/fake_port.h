// A fake port driver for tests of the door's output: it fills the driver
// table's send, carrier and hand-over operations with functions that record
// what the caller would receive. Header only, shared by the output, display
// and door tests.
#pragma once
#include <string>
#include <vector>

#include "comm/port.h"
#include "runtime/door_state.h"

struct FakeLine {
  std::string sent;               // every byte PortPutChar took, in order
  bool carrier = true;
  int carrierPolls = -1;          // when >= 0: the carrier drops after this many tests
  int busyPolls = 0;              // PortTransReady answers false this many times first
  int transReadyCalls = 0;
  std::vector<std::string> calls; // hand-over operations, by name
  void (*onPut)() = nullptr;      // called after each byte PortPutChar took
  std::size_t blockBytes = 0;     // bytes that came through the ring
};

inline FakeLine fakeLine;
inline PortRec fakePortRec;

namespace fake_port_detail {
inline bool TransReady(PortRec*) {
  ++fakeLine.transReadyCalls;
  if (fakeLine.busyPolls > 0) {
    --fakeLine.busyPolls;
    return false;
  }
  return true;
}
inline void PutChar(PortRec*, uint8_t ch) {
  fakeLine.sent.push_back(static_cast<char>(ch));
  if (fakeLine.onPut != nullptr) fakeLine.onPut();
}
inline uint8_t ModemStatus(PortRec*) {
  if (fakeLine.carrierPolls == 0) fakeLine.carrier = false;
  if (fakeLine.carrierPolls > 0) --fakeLine.carrierPolls;
  return fakeLine.carrier ? kModemStatusCarrier : 0;
}
inline void SaveState(PortRec*, PortSaveArea&) { fakeLine.calls.push_back("save"); }
inline void RestoreState(PortRec*, const PortSaveArea&) { fakeLine.calls.push_back("restore"); }
inline void Deactivate(PortRec*, bool restore) {
  fakeLine.calls.push_back(restore ? "deactivate(restore)" : "deactivate");
}
inline void Activate(PortRec*, bool install) {
  fakeLine.calls.push_back(install ? "activate(install)" : "activate");
}
// With a ring (FakePortLendRing): buffer figures, and the transmitter
// empties the ring into `sent` at once, as PutChar does byte by byte.
inline uint8_t ring[64];
inline void BufferStatus(PortRec* p, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                         uint16_t& outUsed) {
  inFree = inUsed = 0;
  outFree = static_cast<uint16_t>(p->outSize - p->outCount);
  outUsed = p->outCount;
}
inline void StartTransmit(PortRec* p) {
  for (; p->outCount > 0; --p->outCount) {
    fakeLine.sent.push_back(static_cast<char>(*p->outTail));
    if (++p->outTail == p->outEnd) p->outTail = p->outBuf;
    ++fakeLine.blockBytes;
  }
}
inline bool CharReady(PortRec*) { return false; }
inline void FlushBuffers(PortRec*, bool flushIn, bool) {
  if (flushIn) fakeLine.calls.push_back("flush in");
}
}  // namespace fake_port_detail

// Installs the fake driver and makes it the door's port of a remote call
// (local mode off, carrier checking on). The table's other operations stay stubs.
inline void InstallFakePort() {
  fakeLine = FakeLine{};
  fakePortRec = PortRec{};
  PortDriverTable = kPortDriverStubs;
  PortDriverTable.portTransReady = fake_port_detail::TransReady;
  PortDriverTable.portPutChar = fake_port_detail::PutChar;
  PortDriverTable.portModemStatus = fake_port_detail::ModemStatus;
  PortDriverTable.portSaveState = fake_port_detail::SaveState;
  PortDriverTable.portRestoreState = fake_port_detail::RestoreState;
  PortDriverTable.portDeactivate = fake_port_detail::Deactivate;
  PortDriverTable.portActivate = fake_port_detail::Activate;
  PortDriverTable.portCharReady = fake_port_detail::CharReady;
  PortDriverTable.portFlushBuffers = fake_port_detail::FlushBuffers;
  door.comPort = &fakePortRec;
  door.localMode = false;
  door.carrierCheck = true;
}

// Gives the fake port a small transmit ring that block writes copy into
// (PortPutBlockDirect) beside the byte-at-a-time PortPutChar.
inline void FakePortLendRing() {
  fakePortRec.outBuf = fakePortRec.outHead = fakePortRec.outTail = fake_port_detail::ring;
  fakePortRec.outEnd = fake_port_detail::ring + sizeof fake_port_detail::ring;
  fakePortRec.outSize = sizeof fake_port_detail::ring;
  fakePortRec.outCount = 0;
  fakePortRec.buffersAccessible = true;
  PortDriverTable.portBufferStatus = fake_port_detail::BufferStatus;
  PortDriverTable.portStartTransmit = fake_port_detail::StartTransmit;
}
