// The port-number tables (address, IRQ, vector of COM1..COM8), their
// replacement by PortSetUart, and the save/restore of a UART's registers and
// interrupt vector. Opening and closing ports is in uart_open.cpp.
#include "comm/uart_driver.h"
#include "comm/uart_internal.h"
#include "platform/core/cpu.h"

using namespace uart_detail;

const char* const uartTypeNames[5] = {"No UART", "8250B", "8250A/16450", "16550", "16550A"};
const char* const parityNames[5] = {"None", "Odd", "Even", "Mark", "Space"};

namespace {

constexpr uint16_t kDefaultBase[kUartComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8,
                                                   0x4220, 0x4228, 0x5220, 0x5228};
constexpr uint8_t kDefaultIrq[kUartComPorts] = {4, 3, 4, 3, 3, 3, 3, 3};
constexpr uint8_t kDefaultVector[kUartComPorts] = {0x0C, 0x0B, 0x0C, 0x0B,
                                                    0x0B, 0x0B, 0x0B, 0x0B};

// Vectors of the two interrupt controllers as the PC BIOS programs them.
constexpr uint8_t kMasterVectorBase = 0x08;  // IRQ 0..7 -> 08h..0Fh
constexpr uint8_t kSlaveVectorBase = 0x70;   // IRQ 8..15 -> 70h..77h

}  // namespace

uint16_t uartBaseTable[kUartComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8,
                                          0x4220, 0x4228, 0x5220, 0x5228};
uint8_t uartIrqTable[kUartComPorts] = {4, 3, 4, 3, 3, 3, 3, 3};
uint8_t uartVectorTable[kUartComPorts] = {0x0C, 0x0B, 0x0C, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};
uint8_t com34Mode = 2;

void UartDriverResetForTest() {
  for (uint8_t i = 0; i < kUartComPorts; ++i) {
    uartBaseTable[i] = kDefaultBase[i];
    uartIrqTable[i] = kDefaultIrq[i];
    uartVectorTable[i] = kDefaultVector[i];
  }
  com34Mode = 2;
  SlotsReset();
}

void UartSaveState(uint16_t base, PortSaveArea& area) {
  area.ier = InAt(base, kUartIer);
  area.mcr = InAt(base, kUartMcr);
  area.lcr = InAt(base, kUartLcr);
  // With the latch bit set the handler would read the divisor instead of
  // its data registers: keep it out meanwhile.
  bool wasEnabled = CpuSaveAndDisable();
  OutAt(base, kUartLcr, static_cast<uint8_t>(area.lcr | kLcrDlab));
  area.divisorLow = InAt(base, kUartDll);
  area.divisorHigh = InAt(base, kUartDlm);
  OutAt(base, kUartLcr, area.lcr);
  CpuRestoreInterrupts(wasEnabled);
  if (UartType(base, false) == kUartType16550A) area.fifoControl = InAt(base, kUartIir);
  for (uint8_t i = 0; i < kUartComPorts; ++i) {
    if (uartBaseTable[i] == base) {
      area.oldVector = CpuGetVector(uartVectorTable[i]);
      break;
    }
  }
}

void UartRestoreState(uint16_t base, const PortSaveArea& area) {
  OutAt(base, kUartIer, area.ier);
  OutAt(base, kUartMcr, area.mcr);
  bool wasEnabled = CpuSaveAndDisable();
  OutAt(base, kUartLcr, static_cast<uint8_t>(area.lcr | kLcrDlab));
  OutAt(base, kUartDll, area.divisorLow);
  OutAt(base, kUartDlm, area.divisorHigh);
  OutAt(base, kUartLcr, area.lcr);
  CpuRestoreInterrupts(wasEnabled);
  if (UartType(base, false) == kUartType16550A) {
    bool fifoWasOn = (area.fifoControl & kIirFifoMask) == kIirFifoEnabled;
    UartSetFifo(base, fifoWasOn, 8);
  }
  for (uint8_t i = 0; i < kUartComPorts; ++i) {
    if (uartBaseTable[i] == base) CpuSetVector(uartVectorTable[i], area.oldVector);
  }
}

namespace uart_detail {

void UartSetUart(uint8_t comName, uint16_t base, uint8_t irq, uint8_t vector) {
  AsyncStatus = kAsyncOk;
  // A port number past COM8 has no table entry, and an IRQ above 15 (given,
  // or derived from a vector outside both controllers' ranges) has no
  // controller to unmask: both are refused and nothing changes.
  if (comName >= kUartComPorts) {
    AsyncStatus = kAsyncBadArgument;
    return;
  }
  int newIrq = uartIrqTable[comName];
  int newVector = uartVectorTable[comName];
  if (irq != 0) {
    newIrq = irq;
    if (vector == 0) newVector = irq < 8 ? irq + kMasterVectorBase : irq - 8 + kSlaveVectorBase;
  }
  if (vector != 0) {
    newVector = vector;
    if (irq == 0) {
      newIrq = vector <= 0x0F ? vector - kMasterVectorBase : vector - kSlaveVectorBase + 8;
    }
  }
  if (newIrq < 0 || newIrq > 15) {
    AsyncStatus = kAsyncBadArgument;
    return;
  }
  if (base != 0) uartBaseTable[comName] = base;
  uartIrqTable[comName] = static_cast<uint8_t>(newIrq);
  uartVectorTable[comName] = static_cast<uint8_t>(newVector);
  if (comName == 2 || comName == 3) com34Mode = 3;
}

}  // namespace uart_detail
