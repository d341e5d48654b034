// The UART driver's activation: its operations copied into PortDriverTable
// as a whole, and the module start-up with the pass-through exit handler.
// The operations themselves are in the other uart_*.cpp files.
#include "comm/uart_driver.h"
#include "comm/uart_internal.h"
#include "platform/core/program.h"

using namespace uart_detail;

namespace {

const PortDriverTableRec kUartDriverTable = {
    UartOpen,           UartOpenKeep,       UartClose,          UartSetLine,
    UartGetLine,        UartSetModem,       UartGetModem,       UartGetChar,
    UartPeekChar,       UartPutChar,        UartStartTransmit,  UartCharReady,
    UartTransReady,     UartSendBreak,      UartActivate,       UartDeactivate,
    UartPortSaveState,  UartPortRestoreState, PortErrorCommon,  UartLineStatus,
    UartModemStatus,    UartSetHWFlow,      UartHWFlowState,    UartSetSWFlow,
    UartSWFlowState,    UartSetSWFlowChars, UartBufferStatus,   UartFlushBuffers,
    UartSetUart,
};

ExitHandlerProc gPreviousExitProc = nullptr;

// Open ports are closed by ClosePortsOnExit, whichever driver opened them;
// this handler only keeps the chain going.
void UartExitHandler() { ExitProc = gPreviousExitProc; }

}  // namespace

void ActivateUartDriver() { PortDriverTable = kUartDriverTable; }

void UartDriverStartup() {
  SlotsReset();
  for (uint8_t k = 1; k <= kUartSlotCount; ++k) (void)SlotEntryAddress(k);
  ActivateUartDriver();
  gPreviousExitProc = ExitProc;
  ExitProc = UartExitHandler;
}
