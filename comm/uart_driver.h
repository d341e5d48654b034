// The interrupt-driven UART driver: the UART-level probes and state routines
// the door start-up uses before opening, the port-number tables, and the
// activation that fills PortDriverTable. The port record is in comm/port.h.
#pragma once
#include <cstdint>

#include "comm/port.h"

// UartType results.
constexpr uint8_t kUartTypeNone = 0;
constexpr uint8_t kUartType8250B = 1;
constexpr uint8_t kUartType16450 = 2;   // "8250A/16450"
constexpr uint8_t kUartType16550 = 3;   // FIFO present but unusable
constexpr uint8_t kUartType16550A = 4;

constexpr uint8_t kUartComPorts = 8;  // COM1..COM8, port numbers 0..7
constexpr uint8_t kUartSlotCount = 8;  // interrupt entries 1..8

// Names for the UartType results 0..4 and the parity values 0..4.
extern const char* const uartTypeNames[5];
extern const char* const parityNames[5];

// Address, IRQ and vector per port number; PortSetUart changes them.
extern uint16_t uartBaseTable[kUartComPorts];
extern uint8_t uartIrqTable[kUartComPorts];
extern uint8_t uartVectorTable[kUartComPorts];
// How COM3 and COM4 are placed at open: 0 the PS/2 set, 1 the ISA set,
// 2 chosen by IsPs2Machine, 3 the tables as PortSetUart left them.
extern uint8_t com34Mode;

// UART-level routines on a base address (no port record needed).
bool UartPresent(uint16_t base);
uint8_t UartType(uint16_t base, bool checkPresent);
bool UartFifoEnabled(uint16_t base);
void UartSetFifo(uint16_t base, bool enable, uint8_t level);
void UartSaveState(uint16_t base, PortSaveArea& area);
void UartRestoreState(uint16_t base, const PortSaveArea& area);

// Fills all 29 operations of PortDriverTable with this driver's routines.
// Does not touch open ports.
void ActivateUartDriver();

// The driver's module start-up: all interrupt slots free, the entries set
// up, the driver activated and its pass-through exit handler installed.
void UartDriverStartup();

// Puts the tables, com34Mode and the slots back to their start-up values
// without touching the hardware (tests; open ports must be closed first).
void UartDriverResetForTest();
