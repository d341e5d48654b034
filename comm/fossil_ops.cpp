// The FOSSIL driver's character, modem, flow and buffer operations, each one
// or two INT 14h calls, and the operations a FOSSIL cannot do (18911).
// Opening, closing and line settings are in fossil_open.cpp.
#include "comm/fossil_driver.h"
#include "platform/devices/uart_regs.h"

namespace fossil_detail {

namespace {

// AH after 02h: all three low bits set means the receive failed.
constexpr uint8_t kReceiveFailedBits = 0x07;
constexpr uint8_t kPeekNothing = 0xFF;  // AH after 0Ch with nothing waiting

// The XON/XOFF part of the 0Fh bits from swFlowOptions.
uint8_t SwFlowBits(uint8_t swOptions) {
  uint8_t bits = 0;
  if ((swOptions & kSwFlowTransmit) != 0) bits |= kFlowObeyXoff;
  if ((swOptions & kSwFlowReceive) != 0) bits |= kFlowSendXoff;
  return bits;
}

void SetFlow(PortRec* port, uint8_t bits) {
  SetRegLo(fossilRegs.ax, bits);
  FossilCall(kFnFlowControl, port->comName);
}

}  // namespace

void FossilSetModem(PortRec* port, bool dtr, bool rts) {
  // The FOSSIL has a DTR call only; RTS is recorded.
  SetRegLo(fossilRegs.ax, dtr ? 1 : 0);
  FossilCall(kFnDtr, port->comName);
  port->mcrShadow = static_cast<uint8_t>((port->mcrShadow & ~(kMcrDtr | kMcrRts)) |
                                         (dtr ? kMcrDtr : 0) | (rts ? kMcrRts : 0));
}

void FossilGetModem(PortRec* port, bool& dtr, bool& rts) {
  dtr = true;
  rts = true;
  PortError(port, kAsyncNotSupported);
}

bool FossilCharReady(PortRec* port) {
  FossilStatusRefresh(port);
  return (RegHi(fossilRegs.ax) & kStatusDataReady) != 0;
}

bool FossilTransReady(PortRec* port) {
  FossilStatusRefresh(port);
  return (RegHi(fossilRegs.ax) & kStatusRoom) != 0;
}

uint8_t FossilLineStatus(PortRec* port) {
  FossilStatusRefresh(port);
  return port->lineStatus;
}

uint8_t FossilModemStatus(PortRec* port) {
  FossilStatusRefresh(port);
  return port->modemStatus;
}

void FossilGetChar(PortRec* port, uint8_t& ch) {
  AsyncStatus = kAsyncOk;
  if (!FossilCharReady(port)) {
    PortError(port, kAsyncReported + kAsyncNoChar);  // ch is left as it was
    return;
  }
  FossilCall(kFnReceiveWait, port->comName);
  const uint8_t ah = RegHi(fossilRegs.ax);
  if ((ah & kReceiveFailedBits) == kReceiveFailedBits) {
    ch = kNoCharacter;
    PortError(port, kAsyncReported + kAsyncTimeout);
    return;
  }
  ch = RegLo(fossilRegs.ax);
  port->lineStatus = static_cast<uint8_t>(ah & fossilLineStatusMask);
}

void FossilPeekChar(PortRec* port, uint8_t& ch, uint16_t n) {
  AsyncStatus = kAsyncOk;
  if (n != 1) {
    ch = kNoCharacter;
    PortError(port, kAsyncBadArgument);
    return;
  }
  FossilCall(kFnPeek, port->comName);
  if (RegHi(fossilRegs.ax) == kPeekNothing) {
    PortError(port, kAsyncReported + kAsyncNoChar);
    return;
  }
  AsyncStatus = kAsyncOk;
  port->lineStatus = static_cast<uint8_t>(RegHi(fossilRegs.ax) & fossilLineStatusMask);
  ch = RegLo(fossilRegs.ax);
}

void FossilPutChar(PortRec* port, uint8_t ch) {
  AsyncStatus = kAsyncOk;
  SetRegLo(fossilRegs.ax, ch);
  if ((port->options & kPortOptFossilWaitTx) != 0) {
    // 01h waits until the FOSSIL takes the character and answers the status.
    FossilCall(kFnTransmitWait, port->comName);
    port->modemStatus = static_cast<uint8_t>(RegLo(fossilRegs.ax) & fossilModemStatusMask);
    port->lineStatus = static_cast<uint8_t>(RegHi(fossilRegs.ax) & fossilLineStatusMask);
    return;
  }
  // 0Bh answers only accepted (1) or not (0); that is no status to store.
  FossilCall(kFnTransmitNoWait, port->comName);
  if (fossilRegs.ax == 0) PortError(port, kAsyncReported + kAsyncBufferFull);
}

void FossilSendBreak(PortRec* port) { PortError(port, kAsyncNotSupported); }

void FossilSetSWFlowChars(PortRec* port, uint8_t, uint8_t, bool) {
  PortError(port, kAsyncNotSupported);
}

void FossilSetUart(uint8_t, uint16_t, uint8_t, uint8_t) { AsyncStatus = kAsyncNotSupported; }

// The FOSSIL keeps its port and its interrupt across a DOS shell.
void FossilActivate(PortRec*, bool) {}
void FossilDeactivate(PortRec*, bool) {}
void FossilSaveState(PortRec*, PortSaveArea&) {}
void FossilRestoreState(PortRec*, const PortSaveArea&) {}

void FossilSetHWFlow(PortRec* port, bool enable, uint16_t, uint16_t, uint8_t hwOptions) {
  // The thresholds are the FOSSIL's own business.
  AsyncStatus = kAsyncOk;
  uint8_t bits = 0;
  if (enable) {
    if ((hwOptions & kHwFlowUseRts) == 0 || (hwOptions & kHwFlowNeedCts) == 0) {
      PortError(port, kAsyncFossilFlow);
      return;
    }
    bits = kFlowCtsRts;
  }
  SetFlow(port, static_cast<uint8_t>(bits | SwFlowBits(port->swFlowOptions)));
  port->hwFlowLines = enable ? 1 : 0;
}

uint8_t FossilHWFlowState(PortRec* port) { return port->hwFlowLines == 1 ? 1 : 0; }

void FossilSetSWFlow(PortRec* port, bool enable, uint16_t, uint16_t, uint8_t swOptions) {
  AsyncStatus = kAsyncOk;
  uint8_t bits = 0;
  if (enable) {
    bits = SwFlowBits(swOptions);
    port->swFlowOptions = swOptions;
  } else {
    port->swFlowOptions = 0;
  }
  if (port->hwFlowLines == 1) bits |= kFlowCtsRts;
  SetFlow(port, bits);
}

uint8_t FossilSWFlowState(PortRec* port) { return port->swFlowOptions != 0 ? 1 : 0; }

void FossilBufferStatus(PortRec* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                        uint16_t& outUsed) {
  FossilReadInfo(port);
  const uint16_t inSize = FossilInfoWord(kInfoInSize);
  const uint16_t inLeft = FossilInfoWord(kInfoInFree);
  const uint16_t outSize = FossilInfoWord(kInfoOutSize);
  const uint16_t outLeft = FossilInfoWord(kInfoOutFree);
  const bool oneIsEmpty = (port->options & kPortOptFossilOneIsEmpty) != 0;

  inFree = inLeft;
  inUsed = static_cast<uint16_t>(inSize - inLeft);
  if ((port->options & kPortOptFossilTrustFree) != 0) {
    outFree = oneIsEmpty && outLeft == static_cast<uint16_t>(outSize - 1) ? outSize : outLeft;
  } else {
    // Untrusted counts give all or nothing: room only above 90 % free.
    outFree = outSize != 0 && static_cast<uint32_t>(outLeft) * 100 / outSize > 90 ? 0xFFFF : 0;
  }
  outUsed = static_cast<uint16_t>(outSize - outLeft);
  if (oneIsEmpty && outUsed == 1) outUsed = 0;
}

void FossilFlushBuffers(PortRec* port, bool flushIn, bool flushOut) {
  if (flushIn) FossilCall(kFnPurgeInput, port->comName);
  if (flushOut) FossilCall(kFnPurgeOutput, port->comName);
}

}  // namespace fossil_detail
