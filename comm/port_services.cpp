// Driver-independent port services: PortError, timed waits, string reads
// with terminator sets, string and block sends (with the direct copy into
// the transmit ring), buffer figures, flow and modem-line shortcuts, options.
// Everything reaches the device through the active driver's table.
#include <cstring>

#include "comm/port.h"
#include "platform/core/cpu.h"
#include "platform/core/machine.h"

PortCharHookProc portCharHook = PortNoCharHook;

void PortNoCharHook(PortRec*, uint8_t) {}

namespace {

constexpr std::size_t kStringMax = 255;

uint16_t Reduced(uint16_t status) { return static_cast<uint16_t>(status % kAsyncReported); }

bool IsTimeoutOrAbort(uint16_t status) {
  uint16_t s = Reduced(status);
  return s == kAsyncTimeout || s == kAsyncAborted;
}

// One idle pass of a port wait loop: the host gets at most a millisecond
// (input wakes it at once) and the machine's devices advance; the virtual
// clock moves one tick, so every wait ends. This is not the multitasker's
// time-slice release, which only the door's idle loop makes.
void WaitPass() { MachineIdle(1); }

uint8_t UpperAscii(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// After a wait: a timeout or abort goes through PortError as 12923/12926.
// Returns true when the wait failed.
bool ReportWaitFailure(PortRec* port) {
  if (!IsTimeoutOrAbort(AsyncStatus)) return false;
  PortError(port, static_cast<uint16_t>(Reduced(AsyncStatus) + kAsyncReported));
  return true;
}

}  // namespace

void PortErrorCommon(PortRec* port, uint16_t code) {
  AsyncStatus = code;
  if (port == nullptr) return;
  if (port->errorProc != nullptr && port->errorProc != PortNoErrorProc) {
    PortErrorPair pair{code, port};  // a copy: the procedure's changes stay with it
    port->errorProc(port->errorData, pair);
  }
  if (port->reduceCodes) AsyncStatus = Reduced(AsyncStatus);
}

void MakeCaselessSet(CharSet& set) {
  for (unsigned c = 64; c <= 96; ++c) {
    if (set.test(c)) set.set(c + 32);
  }
  for (unsigned c = 96; c <= 128; ++c) {
    if (set.test(c)) set.set(c - 32);
  }
}

bool PortWaitCheck(PortRec* port, EventTimer timer) {
  if (TimerExpired(timer)) {
    AsyncStatus = kAsyncTimeout;
    return true;
  }
  if (port != nullptr && port->abortFunc != nullptr && port->abortFunc(port)) {
    AsyncStatus = kAsyncAborted;
    return true;
  }
  return false;
}

void PortGetCharTimeout(PortRec* port, uint8_t& ch, uint16_t ticks) {
  ch = kNoCharacter;
  AsyncStatus = kAsyncOk;
  if (port_detail::NilPort(port)) return;
  if (!PortCharReady(port)) {
    EventTimer timer;
    NewTimer(timer, ticks);
    while (!PortCharReady(port)) {
      if (PortWaitCheck(port, timer)) break;
      WaitPass();
    }
    if (ReportWaitFailure(port)) return;
  }
  PortGetChar(port, ch);
}

void PortPeekCharTimeout(PortRec* port, uint8_t& ch, uint16_t n, uint16_t ticks) {
  ch = kNoCharacter;
  AsyncStatus = kAsyncOk;
  if (port_detail::NilPort(port)) return;
  auto ready = [&] { return n <= 1 ? PortCharReady(port) : PortInUsed(port) >= n; };
  if (!ready()) {
    EventTimer timer;
    NewTimer(timer, ticks);
    while (!ready()) {
      if (PortWaitCheck(port, timer)) break;
      WaitPass();
    }
    if (ReportWaitFailure(port)) return;
  }
  PortPeekChar(port, ch, n);
}

bool PortStringReady(PortRec* port, uint8_t maxLen, const CharSet& terminators) {
  if (port_detail::NilPort(port)) return false;
  if (!port->buffersAccessible) {
    PortError(port, kAsyncNoDirectAccess);
    return false;
  }
  uint16_t n = PortInUsed(port);
  if (maxLen > 0 && maxLen <= n) return true;
  if (terminators.none()) return false;
  CharSet set = terminators;
  if (port->options & kPortOptIgnoreCase) MakeCaselessSet(set);
  for (uint16_t i = 1; i <= n && i != 0; ++i) {
    uint8_t ch;
    PortPeekChar(port, ch, i);
    if (AsyncStatus != kAsyncOk) return false;  // fewer waiting than counted
    if (set.test(ch)) return true;
  }
  return false;
}

namespace {

// Stores the i-th character of a string read. A terminator ends the string
// (terminated := true); the 255th character that ends nothing is reported as
// a string too long, and false tells the reader to stop where it is.
bool AppendStringChar(PortRec* port, PString& s, uint8_t ch, std::size_t i, uint8_t maxLen,
                      const CharSet& set, bool& terminated) {
  s.push_back(static_cast<char>(ch));
  if (set.test(ch)) {
    terminated = true;
    return true;
  }
  if (maxLen > 0 && i >= maxLen) return true;
  if (i == kStringMax) {
    PortError(port, kAsyncStringTooLong + kAsyncReported);
    return false;
  }
  return true;
}

}  // namespace

void PortGetString(PortRec* port, PString& s, uint8_t maxLen, const CharSet& terminators) {
  AsyncStatus = kAsyncOk;
  s.clear();
  if (port_detail::NilPort(port)) return;
  if (maxLen == 0 && terminators.none()) {
    PortError(port, kAsyncBadArgument);
    return;
  }
  CharSet set = terminators;
  if (set.any() && (port->options & kPortOptIgnoreCase)) MakeCaselessSet(set);
  if (!(port->options & kPortOptPartialStrings) && port->buffersAccessible &&
      !PortStringReady(port, maxLen, set)) {
    if (AsyncStatus == kAsyncOk) PortError(port, kAsyncNoChar + kAsyncReported);
    return;
  }
  bool terminated = false;
  for (std::size_t i = 1;; ++i) {
    if (!PortCharReady(port)) {
      PortError(port, i == 1 ? kAsyncNoChar + kAsyncReported
                             : kAsyncIncompleteString + kAsyncReported);
      return;  // s holds the i - 1 characters taken
    }
    uint8_t ch;
    PortGetChar(port, ch);
    if (AsyncStatus != kAsyncOk) return;
    if (!AppendStringChar(port, s, ch, i, maxLen, set, terminated)) return;
    if (terminated || (maxLen > 0 && i >= maxLen)) break;
  }
  if (terminated && !(port->options & kPortOptKeepTerminator)) s.pop_back();
}

namespace {

// The character-by-character read of a port without ring-buffer access: each
// character gets the full timeout.
void GetStringByChars(PortRec* port, PString& s, uint8_t maxLen, const CharSet& set,
                      uint16_t ticks) {
  bool terminated = false;
  for (std::size_t i = 1;; ++i) {
    uint8_t ch;
    PortGetCharTimeout(port, ch, ticks);
    if (AsyncStatus != kAsyncOk) {
      if (Reduced(AsyncStatus) == kAsyncNoChar) {
        PortError(port, kAsyncIncompleteString + kAsyncReported);
      }
      return;  // s holds the characters so far
    }
    if (!AppendStringChar(port, s, ch, i, maxLen, set, terminated)) return;
    if (terminated || (maxLen > 0 && i >= maxLen)) break;
  }
  if (terminated && !(port->options & kPortOptKeepTerminator)) s.pop_back();
}

}  // namespace

void PortGetStringTimeout(PortRec* port, PString& s, uint8_t maxLen, const CharSet& terminators,
                          uint16_t ticks) {
  AsyncStatus = kAsyncOk;
  s.clear();
  if (port_detail::NilPort(port)) return;
  EventTimer timer;
  NewTimer(timer, ticks);
  CharSet set = terminators;
  if (port->options & kPortOptIgnoreCase) MakeCaselessSet(set);

  if (!port->buffersAccessible) {
    GetStringByChars(port, s, maxLen, set, ticks);
    return;
  }
  while (!PortStringReady(port, maxLen, set)) {
    if (PortWaitCheck(port, timer)) break;
    WaitPass();
  }
  uint16_t waitStatus = AsyncStatus;
  if (waitStatus != kAsyncOk && !(port->options & kPortOptPartialStrings)) {
    PortError(port, static_cast<uint16_t>(Reduced(waitStatus) + kAsyncReported));
    return;
  }
  PortGetString(port, s, maxLen, set);
  uint16_t readStatus = Reduced(AsyncStatus);
  if (waitStatus != kAsyncOk &&
      (readStatus == kAsyncOk || readStatus == kAsyncNoChar ||
       readStatus == kAsyncIncompleteString)) {
    PortError(port, static_cast<uint16_t>(Reduced(waitStatus) + kAsyncReported));
  }
}

void PortWaitForString(PortRec* port, const PString& s, uint16_t ticks) {
  AsyncStatus = kAsyncOk;
  if (port_detail::NilPort(port)) return;
  PString want = PStrCutCopy(s);
  // Nothing to match: already received.
  if (want.empty()) return;
  bool caseless = (port->options & kPortOptIgnoreCase) != 0;
  if (caseless) {
    for (char& c : want) c = static_cast<char>(UpperAscii(static_cast<uint8_t>(c)));
  }
  EventTimer timer;
  NewTimer(timer, ticks);
  std::size_t matched = 0;
  for (;;) {
    bool took = false;
    if (PortCharReady(port)) {
      took = true;
      uint8_t ch;
      PortGetChar(port, ch);
      if (AsyncStatus != kAsyncOk) break;
      portCharHook(port, ch);
      ++matched;
      if (caseless) ch = UpperAscii(ch);
      if (ch == static_cast<uint8_t>(want[matched - 1])) {
        if (matched == want.size()) return;
      } else {
        matched = ch == static_cast<uint8_t>(want[0]) ? 1 : 0;
      }
    }
    // Tested after every character too, so an endless stream of other
    // characters still ends at the timeout.
    if (PortWaitCheck(port, timer) || AsyncStatus != kAsyncOk) break;
    if (!took) WaitPass();
  }
  ReportWaitFailure(port);
}

void PortPutString(PortRec* port, const PString& s) {
  AsyncStatus = kAsyncOk;
  if (port_detail::NilPort(port)) return;
  PString text = PStrCutCopy(s);
  if (!(port->options & kPortOptNoRoomCheck) && PortOutFree(port) < text.size()) {
    PortError(port, kAsyncBufferFull + kAsyncReported);
    return;
  }
  AsyncStatus = kAsyncOk;
  for (char c : text) {
    PortPutChar(port, static_cast<uint8_t>(c));
    if (AsyncStatus != kAsyncOk) return;
  }
}

namespace {

// The checks both block writes start with: nothing written yet, a port, and
// a block to write (else kAsyncBadArgument through the port's error routine).
bool BlockWriteStarts(PortRec* port, const uint8_t* data, uint16_t len, uint16_t& written) {
  written = 0;
  AsyncStatus = kAsyncOk;
  if (port_detail::NilPort(port)) return false;
  if (len == 0 || data == nullptr) {
    PortError(port, kAsyncBadArgument);
    return false;
  }
  return true;
}

}  // namespace

void PortPutBlock(PortRec* port, const uint8_t* data, uint16_t len, uint16_t& written) {
  if (!BlockWriteStarts(port, data, len, written)) return;
  if (!(port->options & kPortOptNoRoomCheck) && PortOutFree(port) < len) {
    PortError(port, kAsyncBufferFull + kAsyncReported);
    return;
  }
  AsyncStatus = kAsyncOk;
  for (uint16_t i = 0; i < len; ++i) {
    PortPutChar(port, data[i]);
    if (AsyncStatus != kAsyncOk) return;
    written = static_cast<uint16_t>(i + 1);
  }
}

void PortPutBlockDirect(PortRec* port, const uint8_t* data, uint16_t len, uint16_t& written) {
  if (!BlockWriteStarts(port, data, len, written)) return;
  if (!port->buffersAccessible) {
    PortPutBlock(port, data, len, written);
    return;
  }
  uint16_t free = PortOutFree(port);
  if (free < len) {
    if (!(port->options & kPortOptNoRoomCheck)) {
      PortError(port, kAsyncBufferFull + kAsyncReported);
      return;
    }
    len = free;
  }
  AsyncStatus = kAsyncOk;
  if (len == 0) return;
  // The interrupt handler advances outTail and lowers outCount; it never
  // touches outHead, so the room counted above can only have grown.
  bool wasEnabled = CpuSaveAndDisable();
  std::size_t beforeEnd = static_cast<std::size_t>(port->outEnd - port->outHead);
  if (port->outHead >= port->outTail && beforeEnd < len) {
    std::memcpy(port->outHead, data, beforeEnd);
    std::memcpy(port->outBuf, data + beforeEnd, len - beforeEnd);
    port->outHead = port->outBuf + (len - beforeEnd);
  } else {
    std::memcpy(port->outHead, data, len);
    port->outHead += len;
  }
  port->outCount = static_cast<uint16_t>(port->outCount + len);
  if (port->outHead == port->outEnd) port->outHead = port->outBuf;
  PortStartTransmit(port);
  CpuRestoreInterrupts(wasEnabled);
  written = len;
}

void PortFlushIn(PortRec* port) { PortFlushBuffers(port, true, false); }
void PortFlushOut(PortRec* port) { PortFlushBuffers(port, false, true); }

uint16_t PortInUsed(PortRec* port) {
  uint16_t inFree, outFree, inUsed, outUsed;
  PortBufferStatus(port, inFree, outFree, inUsed, outUsed);
  return inUsed;
}

uint16_t PortOutUsed(PortRec* port) {
  uint16_t inFree, outFree, inUsed, outUsed;
  PortBufferStatus(port, inFree, outFree, inUsed, outUsed);
  return outUsed;
}

uint16_t PortOutFree(PortRec* port) {
  uint16_t inFree, outFree, inUsed, outUsed;
  PortBufferStatus(port, inFree, outFree, inUsed, outUsed);
  return outFree;
}

void PortDrainOut(PortRec* port, uint16_t ticks) {
  AsyncStatus = kAsyncOk;
  if (port_detail::NilPort(port)) return;
  if (port->outCount == 0) return;
  EventTimer timer;
  NewTimer(timer, ticks);
  while (port->outCount != 0) {
    if (PortWaitCheck(port, timer)) break;
    WaitPass();
  }
  ReportWaitFailure(port);
}

void PortHWFlowEnable(PortRec* port, uint16_t full, uint16_t resume, uint8_t hwOptions) {
  PortSetHWFlow(port, true, full, resume, hwOptions);
}

void PortSetDTR(PortRec* port, bool on) {
  if (port_detail::NilPort(port)) return;
  PortSetModem(port, on, (port->mcrShadow & 0x02) != 0);
}

void PortSetRTS(PortRec* port, bool on) {
  if (port_detail::NilPort(port)) return;
  PortSetModem(port, (port->mcrShadow & 0x01) != 0, on);
}

namespace {

// The driver's modem status, stored in the record with interrupts off.
uint8_t TakeModemStatus(PortRec* port) {
  bool wasEnabled = CpuSaveAndDisable();
  port->modemStatus = PortModemStatus(port);
  uint8_t status = port->modemStatus;
  CpuRestoreInterrupts(wasEnabled);
  return status;
}

}  // namespace

uint8_t PortCheckModemStatus(PortRec* port, uint8_t keepMask) {
  if (port_detail::NilPort(port)) return 0;
  uint8_t status = TakeModemStatus(port);
  bool wasEnabled = CpuSaveAndDisable();
  port->modemStatus = static_cast<uint8_t>(port->modemStatus & keepMask);
  CpuRestoreInterrupts(wasEnabled);
  return status;
}

bool PortCarrier(PortRec* port) {
  // PortCheckModemStatus keeping every bit: the status is taken as it is,
  // and the second step, which would mask nothing, is left out. A status the
  // record keeps is read there: taking it from the driver with interrupts
  // off would store the same value, and nothing is pending to deliver after
  // (an interrupt is delivered at the end of the platform call that raised it).
  if (port_detail::NilPort(port)) return false;
  uint8_t status = port->modemStatusKept ? port->modemStatus : TakeModemStatus(port);
  return (status & kModemStatusCarrier) != 0;
}

bool PortTransmitterEmpty(PortRec* port) {
  if (port_detail::NilPort(port)) return false;
  port->lineStatus = PortLineStatus(port);
  return (port->lineStatus & kLineStatusTxEmpty) != 0;
}

void PortSetAbortFunc(PortRec* port, PortAbortFunc func) {
  if (port_detail::NilPort(port)) return;
  port->abortFunc = func != nullptr ? func : PortNeverAbort;
}

void PortOptionsOn(PortRec* port, uint16_t bits) {
  if (port_detail::NilPort(port)) return;
  port->options = static_cast<uint16_t>(port->options | (bits & ~kPortOptProtected));
}

void PortOptionsOff(PortRec* port, uint16_t bits) {
  if (port_detail::NilPort(port)) return;
  port->options = static_cast<uint16_t>(port->options & ~(bits & ~kPortOptProtected));
}

bool PortOptionsAre(PortRec* port, uint16_t bits) {
  if (port_detail::NilPort(port)) return false;
  return (port->options & bits) == bits;
}
