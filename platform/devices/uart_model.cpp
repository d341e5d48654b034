// The UART model: register reads and writes, the receive and transmit paths
// in emulated time, line errors, modem status deltas, loopback and the
// derivation of IIR and the interrupt line. Host lines are reached only
// through the HostLine record.
#include "platform/devices/uart_model.h"

#include <time.h>

#include <algorithm>

#include "platform/core/clock.h"
#include "platform/core/machine_devices.h"
#include "platform/devices/pic_model.h"
#include "platform/devices/uart_regs.h"

static_assert(kLineCts == kMsrCts && kLineDsr == kMsrDsr && kLineRi == kMsrRi &&
              kLineDcd == kMsrDcd);

namespace {

// The original 16550's FIFO was unreliable; here it switches IIR bits 7-6 to
// 10 as the chip does, but the holding registers stay one byte deep, so a
// driver that uses the FIFO anyway gets 16450 behaviour, never bad data.
constexpr UartFlavour kFlavours[] = {
    {UartKind::k8250B, "8250b", false, 0, {1, 1, 1, 1}, 0x00, false},
    {UartKind::k16450, "16450", true, 0, {1, 1, 1, 1}, 0x00, false},
    {UartKind::k16550, "16550", true, 16, {1, 4, 8, 14}, kIirFifoBroken, false},
    {UartKind::k16550A, "16550a", true, 16, {1, 4, 8, 14}, kIirFifoEnabled, true},
};

constexpr uint64_t kNsPerTick = 54'925'373;  // 92 s / 1675 ticks
constexpr unsigned kTimeoutChars = 4;        // FIFO character timeout

uint64_t gVirtualNs = 0;
uint32_t gLastTick = 0;
bool gTickSeen = false;

bool FifoActive(const Uart& u) { return u.fifoOn && u.flavour->fifoUsable; }
uint8_t Capacity(const Uart& u) { return FifoActive(u) ? u.flavour->fifoSize : 1; }
bool Loopback(const Uart& u) { return (u.mcr & kMcrLoopback) != 0; }
uint16_t Divisor(const Uart& u) { return static_cast<uint16_t>(u.dll | (u.dlm << 8)); }

uint8_t LsrValue(const Uart& u) {
  uint8_t v = u.lsrErrors;
  if (u.rxCount > 0) v |= kLsrDataReady;
  if (u.txCount == 0) v |= kLsrThre;
  if (u.txCount == 0 && !u.tsrFull) v |= kLsrTemt;
  if (FifoActive(u)) {
    for (uint8_t i = 0; i < u.rxCount; ++i) {
      if (u.rx[(u.rxHead + i) % kUartFifoMax].errors != 0) v |= kLsrFifoError;
    }
  }
  return v;
}

void PushRx(Uart& u, uint8_t data, uint8_t errors, uint64_t atNs) {
  uint8_t slot = static_cast<uint8_t>((u.rxHead + u.rxCount) % kUartFifoMax);
  u.rx[slot] = UartRxEntry{data, errors};
  // Errors show in LSR when their byte is at the top of the receiver.
  if (u.rxCount == 0) u.lsrErrors |= errors;
  ++u.rxCount;
  u.rxActivityNs = atNs;
  DeviceActivityNote(u.activity);
}

// Brings the model's notion of now up to the clock. An unpaced line takes
// bytes as fast as they come, so it needs the time only to stamp receive
// activity for the FIFO timeout; CatchUp reads the clock for it only while
// the receiver holds data, sparing the transmit path a clock read per access.
void Refresh(Uart& u) { u.nowNs = std::max(u.nowNs, UartNowNs()); }

// A byte completing in the receive shift register now.
void ReceiveWire(Uart& u, uint8_t data, uint8_t errors) {
  if (!u.paced) Refresh(u);
  if (u.rxCount < Capacity(u)) {
    PushRx(u, data, errors, u.nowNs);
    return;
  }
  u.lsrErrors |= kLsrOverrun;
  u.rxActivityNs = u.nowNs;
  // A 16450 overwrites its receive buffer; a FIFO keeps what it holds and the
  // byte in the shift register is lost.
  if (!FifoActive(u)) {
    u.rx[u.rxHead] = UartRxEntry{data, errors};
    u.lsrErrors |= errors;
  }
}

// The byte leaving the shift register; false while the host holds it.
bool DeliverTx(Uart& u, uint8_t data) {
  if (u.lcr & kLcrBreak) return true;  // sent into a break: never seen as a byte
  if (Loopback(u)) {
    ReceiveWire(u, data, 0);
    return true;
  }
  if (u.line == nullptr || !LineIsOpen(*u.line)) return true;
  return LineWindowTake(*u.line, &data, 1) || u.line->write(u.line->context, &data, 1) == 1;
}

void ProgressTransmitter(Uart& u) {
  const uint64_t charNs = u.paced ? UartCharTimeNs(u) : 0;
  for (;;) {
    if (!u.tsrFull) {
      if (u.txCount == 0) return;
      uint64_t startNs = std::max(u.txFreeNs, u.txAtNs[u.txHead]);
      u.tsr = u.tx[u.txHead];
      u.txHead = static_cast<uint8_t>((u.txHead + 1) % kUartFifoMax);
      --u.txCount;
      u.tsrFull = true;
      u.tsrDoneNs = startNs + charNs;
      if (u.txCount == 0) u.threPending = true;  // holding register went empty
    }
    if (u.tsrDoneNs > u.nowNs) return;
    if (!DeliverTx(u, u.tsr)) {
      u.tsrHeld = true;  // back-pressure from the host line
      return;
    }
    u.txFreeNs = u.tsrHeld ? u.nowNs : u.tsrDoneNs;
    u.tsrHeld = false;
    u.tsrFull = false;
  }
}

void ProgressReceiver(Uart& u) {
  if (Loopback(u) || u.line == nullptr || !LineIsOpen(*u.line)) return;
  const uint64_t charNs = u.paced ? UartCharTimeNs(u) : 0;
  for (;;) {
    if (u.stagingCount == 0) {
      u.stagingHead = 0;
      u.stagingCount = static_cast<uint8_t>(u.line->read(u.line->context, u.staging, sizeof(u.staging)));
      if (u.stagingCount == 0) {
        u.rxHoldNs = u.nowNs;
        return;
      }
      if (!u.paced) Refresh(u);  // the bytes arrive now
    }
    // Host bytes wait while the receiver is full: a slow program holds the
    // caller back (the socket buffer fills) instead of losing data.
    if (u.rxCount >= Capacity(u)) {
      u.rxHoldNs = u.nowNs;
      return;
    }
    uint64_t atNs = u.paced ? std::max(u.rxNextNs, u.rxHoldNs) : u.nowNs;
    if (atNs > u.nowNs) return;
    PushRx(u, u.staging[u.stagingHead], 0, atNs);
    if (u.rxRun < UINT8_MAX) ++u.rxRun;
    ++u.stagingHead;
    --u.stagingCount;
    u.rxNextNs = atNs + charNs;
  }
}

// Loopback wires the outputs back to the inputs: RTS to CTS, DTR to DSR,
// OUT1 to RI, OUT2 to DCD.
uint8_t LineInputs(const Uart& u) {
  if (Loopback(u)) {
    uint8_t v = 0;
    if (u.mcr & kMcrRts) v |= kMsrCts;
    if (u.mcr & kMcrDtr) v |= kMsrDsr;
    if (u.mcr & kMcrOut1) v |= kMsrRi;
    if (u.mcr & kMcrOut2) v |= kMsrDcd;
    return v;
  }
  if (u.line == nullptr || !LineIsOpen(*u.line)) return 0;
  return static_cast<uint8_t>(u.line->modemStatus(u.line->context) & 0xF0);
}

void UpdateModemStatus(Uart& u) {
  uint8_t now = LineInputs(u);
  uint8_t old = u.msr & 0xF0;
  uint8_t changed = now ^ old;
  uint8_t deltas = u.msr & kMsrDeltaMask;
  if (changed & kMsrCts) deltas |= kMsrDeltaCts;
  if (changed & kMsrDsr) deltas |= kMsrDeltaDsr;
  if (changed & kMsrDcd) deltas |= kMsrDeltaDcd;
  if ((old & kMsrRi) && !(now & kMsrRi)) deltas |= kMsrTrailingRi;
  u.msr = now | deltas;
  if (changed != 0) DeviceActivityNote(u.activity);  // a carrier lost is news too
}

// True when a rateless line's receiver has taken the whole of a helping the
// FIFO holds: a short burst and then a gap on the wire. Bytes are taken into
// staging only from the host line, and the line's input grows only when it
// is pumped, right before the receiver takes from it again, so empty staging
// means the line had nothing more at the last look. A run longer than the
// FIFO (a paste, a flood) keeps the character times, and so does loopback,
// whose bytes come from the transmitter.
bool HelpingEnded(const Uart& u) {
  return u.rateless && u.stagingCount == 0 && u.rxRun <= u.flavour->fifoSize && !Loopback(u);
}

void CheckTimeout(Uart& u) {
  if (!FifoActive(u) || u.rxCount == 0 || u.timeoutPending) return;
  if (HelpingEnded(u) || u.nowNs - u.rxActivityNs >= kTimeoutChars * UartCharTimeNs(u)) {
    u.timeoutPending = true;
  }
}

// The host side follows DTR and RTS, except in loopback, where a real UART
// forces its outputs inactive: that would hang up a socket caller for a mere
// probe, so the line keeps its state until loopback ends.
void ApplyHostModem(Uart& u) {
  if (Loopback(u) || u.line == nullptr || !LineIsOpen(*u.line)) return;
  bool dtr = u.mcr & kMcrDtr, rts = u.mcr & kMcrRts;
  if (dtr == u.hostDtr && rts == u.hostRts) return;
  u.hostDtr = dtr;
  u.hostRts = rts;
  u.line->setModem(u.line->context, dtr, rts);
}

void NotifyFormat(Uart& u) {
  uint8_t format = u.lcr & static_cast<uint8_t>(~(kLcrDlab | kLcrBreak));
  if (Divisor(u) == u.formatDivisor && format == u.formatLcr) return;
  u.formatDivisor = Divisor(u);
  u.formatLcr = format;
  if (u.line == nullptr || !LineIsOpen(*u.line) || u.line->setFormat == nullptr) return;
  uint32_t divisor = u.formatDivisor == 0 ? 65536u : u.formatDivisor;
  u.line->setFormat(u.line->context, kUartDivisorBase / divisor, format);
}

void CatchUp(Uart& u) {
  if (u.paced || u.rxCount > 0) Refresh(u);
  ProgressTransmitter(u);
  ProgressReceiver(u);
  UpdateModemStatus(u);
  CheckTimeout(u);
}

// The catch-up of a register access. The host line's input and modem lines
// are taken in when the machine advances the device (at every idle wait and
// between runs of port I/O), not at each access: a program polling LSR or
// writing THR a byte at a time would otherwise ask the host line once per
// access. Bytes already taken from the host still move into the receiver
// as soon as it has room.
void CatchUpForAccess(Uart& u) {
  if (u.paced || u.rxCount > 0) Refresh(u);
  ProgressTransmitter(u);
  if (u.stagingCount > 0 || u.paced) ProgressReceiver(u);
  CheckTimeout(u);
}

// True when CatchUpForAccess would change nothing: an unpaced line with
// both directions idle and no host bytes waiting.
bool Settled(const Uart& u) {
  return !u.paced && u.rxCount == 0 && u.stagingCount == 0 && !u.tsrFull && u.txCount == 0;
}

uint8_t ReadRbr(Uart& u) {
  if (u.rxCount == 0) return u.rbrLast;
  u.rbrLast = u.rx[u.rxHead].data;
  u.rxHead = static_cast<uint8_t>((u.rxHead + 1) % kUartFifoMax);
  --u.rxCount;
  if (u.rxCount > 0) u.lsrErrors |= u.rx[u.rxHead].errors;
  if (u.rxCount == 0 && u.stagingCount == 0) u.rxRun = 0;
  u.rxActivityNs = u.nowNs;
  u.timeoutPending = false;
  DeviceActivityNote(u.activity);
  ProgressReceiver(u);  // room for the next host byte
  return u.rbrLast;
}

void WriteThr(Uart& u, uint8_t value) {
  DeviceActivityNote(u.activity);
  // An unpaced line with an idle transmitter sends the byte at once: the
  // holding register and the shift register are empty again right away.
  if (!u.paced && !u.tsrFull && u.txCount == 0 && DeliverTx(u, value)) {
    u.txFreeNs = std::max(u.txFreeNs, u.nowNs);
    u.threPending = true;
    return;
  }
  u.threPending = false;
  uint8_t capacity = FifoActive(u) ? u.flavour->fifoSize : 1;
  if (u.txCount < capacity) {
    uint8_t slot = static_cast<uint8_t>((u.txHead + u.txCount) % kUartFifoMax);
    u.tx[slot] = value;
    u.txAtNs[slot] = u.nowNs;
    ++u.txCount;
  } else if (capacity == 1) {
    u.tx[u.txHead] = value;  // a full holding register is overwritten
  }                          // a full FIFO drops the byte, as the chip does
  ProgressTransmitter(u);
}

void ClearRx(Uart& u) {
  u.rxHead = u.rxCount = 0;
  if (u.stagingCount == 0) u.rxRun = 0;
  u.timeoutPending = false;
  u.rxActivityNs = u.nowNs;
}

void ClearTx(Uart& u) {
  if (u.txCount > 0) u.threPending = true;
  u.txHead = u.txCount = 0;
}

void WriteFcr(Uart& u, uint8_t value) {
  if (u.flavour->fifoSize == 0) return;  // no FIFO control register
  bool enable = value & kFcrEnable;
  if (enable != u.fifoOn) {  // switching the FIFO on or off resets both
    ClearRx(u);
    ClearTx(u);
    u.fifoOn = enable;
  }
  if (!enable) return;  // the other bits only take with the enable bit
  if (value & kFcrClearRx) ClearRx(u);
  if (value & kFcrClearTx) ClearTx(u);
  u.rxTrigger = u.flavour->triggerLevels[(value & kFcrTriggerMask) >> 6];
}

void WriteIer(Uart& u, uint8_t value) {
  uint8_t old = u.ier;
  u.ier = value & kIerMask;
  // Enabling the transmit interrupt with the holding register empty raises
  // it at once (drivers kick the transmitter this way).
  if ((u.ier & ~old & kIerThre) && u.txCount == 0) u.threPending = true;
}

void WriteLcr(Uart& u, uint8_t value) {
  uint8_t old = u.lcr;
  u.lcr = value;
  if ((value & kLcrBreak) && !(old & kLcrBreak)) {
    if (Loopback(u)) {
      ReceiveWire(u, 0x00, kLsrBreak | kLsrFraming);
    } else if (u.line != nullptr && LineIsOpen(*u.line)) {
      u.line->sendBreak(u.line->context);
    }
  }
  if (!(value & kLcrDlab)) NotifyFormat(u);
}

void WriteMcr(Uart& u, uint8_t value) {
  u.mcr = value & kMcrMask;
  ApplyHostModem(u);  // also catches up what changed during loopback
  UpdateModemStatus(u);
}

// True when a string OUT to the holding register reaches the host line at
// once: an unpaced line, no divisor latch or break, no loopback, both
// directions idle on the transmit side and no host bytes waiting.
inline bool SendsAtOnce(const Uart& u) {
  return !u.paced && !(u.lcr & (kLcrDlab | kLcrBreak)) && u.stagingCount == 0 && !Loopback(u) &&
         !u.tsrFull && u.txCount == 0 && u.line != nullptr && LineIsOpen(*u.line);
}

// The bus entries answer the two accesses of each FIFO load in a transmit
// pass themselves, as UartIn and UartOutBlock would: the line status of a
// settled UART, and a load that fits the line's window while nothing has
// been received and the transmitter interrupt stands (no state but the
// transmitter's changes, and that is left as it was).
uint8_t UartIoIn(void* context, uint16_t offset) {
  Uart& u = *static_cast<Uart*>(context);
  if (offset == kUartLsr && u.lsrErrors == 0 && Settled(u)) return kLsrThre | kLsrTemt;
  return UartIn(u, offset);
}
void UartIoOut(void* context, uint16_t offset, uint8_t value) {
  UartOut(*static_cast<Uart*>(context), offset, value);
}
void UartIoOutBlock(void* context, uint16_t offset, const uint8_t* data, std::size_t count) {
  Uart& u = *static_cast<Uart*>(context);
  if (offset == kUartThr && count > 0 && u.rxCount == 0 && u.threPending && SendsAtOnce(u) &&
      LineWindowTake(*u.line, data, count)) {
    DeviceActivityNote(u.activity);
    u.txFreeNs = std::max(u.txFreeNs, u.nowNs);
    return;
  }
  UartOutBlock(u, offset, data, count);
}

}  // namespace

const UartFlavour& UartFlavourOf(UartKind kind) {
  for (const UartFlavour& f : kFlavours) {
    if (f.kind == kind) return f;
  }
  return kFlavours[3];
}

bool UartKindFromName(std::string_view name, UartKind& kind) {
  for (const UartFlavour& f : kFlavours) {
    if (name == f.name) {
      kind = f.kind;
      return true;
    }
  }
  return false;
}

void UartInit(Uart& u, UartKind kind, HostLine* line, int irq, bool paced, uint32_t baud) {
  u = Uart{};
  u.flavour = &UartFlavourOf(kind);
  u.line = line;
  u.irq = irq;
  u.paced = paced;
  u.rateless = !paced && baud == 0;
  uint32_t rate = (baud == 0 || baud > kUartDivisorBase) ? kUartDivisorBase : baud;
  uint32_t divisor = kUartDivisorBase / rate;
  u.dll = static_cast<uint8_t>(divisor);
  u.dlm = static_cast<uint8_t>(divisor >> 8);
  u.lcr = 0x03;  // 8 data bits, no parity, 1 stop bit
  u.mcr = kMcrDtr | kMcrRts | kMcrOut2;
  u.nowNs = UartNowNs();
  u.rxActivityNs = u.rxNextNs = u.rxHoldNs = u.txFreeNs = u.nowNs;
  u.formatDivisor = Divisor(u);
  u.formatLcr = u.lcr;
  u.msr = LineInputs(u);  // the lines as they stand; no deltas yet
  UartUpdateInterrupt(u);
}

uint8_t UartIn(Uart& u, uint16_t offset) {
  // Every entry point leaves IIR and the interrupt line derived from the
  // state as it stands. A settled UART has nothing to catch up, so a read
  // that changes no state (most of them) needs no new derivation: a driver
  // polling LSR or reading IIR between FIFO loads costs no more than the read.
  const bool settled = Settled(u);
  // The two reads of a transmit pass, settled: LSR with no error to clear is
  // the empty transmitter and nothing else, and IIR changes only when it
  // names the transmitter.
  if (settled) {
    if (offset == kUartLsr && u.lsrErrors == 0) return kLsrThre | kLsrTemt;
    if (offset == kUartIir && ((u.iir & kIirIdMask) != kIirThre || (u.iir & kIirNoInterrupt))) return u.iir;
  }
  if (!settled) CatchUpForAccess(u);
  bool changed = !settled;
  uint8_t value = 0xFF;
  switch (offset) {
    case kUartRbr:
      if (u.lcr & kLcrDlab) {
        value = u.dll;
      } else {
        value = ReadRbr(u);
        changed = true;
      }
      break;
    case kUartIer:
      value = (u.lcr & kLcrDlab) ? u.dlm : u.ier;
      break;
    case kUartIir:
      if (changed) UartUpdateInterrupt(u);
      value = u.iir;
      // Reading IIR while it names the transmitter acknowledges that interrupt.
      if ((u.iir & kIirIdMask) == kIirThre && !(u.iir & kIirNoInterrupt)) {
        u.threPending = false;
        changed = true;
      }
      break;
    case kUartLcr:
      value = u.lcr;
      break;
    case kUartMcr:
      value = u.mcr;
      break;
    case kUartLsr:
      value = LsrValue(u);
      if (u.lsrErrors != 0) changed = true;
      u.lsrErrors = 0;
      break;
    case kUartMsr:
      UpdateModemStatus(u);  // the modem lines as they stand now
      value = u.msr;
      u.msr &= 0xF0;
      changed = true;
      break;
    case kUartScr:
      value = u.flavour->hasScratch ? u.scr : 0xFF;  // no register: the bus floats
      break;
    default:
      break;
  }
  if (changed) UartUpdateInterrupt(u);
  return value;
}

void UartOut(Uart& u, uint16_t offset, uint8_t value) {
  // The byte-at-a-time transmit path of an unpaced line: writing THR moves
  // the transmitter on by itself, so only the receive timeout needs the
  // rest of the catch-up.
  if (offset == kUartThr && !u.paced && !(u.lcr & kLcrDlab) && u.stagingCount == 0) {
    // In loopback the byte comes straight back into the receiver, which is
    // a change like any other.
    bool quiet = u.rxCount == 0 && u.threPending && !Loopback(u);
    // As in CatchUp: an unpaced line needs the time only for the receive
    // timeout, which runs only while the receiver holds data.
    if (u.rxCount > 0) {
      Refresh(u);
      CheckTimeout(u);
    }
    WriteThr(u, value);
    // A byte sent at once from an empty transmitter with nothing received
    // leaves every interrupt condition as it was.
    if (!(quiet && u.threPending)) UartUpdateInterrupt(u);
    return;
  }
  CatchUpForAccess(u);
  switch (offset) {
    case kUartThr:
      if (u.lcr & kLcrDlab) {
        u.dll = value;
      } else {
        WriteThr(u, value);
      }
      break;
    case kUartIer:
      if (u.lcr & kLcrDlab) {
        u.dlm = value;
      } else {
        WriteIer(u, value);
      }
      break;
    case kUartFcr:
      WriteFcr(u, value);
      break;
    case kUartLcr:
      WriteLcr(u, value);
      break;
    case kUartMcr:
      WriteMcr(u, value);
      break;
    case kUartScr:
      if (u.flavour->hasScratch) u.scr = value;
      break;
    default:
      break;  // LSR and MSR writes (factory test) are ignored
  }
  UartUpdateInterrupt(u);
}

void UartOutBlock(Uart& u, uint16_t offset, const uint8_t* data, std::size_t count) {
  std::size_t done = 0;
  // UartOut's byte path for an unpaced line, taken once for the whole run:
  // with the transmitter idle each byte would leave at once, so the line
  // gets them in one write. What the line does not take goes byte by byte.
  if (offset == kUartThr && count > 0 && SendsAtOnce(u)) {
    bool quiet = u.rxCount == 0 && u.threPending;
    if (u.rxCount > 0) {
      Refresh(u);
      CheckTimeout(u);
    }
    DeviceActivityNote(u.activity);
    done = LineWindowTake(*u.line, data, count) ? count : u.line->write(u.line->context, data, count);
    if (done > 0) {
      u.txFreeNs = std::max(u.txFreeNs, u.nowNs);
      u.threPending = true;
      if (!quiet) UartUpdateInterrupt(u);
    }
  }
  for (; done < count; ++done) UartOut(u, offset, data[done]);
}

void UartAdvance(Uart& u) {
  if (u.line != nullptr && LineIsOpen(*u.line)) u.line->pump(u.line->context);
  CatchUp(u);
  UartUpdateInterrupt(u);
}

void UartReceive(Uart& u, uint8_t data, uint8_t errors) {
  CatchUp(u);
  ReceiveWire(u, data, errors & (kLsrParity | kLsrFraming | kLsrBreak));
  UartUpdateInterrupt(u);
}

void UartReceiveBreak(Uart& u) { UartReceive(u, 0x00, kLsrBreak | kLsrFraming); }

void UartUpdateInterrupt(Uart& u) {
  uint8_t id = kIirNoInterrupt;
  bool rxData = FifoActive(u) ? u.rxCount >= u.rxTrigger : u.rxCount > 0;
  if ((u.ier & kIerLineStatus) && (u.lsrErrors & kLsrErrorMask)) {
    id = kIirLineStatus;
  } else if ((u.ier & kIerRxData) && rxData) {
    id = kIirRxData;
  } else if ((u.ier & kIerRxData) && u.timeoutPending) {
    id = kIirRxTimeout;
  } else if ((u.ier & kIerThre) && u.threPending) {
    id = kIirThre;
  } else if ((u.ier & kIerModemStatus) && (u.msr & kMsrDeltaMask)) {
    id = kIirModemStatus;
  }
  u.iir = static_cast<uint8_t>(id | (u.fifoOn ? u.flavour->iirFifoBits : 0));
  // On a PC the UART's interrupt output reaches the bus only through the
  // OUT2-enabled driver, and loopback disconnects OUT2 from its pin.
  bool high = id != kIirNoInterrupt && (u.mcr & kMcrOut2) && !Loopback(u);
  if (high == u.irqHigh) return;
  u.irqHigh = high;
  if (high) {
    PicRaiseLine(u.irq);
  } else {
    PicLowerLine(u.irq);
  }
}

uint64_t UartCharTimeNs(const Uart& u) {
  unsigned dataBits = 5u + (u.lcr & kLcrWordLengthMask);
  unsigned halfBits = 2u * (1u + dataBits + ((u.lcr & kLcrParityEnable) ? 1u : 0u));
  if (u.lcr & kLcrStopBits) {
    halfBits += dataBits == 5 ? 3u : 4u;  // 1.5 stop bits with 5 data bits
  } else {
    halfBits += 2u;
  }
  uint64_t divisor = Divisor(u) == 0 ? 65536u : Divisor(u);
  return halfBits * divisor * 1'000'000'000ull / (2ull * kUartDivisorBase);
}

bool UartNextEventNs(const Uart& u, uint64_t& atNs) {
  bool due = false;
  auto consider = [&](uint64_t t) {
    if (!due || t < atNs) atNs = t;
    due = true;
  };
  if (u.paced && u.tsrFull && !u.tsrHeld) consider(u.tsrDoneNs);
  if (u.paced && u.stagingCount > 0 && u.rxCount < Capacity(u) && !Loopback(u)) {
    consider(std::max(u.rxNextNs, u.rxHoldNs));
  }
  if (FifoActive(u) && u.rxCount > 0 && !u.timeoutPending) {
    consider(u.rxActivityNs + kTimeoutChars * UartCharTimeNs(u));
  }
  return due;
}

bool UartHasWork(Uart& u) {
  bool active = DeviceActivityTakeWait(u.activity);
  bool waiting = !u.paced && u.stagingCount > 0 && u.rxCount < Capacity(u) && !Loopback(u);
  // The line is asked every time: it counts the waits itself.
  bool lineWork = u.line != nullptr && LineIsOpen(*u.line) && u.line->hasWork != nullptr &&
                  u.line->hasWork(u.line->context);
  return active || waiting || lineWork;
}

IoDevice UartIoDevice(Uart& u) { return IoDevice{UartIoIn, UartIoOut, &u, UartIoOutBlock}; }

uint64_t UartNowNs() {
  if (ClockIsVirtual()) {
    uint32_t tick = ClockTicks();
    if (!gTickSeen) {
      gLastTick = tick;
      gTickSeen = true;
    }
    uint32_t elapsed = (tick + kTicksPerDay - gLastTick) % kTicksPerDay;
    gLastTick = tick;
    gVirtualNs += elapsed * kNsPerTick;
    return gVirtualNs;
  }
  return MachineTouchNowNs();
}

void UartAdvanceTimeForTest(uint64_t ns) {
  (void)UartNowNs();  // take in the ticks that passed before
  gVirtualNs += ns;
}
