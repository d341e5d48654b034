// The COM ports of the machine: TESSRA_COM1..8 and TESSRA_UART parsed into
// host lines and UARTs on the bus, plus the interrupt controllers. Not the
// UART model itself and not the door's port drivers.
#pragma once
#include <cstdint>
#include <string>

#include "platform/host/line.h"
#include "platform/uart_model.h"

constexpr int kSerialPortCount = 8;

// Where each COM port sits: COM1-4 as on every PC, COM5-8 at the addresses
// the usual multi-port conventions give them.
struct SerialPortPlace {
  uint16_t base;
  uint8_t irq;
};
extern const SerialPortPlace kSerialPortPlaces[kSerialPortCount];

// Reads every setting first (a bad one returns false with a message naming
// the variable, before anything is opened), then opens the lines (a
// tcp-listen port waits for its caller here), puts a UART on the bus for
// each port not `none`, fills the BIOS COM base words and registers the
// ports as machine devices. Always sets up the interrupt controllers.
bool SerialSetup(std::string& message);

// True when some TESSRA_COMn asks for `stdio` (the local console must then
// leave stdin/stdout alone). Reads the environment only.
bool SerialSettingUsesStdio();

// The port's host line and UART (com 0 = COM1), or null for a `none` port.
HostLine* SerialPortLine(int com);
Uart* SerialPortUart(int com);

// Tests: puts a UART over `line` (taken over) on COM `com`'s place, as
// SerialSetup does for a setting. The interrupt controllers must be set up.
Uart* SerialAttachForTest(int com, HostLine line, UartKind kind, bool paced, uint32_t baud);
// Closes every port's line and forgets the ports (tests; SerialSetup does it
// first itself).
void SerialResetForTest();
