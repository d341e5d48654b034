// The port layer's chief header: the port record, the status word and its
// codes, the option bits, the table of driver operations with its dispatch
// wrappers, the table of open ports and the driver-independent services.
// The drivers themselves (UART, FOSSIL) live in their own files.
#pragma once
#include <bitset>
#include <cstdint>

#include "comm/timers.h"
#include "platform/core/memory.h"
#include "platform/core/pstring.h"

// ---------------------------------------------------------------------------
// AsyncStatus: the status word of the comm, modem and transfer layers.
// Operations clear it on entry and set a code on failure; a code of 10000 or
// more is a condition that also went through PortError.
extern uint16_t AsyncStatus;

constexpr uint16_t kAsyncOk = 0;
constexpr uint16_t kAsyncNoMemory = 8;              // no memory for a record or buffer
constexpr uint16_t kAsyncNoSlot = 2900;             // PortTable full or no UART interrupt slot
constexpr uint16_t kAsyncOverrun = 2901;            // receive overrun seen on the line
constexpr uint16_t kAsyncParityError = 2902;        // parity error seen
constexpr uint16_t kAsyncFramingError = 2903;       // framing error seen
constexpr uint16_t kAsyncBufferFull = 2921;         // receive overflow, or transmit buffer full
constexpr uint16_t kAsyncNoChar = 2922;             // no (or too few) characters waiting
constexpr uint16_t kAsyncTimeout = 2923;            // timed out
constexpr uint16_t kAsyncIncompleteString = 2924;   // characters stopped before a whole string
constexpr uint16_t kAsyncStringTooLong = 2925;      // string longer than 255 characters
constexpr uint16_t kAsyncAborted = 2926;            // the port's abortFunc said abort
constexpr uint16_t kAsyncNoFossil = 2950;           // no FOSSIL driver answered
constexpr uint16_t kAsyncFossilLineRefused = 8900;  // FOSSIL did not accept the line settings
constexpr uint16_t kAsyncBadBufferSize = 8901;      // buffer size outside 10..65521
constexpr uint16_t kAsyncFossilBaud = 8903;         // bit rate the FOSSIL cannot do
constexpr uint16_t kAsyncFossilFlow = 8904;         // FOSSIL flow needs both RTS and CTS
constexpr uint16_t kAsyncNoDriver = 8905;           // no driver has filled this operation
constexpr uint16_t kAsyncNoUart = 8906;             // no UART at the port's address
constexpr uint16_t kAsyncFossilParity = 8907;       // parity the FOSSIL cannot do
constexpr uint16_t kAsyncBadFlowThresholds = 18901; // flow-control thresholds out of range
constexpr uint16_t kAsyncBadBaud = 18903;           // bit rate outside 10..115200
constexpr uint16_t kAsyncBadArgument = 18904;       // zero length, no limit and no terminators, ...
constexpr uint16_t kAsyncNoDirectAccess = 18910;    // the ring buffers are not reachable
constexpr uint16_t kAsyncNotSupported = 18911;      // the FOSSIL driver cannot do this
constexpr uint16_t kAsyncReported = 10000;          // added to a code passed to PortError

// ---------------------------------------------------------------------------
// Port option bits (PortRec::options).
constexpr uint16_t kPortOptPartialStrings = 0x0001;  // string reads take what has arrived
constexpr uint16_t kPortOptKeepTerminator = 0x0002;  // keep the terminator in the string
constexpr uint16_t kPortOptNoRoomCheck = 0x0004;     // sends do not refuse for lack of room
constexpr uint16_t kPortOptIgnoreCase = 0x0008;      // terminators and waits ignore case
constexpr uint16_t kPortOptRestoreOnClose = 0x0010;  // UART: restore registers and vector
constexpr uint16_t kPortOptDropOnClose = 0x0020;     // UART: drop DTR and RTS on close
constexpr uint16_t kPortOptRaiseOnOpen = 0x0040;     // UART: PortOpen raises DTR and RTS
constexpr uint16_t kPortOptSecondPic = 0x1000;       // UART: IRQ on the second controller
constexpr uint16_t kPortOptFossilWaitTx = 0x2000;    // FOSSIL: transmit waits for room
constexpr uint16_t kPortOptFossilTrustFree = 0x4000; // FOSSIL: trust its free-space count
constexpr uint16_t kPortOptFossilOneIsEmpty = 0x8000;// FOSSIL: one byte used counts as empty
constexpr uint16_t kPortOptProtected = kPortOptSecondPic;  // only the driver changes it
constexpr uint16_t kPortDefaultUartOptions = 0x0077;
constexpr uint16_t kPortDefaultFossilOptions = 0xA077;

// Hardware flow options (hwOptions of PortSetHWFlow).
constexpr uint8_t kHwFlowUseDtr = 0x01;     // DTR paces the remote side
constexpr uint8_t kHwFlowUseRts = 0x02;     // RTS paces the remote side
constexpr uint8_t kHwFlowNeedDsr = 0x04;    // send only while DSR is up
constexpr uint8_t kHwFlowNeedCts = 0x08;    // send only while CTS is up
constexpr uint8_t kHwFlowInvertDtr = 0x10;
constexpr uint8_t kHwFlowInvertRts = 0x20;
constexpr uint8_t kHwFlowInvertDsr = 0x40;
constexpr uint8_t kHwFlowInvertCts = 0x80;

// XON/XOFF options (swOptions of PortSetSWFlow, PortRec::swFlowOptions).
constexpr uint8_t kSwFlowReceive = 0x01;   // send XOFF/XON to pace the remote side
constexpr uint8_t kSwFlowTransmit = 0x02;  // obey XOFF/XON from the remote side

// Modem and line status bits as the port layer reads them.
constexpr uint8_t kModemStatusCarrier = 0x80;     // data carrier detect
constexpr uint8_t kLineStatusTxEmpty = 0x40;      // transmitter empty

constexpr uint8_t kNoCharacter = 0xFF;            // ch when nothing could be taken
constexpr uint8_t kPortTableSize = 36;            // PortTable indexes 1..36
constexpr uint8_t kPortFirstFossilIndex = 9;      // UART ports take 1..8

// ---------------------------------------------------------------------------
struct PortRec;

// What PortError hands to a caller's error procedure. Changes the procedure
// makes to it are not copied back.
struct PortErrorPair {
  uint16_t code = 0;
  PortRec* port = nullptr;
};

using PortCloseProc = void (*)(PortRec*& port);
using PortErrorProc = void (*)(void* errorData, PortErrorPair& pair);
using PortAbortFunc = bool (*)(PortRec* port);

// The initial errorProc and abortFunc of every new port.
void PortNoErrorProc(void* errorData, PortErrorPair& pair);
bool PortNeverAbort(PortRec* port);

// The UART state found when a port was opened, put back on close.
struct PortSaveArea {
  uint8_t ier = 0;          // interrupt-enable register
  uint8_t mcr = 0;          // modem control register
  uint8_t lcr = 0;          // line control register
  uint8_t divisorLow = 0;
  uint8_t divisorHigh = 0;
  uint8_t fifoControl = 0;  // read only on a 16550A
  FarPtr oldVector;         // handler that was installed on the port's vector
};

// One open port. The ring-buffer references point into buffers allocated by
// the driver; the interrupt handler writes inHead and outTail, the
// foreground inTail and outHead (see the concurrency notes in the services).
struct PortRec {
  uint16_t baseAddr = 0;
  uint16_t options = 0;
  uint16_t inSize = 0;
  uint16_t inCount = 0;
  uint16_t outSize = 0;
  uint16_t outCount = 0;
  uint16_t overflowCount = 0;
  uint16_t swFlowFull = 0;
  uint16_t swFlowResume = 0;
  uint16_t hwFlowFull = 0;
  uint16_t hwFlowResume = 0;
  int32_t baud = 0;
  uint8_t* inBuf = nullptr;
  uint8_t* inHead = nullptr;
  uint8_t* inTail = nullptr;
  uint8_t* inEnd = nullptr;
  uint8_t* outBuf = nullptr;
  uint8_t* outHead = nullptr;
  uint8_t* outTail = nullptr;
  uint8_t* outEnd = nullptr;
  uint8_t comName = 0;
  uint8_t vector = 0;
  uint8_t irq = 0;
  uint8_t ierShadow = 0;
  uint8_t tableIndex = 0;
  uint8_t isrSlot = 0;
  uint8_t modemStatus = 0;
  uint8_t mcrShadow = 0;
  uint8_t lineStatus = 0;
  uint8_t lcrShadow = 0;
  uint8_t swFlowOptions = 0;
  bool remoteXoff = false;
  bool xoffSent = false;
  uint8_t xonChar = 0x11;
  uint8_t xoffChar = 0x13;
  bool breakReceived = false;
  bool txIdle = true;
  bool bufferedOutput = false;
  bool txIntOn = false;
  bool buffersAccessible = false;
  // The driver's modem status is modemStatus itself, which only its handler
  // and its own calls change (the UART driver): the carrier is read there.
  bool modemStatusKept = false;
  bool is8250B = false;
  uint8_t parity = 0;
  uint8_t dataBits = 8;
  uint8_t stopBits = 1;
  uint8_t lastRxChar = 0;
  uint8_t txHold = 0;
  uint8_t hwFlowExpect = 0;
  uint8_t hwFlowMask = 0;
  uint8_t hwFlowAssert = 0;
  uint8_t hwFlowLines = 0;
  bool hwFlowHeld = false;
  bool reduceCodes = false;
  PortCloseProc closeProc = nullptr;
  PortErrorProc errorProc = PortNoErrorProc;
  void* errorData = nullptr;
  PortAbortFunc abortFunc = PortNeverAbort;
  PortSaveArea saveArea;
};

// ---------------------------------------------------------------------------
// The 29 driver operations, in their fixed order. The active driver copies a
// whole table of its own into PortDriverTable.
struct PortDriverTableRec {
  void (*portOpen)(uint8_t comName, int32_t baud, uint8_t parity, uint8_t dataBits,
                   uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options,
                   PortRec*& port);                                            // 0
  void (*portOpenKeep)(uint8_t comName, uint16_t inSize, uint16_t outSize, PortRec*& port);  // 1
  void (*portClose)(PortRec*& port);                                           // 2
  void (*portSetLine)(PortRec* port, int32_t baud, uint8_t parity, uint8_t dataBits,
                      uint8_t stopBits);                                       // 3
  void (*portGetLine)(PortRec* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                      uint8_t& stopBits, bool fromHardware);                   // 4
  void (*portSetModem)(PortRec* port, bool dtr, bool rts);                     // 5
  void (*portGetModem)(PortRec* port, bool& dtr, bool& rts);                   // 6
  void (*portGetChar)(PortRec* port, uint8_t& ch);                             // 7
  void (*portPeekChar)(PortRec* port, uint8_t& ch, uint16_t n);                // 8
  void (*portPutChar)(PortRec* port, uint8_t ch);                              // 9
  void (*portStartTransmit)(PortRec* port);                                    // 10
  bool (*portCharReady)(PortRec* port);                                        // 11
  bool (*portTransReady)(PortRec* port);                                       // 12
  void (*portSendBreak)(PortRec* port);                                        // 13
  void (*portActivate)(PortRec* port, bool installVector);                     // 14
  void (*portDeactivate)(PortRec* port, bool restoreVector);                   // 15
  void (*portSaveState)(PortRec* port, PortSaveArea& area);                    // 16
  void (*portRestoreState)(PortRec* port, const PortSaveArea& area);           // 17
  void (*portError)(PortRec* port, uint16_t code);                             // 18
  uint8_t (*portLineStatus)(PortRec* port);                                    // 19
  uint8_t (*portModemStatus)(PortRec* port);                                   // 20
  void (*portSetHWFlow)(PortRec* port, bool enable, uint16_t full, uint16_t resume,
                        uint8_t hwOptions);                                    // 21
  uint8_t (*portHWFlowState)(PortRec* port);                                   // 22
  void (*portSetSWFlow)(PortRec* port, bool enable, uint16_t full, uint16_t resume,
                        uint8_t swOptions);                                    // 23
  uint8_t (*portSWFlowState)(PortRec* port);                                   // 24
  void (*portSetSWFlowChars)(PortRec* port, uint8_t xon, uint8_t xoff, bool resume);  // 25
  void (*portBufferStatus)(PortRec* port, uint16_t& inFree, uint16_t& outFree,
                           uint16_t& inUsed, uint16_t& outUsed);               // 26
  void (*portFlushBuffers)(PortRec* port, bool flushIn, bool flushOut);        // 27
  void (*portSetUart)(uint8_t comName, uint16_t base, uint8_t irq, uint8_t vector);  // 28
};

// The active driver's operations. Until a driver fills it, every operation
// but portError is a stub that sets 8905.
extern PortDriverTableRec PortDriverTable;
// The stub table itself, for drivers that leave an operation unfilled.
extern const PortDriverTableRec kPortDriverStubs;

// The open ports, index 1..36 (index 0 is never used). UART ports take
// 1..8 (equal to their interrupt slot), FOSSIL ports 9..36.
extern PortRec* PortTable[kPortTableSize + 1];

// The PortError both drivers use: store the code, call a caller-installed
// errorProc with errorData and the pair (code, port), then reduce the status
// modulo 10000 when the port's reduceCodes is set.
void PortErrorCommon(PortRec* port, uint16_t code);

// Module start-up: stubs into PortDriverTable, PortTable cleared,
// ClosePortsOnExit at the head of the exit handler chain.
void PortLayerInit();
// Port-layer defaults set after the timers are ready (portCharHook).
void PortLayerDefaults();
// Exit handler: puts the previous handler back, then closes every port still
// in PortTable with the close operation of the driver that opened it.
void ClosePortsOnExit();

// Machine-class test used by the UART driver to place COM3 and COM4.
bool IsPs2Machine();

// ---------------------------------------------------------------------------
// Dispatch wrappers: callers write PortPutChar(port, ch). An operation given
// a nil port reference sets 18904 and does nothing (closing nil is a no-op
// with status 0, as every driver's close does).
namespace port_detail {
inline bool NilPort(const PortRec* port) {
  if (port != nullptr) return false;
  AsyncStatus = kAsyncBadArgument;
  return true;
}
}  // namespace port_detail

// A nil port still records the code: the status is what callers test.
inline void PortError(PortRec* port, uint16_t code) { PortDriverTable.portError(port, code); }
inline void PortOpen(uint8_t comName, int32_t baud, uint8_t parity, uint8_t dataBits,
                     uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options,
                     PortRec*& port) {
  PortDriverTable.portOpen(comName, baud, parity, dataBits, stopBits, inSize, outSize, options,
                           port);
}
inline void PortOpenKeep(uint8_t comName, uint16_t inSize, uint16_t outSize, PortRec*& port) {
  PortDriverTable.portOpenKeep(comName, inSize, outSize, port);
}
inline void PortClose(PortRec*& port) {
  if (port == nullptr) {
    AsyncStatus = kAsyncOk;
    return;
  }
  PortDriverTable.portClose(port);
}
inline void PortSetLine(PortRec* port, int32_t baud, uint8_t parity, uint8_t dataBits,
                        uint8_t stopBits) {
  if (port_detail::NilPort(port)) return;
  PortDriverTable.portSetLine(port, baud, parity, dataBits, stopBits);
}
inline void PortGetLine(PortRec* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                        uint8_t& stopBits, bool fromHardware) {
  if (port_detail::NilPort(port)) return;
  PortDriverTable.portGetLine(port, baud, parity, dataBits, stopBits, fromHardware);
}
inline void PortSetModem(PortRec* port, bool dtr, bool rts) {
  if (port_detail::NilPort(port)) return;
  PortDriverTable.portSetModem(port, dtr, rts);
}
inline void PortGetModem(PortRec* port, bool& dtr, bool& rts) {
  if (port_detail::NilPort(port)) return;
  PortDriverTable.portGetModem(port, dtr, rts);
}
inline void PortGetChar(PortRec* port, uint8_t& ch) {
  if (port_detail::NilPort(port)) {
    ch = kNoCharacter;
    return;
  }
  PortDriverTable.portGetChar(port, ch);
}
// Position 0 would be the character before the next one: a bad argument,
// refused here so that no driver reads outside its ring.
inline void PortPeekChar(PortRec* port, uint8_t& ch, uint16_t n) {
  if (port_detail::NilPort(port)) {
    ch = kNoCharacter;
    return;
  }
  if (n == 0) {
    ch = kNoCharacter;
    PortError(port, kAsyncBadArgument);
    return;
  }
  PortDriverTable.portPeekChar(port, ch, n);
}
inline void PortPutChar(PortRec* port, uint8_t ch) {
  if (port_detail::NilPort(port)) return;
  PortDriverTable.portPutChar(port, ch);
}
inline void PortStartTransmit(PortRec* port) {
  if (port_detail::NilPort(port)) return;
  PortDriverTable.portStartTransmit(port);
}
inline bool PortCharReady(PortRec* port) {
  if (port_detail::NilPort(port)) return false;
  return PortDriverTable.portCharReady(port);
}
inline bool PortTransReady(PortRec* port) {
  if (port_detail::NilPort(port)) return false;
  return PortDriverTable.portTransReady(port);
}
inline void PortSendBreak(PortRec* port) {
  if (port_detail::NilPort(port)) return;
  PortDriverTable.portSendBreak(port);
}
inline void PortActivate(PortRec* port, bool installVector) {
  if (port_detail::NilPort(port)) return;
  PortDriverTable.portActivate(port, installVector);
}
inline void PortDeactivate(PortRec* port, bool restoreVector) {
  if (port_detail::NilPort(port)) return;
  PortDriverTable.portDeactivate(port, restoreVector);
}
inline void PortSaveState(PortRec* port, PortSaveArea& area) {
  if (port_detail::NilPort(port)) return;
  PortDriverTable.portSaveState(port, area);
}
inline void PortRestoreState(PortRec* port, const PortSaveArea& area) {
  if (port_detail::NilPort(port)) return;
  PortDriverTable.portRestoreState(port, area);
}
inline uint8_t PortLineStatus(PortRec* port) {
  if (port_detail::NilPort(port)) return 0;
  return PortDriverTable.portLineStatus(port);
}
inline uint8_t PortModemStatus(PortRec* port) {
  if (port_detail::NilPort(port)) return 0;
  return PortDriverTable.portModemStatus(port);
}
inline void PortSetHWFlow(PortRec* port, bool enable, uint16_t full, uint16_t resume,
                          uint8_t hwOptions) {
  if (port_detail::NilPort(port)) return;
  PortDriverTable.portSetHWFlow(port, enable, full, resume, hwOptions);
}
inline uint8_t PortHWFlowState(PortRec* port) {
  if (port_detail::NilPort(port)) return 0;
  return PortDriverTable.portHWFlowState(port);
}
inline void PortSetSWFlow(PortRec* port, bool enable, uint16_t full, uint16_t resume,
                          uint8_t swOptions) {
  if (port_detail::NilPort(port)) return;
  PortDriverTable.portSetSWFlow(port, enable, full, resume, swOptions);
}
inline uint8_t PortSWFlowState(PortRec* port) {
  if (port_detail::NilPort(port)) return 0;
  return PortDriverTable.portSWFlowState(port);
}
inline void PortSetSWFlowChars(PortRec* port, uint8_t xon, uint8_t xoff, bool resume) {
  if (port_detail::NilPort(port)) return;
  PortDriverTable.portSetSWFlowChars(port, xon, xoff, resume);
}
inline void PortBufferStatus(PortRec* port, uint16_t& inFree, uint16_t& outFree,
                             uint16_t& inUsed, uint16_t& outUsed) {
  if (port_detail::NilPort(port)) {
    inFree = outFree = inUsed = outUsed = 0;
    return;
  }
  PortDriverTable.portBufferStatus(port, inFree, outFree, inUsed, outUsed);
}
inline void PortFlushBuffers(PortRec* port, bool flushIn, bool flushOut) {
  if (port_detail::NilPort(port)) return;
  PortDriverTable.portFlushBuffers(port, flushIn, flushOut);
}
inline void PortSetUart(uint8_t comName, uint16_t base, uint8_t irq, uint8_t vector) {
  PortDriverTable.portSetUart(comName, base, irq, vector);
}

// ---------------------------------------------------------------------------
// Driver-independent services (port_services.cpp). Ticks are BIOS ticks.

// A 256-bit set of characters (terminator sets).
using CharSet = std::bitset<256>;
// Adds the other case of every letter (and of 64/96, 91..95/123..127).
void MakeCaselessSet(CharSet& set);

// One test of a wait loop: expired (2923) or aborted (2926) → true.
bool PortWaitCheck(PortRec* port, EventTimer timer);
void PortGetCharTimeout(PortRec* port, uint8_t& ch, uint16_t ticks);
void PortPeekCharTimeout(PortRec* port, uint8_t& ch, uint16_t n, uint16_t ticks);
bool PortStringReady(PortRec* port, uint8_t maxLen, const CharSet& terminators);
void PortGetString(PortRec* port, PString& s, uint8_t maxLen, const CharSet& terminators);
void PortGetStringTimeout(PortRec* port, PString& s, uint8_t maxLen, const CharSet& terminators,
                          uint16_t ticks);
void PortWaitForString(PortRec* port, const PString& s, uint16_t ticks);
void PortPutString(PortRec* port, const PString& s);
void PortPutBlock(PortRec* port, const uint8_t* data, uint16_t len, uint16_t& written);
void PortPutBlockDirect(PortRec* port, const uint8_t* data, uint16_t len, uint16_t& written);
void PortFlushIn(PortRec* port);
void PortFlushOut(PortRec* port);
uint16_t PortInUsed(PortRec* port);
uint16_t PortOutUsed(PortRec* port);
uint16_t PortOutFree(PortRec* port);
void PortDrainOut(PortRec* port, uint16_t ticks);
void PortHWFlowEnable(PortRec* port, uint16_t full, uint16_t resume, uint8_t hwOptions);
void PortSetDTR(PortRec* port, bool on);
void PortSetRTS(PortRec* port, bool on);
uint8_t PortCheckModemStatus(PortRec* port, uint8_t keepMask);
bool PortCarrier(PortRec* port);
bool PortTransmitterEmpty(PortRec* port);
void PortSetAbortFunc(PortRec* port, PortAbortFunc func);
void PortOptionsOn(PortRec* port, uint16_t bits);
void PortOptionsOff(PortRec* port, uint16_t bits);
bool PortOptionsAre(PortRec* port, uint16_t bits);

// Called with every character PortWaitForString takes; initially does nothing.
using PortCharHookProc = void (*)(PortRec* port, uint8_t ch);
extern PortCharHookProc portCharHook;
void PortNoCharHook(PortRec* port, uint8_t ch);
