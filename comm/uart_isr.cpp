// The UART driver's interrupt side: the eight interrupt entries and their
// slots, the common handler (receive with XON/XOFF and flow-line pacing,
// transmit, line and modem status, end of interrupt), and the transmit
// primitives it shares with the foreground. Opening a port is elsewhere.
#include <algorithm>
#include <cstddef>

#include "comm/uart_driver.h"
#include "comm/uart_internal.h"
#include "platform/core/cpu.h"

namespace uart_detail {

namespace {

// The port each entry serves; index 0 unused. A port's slot equals its
// PortTable index, but the entries keep their own list so that an entry never
// follows a table entry that another driver or a stray close has changed.
PortRec* gSlotPort[kUartSlotCount + 1] = {};
bool gSlotBusy[kUartSlotCount + 1] = {};

// A handler pass serves one identification read. A UART that keeps
// reporting a condition it should have cleared would otherwise hold the
// program in the handler; past this many passes it returns and the fresh
// interrupt edge brings it back.
constexpr unsigned kMaxPasses = 1024;
// Characters taken from the receive FIFO in one pass.
constexpr unsigned kMaxFifoReads = 256;

// Transmit FIFO depth of the 16550A.
constexpr unsigned kTxFifoDepth = 16;
// FIFO loads in one transmit pass. While the line status shows the FIFO
// empty again straight after a load (an unpaced line takes the bytes as fast
// as they come), the next load goes in without a new identification read;
// received data or a line error ends the pass, and so does this bound, so
// that the handler's identification read comes round soon in any case
// (after 2 KB, a ZModem subpacket and its framing in one pass).
constexpr unsigned kMaxFifoLoads = 128;

// The modem status delta bits that accumulate (CTS, DSR, carrier).
constexpr uint8_t kMsrAccumulated = kMsrDeltaCts | kMsrDeltaDsr | kMsrDeltaDcd;

void SlotEntry(CpuRegs& /*regs*/, void* context) {
  auto slot = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(context));
  if (slot == 0 || slot > kUartSlotCount) return;
  PortRec* p = gSlotPort[slot];
  if (p != nullptr) UartInterrupt(p);
}

inline void Advance(uint8_t*& ref, uint8_t* start, uint8_t* end) {
  if (++ref == end) ref = start;
}

void ReceiveChars(PortRec* p, uint8_t iir) {
  for (unsigned reads = 0; reads < kMaxFifoReads; ++reads) {
    uint8_t ch = In(p, kUartRbr);
    p->lastRxChar = ch;
    bool store = true;
    if ((p->swFlowOptions & kSwFlowTransmit) != 0) {
      if (ch == p->xoffChar) {
        p->remoteXoff = true;
        store = false;
      } else if (ch == p->xonChar) {
        p->remoteXoff = false;
        if (p->outCount != 0) TransmitNext(p);
        store = false;
      }
    }
    if (store) {
      if ((p->swFlowOptions & kSwFlowReceive) != 0 && p->inCount >= p->swFlowFull &&
          !p->xoffSent) {
        p->xoffSent = true;
        SendNow(p, p->xoffChar);
      }
      if (p->hwFlowLines != 0 && p->inCount >= p->hwFlowFull && !p->hwFlowHeld) {
        p->mcrShadow ^= p->hwFlowLines;
        p->hwFlowHeld = true;
        Out(p, kUartMcr, p->mcrShadow);
      }
      if (p->inCount < p->inSize) {
        *p->inHead = ch;
        ++p->inCount;
        Advance(p->inHead, p->inBuf, p->inEnd);
      } else {
        // Full: count it (saturating, so that a long flood still reports)
        // and go back to the identification register.
        if (p->overflowCount != 0xFFFF) ++p->overflowCount;
        return;
      }
    }
    if ((iir & kIirFifoMask) == 0) return;
    uint8_t lsr = In(p, kUartLsr);
    p->lineStatus |= lsr;
    if ((lsr & kLsrDataReady) == 0) return;
  }
}

}  // namespace

bool SlotTake(PortRec* p) {
  for (uint8_t k = 1; k <= kUartSlotCount; ++k) {
    if (!gSlotBusy[k]) {
      gSlotBusy[k] = true;
      gSlotPort[k] = p;
      p->isrSlot = k;
      return true;
    }
  }
  return false;
}

void SlotFree(PortRec* p) {
  uint8_t k = p->isrSlot;
  if (k == 0 || k > kUartSlotCount || gSlotPort[k] != p) return;
  gSlotBusy[k] = false;
  gSlotPort[k] = nullptr;
  p->isrSlot = 0;
}

FarPtr SlotEntryAddress(uint8_t slot) {
  // Registration is idempotent: the same slot always gets the same address
  // while the CPU's registrations last.
  return CpuRegisterHandler(SlotEntry, reinterpret_cast<void*>(static_cast<uintptr_t>(slot)));
}

void SlotsReset() {
  for (uint8_t k = 0; k <= kUartSlotCount; ++k) {
    gSlotBusy[k] = false;
    gSlotPort[k] = nullptr;
  }
}

void WaitLineStatus(const PortRec* p, uint8_t bits) {
  for (uint32_t n = 0; n < kThrePollLimit; ++n) {
    if ((In(p, kUartLsr) & bits) != 0) return;
  }
}

void SendNow(PortRec* p, uint8_t ch) {
  if (p->txIntOn) p->txIdle = false;
  WaitLineStatus(p, kLsrThre);
  Out(p, kUartThr, ch);
}

namespace {

// The flow-control tests before a character goes out; true when held.
bool TransmitHeld(PortRec* p) {
  if (((p->modemStatus ^ p->hwFlowExpect) & p->hwFlowMask) != 0) {
    p->txHold = 1;  // a required CTS/DSR line is not at its send level
    return true;
  }
  if ((p->swFlowOptions & kSwFlowTransmit) != 0) {
    p->txHold = 2;
    if (p->remoteXoff) return true;
  }
  return false;
}

// The transmit interrupt on and the transmitter marked busy, before a
// character goes to the holding register. The enable register already asks
// for the interrupt while a transmission runs; writing it again would only
// cost a bus cycle.
void TransmitterOn(PortRec* p) {
  if (!p->txIntOn || p->ierShadow != kIerAll) {
    Out(p, kUartIer, kIerAll);
    p->ierShadow = kIerAll;
    p->txIntOn = true;
  }
  p->txHold = 0;
  p->txIdle = false;
}

}  // namespace

void TransmitNext(PortRec* p) {
  // Nothing queued: sending now would take a byte that is not there and
  // wrap the count.
  if (p->outCount == 0) return;
  if (TransmitHeld(p)) return;
  TransmitterOn(p);
  // A modem-status change or an XON can ask for the next character while
  // the holding register (or FIFO) is still full, for as long as the line
  // holds it. The character then stays queued and the transmit interrupt,
  // now on, sends it: waiting here could run out and overwrite a byte.
  if ((In(p, kUartLsr) & kLsrThre) == 0) return;
  Out(p, kUartThr, *p->outTail);
  --p->outCount;
  Advance(p->outTail, p->outBuf, p->outEnd);
}

namespace {

// Up to `room` queued characters into the holding register or FIFO, with a
// string OUT per stretch of the ring buffer (two where it wraps).
void WriteQueued(PortRec* p, uint16_t room) {
  // The usual load: a whole FIFO's worth before the ring's end.
  if (room != 0 && p->outCount >= room && p->outEnd - p->outTail > room) {
    OutBlock(p, kUartThr, p->outTail, room);
    p->outCount = static_cast<uint16_t>(p->outCount - room);
    p->outTail += room;
    return;
  }
  while (room != 0 && p->outCount != 0) {
    auto run = static_cast<uint16_t>(std::min<std::ptrdiff_t>(
        std::min(room, p->outCount), p->outEnd - p->outTail));
    OutBlock(p, kUartThr, p->outTail, run);
    p->outCount = static_cast<uint16_t>(p->outCount - run);
    room = static_cast<uint16_t>(room - run);
    p->outTail += run;
    if (p->outTail == p->outEnd) p->outTail = p->outBuf;
  }
}

// On a transmit interrupt of a UART with its FIFO on, the transmit FIFO is
// empty (`lsr`, which the handler has just read, says so): up to 16
// characters go in at once, and more loads follow while it empties at once. The hold tests are TransmitNext's. A port that
// obeys XOFF sends one character per interrupt (TransmitNext), so that a
// received XOFF stops output within one character.
void TransmitFifo(PortRec* p, uint8_t lsr) {
  if ((p->swFlowOptions & kSwFlowTransmit) != 0) {
    TransmitNext(p);
    return;
  }
  if (TransmitHeld(p)) return;
  TransmitterOn(p);
  if ((lsr & kLsrThre) == 0) return;
  WriteQueued(p, kTxFifoDepth);
  for (unsigned loads = 1; loads < kMaxFifoLoads && p->outCount != 0; ++loads) {
    lsr = In(p, kUartLsr);
    // This read takes a line error the identification read would have
    // named: it is noted as the line status interrupt notes it.
    p->lineStatus |= lsr;
    if ((lsr & kLsrBreak) != 0) p->breakReceived = true;
    if ((lsr & kLsrThre) == 0 || (lsr & (kLsrDataReady | kLsrErrorMask)) != 0) return;
    WriteQueued(p, kTxFifoDepth);
  }
}

}  // namespace

void StartTransmitter(PortRec* p) {
  if (!p->txIdle || p->outCount == 0) return;
  if (p->txIntOn) {  // idle after a transmit interrupt: the register is empty
    TransmitNext(p);
    return;
  }
  // The transmit interrupt is off. A character written straight into an
  // empty holding register needs no interrupt, which spares the foreground
  // one interrupt per character when output comes a character at a time.
  // A register still busy with such a character is not waited for: the
  // transmit interrupt is switched on and the handler starts once it empties.
  if (TransmitHeld(p)) return;
  if ((In(p, kUartLsr) & kLsrThre) == 0) {
    Out(p, kUartIer, kIerAll);
    p->ierShadow = kIerAll;
    p->txIntOn = true;
    p->txIdle = false;
    return;
  }
  if (p->outCount != 1) {
    TransmitNext(p);
    return;
  }
  Out(p, kUartThr, *p->outTail);
  p->txHold = 0;
  --p->outCount;
  Advance(p->outTail, p->outBuf, p->outEnd);
}

void UartInterrupt(PortRec* p) {
  uint8_t iir = In(p, kUartIir);
  for (unsigned pass = 0; (iir & kIirNoInterrupt) == 0 && pass < kMaxPasses; ++pass) {
    switch (iir & (kIirThre | kIirRxData)) {  // bits 2-1
      case kIirModemStatus:
        p->modemStatus = static_cast<uint8_t>(In(p, kUartMsr) | (p->modemStatus & kMsrAccumulated));
        if (p->outCount != 0) TransmitNext(p);
        break;
      case kIirThre: {
        p->txIdle = true;
        uint8_t lsr = In(p, kUartLsr);
        p->lineStatus |= lsr;
        if (p->outCount != 0 && p->txHold == 0) {
          if ((iir & kIirFifoMask) == kIirFifoEnabled) {
            TransmitFifo(p, lsr);
          } else {
            TransmitNext(p);
          }
        } else {
          Out(p, kUartIer, kIerNoTransmit);
          p->ierShadow = kIerNoTransmit;
          p->txIntOn = false;
        }
        break;
      }
      case kIirRxData:
        ReceiveChars(p, iir);
        break;
      default: {  // line status
        uint8_t lsr = In(p, kUartLsr);
        p->lineStatus |= lsr;
        if ((lsr & kLsrBreak) != 0) p->breakReceived = true;
        break;
      }
    }
    iir = In(p, kUartIir);
  }

  if ((p->options & kPortOptSecondPic) != 0) IoOut(kPicSlaveCommand, kPicEoi);
  IoOut(kPicMasterCommand, kPicEoi);

  // Toggling the enable register makes a condition that arose during the
  // handler raise a fresh edge; the 8250B would raise a spurious one. A
  // handler that stopped at its pass limit leaves a condition it has not
  // served (a transmit one its last identification read cleared), and
  // without a fresh edge the port would get no interrupt again: then the
  // 8250B is toggled too.
  bool leftPending = (iir & kIirNoInterrupt) == 0;
  if (!p->is8250B || leftPending) {
    uint8_t ier = In(p, kUartIer);
    Out(p, kUartIer, 0);
    Out(p, kUartIer, ier);
  }
}

}  // namespace uart_detail
