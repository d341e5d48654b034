// The COM ports of the machine: where each sits, the UART and host line of
// each port, the BIOS COM table, and the port as a machine device (advance,
// idle wake-ups, shutdown). Which line a port gets is decided at boot.
#include "platform/devices/serial_ports.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "platform/core/clock.h"
#include "platform/core/io_bus.h"
#include "platform/core/machine_devices.h"
#include "platform/core/memory.h"
#include "platform/core/program.h"
#include "platform/devices/uart_regs.h"

// COM5-8 follow the addresses and IRQ the common DOS multi-port drivers use
// for them (the same table the door's UART driver carries).
const SerialPortPlace kSerialPortPlaces[kSerialPortCount] = {
    {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3},
    {0x4220, 3}, {0x4228, 3}, {0x5220, 3}, {0x5228, 3},
};

namespace {

struct SerialPort {
  int com = 0;
  HostLine line{};
  Uart uart;
  SerialLineConnector connector{};  // still to connect when connect is set
};

std::array<SerialPort*, kSerialPortCount> gPorts{};
// Places of ports without a line that the program has touched (told once).
std::array<bool, kSerialPortCount> gUnboundClaimed{}, gUnboundTold{};

void ReleaseConnector(SerialPort& p) {
  if (p.connector.connect == nullptr) return;
  SerialLineConnector c = p.connector;
  p.connector = SerialLineConnector{};
  if (c.release != nullptr) c.release(c.context);
}

// The first access of the program to the port's registers connects its
// line. The UART then takes over the port's addresses, so later accesses go
// to it straight away.
void Connect(SerialPort& p) {
  if (p.connector.connect == nullptr) return;
  SerialLineConnector c = p.connector;
  p.connector = SerialLineConnector{};
  std::string message;
  HostLine line{};
  const bool connected = c.connect(c.context, line, message);
  if (connected) {
    p.line = line;
  } else {
    StdOutWriteLn("TESSRA_COM" + std::to_string(p.com + 1) + ": " + message);
  }
  if (c.release != nullptr) c.release(c.context);
  IoClaim(kSerialPortPlaces[p.com].base, kUartPortCount, UartIoDevice(p.uart));
  // The connect was a wait (for a caller); an end a signal asked for during
  // it comes here, as at the idle wait, before the program takes the line
  // that never came for a lost carrier.
  if (!connected) ProgramEndIfRequested();
}

uint8_t DeferredIn(void* context, uint16_t offset) {
  SerialPort& p = *static_cast<SerialPort*>(context);
  Connect(p);
  return UartIn(p.uart, offset);
}

void DeferredOut(void* context, uint16_t offset, uint8_t value) {
  SerialPort& p = *static_cast<SerialPort*>(context);
  Connect(p);
  UartOut(p.uart, offset, value);
}

void DeferredOutBlock(void* context, uint16_t offset, const uint8_t* data, std::size_t count) {
  SerialPort& p = *static_cast<SerialPort*>(context);
  Connect(p);
  UartOutBlock(p.uart, offset, data, count);
}

void TellUnbound(int com) {
  if (gUnboundTold[com]) return;
  gUnboundTold[com] = true;
  StdOutWriteLn("TESSRA_COM" + std::to_string(com + 1) + " is not set: COM" + std::to_string(com + 1) +
                " has no line");
}

uint8_t UnboundIn(void* context, uint16_t) {
  TellUnbound(static_cast<int>(reinterpret_cast<intptr_t>(context)));
  return 0xFF;
}

void UnboundOut(void* context, uint16_t, uint8_t) {
  TellUnbound(static_cast<int>(reinterpret_cast<intptr_t>(context)));
}

void PortAdvance(void* context) { UartAdvance(static_cast<SerialPort*>(context)->uart); }

void PortCollectPollFds(void* context, std::vector<pollfd>& fds) {
  SerialPort& p = *static_cast<SerialPort*>(context);
  if (LineIsOpen(p.line)) p.line.collectPollFds(p.line.context, fds);
}

bool PortHasWork(void* context) { return UartHasWork(static_cast<SerialPort*>(context)->uart); }

// With the real clock a byte finishing on a paced line or a FIFO timeout
// ends the wait then; the virtual clock never blocks (and keeps its own time).
bool PortNextDeadline(void* context, uint64_t& atNs) {
  if (ClockIsVirtual()) return false;
  return UartNextEventNs(static_cast<SerialPort*>(context)->uart, atNs);
}

void ClosePort(SerialPort& p) {
  ReleaseConnector(p);
  LineClose(p.line);
}

void PortShutdown(void* context) { ClosePort(*static_cast<SerialPort*>(context)); }

// BIOS data area: COM base words at 0040:0000 and the count of serial ports
// in equipment word bits 9-11.
void WriteBiosComTable() {
  unsigned count = 0;
  for (int com = 0; com < 4; ++com) {
    uint16_t base = gPorts[com] != nullptr ? kSerialPortPlaces[com].base : 0;
    MemWriteW(kBdaSeg, static_cast<uint16_t>(kBdaComBase + 2 * com), base);
    if (base != 0) ++count;
  }
  uint16_t equipment = MemReadW(kBdaSeg, kBdaEquipment);
  equipment = static_cast<uint16_t>((equipment & ~0x0E00) | (count << 9));
  MemWriteW(kBdaSeg, kBdaEquipment, equipment);
}

}  // namespace

Uart* SerialPortAttachDeferred(int com, SerialLineConnector connector, UartKind kind, bool paced,
                               uint32_t baud) {
  Uart* uart = SerialPortAttach(com, HostLine{}, kind, paced, baud);
  if (uart == nullptr) {
    if (connector.release != nullptr) connector.release(connector.context);
    return nullptr;
  }
  SerialPort* p = gPorts[com];
  p->connector = connector;
  IoClaim(kSerialPortPlaces[com].base, kUartPortCount,
          IoDevice{DeferredIn, DeferredOut, p, DeferredOutBlock});
  return uart;
}

void SerialPortTouchedUnbound(int com) {
  if (com < 0 || com >= kSerialPortCount || !gUnboundClaimed[com]) return;
  TellUnbound(com);
}

void SerialPortClaimUnbound() {
  for (int com = 0; com < kSerialPortCount; ++com) {
    if (gPorts[com] != nullptr || gUnboundClaimed[com]) continue;
    gUnboundClaimed[com] = true;
    gUnboundTold[com] = false;
    IoClaim(kSerialPortPlaces[com].base, kUartPortCount,
            IoDevice{UnboundIn, UnboundOut, reinterpret_cast<void*>(static_cast<intptr_t>(com))});
  }
}

Uart* SerialPortAttach(int com, HostLine line, UartKind kind, bool paced, uint32_t baud) {
  if (com < 0 || com >= kSerialPortCount) {
    HostLine discard = line;
    LineClose(discard);
    return nullptr;
  }
  if (gPorts[com] != nullptr) {
    SerialPort* old = gPorts[com];
    ClosePort(*old);
    MachineRemoveDevice(old);
    delete old;
  }
  gUnboundClaimed[com] = false;  // the claim below replaces that one
  SerialPort* p = new SerialPort;
  p->com = com;
  p->line = line;
  gPorts[com] = p;
  const SerialPortPlace& place = kSerialPortPlaces[com];
  UartInit(p->uart, kind, &p->line, place.irq, paced, baud);
  IoClaim(place.base, kUartPortCount, UartIoDevice(p->uart));
  MachineAddDevice(
      MachineDevice{PortAdvance, PortCollectPollFds, PortShutdown, p, PortHasWork, PortNextDeadline});
  WriteBiosComTable();
  return &p->uart;
}

HostLine* SerialPortLine(int com) {
  if (com < 0 || com >= kSerialPortCount || gPorts[com] == nullptr) return nullptr;
  return &gPorts[com]->line;
}

Uart* SerialPortUart(int com) {
  if (com < 0 || com >= kSerialPortCount || gPorts[com] == nullptr) return nullptr;
  return &gPorts[com]->uart;
}

Uart* SerialAttachForTest(int com, HostLine line, UartKind kind, bool paced, uint32_t baud) {
  return SerialPortAttach(com, line, kind, paced, baud);
}

void SerialPortsReset() {
  for (int com = 0; com < kSerialPortCount; ++com) {
    if (!gUnboundClaimed[com]) continue;
    IoRelease(kSerialPortPlaces[com].base, kUartPortCount);
    gUnboundClaimed[com] = false;
  }
  for (SerialPort*& p : gPorts) {
    if (p == nullptr) continue;
    ClosePort(*p);
    IoRelease(kSerialPortPlaces[p->com].base, kUartPortCount);
    MachineRemoveDevice(p);
    delete p;
    p = nullptr;
  }
}
