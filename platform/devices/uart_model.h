// The 8250B/16450/16550/16550A UART model: registers, FIFOs, line errors,
// modem status and interrupt identification, in emulated time, over a host
// line. It is not the driver, and it knows nothing of sockets or settings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/io_bus.h"
#include "platform/core/machine_devices.h"
#include "platform/devices/host_line.h"

enum class UartKind : uint8_t { k8250B, k16450, k16550, k16550A };

// One row per UART type; the model reads its differences from here.
struct UartFlavour {
  UartKind kind;
  const char* name;          // the TESSRA_UART word
  bool hasScratch;           // register 7 keeps what is written
  uint8_t fifoSize;          // 0: single holding registers, no FCR
  uint8_t triggerLevels[4];  // receive trigger for FCR bits 7-6
  uint8_t iirFifoBits;       // IIR bits 7-6 while the FIFO is switched on
  bool fifoUsable;           // false: the 16550's FIFO bug (see the table)
};

const UartFlavour& UartFlavourOf(UartKind kind);
// "16550a", "16550", "16450", "8250b" (lower case).
bool UartKindFromName(std::string_view name, UartKind& kind);

constexpr uint8_t kUartFifoMax = 16;

struct UartRxEntry {
  uint8_t data;
  uint8_t errors;  // kLsrParity | kLsrFraming | kLsrBreak of this byte
};

struct Uart {
  const UartFlavour* flavour = nullptr;
  HostLine* line = nullptr;  // null: nothing connected (output is discarded)
  int irq = -1;              // PIC input, -1 for none
  bool paced = false;        // bytes take their character time on the line
  // The line has no bit rate of its own (a socket, no rate set): its bytes
  // come in helpings that say nothing of the gaps between them. A helping
  // the FIFO holds whole (a key, a cursor sequence) is followed by a gap, so
  // its character timeout comes as soon as the receiver has taken it, not
  // four character times of the divisor later; longer runs keep the
  // character times.
  bool rateless = false;

  // Registers as the program sees them.
  uint8_t ier = 0, lcr = 0, mcr = 0, scr = 0, dll = 0, dlm = 0;
  bool fifoOn = false;
  uint8_t rxTrigger = 1;
  uint8_t iir = 0x01;  // derived by UartUpdateInterrupt only
  bool irqHigh = false;

  // Receiver: the FIFO (one entry deep without a usable FIFO).
  UartRxEntry rx[kUartFifoMax] = {};
  uint8_t rxHead = 0, rxCount = 0;
  uint8_t rbrLast = 0;     // an empty receive buffer reads the last byte again
  uint8_t lsrErrors = 0;   // latched overrun, parity, framing, break
  bool timeoutPending = false;
  uint64_t rxActivityNs = 0;  // last byte in or out of the receiver
  uint64_t rxNextNs = 0;      // earliest end of the next byte on a paced line
  uint64_t rxHoldNs = 0;      // the line was last seen idle or held here
  uint8_t rxRun = 0;          // host bytes received since the receiver was empty (saturating)
  uint8_t staging[64] = {};   // bytes taken from the host, not yet received
  uint8_t stagingHead = 0, stagingCount = 0;

  // Transmitter: holding register/FIFO and the shift register.
  uint8_t tx[kUartFifoMax] = {};
  uint64_t txAtNs[kUartFifoMax] = {};
  uint8_t txHead = 0, txCount = 0;
  bool tsrFull = false, tsrHeld = false;
  uint8_t tsr = 0;
  uint64_t tsrDoneNs = 0, txFreeNs = 0;
  bool threPending = false;

  uint8_t msr = 0;  // line states (bits 7-4) and deltas (bits 3-0)
  bool hostDtr = true, hostRts = true;
  uint16_t formatDivisor = 0;  // last bit rate and format told to the line
  uint8_t formatLcr = 0;
  uint64_t nowNs = 0;  // emulated time the state is brought up to
  // Bytes passing to or from the program or arriving for it, and modem
  // line changes (UartHasWork).
  DeviceActivity activity;
};

// A UART as the host BBS leaves it: 8N1 at `baud` (115200 when 0), DTR, RTS
// and OUT2 on, interrupts off, FIFO off. An unpaced line with `baud` 0 is a
// line without a rate (rateless above).
void UartInit(Uart& u, UartKind kind, HostLine* line, int irq, bool paced, uint32_t baud);
// Register access at an offset from the base (kUartRbr ... kUartScr).
uint8_t UartIn(Uart& u, uint16_t offset);
void UartOut(Uart& u, uint16_t offset, uint8_t value);
// `count` writes to one register in a row (a string OUT filling the FIFO):
// the same as that many UartOut calls. Into the holding register of an
// unpaced line with an idle transmitter they reach the host line as one
// write.
void UartOutBlock(Uart& u, uint16_t offset, const uint8_t* data, std::size_t count);
// Brings the UART up to the present: pumps the host line, moves bytes in and
// out as emulated time allows, notes modem-status changes and timeouts.
void UartAdvance(Uart& u);
// A byte arriving off the wire now (tests, line noise): overruns a full
// receiver. `errors` are kLsrParity/kLsrFraming/kLsrBreak.
void UartReceive(Uart& u, uint8_t data, uint8_t errors);
// A break condition arriving: one NUL with break and framing error.
void UartReceiveBreak(Uart& u);
// The one place that derives IIR from IER, LSR, MSR and the FIFO state and
// raises or lowers the PIC line (gated by OUT2).
void UartUpdateInterrupt(Uart& u);
// The next emulated time at which the UART changes state on its own (a byte
// finishing on a paced line, a FIFO character timeout); false when nothing
// is due. The idle wait uses it so that such events are not late by a tick.
bool UartNextEventNs(const Uart& u, uint64_t& atNs);
// The idle wait's question, asked once per wait: true while the program has
// work with this UART now. That is while bytes have lately passed between
// the program and the UART or arrived for it, or a modem line (the carrier)
// has changed (idle detection, see
// DeviceActivity), and while host bytes the UART has taken wait for a
// receiver that has room for them. A program that does not read the port
// (a local call) lets the wait block however much the caller sends.
bool UartHasWork(Uart& u);
// One character's time on the wire from the divisor and frame size.
uint64_t UartCharTimeNs(const Uart& u);
// The bus entry for IoClaim (context: the Uart).
IoDevice UartIoDevice(Uart& u);

// Emulated time for serial timing in nanoseconds: the host's monotonic clock,
// or with the virtual clock its ticks plus what tests add.
uint64_t UartNowNs();
void UartAdvanceTimeForTest(uint64_t ns);
