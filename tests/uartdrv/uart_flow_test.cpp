// Flow control inside the interrupt handler, on the emulated UART: XON/XOFF
// both ways and RTS/CTS, holding and releasing exactly at the thresholds the
// door uses (4000 full, 500 resume, 5000-byte buffers).
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/uartdrv/uart_rig.h"

namespace {

// Drives flow control end to end: bytes pushed into the line's input reach the port through the
// interrupt handler, and the tests then look at the port record, the UART's registers and what
// came out on the line. Receive tests fill the buffer past the full mark and read it down past the
// resume mark, while transmit tests stop and restart the remote side with output queued.
// TakeOutput empties the line's output, so each check sees just what was sent since the one
// before.
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

class FlowTest : public ::testing::Test {
 protected:
  UartRig rig;
  void SetUp() override {
    rig.Boot();
    PortOpenKeep(0, 5000, 5000, rig.port);
    ASSERT_EQ(AsyncStatus, 0);
  }
  // Takes characters out through PortGetChar and never calls rig.Run, so an XON or a raised RTS
  // found right after it was brought about by the reads themselves. Does nothing when the count is
  // already at or below `left`.
  void ReadDownTo(uint16_t left) {
    uint8_t ch = 0;
    while (rig.port->inCount > left) PortGetChar(rig.port, ch);
  }
  static long Count(const std::vector<uint8_t>& v, uint8_t b) { return std::count(v.begin(), v.end(), b); }
};

TEST_F(FlowTest, XoffAtFullXonBelowResume) {
  PortSetSWFlow(rig.port, true, 4000, 500, kSwFlowReceive | kSwFlowTransmit);
  ASSERT_EQ(AsyncStatus, 0);
  // Reaching the full mark is not enough: at 4000 nothing is sent, and the 4001st character brings
  // the XOFF.
  rig.SendFill(4000);
  EXPECT_EQ(rig.port->inCount, 4000);
  EXPECT_EQ(Count(rig.TakeOutput(), kXoff), 0);
  rig.SendFill(1);
  EXPECT_EQ(rig.port->inCount, 4001);  // the character is still stored
  EXPECT_EQ(rig.TakeOutput(), std::vector<uint8_t>{kXoff});
  // 3 means we hold the remote while our own transmitter is free; the 2 expected at the end is the
  // hold from the XOFF received below.
  EXPECT_EQ(PortSWFlowState(rig.port), 3);
  rig.SendFill(10);
  EXPECT_TRUE(rig.TakeOutput().empty());  // one XOFF only

  // Hold our own transmitter so that output stays queued, then read down:
  // the XON goes out ahead of it.
  rig.Send({kXoff});
  PortPutString(rig.port, "abc");
  EXPECT_EQ(rig.port->outCount, 3);
  // The resume mark is exclusive too: with 500 left the remote stays held, and the read that
  // leaves 499 sends the XON.
  ReadDownTo(500);
  EXPECT_TRUE(rig.TakeOutput().empty());
  ReadDownTo(499);
  EXPECT_EQ(rig.TakeOutput(), std::vector<uint8_t>{kXon});
  // The XON bypassed both the hold and the ring, so the three characters of "abc" are still
  // queued.
  EXPECT_EQ(rig.port->outCount, 3);
  EXPECT_EQ(PortSWFlowState(rig.port), 2);
}

TEST_F(FlowTest, RemoteXoffHoldsWithinOneCharacterAndXonResumes) {
  PortSetSWFlow(rig.port, true, 4000, 500, kSwFlowTransmit);
  // The 'x' ahead of the XOFF shows that ordinary data is still stored while the flow character is
  // filtered out.
  rig.Send({'x', kXoff});
  EXPECT_EQ(rig.port->inCount, 1);  // XOFF not stored
  EXPECT_TRUE(rig.port->remoteXoff);
  PortPutString(rig.port, "hello");
  rig.Run();
  EXPECT_TRUE(rig.TakeOutput().empty());
  EXPECT_EQ(rig.port->outCount, 5);
  EXPECT_EQ(PortSWFlowState(rig.port), 2);

  rig.Send({kXon});
  rig.Run();
  EXPECT_EQ(rig.port->inCount, 1);  // XON not stored either
  EXPECT_EQ(rig.TakeOutput(), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(PortSWFlowState(rig.port), 1);

  // XOFF arriving while a block is going out stops it after at most the
  // character on the wire.
  rig.Send({kXoff});
  PortPutString(rig.port, "12345");
  rig.Run();
  EXPECT_LE(rig.TakeOutput().size(), 1u);
  PortSetSWFlowChars(rig.port, kXon, kXoff, true);  // resume from the foreground
  rig.Run();
  EXPECT_EQ(rig.port->outCount, 0);
}

TEST_F(FlowTest, RtsDropsAtFullRisesBelowResume) {
  PortHWFlowEnable(rig.port, 4000, 500, kHwFlowUseRts | kHwFlowNeedCts);
  ASSERT_EQ(AsyncStatus, 0);
  // RTS has to be up before the fill, or finding it low afterwards would prove nothing.
  PortSetModem(rig.port, true, true);
  rig.Run();
  ASSERT_TRUE(rig.line->rts);
  rig.SendFill(4000);
  EXPECT_TRUE(rig.line->rts);
  rig.SendFill(1);
  EXPECT_EQ(rig.port->inCount, 4001);
  EXPECT_FALSE(rig.uart.mcr & kMcrRts);
  EXPECT_FALSE(rig.line->rts);
  // The handler may clear just the RTS bit; losing DTR with it would signal a hang-up to a modem.
  EXPECT_TRUE(rig.uart.mcr & kMcrDtr);
  EXPECT_EQ(PortHWFlowState(rig.port), 3);
  ReadDownTo(500);
  EXPECT_FALSE(rig.uart.mcr & kMcrRts);
  ReadDownTo(499);
  // The register is checked before the machine runs, the line's own RTS after it.
  EXPECT_TRUE(rig.uart.mcr & kMcrRts);
  rig.Run();
  EXPECT_TRUE(rig.line->rts);
  EXPECT_EQ(PortHWFlowState(rig.port), 1);
}

TEST_F(FlowTest, CtsLowHoldsOutputModemStatusResumes) {
  PortHWFlowEnable(rig.port, 4000, 500, kHwFlowUseRts | kHwFlowNeedCts);
  rig.line->status &= static_cast<uint8_t>(~kLineCts);
  rig.Run();
  EXPECT_FALSE(rig.port->modemStatus & kMsrCts);
  PortPutString(rig.port, "data");
  rig.Run();
  EXPECT_TRUE(rig.TakeOutput().empty());
  EXPECT_EQ(PortHWFlowState(rig.port), 2);

  // No port call follows, so the output can restart only from the handler taking the CTS change.
  rig.line->status |= kLineCts;
  rig.Run();
  EXPECT_EQ(rig.TakeOutput(), (std::vector<uint8_t>{'d', 'a', 't', 'a'}));
  EXPECT_EQ(PortHWFlowState(rig.port), 1);
}

TEST_F(FlowTest, DisablingCtsFlowWhileHeldSendsTheQueuedOutput) {
  PortHWFlowEnable(rig.port, 4000, 500, kHwFlowUseRts | kHwFlowNeedCts);
  rig.line->status &= static_cast<uint8_t>(~kLineCts);
  rig.Run();
  PortPutString(rig.port, "held");
  rig.Run();
  ASSERT_TRUE(rig.TakeOutput().empty());
  // CTS stays low; nothing holds the output any longer.
  PortSetHWFlow(rig.port, false, 0, 0, 0);
  rig.Run();
  EXPECT_EQ(rig.TakeOutput(), (std::vector<uint8_t>{'h', 'e', 'l', 'd'}));
  EXPECT_EQ(rig.port->outCount, 0);
}

TEST_F(FlowTest, DisablingFlowWhileHeldReleasesTheRemote) {
  PortHWFlowEnable(rig.port, 100, 50, kHwFlowUseRts);
  PortSetSWFlow(rig.port, true, 100, 50, kSwFlowReceive);
  PortSetModem(rig.port, true, true);
  rig.SendFill(101);
  // Discards the XOFF, so that the last check finds the XON alone.
  rig.TakeOutput();
  ASSERT_FALSE(rig.uart.mcr & kMcrRts);
  ASSERT_TRUE(rig.port->xoffSent);
  PortSetHWFlow(rig.port, false, 0, 0, 0);
  // All 101 characters are still in the buffer, above the resume mark of 50: switching flow off
  // releases the remote whatever the count.
  EXPECT_TRUE(rig.uart.mcr & kMcrRts);
  PortSetSWFlow(rig.port, false, 0, 0, 0);
  EXPECT_EQ(rig.TakeOutput(), std::vector<uint8_t>{kXon});
}

TEST_F(FlowTest, FlushInReleasesHeldFlow) {
  PortHWFlowEnable(rig.port, 100, 50, kHwFlowUseRts);
  PortSetSWFlow(rig.port, true, 100, 50, kSwFlowReceive);
  PortSetModem(rig.port, true, true);
  rig.SendFill(101);
  rig.TakeOutput();
  // The count falls from 101 to 0 without a PortGetChar, so the flush has to do the release that
  // reading would have done.
  PortFlushIn(rig.port);
  rig.Run();
  EXPECT_EQ(rig.port->inCount, 0);
  EXPECT_TRUE(rig.uart.mcr & kMcrRts);
  EXPECT_EQ(rig.TakeOutput(), std::vector<uint8_t>{kXon});
}

TEST_F(FlowTest, ThresholdChecks) {
  struct Case {
    uint16_t full, resume;
    uint8_t options;
    uint16_t status;
  };
  // With a 5000-byte buffer, a full mark of 5001, a resume mark above the full mark and a resume
  // mark of 9 are refused with 18901. Option 0x08 alone accepts 0/0 because it uses no thresholds,
  // and no options at all gives 18904.
  const Case cases[] = {
      {4000, 500, 0x0A, 0},   {5001, 500, 0x02, 18901}, {4000, 4001, 0x02, 18901},
      {4000, 9, 0x01, 18901}, {0, 0, 0x08, 0},           {4000, 500, 0x00, 18904},
  };
  for (const Case& c : cases) {
    PortSetHWFlow(rig.port, true, c.full, c.resume, c.options);
    EXPECT_EQ(AsyncStatus, c.status) << c.full << "/" << c.resume << " " << int(c.options);
  }
  PortSetSWFlow(rig.port, true, 5001, 10, kSwFlowReceive);
  EXPECT_EQ(AsyncStatus, 18901);
  PortSetSWFlow(rig.port, true, 5001, 10, kSwFlowTransmit);  // thresholds unused
  EXPECT_EQ(AsyncStatus, 0);
}

}  // namespace
