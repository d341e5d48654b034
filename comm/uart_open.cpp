// Opening and closing UART ports: buffers and record, the PortTable entry
// and interrupt slot, the UART state saved at open and put back at close,
// and taking and releasing the port's interrupt. Line settings are in
// uart_ops.cpp; the tables and save/restore routines in uart_state.cpp.
#include <new>

#include "comm/comm_util.h"
#include "comm/uart_driver.h"
#include "comm/uart_internal.h"
#include "platform/core/cpu.h"

namespace uart_detail {

namespace {

// Takes a UART from its existing state to an interrupt-driven port and back again. UartOpenKeep
// checks its arguments, allocates, saves the UART's registers, claims a table entry and a slot,
// fills the record, then has UartDeactivate and UartActivate quiet the chip and hook its
// interrupt; UartOpen adds line settings and modem lines on top. Once the record exists, a failed
// open goes through Release, and the reason is left in AsyncStatus. UartClose silences the port
// before it gives up the vector and the memory, because the handler reaches the record through its
// slot.
constexpr uint16_t kMinBufferSize = 10;
constexpr uint16_t kMaxBufferSize = 65521;

// The two alternative placements of COM3 and COM4.
constexpr uint16_t kPs2Base[2] = {0x3220, 0x3228};
constexpr uint8_t kPs2Irq[2] = {3, 3};
constexpr uint8_t kPs2Vector[2] = {0x0B, 0x0B};
constexpr uint16_t kIsaBase[2] = {0x3E8, 0x2E8};
constexpr uint8_t kIsaIrq[2] = {4, 3};
constexpr uint8_t kIsaVector[2] = {0x0C, 0x0B};

// Rewrites the shared tables for the zero-based ports 2 and 3 (COM3 and COM4); mode 3 and above
// leaves them as they are. Mode 0 picks the PS/2 placement, mode 2 asks the machine, mode 1 takes
// the ISA one: comName 3 then gets base 0x2E8, IRQ 3 and vector 0x0B.
void PlaceCom34(uint8_t comName) {
  if (comName != 2 && comName != 3) return;
  if (com34Mode == 3 || com34Mode > 3) return;
  bool ps2 = com34Mode == 0 || (com34Mode == 2 && IsPs2Machine());
  int i = comName - 2;
  uartBaseTable[comName] = ps2 ? kPs2Base[i] : kIsaBase[i];
  uartIrqTable[comName] = ps2 ? kPs2Irq[i] : kIsaIrq[i];
  uartVectorTable[comName] = ps2 ? kPs2Vector[i] : kIsaVector[i];
}

// Releases whatever an open or close got so far and leaves the reference nil.
void Release(PortRec*& port) {
  if (port == nullptr) return;
  SlotFree(port);
  if (port->tableIndex != 0 && port->tableIndex <= kPortTableSize &&
      PortTable[port->tableIndex] == port) {
    // Were `port` a reference to this very entry, the store would null it before the buffers are
    // freed. UartClose passes a local copy for that reason.
    PortTable[port->tableIndex] = nullptr;
  }
  CommFree(port->inBuf);
  CommFree(port->outBuf);
  CommDelete(port);
  port = nullptr;
}

// The IRQ's mask bit and the controller's data port.
uint16_t MaskPort(uint8_t irq) { return irq < 8 ? kPicMasterData : kPicSlaveData; }
// IRQ 3 gives 0x08; IRQ 10 gives 0x04, which is bit 2 of the second controller.
uint8_t MaskBit(uint8_t irq) { return static_cast<uint8_t>(1u << (irq & 7)); }

}  // namespace

void ClearPending(PortRec* p) {
  (void)In(p, kUartLsr);
  (void)In(p, kUartMsr);
  (void)In(p, kUartRbr);
  (void)In(p, kUartIir);
}

void UartOpenKeep(uint8_t comName, uint16_t inSize, uint16_t outSize, PortRec*& port) {
  AsyncStatus = kAsyncOk;
  port = nullptr;
  if (!Between(inSize, kMinBufferSize, kMaxBufferSize) ||
      !Between(outSize, kMinBufferSize, kMaxBufferSize)) {
    AsyncStatus = kAsyncBadBufferSize;
    return;
  }
  // The tables have eight entries; a larger port number would index past them.
  if (comName >= kUartComPorts) {
    AsyncStatus = kAsyncBadArgument;
    return;
  }

  PortRec* p = CommNew<PortRec>();
  if (p == nullptr) {
    AsyncStatus = kAsyncNoMemory;
    return;
  }
  // Set before the first allocation: if the input buffer cannot be had, outBuf is not allocated,
  // yet Release still reads it.
  p->outBuf = nullptr;
  p->inBuf = static_cast<uint8_t*>(CommAlloc(inSize));
  if (p->inBuf != nullptr) p->outBuf = static_cast<uint8_t*>(CommAlloc(outSize));
  if (p->inBuf == nullptr || p->outBuf == nullptr) {
    AsyncStatus = kAsyncNoMemory;
    Release(p);
    return;
  }

  // Must come before the table reads below, which take the placement it chooses.
  PlaceCom34(comName);
  p->baseAddr = uartBaseTable[comName];
  p->vector = uartVectorTable[comName];
  p->comName = comName;
  if (uartIrqTable[comName] > 15) {  // no controller to unmask
    AsyncStatus = kAsyncBadArgument;
    Release(p);
    return;
  }

  if (!UartPresent(p->baseAddr)) {
    AsyncStatus = kAsyncNoUart;
    Release(p);
    return;
  }
  // Saved before UartDeactivate and UartActivate write to the chip, so that close can put back
  // what was there.
  UartSaveState(p->baseAddr, p->saveArea);

  uint8_t index = 0;
  for (uint8_t i = 1; i <= kPortTableSize; ++i) {
    if (PortTable[i] == nullptr) {
      index = i;
      break;
    }
  }
  if (index == 0 || !SlotTake(p)) {
    AsyncStatus = kAsyncNoSlot;
    Release(p);
    return;
  }
  p->tableIndex = index;
  PortTable[index] = p;

  p->swFlowOptions = 0;
  p->xoffSent = false;
  p->remoteXoff = false;
  p->xonChar = 0x11;
  p->xoffChar = 0x13;
  p->hwFlowLines = 0;
  p->hwFlowMask = 0;
  p->hwFlowHeld = false;
  p->txHold = 0;
  p->buffersAccessible = true;
  p->modemStatusKept = true;
  p->inSize = inSize;
  p->outSize = outSize;
  p->inCount = 0;
  p->outCount = 0;
  p->inHead = p->inTail = p->inBuf;
  p->inEnd = p->inBuf + inSize;
  p->outHead = p->outTail = p->outBuf;
  p->outEnd = p->outBuf + outSize;
  p->options = kPortDefaultUartOptions;
  p->breakReceived = false;
  // Idle with the transmit interrupt off: StartTransmitter can then write a lone first character
  // straight to the holding register.
  p->txIdle = true;
  p->bufferedOutput = true;
  p->txIntOn = false;
  p->overflowCount = 0;
  p->closeProc = UartClose;
  p->errorProc = PortNoErrorProc;
  p->errorData = nullptr;
  p->abortFunc = PortNeverAbort;
  p->reduceCodes = false;

  p->is8250B = UartType(p->baseAddr, false) == kUartType8250B;
  int32_t baud = 0;
  uint8_t parity = 0, dataBits = 0, stopBits = 0;
  // Called for what it stores in the record; the locals are dropped. UartGetModem below likewise
  // loads mcrShadow, which UartDeactivate writes back without OUT2, so DTR and RTS keep their
  // levels.
  UartGetLine(p, baud, parity, dataBits, stopBits, true);
  p->lcrShadow = 0;
  bool dtr = false, rts = false;
  UartGetModem(p, dtr, rts);
  // Needed before UartDeactivate, which masks this IRQ at its controller.
  p->irq = uartIrqTable[comName];

  UartDeactivate(p, false);
  UartActivate(p, true);
  port = p;
}

void UartOpen(uint8_t comName, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits,
              uint16_t inSize, uint16_t outSize, uint16_t options, PortRec*& port) {
  UartOpenKeep(comName, inSize, outSize, port);
  if (AsyncStatus != kAsyncOk) return;
  UartSetLine(port, baud, parity, dataBits, stopBits);
  if (AsyncStatus != kAsyncOk) {
    // Kept across the cleanup so that the caller sees why UartSetLine refused.
    uint16_t status = AsyncStatus;
    UartDeactivate(port, true);
    Release(port);
    AsyncStatus = status;
    return;
  }
  // The second-controller bit follows from the IRQ and was set by UartActivate; the caller's value
  // for it is ignored. The handler relies on it to send the second end of interrupt, for IRQ 10
  // say.
  port->options = static_cast<uint16_t>((options & ~kPortOptSecondPic) |
                                        (port->options & kPortOptSecondPic));
  bool raise = (options & kPortOptRaiseOnOpen) != 0;
  UartSetModem(port, raise, raise);
}

void UartClose(PortRec*& port) {
  AsyncStatus = kAsyncOk;
  if (port == nullptr) return;
  PortRec* p = port;
  UartDeactivate(p, false);
  if ((p->options & kPortOptRestoreOnClose) != 0) {
    UartRestoreState(p->baseAddr, p->saveArea);
  } else {
    CpuSetVector(p->vector, p->saveArea.oldVector);
    p->mcrShadow &= static_cast<uint8_t>(~kMcrOut2);
    Out(p, kUartMcr, p->mcrShadow);
  }
  // After the restore, so that DTR and RTS end low whatever the saved state held.
  if ((p->options & kPortOptDropOnClose) != 0) Out(p, kUartMcr, 0);
  ClearPending(p);
  // The caller's reference may be the PortTable entry itself (the exit
  // handler closes through it): Release clears both.
  PortRec* owned = p;
  Release(owned);
  port = nullptr;
}

void UartActivate(PortRec* p, bool installVector) {
  bool wasEnabled = CpuSaveAndDisable();
  p->ierShadow = kIerNoTransmit;
  // Going through zero lets a condition already pending raise a fresh interrupt edge.
  Out(p, kUartIer, 0);
  Out(p, kUartIer, kIerNoTransmit);
  p->lineStatus = In(p, kUartLsr);
  p->modemStatus = In(p, kUartMsr);
  (void)In(p, kUartRbr);
  (void)In(p, kUartIir);

  p->irq = uartIrqTable[p->comName & 7];
  if (p->irq > 15) {  // refused at open and by PortSetUart; never unmask garbage
    CpuRestoreInterrupts(wasEnabled);
    return;
  }
  uint16_t maskPort = MaskPort(p->irq);
  uint8_t bit = MaskBit(p->irq);
  // The IRQ stays masked while its vector changes and is unmasked only once the entry is in place.
  IoOut(maskPort, static_cast<uint8_t>(IoIn(maskPort) | bit));
  if (p->irq < 8) {
    p->options &= static_cast<uint16_t>(~kPortOptSecondPic);
  } else {
    p->options |= kPortOptSecondPic;
  }
  if (installVector) CpuSetVector(p->vector, SlotEntryAddress(p->isrSlot));
  IoOut(maskPort, static_cast<uint8_t>(IoIn(maskPort) & ~bit));
  // IRQs 8 to 15 reach the CPU through the first controller's cascade input, so that must be open
  // as well.
  if (p->irq >= 8) {
    uint8_t cascade = static_cast<uint8_t>(1u << kPicCascadeIrq);
    IoOut(kPicMasterData, static_cast<uint8_t>(IoIn(kPicMasterData) & ~cascade));
  }
  // OUT2 gates the UART's interrupt line on PC hardware, so it is raised last. The other bits come
  // from the chip and stay as they were.
  p->mcrShadow = static_cast<uint8_t>(In(p, kUartMcr) | kMcrOut2);
  Out(p, kUartMcr, p->mcrShadow);
  p->txIdle = true;
  p->txIntOn = false;
  CpuRestoreInterrupts(wasEnabled);
}

void UartDeactivate(PortRec* p, bool restoreVector) {
  bool wasEnabled = CpuSaveAndDisable();
  p->mcrShadow &= static_cast<uint8_t>(~kMcrOut2);
  Out(p, kUartMcr, p->mcrShadow);
  Out(p, kUartIer, 0);
  p->ierShadow = 0;
  ClearPending(p);
  if (p->irq <= 15) {
    uint16_t maskPort = MaskPort(p->irq);
    // Only the port's own bit is masked. The cascade input stays open, since other devices on the
    // second controller use it.
    IoOut(maskPort, static_cast<uint8_t>(IoIn(maskPort) | MaskBit(p->irq)));
  }
  if (restoreVector) CpuSetVector(p->vector, p->saveArea.oldVector);
  CpuRestoreInterrupts(wasEnabled);
}

void UartPortSaveState(PortRec* p, PortSaveArea& area) { UartSaveState(p->baseAddr, area); }

void UartPortRestoreState(PortRec* p, const PortSaveArea& area) {
  UartRestoreState(p->baseAddr, area);
  p->lineStatus = In(p, kUartLsr);
  p->modemStatus = In(p, kUartMsr);
  (void)In(p, kUartRbr);
  (void)In(p, kUartIir);
}

}  // namespace uart_detail
