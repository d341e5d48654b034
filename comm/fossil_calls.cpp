// The FOSSIL driver's call block and the INT 14h calls several operations
// share (status refresh, driver information), its table and its start-up.
// The operations themselves are in fossil_open.cpp and fossil_ops.cpp.
#include "comm/fossil_driver.h"
#include "platform/core/memory.h"

// Carries every FOSSIL request through one shared register block: a caller loads its arguments
// into fossilRegs, FossilCall adds function and port and raises the interrupt, and the answer is
// read from the same block. Each call overwrites the previous answer, so results must be taken
// before the next one. Driver information comes back through a fixed memory block instead, which
// the two Info readers pick apart. Start-up resets this state and then installs the operations in
// PortDriverTable.
uint8_t fossilModemStatusMask = 0xFF;
uint8_t fossilLineStatusMask = 0xFF;

namespace fossil_detail {

CpuRegs fossilRegs;

void FossilCall(uint8_t function, uint16_t portNumber) {
  // Only AH changes, so an argument the caller has put in AL, such as a character or flow bits,
  // reaches the driver.
  SetRegHi(fossilRegs.ax, function);
  fossilRegs.dx = portNumber;
  CpuIntr(kFossilInterrupt, fossilRegs);
}

void FossilStatusRefresh(PortRec* port) {
  FossilCall(kFnStatus, port->comName);
  port->modemStatus = static_cast<uint8_t>(RegLo(fossilRegs.ax) & fossilModemStatusMask);
  port->lineStatus = static_cast<uint8_t>(RegHi(fossilRegs.ax) & fossilLineStatusMask);
}

void FossilReadInfo(PortRec* port) {
  // If the line parameter byte stays FFh, FossilGetLine takes FFh >> 5 = 7 and reports 9600.
  for (uint16_t i = 0; i < kInfoAskSize; ++i) {
    MemWriteB(kInfoSeg, static_cast<uint16_t>(kInfoOff + i), 0xFF);
  }
  fossilRegs.cx = kInfoAskSize;
  fossilRegs.es = kInfoSeg;
  fossilRegs.di = kInfoOff;
  FossilCall(kFnDriverInfo, port->comName);
}

// Valid only after FossilReadInfo, and until the next one refills the block.
uint16_t FossilInfoWord(uint16_t offset) {
  return MemReadW(kInfoSeg, static_cast<uint16_t>(kInfoOff + offset));
}

uint8_t FossilInfoByte(uint16_t offset) {
  return MemReadB(kInfoSeg, static_cast<uint16_t>(kInfoOff + offset));
}

}  // namespace fossil_detail

using namespace fossil_detail;

void ActivateFossilDriver() {
  // Built from the active table so that PortStartTransmit stays as it was.
  PortDriverTableRec table = PortDriverTable;
  table.portOpen = FossilOpen;
  table.portOpenKeep = FossilOpenKeep;
  table.portClose = FossilClose;
  table.portSetLine = FossilSetLine;
  table.portGetLine = FossilGetLine;
  table.portSetModem = FossilSetModem;
  table.portGetModem = FossilGetModem;
  table.portGetChar = FossilGetChar;
  table.portPeekChar = FossilPeekChar;
  table.portPutChar = FossilPutChar;
  table.portCharReady = FossilCharReady;
  table.portTransReady = FossilTransReady;
  table.portSendBreak = FossilSendBreak;
  table.portActivate = FossilActivate;
  table.portDeactivate = FossilDeactivate;
  table.portSaveState = FossilSaveState;
  table.portRestoreState = FossilRestoreState;
  table.portError = PortErrorCommon;
  table.portLineStatus = FossilLineStatus;
  table.portModemStatus = FossilModemStatus;
  table.portSetHWFlow = FossilSetHWFlow;
  table.portHWFlowState = FossilHWFlowState;
  table.portSetSWFlow = FossilSetSWFlow;
  table.portSWFlowState = FossilSWFlowState;
  table.portSetSWFlowChars = FossilSetSWFlowChars;
  table.portBufferStatus = FossilBufferStatus;
  table.portFlushBuffers = FossilFlushBuffers;
  table.portSetUart = FossilSetUart;
  PortDriverTable = table;
}

void FossilDriverStartup() {
  fossilRegs = CpuRegs{};
  fossilModemStatusMask = 0xFF;
  fossilLineStatusMask = 0xFF;
  ActivateFossilDriver();
}
