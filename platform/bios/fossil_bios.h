// The machine's resident FOSSIL: an INT 14h handler serving the FOSSIL
// functions over the COM ports' UARTs, with its own receive and transmit
// buffers. It is not the door's FOSSIL driver (comm/fossil_*), which calls it.
//
// A port is served either by the UART driver or by this FOSSIL, never both:
// the FOSSIL takes a port only when a program initialises it (function 04h)
// and lets go at deinitialise (05h). It drives the UART model through its
// registers on the I/O bus, polling with the UART's interrupts switched off,
// as a resident FOSSIL drives the chip; the UART model stays the one owner of
// the host line, so carrier, hang-up on DTR drop and telnet work unchanged.
#pragma once
#include <cstdint>
#include <string>

// Function numbers (AH) this FOSSIL answers.
constexpr uint8_t kFossilSetLine = 0x00;
constexpr uint8_t kFossilTransmitWait = 0x01;
constexpr uint8_t kFossilReceiveWait = 0x02;
constexpr uint8_t kFossilStatus = 0x03;
constexpr uint8_t kFossilInit = 0x04;
constexpr uint8_t kFossilDeinit = 0x05;
constexpr uint8_t kFossilDtr = 0x06;
constexpr uint8_t kFossilFlushOutput = 0x08;  // wait until the output is sent
constexpr uint8_t kFossilPurgeOutput = 0x09;
constexpr uint8_t kFossilPurgeInput = 0x0A;
constexpr uint8_t kFossilTransmitNoWait = 0x0B;
constexpr uint8_t kFossilPeek = 0x0C;
constexpr uint8_t kFossilFlowControl = 0x0F;
constexpr uint8_t kFossilBreak = 0x1A;
constexpr uint8_t kFossilDriverInfo = 0x1B;

constexpr uint16_t kFossilSignature = 0x1954;  // AX after a successful 04h
constexpr uint8_t kFossilRevision = 5;         // BH after 04h
constexpr uint8_t kFossilMaxFunction = kFossilDriverInfo;  // BL after 04h

// Status bits of AH (line) and AL (modem) as 03h returns them.
constexpr uint8_t kFossilLineDataReady = 0x01;  // the input buffer holds data
constexpr uint8_t kFossilLineOverrun = 0x02;    // input was lost
constexpr uint8_t kFossilLineRoom = 0x20;       // the output buffer has room
constexpr uint8_t kFossilLineEmpty = 0x40;      // output buffer and UART empty
constexpr uint8_t kFossilLineTimeout = 0x80;
constexpr uint8_t kFossilModemAlways = 0x08;    // set in every modem status
// AH of a receive-with-wait that got nothing: the timeout bit and the three
// low bits together, so that callers testing either convention see it.
constexpr uint8_t kFossilReceiveFailed = 0x87;

// Flow-control bits of AL for 0Fh.
constexpr uint8_t kFossilFlowObeyXoff = 0x01;  // XOFF from the remote holds output
constexpr uint8_t kFossilFlowCtsRts = 0x02;    // CTS holds output, RTS paces the remote
constexpr uint8_t kFossilFlowSendXoff = 0x08;  // XOFF/XON pace the remote

// Buffer sizes reported by 1Bh.
constexpr uint16_t kFossilRxBufferSize = 4096;
constexpr uint16_t kFossilTxBufferSize = 2048;
// Bytes of the driver information block (1Bh).
constexpr uint16_t kFossilInfoSize = 19;

// The longest a waiting function (01h, 02h, 08h) waits for the line before it
// gives up: a minute of ticks. A real FOSSIL waits for ever; a door must not.
constexpr uint32_t kFossilWaitTicks = 1092;

// Reads TESSRA_FOSSIL (on | off, default on). On: installs the handler on
// vector 14h and the FOSSIL's service of its ports as a machine device. Off:
// vector 14h points at nothing, so INT 14h leaves every register as it was.
// A bad value returns false with a message naming the setting.
bool FossilSetup(std::string& message);

// Forgets every port the FOSSIL served: FossilSetup's first step (tests use
// it too).
void FossilPortsReset();
