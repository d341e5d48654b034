// The interrupt handler on the emulated UART and interrupt controllers: line
// errors, receive overflow, FIFO levels and the type probe, the 8250B, the
// IRQ 8-15 cascade, and the transmit ring drained across its wrap.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "tests/uartdrv/uart_rig.h"

namespace {

unsigned IerClears(const UartRig& rig) {
  unsigned n = 0;
  for (const UartWrite& w : rig.writes) n += (w.offset == kUartIer && w.value == 0) ? 1u : 0u;
  return n;
}

TEST(UartIsr, LineErrorsReportedMostSeriousFirst) {
  struct Case {
    const char* name;
    std::vector<uint8_t> errors;  // per received byte; the last overruns when `overrun`
    bool overrun;
    uint16_t first;
  };
  const Case cases[] = {
      {"two parity errors and an overrun", {kLsrParity, kLsrParity}, true, 12901},
      {"parity and framing", {kLsrFraming, kLsrParity}, false, 12902},
      {"framing only", {kLsrFraming}, false, 12903},
      {"clean", {0}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UartRig rig;
    rig.Boot(UartKind::k16450);
    PortOpenKeep(0, 100, 100, rig.port);
    for (uint8_t e : c.errors) {
      CpuCli();
      UartReceive(rig.uart, 'e', e);
      CpuSti();
    }
    if (c.overrun) {
      CpuCli();
      UartReceive(rig.uart, 'o', 0);
      UartReceive(rig.uart, 'p', 0);  // the receiver still holds 'o'
      CpuSti();
    }
    rig.Run();
    ASSERT_GE(rig.port->inCount, 1);
    uint8_t ch = 0;
    PortGetChar(rig.port, ch);
    EXPECT_EQ(ch, 'e');  // delivered anyway
    EXPECT_EQ(AsyncStatus, c.first);
    if (rig.port->inCount > 0) {
      PortGetChar(rig.port, ch);
      EXPECT_EQ(AsyncStatus, 0);
    }
  }
}

TEST(UartIsr, BreakIsNoted) {
  UartRig rig;
  rig.Boot();
  PortOpenKeep(0, 100, 100, rig.port);
  UartReceiveBreak(rig.uart);
  rig.Run();
  EXPECT_TRUE(rig.port->breakReceived);
  EXPECT_TRUE(rig.port->lineStatus & kLsrBreak);
}

struct FloodCase {
  const char* name;
  UartKind kind;
  bool fifo;
};

TEST(UartIsr, FloodIntoFullBufferCountsOverflow) {
  const FloodCase cases[] = {
      {"16450", UartKind::k16450, false},
      {"16550A FIFO level 14", UartKind::k16550A, true},
      {"8250B", UartKind::k8250B, false},
  };
  for (const FloodCase& c : cases) {
    SCOPED_TRACE(c.name);
    UartRig rig;
    rig.Boot(c.kind);
    if (c.fifo) UartSetFifo(rig.base, true, 14);
    PortOpenKeep(0, 100, 100, rig.port);
    std::vector<uint8_t> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    rig.Send(bytes);
    EXPECT_EQ(rig.port->inCount, 100);
    EXPECT_EQ(rig.port->overflowCount, 900);
    uint8_t ch = 0;
    PortGetChar(rig.port, ch);
    EXPECT_EQ(ch, bytes[0]);
    EXPECT_EQ(AsyncStatus, 12921);
    for (int i = 1; i < 100; ++i) {
      PortGetChar(rig.port, ch);
      ASSERT_EQ(AsyncStatus, 0) << i;
      ASSERT_EQ(ch, bytes[static_cast<std::size_t>(i)]) << i;
    }
    PortGetChar(rig.port, ch);
    EXPECT_EQ(ch, 0xFF);
    EXPECT_EQ(AsyncStatus, 2922);
  }
}

TEST(UartIsr, OverflowCountSaturates) {
  UartRig rig;
  rig.Boot(UartKind::k16550A);
  UartSetFifo(rig.base, true, 14);
  PortOpenKeep(0, 10, 10, rig.port);
  rig.SendFill(70000);
  EXPECT_EQ(rig.port->inCount, 10);
  EXPECT_EQ(rig.port->overflowCount, 0xFFFF);  // a wrap to 0 would hide the loss
  uint8_t ch = 0;
  PortGetChar(rig.port, ch);
  EXPECT_EQ(AsyncStatus, 12921);
}

TEST(UartIsr, TransmitFifoFilledPerInterrupt) {
  UartRig rig;
  rig.Boot(UartKind::k16550A);
  UartSetFifo(rig.base, true, 8);
  PortOpenKeep(0, 1000, 1000, rig.port);
  std::vector<uint8_t> block(160);
  std::iota(block.begin(), block.end(), uint8_t{0});
  uint16_t written = 0;
  rig.writes.clear();
  rig.reads.clear();
  PortPutBlockDirect(rig.port, block.data(), 160, written);
  rig.Run();
  EXPECT_EQ(rig.TakeOutput(), block);
  EXPECT_EQ(rig.WritesTo(kUartThr), 160u);
  // One transmit interrupt per 16 bytes, not per byte.
  EXPECT_LE(rig.ReadsOf(kUartIir), 24u);

  // A port that obeys XOFF keeps one character per interrupt.
  PortSetSWFlow(rig.port, true, 100, 50, kSwFlowTransmit);
  rig.reads.clear();
  PortPutBlockDirect(rig.port, block.data(), 160, written);
  rig.Run();
  EXPECT_EQ(rig.TakeOutput(), block);
  EXPECT_GE(rig.ReadsOf(kUartIir), 159u);
}

// A transmit pass loads the FIFO again while the line status shows it empty
// at once (an unpaced line), up to a bound; a paced line, whose FIFO is still
// busy after a load, and received data waiting, end the pass after one load.
TEST(UartIsr, TransmitPassLoadsTheFifoWhileItEmptiesAtOnce) {
  struct Case {
    const char* name;
    bool paced;
    int received;  // bytes waiting in the receiver, below its trigger level
    unsigned minIirReads, maxIirReads;
  } cases[] = {
      {"unpaced", false, 0, 1, 2 + 1000 / (16 * 128) + 2},
      {"paced", true, 0, 1000 / 16, 1000},
      {"received data waiting", false, 3, 1000 / 16, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UartRig rig;
    rig.Boot(UartKind::k16550A, 0x3F8, 4, c.paced);
    UartSetFifo(rig.base, true, 8);
    PortOpenKeep(0, 2000, 2000, rig.port);
    CpuCli();
    for (int i = 0; i < c.received; ++i) UartReceive(rig.uart, static_cast<uint8_t>('r'), 0);
    std::vector<uint8_t> block(1000);
    std::iota(block.begin(), block.end(), uint8_t{0});
    uint16_t written = 0;
    rig.reads.clear();
    PortPutBlockDirect(rig.port, block.data(), static_cast<uint16_t>(block.size()), written);
    CpuSti();
    // A paced line takes its character times; the last bytes leave the FIFO after the buffer.
    for (int i = 0; i < 2000 && rig.line->output.size() < block.size(); ++i) {
      UartAdvanceTimeForTest(1'000'000);
      MachineTouch();
    }
    rig.Run();
    EXPECT_EQ(rig.TakeOutput(), block);
    EXPECT_GE(rig.ReadsOf(kUartIir), c.minIirReads);
    EXPECT_LE(rig.ReadsOf(kUartIir), c.maxIirReads);
    EXPECT_EQ(rig.port->inCount, c.received);  // nothing received is lost
  }
}

TEST(UartIsr, FifoTriggerLevels) {
  struct Case {
    uint8_t level, trigger;
  };
  const Case cases[] = {{0, 1}, {3, 1}, {4, 4}, {7, 4}, {8, 8}, {13, 8}, {14, 14}, {200, 14}};
  UartRig rig;
  rig.Boot(UartKind::k16550A);
  for (const Case& c : cases) {
    UartSetFifo(rig.base, true, c.level);
    EXPECT_TRUE(UartFifoEnabled(rig.base));
    EXPECT_EQ(rig.uart.rxTrigger, c.trigger) << int(c.level);
  }
  UartSetFifo(rig.base, false, 0);
  EXPECT_FALSE(UartFifoEnabled(rig.base));
  EXPECT_FALSE(rig.uart.fifoOn);
}

TEST(UartIsr, OneInterruptEmptiesTheFifo) {
  UartRig rig;
  rig.Boot(UartKind::k16550A);
  UartSetFifo(rig.base, true, 8);
  PortOpenKeep(0, 100, 100, rig.port);  // the probe leaves the FIFO at level 14
  rig.writes.clear();
  CpuCli();
  for (uint8_t i = 0; i < 15; ++i) UartReceive(rig.uart, static_cast<uint8_t>('A' + i), 0);
  CpuSti();
  EXPECT_EQ(rig.port->inCount, 15);
  EXPECT_EQ(IerClears(rig), 1u);  // one handler run
}

TEST(UartIsr, TypeProbe) {
  struct Case {
    UartKind kind;
    uint8_t type;
  };
  const Case cases[] = {{UartKind::k8250B, 1},
                        {UartKind::k16450, 2},
                        {UartKind::k16550, 3},
                        {UartKind::k16550A, 4}};
  for (const Case& c : cases) {
    UartRig rig;
    rig.Boot(c.kind);
    EXPECT_EQ(UartType(rig.base, true), c.type);
    EXPECT_STREQ(uartTypeNames[UartType(rig.base, false)], uartTypeNames[c.type]);
    EXPECT_FALSE(rig.uart.fifoOn);  // the probe leaves a FIFO that was off, off
  }
  EXPECT_EQ(UartType(0x2F8, true), 0);  // nothing on the bus there

  // The door's start-up: level 8 first, then the probes while opening find
  // the FIFO on and leave it on at level 14.
  UartRig rig;
  rig.Boot(UartKind::k16550A);
  UartSetFifo(rig.base, true, 8);
  EXPECT_EQ(rig.uart.rxTrigger, 8);
  PortOpenKeep(0, 5000, 5000, rig.port);
  EXPECT_TRUE(UartFifoEnabled(rig.base));
  EXPECT_EQ(rig.uart.rxTrigger, 14);
}

TEST(UartIsr, Uart8250BSkipsTheEnableToggle) {
  struct Case {
    UartKind kind;
    bool is8250B;
    unsigned clears;
  };
  const Case cases[] = {{UartKind::k8250B, true, 0}, {UartKind::k16450, false, 1}};
  for (const Case& c : cases) {
    UartRig rig;
    rig.Boot(c.kind);
    PortOpenKeep(0, 100, 100, rig.port);
    EXPECT_EQ(rig.port->is8250B, c.is8250B);
    rig.writes.clear();
    rig.Send({'k'});
    EXPECT_EQ(rig.port->inCount, 1);
    EXPECT_EQ(IerClears(rig), c.clears);
  }
}

TEST(UartIsr, LongBurstsKeepAnUnpacedPortAliveOnEveryKind) {
  // On an unpaced line a long burst keeps one condition pending through many
  // handler passes, more than one handler call serves. The next call must
  // still come, also on the 8250B, whose enable register is not toggled
  // after an ordinary pass.
  const UartKind kinds[] = {UartKind::k8250B, UartKind::k16450, UartKind::k16550A};
  for (UartKind kind : kinds) {
    UartRig rig;
    rig.Boot(kind);
    rig.spying = false;
    PortOpenKeep(0, 5000, 5000, rig.port);
    std::vector<uint8_t> block(4000);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    uint16_t written = 0;
    PortPutBlockDirect(rig.port, block.data(), 4000, written);
    rig.Run();
    EXPECT_EQ(rig.port->outCount, 0) << static_cast<int>(kind);
    EXPECT_TRUE(rig.TakeOutput() == block) << static_cast<int>(kind);

    rig.SendFill(3000, 'z');
    EXPECT_EQ(rig.port->inCount, 3000) << static_cast<int>(kind);
  }
}

TEST(UartIsr, Irq10CascadeAndBothEois) {
  UartRig rig;
  rig.Boot(UartKind::k16550A, 0x3F8, 10);
  PortSetUart(0, 0, 10, 0);
  ASSERT_EQ(uartVectorTable[0], 0x72);
  PortOpenKeep(0, 100, 100, rig.port);
  ASSERT_EQ(AsyncStatus, 0);
  EXPECT_TRUE(rig.port->options & kPortOptSecondPic);
  EXPECT_EQ(PicGetState(true).imr & 0x04, 0);   // IRQ 10 = slave input 2
  EXPECT_EQ(PicGetState(false).imr & 0x04, 0);  // the cascade
  for (uint8_t ch : {'a', 'b', 'c'}) {
    rig.Send({ch});
    EXPECT_EQ(PicGetState(true).isr, 0);
    EXPECT_EQ(PicGetState(false).isr, 0);
  }
  EXPECT_EQ(rig.port->inCount, 3);  // no EOI missing: every byte came in
  PortOptionsOff(rig.port, kPortOptSecondPic);
  EXPECT_TRUE(rig.port->options & kPortOptSecondPic);
  PortClose(rig.port);
  EXPECT_NE(PicGetState(true).imr & 0x04, 0);
}

TEST(UartIsr, PutBlockDirectAcrossTheWrap) {
  UartRig rig;
  rig.Boot();
  PortOpenKeep(0, 64, 64, rig.port);
  std::vector<uint8_t> first(50, '-');
  uint16_t written = 0;
  PortPutBlockDirect(rig.port, first.data(), 50, written);
  rig.Run();
  ASSERT_EQ(rig.TakeOutput().size(), 50u);
  ASSERT_EQ(rig.port->outHead - rig.port->outBuf, 50);

  std::vector<uint8_t> block(40);
  std::iota(block.begin(), block.end(), uint8_t{1});
  CpuCli();  // keep the handler out to look at the ring
  PortPutBlockDirect(rig.port, block.data(), 40, written);
  EXPECT_EQ(written, 40);
  EXPECT_EQ(rig.port->outHead - rig.port->outBuf, 26);
  EXPECT_EQ(rig.port->outCount, 39);  // the first went straight to the UART
  EXPECT_EQ(rig.port->outBuf[63], 14);
  EXPECT_EQ(rig.port->outBuf[0], 15);
  CpuSti();
  rig.Run();
  EXPECT_EQ(rig.TakeOutput(), block);
  EXPECT_EQ(rig.port->outCount, 0);
  EXPECT_TRUE(rig.port->txIdle);
  EXPECT_FALSE(rig.port->txIntOn);
}

// With the FIFO on, the handler loads it a FIFO's worth at a time from the
// ring, splitting a load where the ring wraps: whatever the ring's size and
// the blocks' length, every byte arrives once and in order.
TEST(UartIsr, FifoLoadsAcrossTheWrapKeepEveryByte) {
  const uint16_t ringSizes[] = {64, 61, 100, 5000};
  const uint16_t blockSizes[] = {1, 16, 17, 40, 63, 200};
  for (uint16_t ring : ringSizes) {
    for (uint16_t blockSize : blockSizes) {
      if (blockSize > ring) continue;
      SCOPED_TRACE(std::to_string(ring) + " ring, blocks of " + std::to_string(blockSize));
      UartRig rig;
      rig.Boot();
      rig.spying = false;
      UartSetFifo(rig.base, true, 8);
      PortOpenKeep(0, 64, ring, rig.port);
      std::vector<uint8_t> want, block(blockSize);
      for (int n = 0; n < 50; ++n) {
        for (uint16_t k = 0; k < blockSize; ++k) block[k] = static_cast<uint8_t>(want.size() + k);
        for (int i = 0; i < 100 && PortOutFree(rig.port) < blockSize; ++i) MachineTouch();
        uint16_t written = 0;
        PortPutBlockDirect(rig.port, block.data(), blockSize, written);
        ASSERT_EQ(written, blockSize);
        want.insert(want.end(), block.begin(), block.end());
      }
      rig.Run();
      EXPECT_EQ(rig.port->outCount, 0);
      EXPECT_EQ(rig.TakeOutput(), want);
    }
  }
}

// The UART driver's carrier is read from the port record: it follows the
// line's carrier at the same points as the driver's modem status does, the
// handler having taken the change, with interrupts on or off.
TEST(UartIsr, CarrierFollowsTheLineAsTheModemStatusDoes) {
  struct Step {
    bool dcd;           // the line's carrier
    bool interruptsOn;  // while the machine runs and the carrier is read
  };
  const Step steps[] = {{true, true}, {false, true}, {true, true},  {false, false},
                        {false, true}, {true, false}, {true, true}, {false, false}};
  UartRig rig;
  rig.Boot();
  PortOpenKeep(0, 64, 64, rig.port);
  ASSERT_TRUE(rig.port->modemStatusKept);
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.dcd ? "carrier" : "no carrier") + (step.interruptsOn ? "" : ", interrupts off"));
    if (!step.interruptsOn) CpuCli();
    rig.line->status = static_cast<uint8_t>(step.dcd ? rig.line->status | kLineDcd : rig.line->status & ~kLineDcd);
    rig.Run();
    const bool fromTheDriver = (PortModemStatus(rig.port) & kModemStatusCarrier) != 0;
    EXPECT_EQ(PortCarrier(rig.port), fromTheDriver);
    if (!step.interruptsOn) CpuSti();
    EXPECT_EQ(PortCarrier(rig.port), step.dcd);
  }
}

TEST(UartIsr, PacedLineKeepsEveryByteInOrder) {
  // On a paced line the holding register stays busy for a character time:
  // output started one character at a time, then a block, must all arrive.
  const UartKind kinds[] = {UartKind::k16450, UartKind::k16550A};
  for (UartKind kind : kinds) {
    UartRig rig;
    rig.Boot(kind, 0x3F8, 4, true);
    PortOpenKeep(0, 500, 500, rig.port);
    std::vector<uint8_t> want;
    for (uint8_t c : {'h', 'e', 'l', 'l', 'o'}) {
      PortPutChar(rig.port, c);
      want.push_back(c);
    }
    std::vector<uint8_t> block(100);
    std::iota(block.begin(), block.end(), uint8_t{32});
    uint16_t written = 0;
    PortPutBlockDirect(rig.port, block.data(), 100, written);
    want.insert(want.end(), block.begin(), block.end());
    for (int i = 0; i < 2000 && rig.port->outCount != 0; ++i) {
      UartAdvanceTimeForTest(50000);  // 50 us, about half a character
      MachineTouch();
    }
    for (int i = 0; i < 100; ++i) {
      UartAdvanceTimeForTest(50000);
      MachineTouch();
    }
    EXPECT_EQ(rig.port->outCount, 0);
    EXPECT_EQ(rig.TakeOutput(), want);
  }
}

TEST(UartIsr, ModemStatusChangeWhileTheLineHoldsOutputLosesNothing) {
  // The host line takes nothing for a while (a slow caller), so the holding
  // register (and FIFO) stay full; a modem-status interrupt then asks for the
  // next character. It must wait for the transmit interrupt, not overwrite.
  const UartKind kinds[] = {UartKind::k16450, UartKind::k16550A};
  for (UartKind kind : kinds) {
    UartRig rig;
    rig.Boot(kind);
    rig.spying = false;
    UartSetFifo(rig.base, true, 8);
    PortOpenKeep(0, 100, 100, rig.port);
    rig.line->outputLimit = 0;
    std::vector<uint8_t> block(40);
    std::iota(block.begin(), block.end(), uint8_t{1});
    uint16_t written = 0;
    PortPutBlockDirect(rig.port, block.data(), 40, written);
    rig.Run();
    rig.line->status ^= kLineDsr;
    rig.Run();
    rig.line->outputLimit = 1 << 20;
    rig.Run();
    EXPECT_EQ(rig.port->outCount, 0);
    EXPECT_EQ(rig.TakeOutput(), block) << static_cast<int>(kind);
  }
}

TEST(UartIsr, PeekWrapsAndRefusesPositionZero) {
  UartRig rig;
  rig.Boot();
  PortOpenKeep(0, 10, 10, rig.port);
  rig.Send({'0', '1', '2', '3', '4', '5', '6', '7'});
  uint8_t ch = 0;
  for (int i = 0; i < 6; ++i) PortGetChar(rig.port, ch);
  rig.Send({'a', 'b', 'c', 'd', 'e', 'f'});
  const char want[] = "67abcdef";
  for (uint16_t n = 1; n <= 8; ++n) {
    PortPeekChar(rig.port, ch, n);
    EXPECT_EQ(ch, static_cast<uint8_t>(want[n - 1])) << n;
  }
  PortPeekChar(rig.port, ch, 9);
  EXPECT_EQ(ch, 0xFF);
  EXPECT_EQ(AsyncStatus, 2922);
  PortPeekChar(rig.port, ch, 0);
  EXPECT_EQ(ch, 0xFF);
  EXPECT_EQ(AsyncStatus, 18904);
}

TEST(UartIsr, PutCharFullBufferAndStartWithNothingQueued) {
  UartRig rig;
  rig.Boot();
  PortOpenKeep(0, 10, 10, rig.port);
  rig.line->status &= static_cast<uint8_t>(~kLineCts);
  PortHWFlowEnable(rig.port, 10, 10, kHwFlowNeedCts);
  rig.Run();
  for (int i = 0; i < 10; ++i) PortPutChar(rig.port, 'x');
  EXPECT_EQ(AsyncStatus, 0);
  PortPutChar(rig.port, 'y');
  EXPECT_EQ(AsyncStatus, 12921);
  EXPECT_FALSE(PortTransReady(rig.port));
  PortFlushOut(rig.port);
  EXPECT_EQ(rig.port->outCount, 0);
  PortStartTransmit(rig.port);  // nothing queued: nothing sent, count intact
  EXPECT_EQ(rig.port->outCount, 0);
  EXPECT_TRUE(rig.TakeOutput().empty());
}

}  // namespace
