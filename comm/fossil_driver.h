// The FOSSIL driver: every port operation handed to a resident FOSSIL through
// INT 14h, with a thin port record and no buffers or interrupt handler of its
// own. The port record and the driver table are in comm/port.h.
#pragma once
#include <cstdint>

#include "comm/port.h"
#include "platform/core/cpu.h"

// Fills every PortDriverTable operation except PortStartTransmit, which it
// leaves as it is (only ports with buffersAccessible use it). Does not touch
// open ports.
void ActivateFossilDriver();

// The driver's module start-up: the call block cleared and the driver
// activated (the UART driver's start-up, which runs next, takes over).
void FossilDriverStartup();

// The masks ANDed with the FOSSIL's modem and line status bytes before they
// are stored in the port record; both FFh.
extern uint8_t fossilModemStatusMask;
extern uint8_t fossilLineStatusMask;

namespace fossil_detail {

constexpr uint8_t kFossilInterrupt = 0x14;
constexpr uint16_t kFossilSignature = 0x1954;

// FOSSIL function numbers (AH).
constexpr uint8_t kFnSetLine = 0x00;
constexpr uint8_t kFnTransmitWait = 0x01;
constexpr uint8_t kFnReceiveWait = 0x02;
constexpr uint8_t kFnStatus = 0x03;
constexpr uint8_t kFnInit = 0x04;
constexpr uint8_t kFnDeinit = 0x05;
constexpr uint8_t kFnDtr = 0x06;
constexpr uint8_t kFnPurgeOutput = 0x09;
constexpr uint8_t kFnPurgeInput = 0x0A;
constexpr uint8_t kFnTransmitNoWait = 0x0B;
constexpr uint8_t kFnPeek = 0x0C;
constexpr uint8_t kFnFlowControl = 0x0F;
constexpr uint8_t kFnDriverInfo = 0x1B;

// Status bits (AH of 03h).
constexpr uint8_t kStatusDataReady = 0x01;
constexpr uint8_t kStatusRoom = 0x20;

// Flow-control bits (AL of 0Fh).
constexpr uint8_t kFlowObeyXoff = 0x01;
constexpr uint8_t kFlowCtsRts = 0x02;
constexpr uint8_t kFlowSendXoff = 0x08;

// The driver information block (1Bh): its size as asked for, and the
// offsets of the fields used.
constexpr uint16_t kInfoAskSize = 21;
constexpr uint16_t kInfoInSize = 8;
constexpr uint16_t kInfoInFree = 10;
constexpr uint16_t kInfoOutSize = 12;
constexpr uint16_t kInfoOutFree = 14;
constexpr uint16_t kInfoLineParams = 18;
// Where the driver keeps the block for the FOSSIL to fill: in the DOS
// communication area at 0050h, which nothing of this machine uses.
constexpr uint16_t kInfoSeg = 0x0050;
constexpr uint16_t kInfoOff = 0x00E0;

// The one shared register block, filled before each INT 14h and read back
// after it. Not re-entrant: no operation may run from an interrupt handler.
extern CpuRegs fossilRegs;

// AH := function, DX := port; the other registers as the caller left them
// in fossilRegs; then INT 14h.
void FossilCall(uint8_t function, uint16_t portNumber);
// 03h: modemStatus := AL and mask, lineStatus := AH and mask.
void FossilStatusRefresh(PortRec* port);
// 1Bh into the block, which is filled with FFh first: what the FOSSIL does
// not copy reads as FFh.
void FossilReadInfo(PortRec* port);
uint16_t FossilInfoWord(uint16_t offset);
uint8_t FossilInfoByte(uint16_t offset);

// The operations, as ActivateFossilDriver puts them in the table.
void FossilOpen(uint8_t comName, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits,
                uint16_t inSize, uint16_t outSize, uint16_t options, PortRec*& port);
void FossilOpenKeep(uint8_t comName, uint16_t inSize, uint16_t outSize, PortRec*& port);
void FossilClose(PortRec*& port);
void FossilSetLine(PortRec* port, int32_t baud, uint8_t parity, uint8_t dataBits,
                   uint8_t stopBits);
void FossilGetLine(PortRec* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                   uint8_t& stopBits, bool fromHardware);
void FossilSetModem(PortRec* port, bool dtr, bool rts);
void FossilGetModem(PortRec* port, bool& dtr, bool& rts);
void FossilGetChar(PortRec* port, uint8_t& ch);
void FossilPeekChar(PortRec* port, uint8_t& ch, uint16_t n);
void FossilPutChar(PortRec* port, uint8_t ch);
bool FossilCharReady(PortRec* port);
bool FossilTransReady(PortRec* port);
void FossilSendBreak(PortRec* port);
void FossilActivate(PortRec* port, bool installVector);
void FossilDeactivate(PortRec* port, bool restoreVector);
void FossilSaveState(PortRec* port, PortSaveArea& area);
void FossilRestoreState(PortRec* port, const PortSaveArea& area);
uint8_t FossilLineStatus(PortRec* port);
uint8_t FossilModemStatus(PortRec* port);
void FossilSetHWFlow(PortRec* port, bool enable, uint16_t full, uint16_t resume, uint8_t hwOptions);
uint8_t FossilHWFlowState(PortRec* port);
void FossilSetSWFlow(PortRec* port, bool enable, uint16_t full, uint16_t resume, uint8_t swOptions);
uint8_t FossilSWFlowState(PortRec* port);
void FossilSetSWFlowChars(PortRec* port, uint8_t xon, uint8_t xoff, bool resume);
void FossilBufferStatus(PortRec* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                        uint16_t& outUsed);
void FossilFlushBuffers(PortRec* port, bool flushIn, bool flushOut);
void FossilSetUart(uint8_t comName, uint16_t base, uint8_t irq, uint8_t vector);

}  // namespace fossil_detail
