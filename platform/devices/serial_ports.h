// The COM ports of the machine: where each sits, and the UART and host line
// that boot put there. Not the UART model itself and not the door's drivers.
#pragma once
#include <cstdint>
#include <string>

#include "platform/devices/host_line.h"
#include "platform/devices/uart_model.h"

constexpr int kSerialPortCount = 8;

// Where each COM port sits: COM1-4 as on every PC, COM5-8 at the addresses
// the usual multi-port conventions give them.
struct SerialPortPlace {
  uint16_t base;
  uint8_t irq;
};
extern const SerialPortPlace kSerialPortPlaces[kSerialPortCount];

// Puts a UART over `line` (taken over) on COM `com`'s place (0 = COM1),
// replacing a port already there, and registers it as a machine device.
Uart* SerialPortAttach(int com, HostLine line, UartKind kind, bool paced, uint32_t baud);

// A line that is connected only when the program first touches the port's
// registers (a tcp-listen line accepts its caller then, not at boot).
// connect fills the line or returns false with a message; release frees the
// context, connected or not.
struct SerialLineConnector {
  bool (*connect)(void* context, HostLine& line, std::string& message);
  void (*release)(void* context);
  void* context;
};
// As SerialPortAttach, with the line still to connect. A failed connection
// is said on the console's standard output; the port then has no line (no
// carrier).
Uart* SerialPortAttachDeferred(int com, SerialLineConnector connector, UartKind kind, bool paced,
                               uint32_t baud);
// Claims the places of the ports without a line, so that a program touching
// one is told which setting is missing (once per port, on the console's
// standard output); the registers read FFh as on an empty bus.
void SerialPortClaimUnbound();
// The same telling for a port reached another way (the FOSSIL's INT 14h).
void SerialPortTouchedUnbound(int com);

// The port's host line and UART (com 0 = COM1), or null for a `none` port.
HostLine* SerialPortLine(int com);
Uart* SerialPortUart(int com);

// Tests: puts a UART over `line` (taken over) on COM `com`'s place, as
// SerialSetup does for a setting. The interrupt controllers must be set up.
Uart* SerialAttachForTest(int com, HostLine line, UartKind kind, bool paced, uint32_t baud);
// Closes every port's line and forgets the ports: SerialSetup's first step
// and its way back from a line that cannot be opened (tests use it too).
void SerialPortsReset();
