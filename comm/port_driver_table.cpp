// The driver table and its stubs, the table of open ports, the status word,
// the port layer's start-up and the exit handler that closes open ports.
// The drivers (UART, FOSSIL) and the services live in their own files.
#include "comm/port.h"
#include "platform/core/program.h"

uint16_t AsyncStatus = 0;
PortRec* PortTable[kPortTableSize + 1] = {};

namespace {

// Every stub but PortError: 8905 and no other effect.
void StubOpen(uint8_t, int32_t, uint8_t, uint8_t, uint8_t, uint16_t, uint16_t, uint16_t,
              PortRec*&) {
  AsyncStatus = kAsyncNoDriver;
}
void StubOpenKeep(uint8_t, uint16_t, uint16_t, PortRec*&) { AsyncStatus = kAsyncNoDriver; }
void StubClose(PortRec*&) { AsyncStatus = kAsyncNoDriver; }
void StubSetLine(PortRec*, int32_t, uint8_t, uint8_t, uint8_t) { AsyncStatus = kAsyncNoDriver; }
void StubGetLine(PortRec*, int32_t&, uint8_t&, uint8_t&, uint8_t&, bool) {
  AsyncStatus = kAsyncNoDriver;
}
void StubSetModem(PortRec*, bool, bool) { AsyncStatus = kAsyncNoDriver; }
void StubGetModem(PortRec*, bool&, bool&) { AsyncStatus = kAsyncNoDriver; }
void StubGetChar(PortRec*, uint8_t&) { AsyncStatus = kAsyncNoDriver; }
void StubPeekChar(PortRec*, uint8_t&, uint16_t) { AsyncStatus = kAsyncNoDriver; }
void StubPutChar(PortRec*, uint8_t) { AsyncStatus = kAsyncNoDriver; }
void StubStartTransmit(PortRec*) { AsyncStatus = kAsyncNoDriver; }
bool StubCharReady(PortRec*) {
  AsyncStatus = kAsyncNoDriver;
  return false;
}
bool StubTransReady(PortRec*) {
  AsyncStatus = kAsyncNoDriver;
  return false;
}
void StubSendBreak(PortRec*) { AsyncStatus = kAsyncNoDriver; }
void StubActivate(PortRec*, bool) { AsyncStatus = kAsyncNoDriver; }
void StubDeactivate(PortRec*, bool) { AsyncStatus = kAsyncNoDriver; }
void StubSaveState(PortRec*, PortSaveArea&) { AsyncStatus = kAsyncNoDriver; }
void StubRestoreState(PortRec*, const PortSaveArea&) { AsyncStatus = kAsyncNoDriver; }
uint8_t StubLineStatus(PortRec*) {
  AsyncStatus = kAsyncNoDriver;
  return 0;
}
uint8_t StubModemStatus(PortRec*) {
  AsyncStatus = kAsyncNoDriver;
  return 0;
}
void StubSetHWFlow(PortRec*, bool, uint16_t, uint16_t, uint8_t) { AsyncStatus = kAsyncNoDriver; }
uint8_t StubHWFlowState(PortRec*) {
  AsyncStatus = kAsyncNoDriver;
  return 0;
}
void StubSetSWFlow(PortRec*, bool, uint16_t, uint16_t, uint8_t) { AsyncStatus = kAsyncNoDriver; }
uint8_t StubSWFlowState(PortRec*) {
  AsyncStatus = kAsyncNoDriver;
  return 0;
}
void StubSetSWFlowChars(PortRec*, uint8_t, uint8_t, bool) { AsyncStatus = kAsyncNoDriver; }
void StubBufferStatus(PortRec*, uint16_t&, uint16_t&, uint16_t&, uint16_t&) {
  AsyncStatus = kAsyncNoDriver;
}
void StubFlushBuffers(PortRec*, bool, bool) { AsyncStatus = kAsyncNoDriver; }
void StubSetUart(uint8_t, uint16_t, uint8_t, uint8_t) { AsyncStatus = kAsyncNoDriver; }

// The exit handler ClosePortsOnExit replaced at the head of the chain.
ExitHandlerProc gPreviousExitProc = nullptr;

}  // namespace

const PortDriverTableRec kPortDriverStubs = {
    StubOpen,          StubOpenKeep,     StubClose,          StubSetLine,
    StubGetLine,       StubSetModem,     StubGetModem,       StubGetChar,
    StubPeekChar,      StubPutChar,      StubStartTransmit,  StubCharReady,
    StubTransReady,    StubSendBreak,    StubActivate,       StubDeactivate,
    StubSaveState,     StubRestoreState, PortErrorCommon,    StubLineStatus,
    StubModemStatus,   StubSetHWFlow,    StubHWFlowState,    StubSetSWFlow,
    StubSWFlowState,   StubSetSWFlowChars, StubBufferStatus, StubFlushBuffers,
    StubSetUart,
};

PortDriverTableRec PortDriverTable = kPortDriverStubs;

void PortNoErrorProc(void*, PortErrorPair&) {}
bool PortNeverAbort(PortRec*) { return false; }

void ClosePortsOnExit() {
  ExitProc = gPreviousExitProc;
  gPreviousExitProc = nullptr;
  for (uint8_t i = 1; i <= kPortTableSize; ++i) {
    PortRec* port = PortTable[i];
    if (port == nullptr || port->closeProc == nullptr) continue;
    // The close of the driver that opened the port releases it and clears
    // this entry through the reference, whichever driver is active now.
    port->closeProc(PortTable[i]);
  }
}

void PortLayerInit() {
  PortDriverTable = kPortDriverStubs;
  for (PortRec*& entry : PortTable) entry = nullptr;
  // Installing twice must not make the handler its own predecessor.
  if (ExitProc != ClosePortsOnExit) {
    gPreviousExitProc = ExitProc;
    ExitProc = ClosePortsOnExit;
  }
}

void PortLayerDefaults() { portCharHook = PortNoCharHook; }
