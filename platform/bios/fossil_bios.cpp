// The resident FOSSIL behind INT 14h: per-port receive and transmit buffers
// filled and drained by polling the COM port's UART registers, XON/XOFF and
// CTS/RTS flow, and the FOSSIL functions a door uses. Not the door's driver.
#include "platform/bios/fossil_bios.h"

#include <array>

#include "platform/core/clock.h"
#include "platform/core/cpu.h"
#include "platform/core/io_bus.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/devices/serial_ports.h"
#include "platform/core/settings.h"
#include "platform/devices/uart_regs.h"

namespace {

constexpr uint8_t kFossilVector = 0x14;
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

// The receive buffer asks the remote side to pause at three quarters full and
// to go on again at one quarter.
constexpr uint16_t kRxPauseAt = kFossilRxBufferSize / 4 * 3;
constexpr uint16_t kRxResumeAt = kFossilRxBufferSize / 4;

// The identification string 1Bh points at, in the BIOS segment where the
// machine keeps nothing else at this offset.
constexpr uint16_t kIdentSeg = kBiosSeg;
constexpr uint16_t kIdentOff = 0xD000;
constexpr char kIdent[] = "Tessra resident FOSSIL, revision 5";

// Bit rates of the line parameter byte's bits 7-5.
constexpr uint32_t kRateOfCode[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

struct FossilPort {
  bool active = false;  // initialised by 04h: the FOSSIL owns the UART
  std::array<uint8_t, kFossilRxBufferSize> rx{};
  uint16_t rxHead = 0, rxCount = 0;
  std::array<uint8_t, kFossilTxBufferSize> tx{};
  uint16_t txHead = 0, txCount = 0;
  uint8_t flow = 0;         // 0Fh bits in force
  bool remoteXoff = false;  // the remote sent XOFF: output is held
  bool xoffSent = false;    // this side sent XOFF and owes an XON
  bool rtsHeld = false;     // RTS dropped to pace the remote
  uint8_t control = 0;      // XON or XOFF to send ahead of the output (0: none)
  bool overrun = false;     // input lost since the last status report
  bool breakOn = false;
};

std::array<FossilPort, kSerialPortCount> gPorts;
// Set while the handler or the background service runs, so that the machine
// touches the UART accesses make do not service a port half-way.
bool gBusy = false;

uint16_t Base(int com) { return kSerialPortPlaces[com].base; }
uint8_t In(int com, uint16_t reg) { return IoIn(static_cast<uint16_t>(Base(com) + reg)); }
void Out(int com, uint16_t reg, uint8_t value) {
  IoOut(static_cast<uint16_t>(Base(com) + reg), value);
}

void SetMcrBits(int com, uint8_t bits, bool on) {
  uint8_t mcr = In(com, kUartMcr);
  mcr = on ? static_cast<uint8_t>(mcr | bits) : static_cast<uint8_t>(mcr & ~bits);
  Out(com, kUartMcr, mcr);
}

bool Carrier(int com) { return (In(com, kUartMsr) & kMsrDcd) != 0; }

void ReceiveFromUart(FossilPort& p, int com) {
  // Bounded: each pass takes one byte or stops.
  for (unsigned n = 0; n <= kFossilRxBufferSize; ++n) {
    uint8_t lsr = In(com, kUartLsr);
    if ((lsr & kLsrOverrun) != 0) p.overrun = true;
    if ((lsr & kLsrDataReady) == 0) return;
    // A full buffer leaves the byte in the UART; the line then holds the
    // caller back instead of losing data.
    if (p.rxCount >= kFossilRxBufferSize) return;
    uint8_t ch = In(com, kUartRbr);
    if ((p.flow & kFossilFlowObeyXoff) != 0 && (ch == kXoff || ch == kXon)) {
      p.remoteXoff = ch == kXoff;
      continue;
    }
    p.rx[(p.rxHead + p.rxCount) % kFossilRxBufferSize] = ch;
    ++p.rxCount;
  }
}

// Pauses the remote side near a full receive buffer and lets it go on once
// the program has read it down.
void PaceRemote(FossilPort& p, int com) {
  if (p.rxCount >= kRxPauseAt) {
    if ((p.flow & kFossilFlowSendXoff) != 0 && !p.xoffSent) {
      p.xoffSent = true;
      p.control = kXoff;
    }
    if ((p.flow & kFossilFlowCtsRts) != 0 && !p.rtsHeld) {
      p.rtsHeld = true;
      SetMcrBits(com, kMcrRts, false);
    }
  } else if (p.rxCount <= kRxResumeAt) {
    if (p.xoffSent) {
      p.xoffSent = false;
      p.control = kXon;
    }
    if (p.rtsHeld) {
      p.rtsHeld = false;
      SetMcrBits(com, kMcrRts, true);
    }
  }
}

void TransmitToUart(FossilPort& p, int com) {
  if (p.breakOn) return;
  for (unsigned n = 0; n <= kFossilTxBufferSize + 1u; ++n) {
    if (p.control == 0 && p.txCount == 0) return;
    if ((In(com, kUartLsr) & kLsrThre) == 0) return;
    if (p.control != 0) {
      Out(com, kUartThr, p.control);
      p.control = 0;
      continue;
    }
    if (p.remoteXoff) return;
    if ((p.flow & kFossilFlowCtsRts) != 0 && (In(com, kUartMsr) & kMsrCts) == 0) return;
    Out(com, kUartThr, p.tx[p.txHead]);
    p.txHead = static_cast<uint16_t>((p.txHead + 1) % kFossilTxBufferSize);
    --p.txCount;
  }
}

// A port whose UART went away is not touched: its bus addresses would read
// FFh ("data ready") for ever.
void Service(int com) {
  FossilPort& p = gPorts[com];
  if (!p.active || SerialPortUart(com) == nullptr) return;
  ReceiveFromUart(p, com);
  PaceRemote(p, com);
  TransmitToUart(p, com);
}

// The machine device: the FOSSIL keeps its ports moving between the
// program's calls, as its interrupt handler would.
void ServiceAll(void*) {
  if (gBusy) return;
  gBusy = true;
  for (int com = 0; com < kSerialPortCount; ++com) Service(com);
  gBusy = false;
}

// AH line status, AL modem status, as 03h reports them. Reporting clears
// the overrun flag.
uint16_t StatusWord(FossilPort& p, int com) {
  uint8_t line = 0;
  if (p.rxCount > 0) line |= kFossilLineDataReady;
  if (p.overrun) line |= kFossilLineOverrun;
  p.overrun = false;
  if (p.txCount < kFossilTxBufferSize) line |= kFossilLineRoom;
  if (p.txCount == 0 && p.control == 0 && (In(com, kUartLsr) & kLsrTemt) != 0) {
    line |= kFossilLineEmpty;
  }
  auto modem = static_cast<uint8_t>((In(com, kUartMsr) & 0xF0) | kFossilModemAlways);
  return RegPair(line, modem);
}

// Idles the machine until `done` holds, the carrier is gone or the wait
// limit has passed; true when `done` held.
template <typename Done>
bool WaitFor(int com, Done done) {
  const uint32_t start = ClockTicks();
  for (;;) {
    Service(com);
    if (done()) return true;
    if (!Carrier(com)) return false;
    uint32_t elapsed = (ClockTicks() + kTicksPerDay - start) % kTicksPerDay;
    if (elapsed >= kFossilWaitTicks) return false;
    MachineIdle();
  }
}

void Enqueue(FossilPort& p, uint8_t ch) {
  p.tx[(p.txHead + p.txCount) % kFossilTxBufferSize] = ch;
  ++p.txCount;
}

// 04h: the first initialisation takes the UART over for polling.
void Init(FossilPort& p, int com, CpuRegs& r) {
  if (!p.active) {
    p = FossilPort{};
    p.active = true;
    uint8_t lcr = In(com, kUartLcr);
    if ((lcr & kLcrDlab) != 0) Out(com, kUartLcr, static_cast<uint8_t>(lcr & ~kLcrDlab));
    Out(com, kUartIer, 0);
    SetMcrBits(com, kMcrDtr, true);
  }
  r.ax = kFossilSignature;
  r.bx = RegPair(kFossilRevision, kFossilMaxFunction);
}

void Deinit(FossilPort& p, int com) {
  if (p.rtsHeld) SetMcrBits(com, kMcrRts, true);
  if (p.breakOn) Out(com, kUartLcr, static_cast<uint8_t>(In(com, kUartLcr) & ~kLcrBreak));
  p = FossilPort{};
}

// 00h: AL bits 7-5 the rate code, 4-3 parity (01 odd, 11 even, else none),
// bit 2 two stop bits, bits 1-0 the word length less five.
void SetLine(FossilPort& p, int com, uint8_t params) {
  const uint32_t baud = kRateOfCode[params >> 5];
  const auto divisor = static_cast<uint16_t>(kUartDivisorBase / baud);
  uint8_t lcr = static_cast<uint8_t>(params & (kLcrWordLengthMask | kLcrStopBits));
  switch ((params >> 3) & 3) {
    case 1: lcr |= kLcrParityEnable; break;
    case 3: lcr |= kLcrParityEnable | kLcrEvenParity; break;
    default: break;
  }
  if (p.breakOn) lcr |= kLcrBreak;
  Out(com, kUartLcr, static_cast<uint8_t>(lcr | kLcrDlab));
  Out(com, kUartDll, static_cast<uint8_t>(divisor));
  Out(com, kUartDlm, static_cast<uint8_t>(divisor >> 8));
  Out(com, kUartLcr, lcr);
}

// The line parameter byte of the UART's present setting. Rates above
// 38400 show as 38400 and rates below 300 as 300, the nearest the three
// bits can say; other rates show as the fastest code not above them.
uint8_t LineParamByte(int com) {
  uint8_t lcr = In(com, kUartLcr);
  Out(com, kUartLcr, static_cast<uint8_t>(lcr | kLcrDlab));
  uint16_t divisor = static_cast<uint16_t>(In(com, kUartDll) | (In(com, kUartDlm) << 8));
  Out(com, kUartLcr, lcr);
  uint32_t baud = divisor == 0 ? kUartDivisorBase : kUartDivisorBase / divisor;
  uint8_t code = 2;  // 300
  uint32_t best = 0;
  for (uint8_t c = 0; c < 8; ++c) {
    if (kRateOfCode[c] <= baud && kRateOfCode[c] > best) {
      best = kRateOfCode[c];
      code = c;
    }
  }
  uint8_t parity = 0;
  if ((lcr & (kLcrParityEnable | kLcrStickParity)) == kLcrParityEnable) {
    parity = (lcr & kLcrEvenParity) != 0 ? 3 : 1;
  }
  return static_cast<uint8_t>((code << 5) | (parity << 3) | (lcr & (kLcrStopBits | kLcrWordLengthMask)));
}

// 1Bh: at most CX bytes of the information block to ES:DI; AX the count.
// Offsets wrap inside the segment, as a real copy would.
void DriverInfo(FossilPort& p, int com, CpuRegs& r) {
  uint8_t block[kFossilInfoSize] = {};
  auto putWord = [&](int at, uint16_t v) {
    block[at] = static_cast<uint8_t>(v);
    block[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  putWord(0, kFossilInfoSize);
  block[2] = kFossilRevision;
  block[3] = 1;  // this driver's own revision
  putWord(4, kIdentOff);
  putWord(6, kIdentSeg);
  putWord(8, kFossilRxBufferSize);
  putWord(10, static_cast<uint16_t>(kFossilRxBufferSize - p.rxCount));
  putWord(12, kFossilTxBufferSize);
  putWord(14, static_cast<uint16_t>(kFossilTxBufferSize - p.txCount));
  block[16] = 80;  // screen width and height
  block[17] = 25;
  block[18] = LineParamByte(com);
  uint16_t count = r.cx < kFossilInfoSize ? r.cx : kFossilInfoSize;
  for (uint16_t i = 0; i < count; ++i) {
    MemWriteB(r.es, static_cast<uint16_t>(r.di + i), block[i]);
  }
  r.ax = count;
}

void SetFlow(FossilPort& p, int com, uint8_t bits) {
  bits &= kFossilFlowObeyXoff | kFossilFlowCtsRts | kFossilFlowSendXoff;
  if ((bits & kFossilFlowObeyXoff) == 0) p.remoteXoff = false;
  if ((bits & kFossilFlowSendXoff) == 0 && p.xoffSent) {
    p.xoffSent = false;
    p.control = kXon;
  }
  if ((bits & kFossilFlowCtsRts) == 0 && p.rtsHeld) {
    p.rtsHeld = false;
    SetMcrBits(com, kMcrRts, true);
  }
  p.flow = bits;
}

void Dispatch(FossilPort& p, int com, CpuRegs& r) {
  const uint8_t al = RegLo(r.ax);
  switch (RegHi(r.ax)) {
    case kFossilSetLine:
      SetLine(p, com, al);
      r.ax = StatusWord(p, com);
      break;
    case kFossilTransmitWait: {
      bool room = WaitFor(com, [&] { return p.txCount < kFossilTxBufferSize; });
      if (room) Enqueue(p, al);
      Service(com);
      r.ax = StatusWord(p, com);
      if (!room) r.ax |= RegPair(kFossilLineTimeout, 0);
      break;
    }
    case kFossilReceiveWait: {
      if (!WaitFor(com, [&] { return p.rxCount > 0; })) {
        r.ax = RegPair(kFossilReceiveFailed, 0xFF);
        break;
      }
      uint8_t ch = p.rx[p.rxHead];
      p.rxHead = static_cast<uint16_t>((p.rxHead + 1) % kFossilRxBufferSize);
      --p.rxCount;
      Service(com);
      r.ax = RegPair(RegHi(StatusWord(p, com)), ch);
      break;
    }
    case kFossilStatus:
      r.ax = StatusWord(p, com);
      break;
    case kFossilInit:
      Init(p, com, r);
      break;
    case kFossilDeinit:
      Deinit(p, com);
      break;
    case kFossilDtr:
      SetMcrBits(com, kMcrDtr, al != 0);
      break;
    case kFossilFlushOutput:
      // Sent means out of the UART too, shift register included.
      (void)WaitFor(com, [&] {
        return p.txCount == 0 && p.control == 0 && (In(com, kUartLsr) & kLsrTemt) != 0;
      });
      break;
    case kFossilPurgeOutput:
      p.txCount = 0;
      p.txHead = 0;
      break;
    case kFossilPurgeInput:
      p.rxCount = 0;
      p.rxHead = 0;
      Service(com);  // lets a paused remote side go on
      break;
    case kFossilTransmitNoWait:
      if (p.txCount < kFossilTxBufferSize) {
        Enqueue(p, al);
        Service(com);
        r.ax = 1;
      } else {
        r.ax = 0;
      }
      break;
    case kFossilPeek:
      r.ax = p.rxCount > 0 ? RegPair(0, p.rx[p.rxHead]) : 0xFFFF;
      break;
    case kFossilFlowControl:
      SetFlow(p, com, al);
      Service(com);
      break;
    case kFossilBreak: {
      p.breakOn = al != 0;
      uint8_t lcr = In(com, kUartLcr);
      Out(com, kUartLcr, p.breakOn ? static_cast<uint8_t>(lcr | kLcrBreak)
                                   : static_cast<uint8_t>(lcr & ~kLcrBreak));
      if (!p.breakOn) Service(com);
      break;
    }
    case kFossilDriverInfo:
      DriverInfo(p, com, r);
      break;
    default:
      break;  // functions this FOSSIL does not have leave the registers alone
  }
}

// INT 14h. DX is the port (0 = COM1). A port without a UART, and any port
// but for 04h before it was initialised, answers nothing: the registers come
// back as they went in.
void Int14(CpuRegs& r, void*) {
  if (r.dx >= kSerialPortCount) return;
  const int com = r.dx;
  if (SerialPortUart(com) == nullptr) {
    SerialPortTouchedUnbound(com);
    return;
  }
  FossilPort& p = gPorts[com];
  if (!p.active && RegHi(r.ax) != kFossilInit) return;
  const bool wasBusy = gBusy;
  gBusy = true;
  Service(com);
  Dispatch(p, com, r);
  gBusy = wasBusy;
}

void WriteIdent() {
  for (uint16_t i = 0; i < sizeof kIdent; ++i) {
    MemWriteB(kIdentSeg, static_cast<uint16_t>(kIdentOff + i), static_cast<uint8_t>(kIdent[i]));
  }
}

}  // namespace

void FossilPortsReset() {
  for (FossilPort& p : gPorts) p = FossilPort{};
  gBusy = false;
}

bool FossilSetup(std::string& message) {
  std::string value;
  if (!SettingChoice("TESSRA_FOSSIL", "on", {"on", "off"}, value, message)) return false;
  FossilPortsReset();
  MachineRemoveDevice(&gPorts);
  if (value == "off") {
    CpuSetVector(kFossilVector, FarPtr{});
    return true;
  }
  WriteIdent();
  CpuSetVector(kFossilVector, CpuRegisterHandler(Int14, nullptr));
  MachineAddDevice(MachineDevice{ServiceAll, nullptr, nullptr, &gPorts});
  return true;
}
