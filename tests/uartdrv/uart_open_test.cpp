// Opening and closing UART ports on the emulated hardware: what is saved and
// put back, the refusals of open, the port-number tables and PortSetUart,
// line settings written to and read from the divisor latch.
#include <gtest/gtest.h>

#include "tests/uartdrv/uart_rig.h"
#include "platform/core/program.h"

namespace {

// Opens, reconfigures and closes ports on the emulated UART and compares the UART's registers, the
// interrupt vector and mask, and the driver's tables with what they held before. This handler does
// nothing: tests install it at vector 0x0C, the one for IRQ 4, before opening, so that its address
// shows whether the driver put the old vector back. Refused calls are checked for their status and
// for leaving registers and tables as they were.
void SentinelHandler(CpuRegs&, void*) {}

// Reads the model's two latch bytes directly, without switching the register bank through LCR. The
// rate is 115200 divided by this value, so 48 means 2400 baud.
uint16_t Divisor(const Uart& u) { return static_cast<uint16_t>(u.dll | (u.dlm << 8)); }

struct CloseCase {
  const char* name;
  uint16_t optionsOff;  // cleared before closing
  uint8_t mcrAfter;
};

TEST(UartOpen, CloseRestoresRegistersAndVector) {
  // The first case clears no option and still expects MCR to be 0, so dropping the modem lines on
  // close is on by default.
  const CloseCase cases[] = {
      {"restore and drop", 0, 0},
      {"restore, keep DTR", kPortOptDropOnClose, kMcrDtr | kMcrRts | kMcrOut2},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    UartRig rig;
    rig.Boot();
    FarPtr sentinel = CpuRegisterHandler(SentinelHandler, nullptr);
    CpuSetVector(0x0C, sentinel);
    rig.uart.scr = 0x5A;

    PortOpenKeep(0, 5000, 5000, rig.port);
    ASSERT_EQ(AsyncStatus, 0);
    ASSERT_NE(rig.port, nullptr);
    EXPECT_NE(CpuGetVector(0x0C), sentinel);
    // 0x0D enables received data (0x01), line status (0x04) and modem status (0x08); the transmit
    // interrupt (0x02) is off while nothing is queued.
    EXPECT_EQ(rig.uart.ier, 0x0D);
    EXPECT_TRUE(rig.uart.mcr & kMcrOut2);
    EXPECT_EQ(PicGetState(false).imr & 0x10, 0);  // IRQ 4 unmasked
    EXPECT_EQ(rig.port->baud, 115200);
    EXPECT_EQ(rig.port->dataBits, 8);
    EXPECT_EQ(rig.port->tableIndex, 1);
    EXPECT_EQ(PortTable[1], rig.port);

    // Moves the line away from its state at open, so that the close has something to restore. LCR
    // 0x1A is 7 data bits (0x02) plus even parity (0x18).
    PortSetLine(rig.port, 2400, 2, 7, 1);
    ASSERT_EQ(AsyncStatus, 0);
    EXPECT_EQ(Divisor(rig.uart), 48);
    EXPECT_EQ(rig.uart.lcr, 0x1A);

    PortOptionsOff(rig.port, c.optionsOff);
    PortClose(rig.port);
    EXPECT_EQ(rig.port, nullptr);
    EXPECT_EQ(PortTable[1], nullptr);
    EXPECT_EQ(CpuGetVector(0x0C), sentinel);
    // Divisor 1 and LCR 0x03 are the 115200 baud, 8 data bits, no parity and 1 stop bit found at
    // open, not the 2400 set since.
    EXPECT_EQ(Divisor(rig.uart), 1);
    EXPECT_EQ(rig.uart.lcr, 0x03);
    EXPECT_EQ(rig.uart.ier, 0);
    EXPECT_EQ(rig.uart.mcr, c.mcrAfter);
    EXPECT_EQ(rig.uart.scr, 0x5A);  // the type probe put the scratch back
    EXPECT_NE(PicGetState(false).imr & 0x10, 0);
  }
}

TEST(UartOpen, SaveAndRestoreAroundAShell) {
  UartRig rig;
  rig.Boot();
  FarPtr sentinel = CpuRegisterHandler(SentinelHandler, nullptr);
  CpuSetVector(0x0C, sentinel);
  PortOpenKeep(0, 100, 100, rig.port);
  ASSERT_NE(rig.port, nullptr);
  FarPtr ours = CpuGetVector(0x0C);

  PortSaveArea area;
  // The order matters: save while the port is active, then deactivate; on return, put the
  // registers back before activating.
  PortSaveState(rig.port, area);
  PortDeactivate(rig.port, true);
  EXPECT_EQ(CpuGetVector(0x0C), sentinel);
  EXPECT_EQ(rig.uart.ier, 0);
  // The child program changes the line.
  rig.uart.lcr = 0x1B;
  PortRestoreState(rig.port, area);
  PortActivate(rig.port, true);
  EXPECT_EQ(rig.uart.lcr, 0x03);
  EXPECT_EQ(CpuGetVector(0x0C), ours);
  // A received byte shows that the interrupt path works again, beyond the vector being back in
  // place.
  rig.Send({'z'});
  EXPECT_EQ(rig.port->inCount, 1);
}

TEST(UartOpen, LineSettings) {
  UartRig rig;
  rig.Boot();
  PortOpenKeep(0, 100, 100, rig.port);
  ASSERT_NE(rig.port, nullptr);

  PortSetLine(rig.port, 2400, 2, 7, 1);
  // A baud of 0 leaves the divisor at 48. LCR becomes 0x03 for 8 bits, plus 0x04 for 2 stop bits,
  // plus 0x08 for odd parity: 0x0F.
  PortSetLine(rig.port, 0, 1, 8, 2);  // format only
  EXPECT_EQ(Divisor(rig.uart), 48);
  EXPECT_EQ(rig.uart.lcr, 0x0F);

  struct BadLine {
    int32_t baud;
    uint8_t parity, dataBits, stopBits;
    uint16_t status;
  };
  // A rate outside the range gives 18903 and a bad parity, data or stop value 18904. After each
  // one the divisor and LCR must be unchanged, so nothing may be written before all arguments are
  // checked.
  const BadLine bad[] = {
      {9, 0, 8, 1, 18903},      {115201, 0, 8, 1, 18903}, {2400, 5, 8, 1, 18904},
      {2400, 0, 4, 1, 18904},   {2400, 0, 9, 1, 18904},   {2400, 0, 8, 3, 18904},
  };
  for (const BadLine& b : bad) {
    PortSetLine(rig.port, b.baud, b.parity, b.dataBits, b.stopBits);
    EXPECT_EQ(AsyncStatus, b.status) << b.baud << " " << int(b.parity);
    EXPECT_EQ(Divisor(rig.uart), 48);
    EXPECT_EQ(rig.uart.lcr, 0x0F);
  }

  // A divisor of 0 must read back as 115200, not be divided by.
  rig.uart.dll = 0;
  rig.uart.dlm = 0;
  rig.uart.lcr = 0x3A;  // space parity, 7 bits
  int32_t baud = 0;
  uint8_t parity = 0, dataBits = 0, stopBits = 0;
  PortGetLine(rig.port, baud, parity, dataBits, stopBits, true);
  EXPECT_EQ(baud, 115200);
  EXPECT_EQ(parity, 4);
  EXPECT_EQ(dataBits, 7);
  EXPECT_EQ(stopBits, 1);
  EXPECT_EQ(rig.port->baud, 115200);
}

TEST(UartOpen, PortOpenSetsLineOptionsAndModemLines) {
  UartRig rig;
  rig.Boot();
  PortOpen(0, 9600, 0, 8, 1, 200, 200, 0x0007, rig.port);
  ASSERT_EQ(AsyncStatus, 0);
  EXPECT_EQ(Divisor(rig.uart), 12);
  EXPECT_EQ(rig.port->options, 0x0007);
  EXPECT_EQ(rig.uart.mcr, kMcrOut2);  // option 0x40 clear: DTR and RTS dropped
  PortClose(rig.port);

  // Three stop bits make the open fail, which must leave a null pointer and a free table entry.
  PortOpen(0, 300, 0, 8, 3, 200, 200, 0x0077, rig.port);
  EXPECT_EQ(AsyncStatus, 18904);
  EXPECT_EQ(rig.port, nullptr);
  EXPECT_EQ(PortTable[1], nullptr);
  PortOpenKeep(0, 200, 200, rig.port);  // table index and slot came free again
  ASSERT_EQ(AsyncStatus, 0);
  EXPECT_EQ(rig.port->isrSlot, 1);
  EXPECT_EQ(rig.port->tableIndex, 1);
}

TEST(UartOpen, OpenRefusals) {
  UartRig rig;
  rig.Boot();
  struct Refusal {
    uint8_t com;
    uint16_t inSize, outSize, status;
  };
  const Refusal cases[] = {
      {0, 9, 100, 8901}, {0, 100, 65522, 8901}, {1, 100, 100, 8906},  // nothing at 2F8h
      {8, 100, 100, 18904},
  };
  for (const Refusal& c : cases) {
    // Starts as a non-null dummy, never dereferenced, so that the null found afterwards must come
    // from the refused open.
    PortRec* p = reinterpret_cast<PortRec*>(0x1);
    PortOpenKeep(c.com, c.inSize, c.outSize, p);
    EXPECT_EQ(AsyncStatus, c.status);
    EXPECT_EQ(p, nullptr);
  }
  for (int i = 1; i <= kPortTableSize; ++i) EXPECT_EQ(PortTable[i], nullptr);
}

TEST(UartOpen, NinthPortHasNoSlot) {
  UartRig rig;
  rig.Boot();
  PortRec* ports[9] = {};
  for (int i = 0; i < 8; ++i) {
    PortOpenKeep(0, 16, 16, ports[i]);  // eight ports on one UART: slots are what counts
    ASSERT_EQ(AsyncStatus, 0) << i;
    EXPECT_EQ(ports[i]->isrSlot, i + 1);
  }
  PortOpenKeep(0, 16, 16, ports[8]);
  EXPECT_EQ(AsyncStatus, 2900);
  EXPECT_EQ(ports[8], nullptr);
  // The rig closes only its own port, so these are closed by hand. Slot 1 is freed last and the
  // next open gets it again, the lowest free one.
  for (int i = 7; i >= 0; --i) PortClose(ports[i]);
  PortOpenKeep(0, 16, 16, ports[0]);
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_EQ(ports[0]->isrSlot, 1);
  PortClose(ports[0]);
}

TEST(UartOpen, SetUartTable) {
  struct Case {
    uint8_t com;
    uint16_t base;
    uint8_t irq, vector;
    uint16_t status;
    uint16_t wantBase;
    uint8_t wantIrq, wantVector;
  };
  // A zero argument keeps the entry's value or derives it: IRQ 10 gives vector 0x70 + (10 - 8) =
  // 0x72, and vector 0x73 gives IRQ 8 + 3 = 11. Refused calls leave the defaults in place.
  const Case cases[] = {
      {2, 0x3E8, 5, 0, 0, 0x3E8, 5, 0x0D},
      {0, 0, 10, 0, 0, 0x3F8, 10, 0x72},
      {0, 0, 0, 0x73, 0, 0x3F8, 11, 0x73},
      {1, 0x2F0, 0, 0, 0, 0x2F0, 3, 0x0B},
      {0, 0, 16, 0, 18904, 0x3F8, 4, 0x0C},
      {0, 0x1234, 0, 0x20, 18904, 0x3F8, 4, 0x0C},  // vector of no controller
      {8, 0x3F8, 4, 0, 18904, 0, 0, 0},
  };
  for (const Case& c : cases) {
    UartDriverResetForTest();
    ActivateUartDriver();
    PortSetUart(c.com, c.base, c.irq, c.vector);
    EXPECT_EQ(AsyncStatus, c.status) << int(c.com) << " " << int(c.irq);
    // The tables have entries 0 to 7, so the case with com 8 has nothing to read back.
    if (c.com < 8) {
      EXPECT_EQ(uartBaseTable[c.com], c.wantBase);
      EXPECT_EQ(uartIrqTable[c.com], c.wantIrq);
      EXPECT_EQ(uartVectorTable[c.com], c.wantVector);
    }
  }
  UartDriverResetForTest();
  PortSetUart(2, 0x3E8, 5, 0);
  EXPECT_EQ(com34Mode, 3);
}

TEST(UartOpen, Com3PlacementFollowsMode) {
  struct Case {
    uint8_t mode;
    uint16_t base;
    uint8_t irq, vector;
  };
  const Case cases[] = {{0, 0x3220, 3, 0x0B}, {1, 0x3E8, 4, 0x0C}};
  for (const Case& c : cases) {
    UartRig rig;
    rig.Boot(UartKind::k16550A, c.base, c.irq);
    // Set after Boot, which resets the driver, and before the open, which picks the address and
    // IRQ by it.
    com34Mode = c.mode;
    PortOpenKeep(2, 64, 64, rig.port);
    ASSERT_EQ(AsyncStatus, 0);
    EXPECT_EQ(rig.port->baseAddr, c.base);
    EXPECT_EQ(rig.port->vector, c.vector);
    EXPECT_EQ(rig.port->irq, c.irq);
  }
  // After PortSetUart the tables stay as set for later opens.
  UartRig rig;
  rig.Boot(UartKind::k16550A, 0x3E8, 5);
  PortSetUart(2, 0x3E8, 5, 0);
  PortOpenKeep(2, 64, 64, rig.port);
  ASSERT_EQ(AsyncStatus, 0);
  EXPECT_EQ(rig.port->vector, 0x0D);
  // The byte arrives only if the handler sits at the vector of IRQ 5, 8 + 5 = 0x0D.
  rig.Send({'q'});
  EXPECT_EQ(rig.port->inCount, 1);
}

TEST(UartOpen, ExitChainClosesOpenPort) {
  UartRig rig;
  rig.Boot();
  FarPtr sentinel = CpuRegisterHandler(SentinelHandler, nullptr);
  CpuSetVector(0x0C, sentinel);
  PortOpenKeep(0, 64, 64, rig.port);
  ASSERT_NE(rig.port, nullptr);
  // This also keeps the rig's destructor from closing the port a second time.
  rig.port = nullptr;  // only the table knows it now
  // Halt ends in a ProgramEnd exception here; catching it lets the test look at what the exit
  // chain left behind.
  try {
    Halt(0);
  } catch (const ProgramEnd&) {
  }
  EXPECT_EQ(PortTable[1], nullptr);
  EXPECT_EQ(CpuGetVector(0x0C), sentinel);
}

}  // namespace
