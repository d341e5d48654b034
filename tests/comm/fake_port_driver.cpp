// The fake driver's operations over the PortRec ring buffers.
#include "fake_port_driver.h"

#include "comm/comm_util.h"
#include "platform/core/clock.h"

namespace fakeport {

// Stands in for a serial driver by moving bytes through each port's two rings. Receive fills the
// receive ring, which GetChar and PeekChar read; PutChar fills the transmit ring, which TakeOutput
// empties, or appends to line.sent when the port has no ring access. ActivateFakeDriver must run
// before OpenFake, since it installs the operations and clears the line and the open count. The
// line is shared by all ports, so scheduled bytes go to the first port that is polled after they
// fall due.
FakeLine line;

namespace {

int gOpenPorts = 0;

// Nothing arrives on its own: GetChar, CharReady and BufferStatus call this first, while PeekChar
// sees only what is already in the ring.
void Deliver(PortRec* port) {
  if (line.arriveTick >= 0 && static_cast<int32_t>(ClockTicks()) >= line.arriveTick) {
    line.arriveTick = -1;
    std::string bytes;
    bytes.swap(line.pending);
    Receive(port, bytes);
  }
}

// OpenFake also stores this in closeProc, so a port can be closed after another driver table has
// been installed.
void Close(PortRec*& port) {
  AsyncStatus = kAsyncOk;
  if (port == nullptr) return;
  PortRec* p = port;
  if (p->tableIndex >= 1 && p->tableIndex <= kPortTableSize) PortTable[p->tableIndex] = nullptr;
  // ReleaseBlock takes a void* by reference, which the uint8_t* fields cannot bind to. Both rings
  // go before the record that holds their sizes.
  void* in = p->inBuf;
  void* out = p->outBuf;
  ReleaseBlock(in, p->inSize);
  ReleaseBlock(out, p->outSize);
  CommDelete(p);
  port = nullptr;
  --gOpenPorts;
}

void GetChar(PortRec* port, uint8_t& ch) {
  AsyncStatus = kAsyncOk;
  Deliver(port);
  if (port->inCount == 0) {
    ch = kNoCharacter;
    // PortError writes AsyncStatus itself, so the plain code is set after it; the error procedure
    // still gets the code with kAsyncReported added.
    PortError(port, kAsyncNoChar + kAsyncReported);
    AsyncStatus = kAsyncNoChar;
    return;
  }
  ch = *port->inTail++;
  if (port->inTail == port->inEnd) port->inTail = port->inBuf;
  --port->inCount;
}

void PeekChar(PortRec* port, uint8_t& ch, uint16_t n) {
  AsyncStatus = kAsyncOk;
  if (n == 0 || port->inCount < n) {
    ch = kNoCharacter;
    PortError(port, kAsyncNoChar + kAsyncReported);
    AsyncStatus = kAsyncNoChar;
    return;
  }
  // n counts from 1 and the place may lie past the end: with a 600-byte ring, the tail at 598 and
  // n of 4, 601 wraps to 1.
  std::size_t offset = static_cast<std::size_t>(port->inTail - port->inBuf) + (n - 1);
  ch = port->inBuf[offset % port->inSize];
}

void PutChar(PortRec* port, uint8_t ch) {
  AsyncStatus = kAsyncOk;
  if (!port->buffersAccessible) {
    // FOSSIL-like: handed straight to the line, outCount stays 0.
    if (line.sent.size() >= line.sentLimit) {
      PortError(port, kAsyncBufferFull + kAsyncReported);
      return;
    }
    line.sent.push_back(static_cast<char>(ch));
    return;
  }
  if (port->outCount >= port->outSize) {
    PortError(port, kAsyncBufferFull + kAsyncReported);
    return;
  }
  *port->outHead++ = ch;
  if (port->outHead == port->outEnd) port->outHead = port->outBuf;
  ++port->outCount;
}

void StartTransmit(PortRec*) { ++line.startTransmitCalls; }

bool CharReady(PortRec* port) {
  Deliver(port);
  return port->inCount > 0;
}

bool TransReady(PortRec* port) { return port->outCount < port->outSize; }

uint8_t LineStatus(PortRec* port) {
  port->lineStatus = line.lineStatus;
  return port->lineStatus;
}

uint8_t ModemStatus(PortRec*) { return line.modemStatus; }

void SetModem(PortRec* port, bool dtr, bool rts) {
  line.dtr = dtr;
  line.rts = rts;
  // 0x08 is set whatever the lines are; DTR alone gives 0x09, both give 0x0B.
  port->mcrShadow = static_cast<uint8_t>(0x08 | (dtr ? 1 : 0) | (rts ? 2 : 0));
}

void SetHWFlow(PortRec* port, bool enable, uint16_t full, uint16_t resume, uint8_t hwOptions) {
  AsyncStatus = kAsyncOk;
  port->hwFlowLines = enable ? static_cast<uint8_t>(hwOptions & 3) : 0;
  port->hwFlowFull = full;
  port->hwFlowResume = resume;
}

void BufferStatus(PortRec* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                  uint16_t& outUsed) {
  Deliver(port);
  inFree = static_cast<uint16_t>(port->inSize - port->inCount);
  outFree = static_cast<uint16_t>(port->outSize - port->outCount);
  inUsed = port->inCount;
  outUsed = port->outCount;
}

void FlushBuffers(PortRec* port, bool flushIn, bool flushOut) {
  if (flushIn) {
    ++line.flushInCalls;
    port->inTail = port->inHead;
    port->inCount = 0;
  }
  if (flushOut) {
    ++line.flushOutCalls;
    port->outTail = port->outHead;
    port->outCount = 0;
  }
}

}  // namespace

void ActivateFakeDriver() {
  // Operations without a fake keep their stub, which reports 8905.
  PortDriverTableRec t = kPortDriverStubs;
  t.portClose = Close;
  t.portGetChar = GetChar;
  t.portPeekChar = PeekChar;
  t.portPutChar = PutChar;
  t.portStartTransmit = StartTransmit;
  t.portCharReady = CharReady;
  t.portTransReady = TransReady;
  t.portError = PortErrorCommon;
  t.portLineStatus = LineStatus;
  t.portModemStatus = ModemStatus;
  t.portSetModem = SetModem;
  t.portSetHWFlow = SetHWFlow;
  t.portBufferStatus = BufferStatus;
  t.portFlushBuffers = FlushBuffers;
  PortDriverTable = t;
  line = FakeLine{};
  gOpenPorts = 0;
}

PortRec* OpenFake(uint16_t inSize, uint16_t outSize, bool buffersAccessible) {
  PortRec* p = CommNew<PortRec>();
  if (p == nullptr) return nullptr;
  void* in = nullptr;
  void* out = nullptr;
  TryAllocate(in, inSize);
  TryAllocate(out, outSize);
  p->inBuf = p->inHead = p->inTail = static_cast<uint8_t*>(in);
  p->inEnd = p->inBuf + inSize;
  p->outBuf = p->outHead = p->outTail = static_cast<uint8_t*>(out);
  p->outEnd = p->outBuf + outSize;
  p->inSize = inSize;
  p->outSize = outSize;
  p->options = kPortDefaultUartOptions;
  p->buffersAccessible = buffersAccessible;
  p->bufferedOutput = buffersAccessible;
  p->closeProc = Close;
  // Slots count from 1; with all of them taken the port still opens, but unlisted.
  for (uint8_t i = 1; i <= kPortTableSize; ++i) {
    if (PortTable[i] == nullptr) {
      PortTable[i] = p;
      p->tableIndex = i;
      break;
    }
  }
  ++gOpenPorts;
  return p;
}

void Receive(PortRec* port, const std::string& bytes) {
  for (char c : bytes) {
    // Head and tail meet both when the ring is empty and when it is full, so the count tells the
    // two apart.
    if (port->inCount >= port->inSize) {
      ++port->overflowCount;
      continue;
    }
    *port->inHead++ = static_cast<uint8_t>(c);
    if (port->inHead == port->inEnd) port->inHead = port->inBuf;
    ++port->inCount;
  }
}

std::string TakeOutput(PortRec* port) {
  std::string out;
  while (port->outCount > 0) {
    out.push_back(static_cast<char>(*port->outTail++));
    if (port->outTail == port->outEnd) port->outTail = port->outBuf;
    --port->outCount;
  }
  return out;
}

void ScheduleReceive(int32_t tick, const std::string& bytes) {
  // Holds one delivery at a time: a second call replaces bytes that have not arrived yet.
  line.pending = bytes;
  line.arriveTick = tick;
}

void PlaceRings(PortRec* port, uint16_t offset) {
  port->inHead = port->inTail = port->inBuf + offset % port->inSize;
  port->outHead = port->outTail = port->outBuf + offset % port->outSize;
  port->inCount = port->outCount = 0;
}

int OpenPorts() { return gOpenPorts; }

}  // namespace fakeport
