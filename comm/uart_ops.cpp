// The UART driver's remaining table operations: line and modem settings,
// taking and queueing characters, break, status, XON/XOFF and flow-line
// settings, buffer figures and flushing. The interrupt side is in
// uart_isr.cpp, opening and closing in uart_open.cpp.
#include "comm/comm_util.h"
#include "comm/uart_driver.h"
#include "comm/uart_internal.h"
#include "platform/core/cpu.h"

namespace uart_detail {

namespace {

// Carries out the foreground's requests on an open port, sharing the PortRec with the interrupt
// handler. Reading drains the ring the handler fills and, once enough room is back, lets the
// remote side resume; writing fills the ring the handler empties and starts an idle transmitter.
// Settings calls change the record and the chip together, keeping shadows of the line and modem
// control registers. Steps the handler must not cut into, such as divisor access, output queueing
// and direct sends, run with interrupts disabled and then restore the caller's interrupt state.
constexpr uint8_t kParityBits[5] = {0x00, 0x08, 0x18, 0x28, 0x38};  // none odd even mark space
constexpr uint8_t kStopBits[2] = {0x00, kLcrStopBits};
constexpr uint32_t kLineDrainPolls = 30000;

// Puts the receive-flow lines back at their inviting level.
void ReleaseFlowLines(PortRec* p) {
  // The exclusive-or undoes the one the handler made when it dropped the lines, whatever their
  // polarity. It is right only while hwFlowHeld is set: a second call would drop them again.
  p->mcrShadow ^= p->hwFlowLines;
  Out(p, kUartMcr, p->mcrShadow);
  p->hwFlowHeld = false;
}

// The XON goes out at once, ahead of queued output. Interrupts stay off
// meanwhile so that the handler cannot write the holding register between
// the empty test and this write.
void SendXon(PortRec* p) {
  bool wasEnabled = CpuSaveAndDisable();
  p->xoffSent = false;
  SendNow(p, p->xonChar);
  CpuRestoreInterrupts(wasEnabled);
}

// Output held by the modem-status lines waits for a modem-status interrupt
// that new flow settings may never bring: the hold is tested again under
// them, and an idle transmitter is started.
void RestartHeldOutput(PortRec* p) {
  // Only a modem-line hold (1) is cleared. While txHold is nonzero the handler answers a transmit
  // interrupt by switching that interrupt off rather than sending.
  if (p->txHold == 1) p->txHold = 0;
  if (p->outCount != 0) UartStartTransmit(p);
}

}  // namespace

void UartSetLine(PortRec* p, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  AsyncStatus = kAsyncOk;
  // Values outside the line-control tables are refused before anything changes.
  if (parity > 4 || dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2) {
    PortError(p, kAsyncBadArgument);
    return;
  }
  if (baud != 0) {
    if (baud < 10 || baud > static_cast<int32_t>(kUartDivisorBase)) {
      PortError(p, kAsyncBadBaud);
      return;
    }
    // Integer division, so the true rate may lie slightly above the one asked for. The upper limit
    // on baud keeps the divisor at 1 or more.
    auto divisor = static_cast<uint16_t>(kUartDivisorBase / static_cast<uint32_t>(baud));
    bool wasEnabled = CpuSaveAndDisable();
    // With DLAB set, the data and interrupt-enable addresses reach the divisor latch instead. A
    // handler running now would read or write the divisor, hence the disabled interrupts.
    Out(p, kUartLcr, kLcrDlab);
    Out(p, kUartDll, static_cast<uint8_t>(divisor));
    Out(p, kUartDlm, static_cast<uint8_t>(divisor >> 8));
    // Puts back the old format and clears DLAB; the new format is written below, also when baud is
    // 0 and the rate stays.
    Out(p, kUartLcr, p->lcrShadow);
    CpuRestoreInterrupts(wasEnabled);
    p->baud = baud;
  }
  // Eight data bits, even parity and one stop bit give 0x18 | 3 | 0 = 0x1B.
  p->lcrShadow = static_cast<uint8_t>(kParityBits[parity] | (dataBits - 5) | kStopBits[stopBits - 1]);
  Out(p, kUartLcr, p->lcrShadow);
  p->parity = parity;
  p->dataBits = dataBits;
  p->stopBits = stopBits;
  if (baud != 0) {
    p->lineStatus = In(p, kUartLsr);
    p->modemStatus = In(p, kUartMsr);
    (void)In(p, kUartRbr);
    (void)In(p, kUartIir);
  }
}

void UartGetLine(PortRec* p, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
                 bool fromHardware) {
  if (fromHardware) {
    bool wasEnabled = CpuSaveAndDisable();
    // Lets characters under way leave before the line control register is touched; the bound keeps
    // a stuck UART from hanging the program.
    for (uint32_t n = 0; n < kLineDrainPolls; ++n) {
      if ((In(p, kUartLsr) & kLsrTemt) != 0) break;
    }
    uint8_t lcr = In(p, kUartLcr);
    Out(p, kUartLcr, static_cast<uint8_t>(lcr | kLcrDlab));
    uint8_t low = In(p, kUartDll);
    uint8_t high = In(p, kUartDlm);
    Out(p, kUartLcr, lcr);
    CpuRestoreInterrupts(wasEnabled);
    uint16_t divisor = static_cast<uint16_t>(low | (high << 8));
    // A zero divisor would divide by zero, so it is reported as the top rate.
    p->baud = divisor == 0 ? static_cast<int32_t>(kUartDivisorBase)
                           : static_cast<int32_t>(kUartDivisorBase / divisor);
    p->dataBits = static_cast<uint8_t>((lcr & kLcrWordLengthMask) + 5);
    p->stopBits = (lcr & kLcrStopBits) != 0 ? 2 : 1;
    // The inverse of kParityBits: even parity, 0x18, shifts down to 3 and yields 2. Even values
    // lack the parity-enable bit and mean none.
    switch ((lcr & kLcrParityMask) >> 3) {
      case 1: p->parity = 1; break;
      case 3: p->parity = 2; break;
      case 5: p->parity = 3; break;
      case 7: p->parity = 4; break;
      default: p->parity = 0; break;
    }
  }
  baud = p->baud;
  parity = p->parity;
  dataBits = p->dataBits;
  stopBits = p->stopBits;
}

void UartSetModem(PortRec* p, bool dtr, bool rts) {
  // OUT2 is always included, because without it the port's interrupts would stop reaching the
  // controller.
  p->mcrShadow = static_cast<uint8_t>(kMcrOut2 | (dtr ? kMcrDtr : 0) | (rts ? kMcrRts : 0));
  Out(p, kUartMcr, p->mcrShadow);
}

void UartGetModem(PortRec* p, bool& dtr, bool& rts) {
  // Reading the chip also refreshes the shadow that later changes start from.
  p->mcrShadow = In(p, kUartMcr);
  dtr = (p->mcrShadow & kMcrDtr) != 0;
  rts = (p->mcrShadow & kMcrRts) != 0;
}

void UartGetChar(PortRec* p, uint8_t& ch) {
  AsyncStatus = kAsyncOk;
  if (p->inCount == 0) {
    ch = kNoCharacter;
    PortError(p, kAsyncReported + kAsyncNoChar);
    AsyncStatus = kAsyncNoChar;
    return;
  }
  ch = *p->inTail;
  if (++p->inTail == p->inEnd) p->inTail = p->inBuf;
  --p->inCount;

  uint16_t status = kAsyncOk;
  // The handler accumulates these bits, so an error belongs to some character received since the
  // last report, not necessarily to this one. The character is delivered in any case.
  if ((p->lineStatus & kLsrOverrun) != 0) {
    status = kAsyncOverrun;
  } else if ((p->lineStatus & kLsrParity) != 0) {
    status = kAsyncParityError;
  } else if ((p->lineStatus & kLsrFraming) != 0) {
    status = kAsyncFramingError;
  }
  if (status != kAsyncOk) {
    // All three bits are cleared though only the first in the order overrun, parity, framing is
    // reported. An overflow count is left for a later call.
    p->lineStatus &= static_cast<uint8_t>(~(kLsrOverrun | kLsrParity | kLsrFraming));
  } else if (p->overflowCount > 0) {
    status = kAsyncBufferFull;
    p->overflowCount = 0;
  }
  if (status != kAsyncOk) PortError(p, static_cast<uint16_t>(status + kAsyncReported));

  // The gap between the two limits avoids toggling on each character. With full 800 and resume
  // 200, the handler drops the lines when a character arrives with 800 waiting, and the read that
  // leaves 199 raises them.
  if (p->hwFlowLines != 0 && p->hwFlowHeld && p->inCount < p->hwFlowResume) ReleaseFlowLines(p);
  if (p->swFlowOptions != 0 && p->xoffSent && p->inCount < p->swFlowResume) SendXon(p);
}

void UartPeekChar(PortRec* p, uint8_t& ch, uint16_t n) {
  AsyncStatus = kAsyncOk;
  if (n == 0) {  // position 0 would be before the next character
    ch = kNoCharacter;
    PortError(p, kAsyncBadArgument);
    return;
  }
  if (p->inCount < n) {
    ch = kNoCharacter;
    PortError(p, kAsyncReported + kAsyncNoChar);
    AsyncStatus = kAsyncNoChar;
    return;
  }
  // Computed in 32 bits, as the sum can pass 65535 with a large buffer. With size 100, the tail at
  // 98 and n = 5, the offset is 102 and wraps to 2.
  uint32_t offset = static_cast<uint32_t>(p->inTail - p->inBuf) + (n - 1u);
  if (offset >= p->inSize) offset -= p->inSize;
  ch = p->inBuf[offset];
}

void UartPutChar(PortRec* p, uint8_t ch) {
  AsyncStatus = kAsyncOk;
  if (p->bufferedOutput) {
    // This test can run with interrupts on: the handler only takes from the output ring, so room
    // seen here cannot vanish.
    if (p->outCount >= p->outSize) {
      PortError(p, kAsyncReported + kAsyncBufferFull);
      return;
    }
    bool wasEnabled = CpuSaveAndDisable();
    *p->outHead = ch;
    ++p->outCount;
    if (++p->outHead == p->outEnd) p->outHead = p->outBuf;
    StartTransmitter(p);
    CpuRestoreInterrupts(wasEnabled);
    return;
  }
  // Unbuffered output neither waits nor looks at flow control: a busy holding register is reported
  // as a full buffer.
  if ((In(p, kUartLsr) & kLsrThre) != 0) {
    Out(p, kUartThr, ch);
  } else {
    PortError(p, kAsyncReported + kAsyncBufferFull);
  }
}

void UartStartTransmit(PortRec* p) {
  // TransmitNext must not meet the handler halfway: the caller may have
  // interrupts on.
  bool wasEnabled = CpuSaveAndDisable();
  StartTransmitter(p);
  CpuRestoreInterrupts(wasEnabled);
}

bool UartCharReady(PortRec* p) { return p->inCount > 0; }

bool UartTransReady(PortRec* p) {
  if (p->bufferedOutput) return p->outCount < p->outSize;
  return (In(p, kUartLsr) & kLsrThre) != 0;
}

void UartSendBreak(PortRec* p) {
  AsyncStatus = kAsyncOk;
  uint8_t lcr = In(p, kUartLcr);
  bool wasEnabled = CpuSaveAndDisable();
  WaitLineStatus(p, kLsrThre);
  // The zero character serves as a timer: once it has moved to the shift register the break bit is
  // set, and the wait for an empty transmitter then lasts about one character time.
  Out(p, kUartThr, 0);
  WaitLineStatus(p, kLsrThre);
  Out(p, kUartLcr, static_cast<uint8_t>(lcr | kLcrBreak));
  WaitLineStatus(p, kLsrTemt);
  Out(p, kUartLcr, lcr);
  CpuRestoreInterrupts(wasEnabled);
}

uint8_t UartLineStatus(PortRec* p) {
  // Replaces what the handler accumulated with the register's present value.
  p->lineStatus = In(p, kUartLsr);
  return p->lineStatus;
}

// The handler's copy, not a fresh read: the CTS, DSR and carrier change bits in it accumulate over
// interrupts.
uint8_t UartModemStatus(PortRec* p) { return p->modemStatus; }

void UartSetHWFlow(PortRec* p, bool enable, uint16_t full, uint16_t resume, uint8_t hwOptions) {
  AsyncStatus = kAsyncOk;
  if (!enable) {
    // Lines dropped for a full buffer would otherwise stay dropped for good:
    // nothing raises them once the flow lines are forgotten.
    if (p->hwFlowHeld && p->hwFlowLines != 0) ReleaseFlowLines(p);
    p->hwFlowLines = 0;
    p->hwFlowMask = 0;
    RestartHeldOutput(p);
    return;
  }
  if (hwOptions == 0) {
    PortError(p, kAsyncBadArgument);
    return;
  }
  // The limits matter only when this side drops lines of its own; a port that merely obeys CTS or
  // DSR may pass anything.
  if ((hwOptions & (kHwFlowUseDtr | kHwFlowUseRts)) != 0 &&
      !(Between(full, 10, p->inSize) && Between(resume, 10, full))) {
    PortError(p, kAsyncBadFlowThresholds);
    return;
  }
  // Must precede the new settings, since the release toggles the lines recorded in the old ones.
  if (p->hwFlowHeld && p->hwFlowLines != 0) ReleaseFlowLines(p);
  // TransmitHeld holds output when a masked line differs from its expected level. Needing CTS puts
  // it in both values, so low CTS holds; inverted, expect stays 0 and high CTS holds.
  uint8_t mask = 0, expect = 0;
  if ((hwOptions & kHwFlowNeedDsr) != 0) {
    mask |= kMsrDsr;
    if ((hwOptions & kHwFlowInvertDsr) == 0) expect |= kMsrDsr;
  }
  if ((hwOptions & kHwFlowNeedCts) != 0) {
    mask |= kMsrCts;
    if ((hwOptions & kHwFlowInvertCts) == 0) expect |= kMsrCts;
  }
  uint8_t lines = 0, assert = 0;
  if ((hwOptions & kHwFlowUseDtr) != 0) {
    lines |= kMcrDtr;
    if ((hwOptions & kHwFlowInvertDtr) == 0) assert |= kMcrDtr;
  }
  if ((hwOptions & kHwFlowUseRts) != 0) {
    lines |= kMcrRts;
    if ((hwOptions & kHwFlowInvertRts) == 0) assert |= kMcrRts;
  }
  p->hwFlowMask = mask;
  p->hwFlowExpect = expect;
  p->hwFlowLines = lines;
  p->hwFlowAssert = assert;
  p->hwFlowFull = full;
  p->hwFlowResume = resume;
  RestartHeldOutput(p);
}

// 0 is off, 1 on with nothing held, 2 output held by the remote side, 3 input held by this side, 4
// both.
uint8_t UartHWFlowState(PortRec* p) {
  if (p->hwFlowLines == 0 && p->hwFlowMask == 0) return 0;
  bool txHeld = p->txHold == 1;
  if (p->hwFlowHeld && txHeld) return 4;
  if (txHeld) return 2;
  if (p->hwFlowHeld) return 3;
  return 1;
}

void UartSetSWFlow(PortRec* p, bool enable, uint16_t full, uint16_t resume, uint8_t swOptions) {
  AsyncStatus = kAsyncOk;
  if (enable && (swOptions & kSwFlowReceive) != 0 &&
      !(Between(full, 10, p->inSize) && Between(resume, 10, full))) {
    PortError(p, kAsyncBadFlowThresholds);
    return;
  }
  // An XOFF this side sent is owed its XON before the settings are
  // replaced, or the remote side would stay paused for good.
  if (p->swFlowOptions != 0 && p->xoffSent) SendXon(p);
  if (!enable) {
    // Output held by an XOFF is no longer held: start it again.
    p->swFlowOptions = 0;
    if (p->outCount != 0) UartStartTransmit(p);
    return;
  }
  p->swFlowOptions = swOptions;
  p->swFlowFull = full;
  p->swFlowResume = resume;
  p->remoteXoff = false;
  p->xoffSent = false;
}

// The same codes as UartHWFlowState: 2 means the remote side sent XOFF, 3 that this side did.
uint8_t UartSWFlowState(PortRec* p) {
  if (p->swFlowOptions == 0) return 0;
  if (p->xoffSent && p->remoteXoff) return 4;
  if (p->xoffSent) return 3;
  if (p->remoteXoff) return 2;
  return 1;
}

void UartSetSWFlowChars(PortRec* p, uint8_t xon, uint8_t xoff, bool resume) {
  // Acts as if the remote side's XON had arrived, for a caller that will not wait for it.
  if (resume && p->remoteXoff) {
    bool wasEnabled = CpuSaveAndDisable();
    p->remoteXoff = false;
    // When the transmitter is not idle, its next interrupt carries on with the queue.
    if (p->outCount != 0 && p->txIdle) TransmitNext(p);
    CpuRestoreInterrupts(wasEnabled);
  }
  // Equal characters are ignored: the handler tests for XOFF first, so it would never recognise
  // the XON.
  if (xon != xoff) {
    p->xonChar = xon;
    p->xoffChar = xoff;
  }
}

void UartBufferStatus(PortRec* p, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                      uint16_t& outUsed) {
  inFree = static_cast<uint16_t>(p->inSize - p->inCount);
  outFree = static_cast<uint16_t>(p->outSize - p->outCount);
  inUsed = p->inCount;
  outUsed = p->outCount;
}

void UartFlushBuffers(PortRec* p, bool flushIn, bool flushOut) {
  if (flushIn) {
    bool wasEnabled = CpuSaveAndDisable();
    // Pointer and count change together; a character stored between the two would leave them
    // disagreeing.
    p->inTail = p->inHead;
    p->inCount = 0;
    CpuRestoreInterrupts(wasEnabled);
    if (p->hwFlowHeld) {
      p->hwFlowHeld = false;
      // The lines are set from hwFlowAssert, not toggled. Each call rewrites the whole register,
      // so the other line's level is passed from the shadow.
      if ((p->hwFlowLines & kMcrDtr) != 0) {
        UartSetModem(p, (p->hwFlowAssert & kMcrDtr) != 0, (p->mcrShadow & kMcrRts) != 0);
      }
      if ((p->hwFlowLines & kMcrRts) != 0) {
        UartSetModem(p, (p->mcrShadow & kMcrDtr) != 0, (p->hwFlowAssert & kMcrRts) != 0);
      }
    }
    if (p->swFlowOptions != 0 && p->xoffSent) {
      p->xoffSent = false;
      UartPutChar(p, p->xonChar);
    }
  }
  if (flushOut) {
    bool wasEnabled = CpuSaveAndDisable();
    // Drops only what is still queued; bytes already in the UART go out.
    p->outTail = p->outHead;
    p->outCount = 0;
    CpuRestoreInterrupts(wasEnabled);
  }
}

}  // namespace uart_detail
