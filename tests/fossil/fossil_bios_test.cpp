// The resident FOSSIL through INT 14h by hand: the setting, ports it does
// not serve, initialisation taking the UART, the information block, flow
// control both ways, lossless buffers, waits that give up, break, purges,
// and a port left to the UART driver.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/fossil/fossil_rig.h"

namespace {

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

class ResidentFossil : public ::testing::Test {
 protected:
  FossilRig rig;
  void SetUp() override { rig.Boot(); }
  void Init(uint16_t dx = 0) {
    CpuRegs r = Int14(kFossilInit, 0, dx);
    ASSERT_EQ(r.ax, kFossilSignature);
  }
  uint8_t LineStatus() { return RegHi(Int14(kFossilStatus).ax); }
  uint16_t RxWaiting() {
    CpuRegs r;
    r.ax = RegPair(kFossilDriverInfo, 0);
    r.cx = kFossilInfoSize;
    r.es = 0x2000;
    r.di = 0;
    CpuIntr(0x14, r);
    return static_cast<uint16_t>(MemReadW(0x2000, 8) - MemReadW(0x2000, 10));
  }
  std::string Receive(std::size_t count) {
    std::string got;
    for (std::size_t i = 0; i < count; ++i) got += static_cast<char>(RegLo(Int14(kFossilReceiveWait).ax));
    return got;
  }
};

TEST(FossilSetting, OnOffAndBadValues) {
  FossilRig rig;
  rig.Boot("OFF");
  EXPECT_TRUE(rig.setupOk);
  CpuRegs r = Int14(kFossilInit);
  EXPECT_EQ(r.ax, 0x0400);  // nothing answered
  rig.Boot("on");
  EXPECT_EQ(Int14(kFossilInit).ax, kFossilSignature);

  ::setenv("TESSRA_FOSSIL", "maybe", 1);
  std::string message;
  EXPECT_FALSE(FossilSetup(message));
  ::unsetenv("TESSRA_FOSSIL");
  EXPECT_NE(message.find("TESSRA_FOSSIL=maybe"), std::string::npos) << message;
  EXPECT_NE(message.find("on, off"), std::string::npos) << message;
  // Unset means on.
  EXPECT_TRUE(FossilSetup(message));
  EXPECT_EQ(Int14(kFossilInit).ax, kFossilSignature);
}

TEST_F(ResidentFossil, PortsItDoesNotServeAnswerNothing) {
  // Not initialised yet, no UART on COM2, no such port, DX with a high byte.
  struct Case {
    uint8_t function;
    uint16_t dx;
  } cases[] = {{kFossilStatus, 0}, {kFossilReceiveWait, 0}, {kFossilDriverInfo, 0},
               {kFossilInit, 1},   {kFossilInit, 8},        {kFossilInit, 0x0100},
               {kFossilInit, 0xFFFF}};
  for (const Case& c : cases) {
    CpuRegs r = Int14(c.function, 0x5A, c.dx);
    EXPECT_EQ(r.ax, RegPair(c.function, 0x5A)) << int(c.function) << " " << c.dx;
  }
  Init();
  // Functions it does not have leave the registers alone too.
  for (uint8_t f : {0x07, 0x0D, 0x10, 0x1C, 0x7E, 0xFF}) {
    EXPECT_EQ(Int14(f, 0x33).ax, RegPair(f, 0x33)) << int(f);
  }
  // After deinitialising, the port is no longer served.
  Int14(kFossilDeinit);
  EXPECT_EQ(Int14(kFossilStatus).ax, RegPair(kFossilStatus, 0));
  EXPECT_TRUE(rig.uart->mcr & kMcrDtr);  // DTR stays as it was
}

TEST_F(ResidentFossil, InitialiseTakesTheUartForPolling) {
  IoOut(0x3F8 + kUartIer, kIerRxData | kIerThre);
  IoOut(0x3F8 + kUartMcr, kMcrRts | kMcrOut2);
  CpuRegs r = Int14(kFossilInit);
  EXPECT_EQ(r.ax, kFossilSignature);
  EXPECT_EQ(RegHi(r.bx), kFossilRevision);
  EXPECT_EQ(RegLo(r.bx), kFossilMaxFunction);
  EXPECT_EQ(rig.uart->ier, 0);
  EXPECT_EQ(rig.uart->mcr & (kMcrDtr | kMcrRts), kMcrDtr | kMcrRts);
  EXPECT_EQ(rig.uart->dll, 1);  // the line settings stay as found
  rig.Send("hi");
  // A second initialisation keeps what was received.
  Init();
  EXPECT_EQ(Receive(2), "hi");
  EXPECT_EQ(rig.uart->rxCount, 0);
}

TEST_F(ResidentFossil, DriverInformationBlock) {
  Init();
  Int14(kFossilSetLine, (5 << 5) | 0x03);  // 2400, 8N1
  rig.Send("abc");
  CpuRegs r;
  std::memset(&gMemory[LinearAddr(0x3000, 0)], 0xFF, 32);
  r.ax = RegPair(kFossilDriverInfo, 0);
  r.cx = 21;
  r.es = 0x3000;
  r.di = 0;
  CpuIntr(0x14, r);
  EXPECT_EQ(r.ax, kFossilInfoSize);
  EXPECT_EQ(MemReadW(0x3000, 0), kFossilInfoSize);
  EXPECT_EQ(MemReadB(0x3000, 2), kFossilRevision);
  FarPtr ident{MemReadW(0x3000, 4), MemReadW(0x3000, 6)};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MemPtr(ident.seg, ident.off))).rfind("Tessra", 0), 0u);
  EXPECT_EQ(MemReadW(0x3000, 8), kFossilRxBufferSize);
  EXPECT_EQ(MemReadW(0x3000, 10), kFossilRxBufferSize - 3);
  EXPECT_EQ(MemReadW(0x3000, 12), kFossilTxBufferSize);
  EXPECT_EQ(MemReadW(0x3000, 14), kFossilTxBufferSize);
  EXPECT_EQ(MemReadB(0x3000, 18), (5 << 5) | 0x03);  // 2400, 8N1
  EXPECT_EQ(MemReadB(0x3000, 19), 0xFF);               // nothing past the block
  EXPECT_EQ(MemReadB(0x3000, 20), 0xFF);

  // 7E2 at 1200 as set through 00h.
  EXPECT_NE(Int14(kFossilSetLine, (4 << 5) | (3 << 3) | 0x04 | 0x02).ax, RegPair(0, 0x9E));
  r.ax = RegPair(kFossilDriverInfo, 0);
  r.cx = 21;
  CpuIntr(0x14, r);
  EXPECT_EQ(MemReadB(0x3000, 18), (4 << 5) | (3 << 3) | 0x04 | 0x02);

  // A short block: only CX bytes. An offset near the end wraps in the segment.
  std::memset(&gMemory[LinearAddr(0x3000, 0)], 0xEE, 32);
  r.ax = RegPair(kFossilDriverInfo, 0);
  r.cx = 4;
  r.di = 0;
  CpuIntr(0x14, r);
  EXPECT_EQ(r.ax, 4);
  EXPECT_EQ(MemReadB(0x3000, 3), 1);
  EXPECT_EQ(MemReadB(0x3000, 4), 0xEE);
  r.ax = RegPair(kFossilDriverInfo, 0);
  r.cx = 0xFFFF;
  r.es = 0xFFFF;
  r.di = 0xFFF8;
  CpuIntr(0x14, r);
  EXPECT_EQ(r.ax, kFossilInfoSize);
  EXPECT_EQ(MemReadW(0xFFFF, 0xFFF8), kFossilInfoSize);
  EXPECT_EQ(MemReadW(0xFFFF, 0x0002), kFossilRxBufferSize - 3);  // byte 10 wrapped to offset 2
}

TEST_F(ResidentFossil, NoInputIsLostWhenTheBufferFills) {
  Init();
  std::string sent;
  for (int i = 0; i < 6000; ++i) sent += static_cast<char>('A' + i % 26);
  rig.Send(sent);
  EXPECT_EQ(RxWaiting(), kFossilRxBufferSize);
  EXPECT_FALSE(LineStatus() & kFossilLineOverrun);
  std::string got;
  for (int i = 0; i < 6000; ++i) {
    CpuRegs r = Int14(kFossilReceiveWait);
    ASSERT_NE(RegHi(r.ax) & 0x07, 0x07) << i;
    got += static_cast<char>(RegLo(r.ax));
  }
  EXPECT_EQ(got, sent);
}

TEST_F(ResidentFossil, StatusPeekAndOverrun) {
  Init();
  uint8_t status = LineStatus();
  EXPECT_EQ(status & (kFossilLineDataReady | kFossilLineRoom | kFossilLineEmpty),
            kFossilLineRoom | kFossilLineEmpty);
  CpuRegs r = Int14(kFossilStatus);
  EXPECT_EQ(RegLo(r.ax), kLineDcd | kLineCts | kLineDsr | kFossilModemAlways);
  EXPECT_EQ(Int14(kFossilPeek).ax, 0xFFFF);
  rig.Send("Q");
  EXPECT_TRUE(LineStatus() & kFossilLineDataReady);
  EXPECT_EQ(Int14(kFossilPeek).ax, RegPair(0, 'Q'));
  EXPECT_EQ(Int14(kFossilPeek).ax, RegPair(0, 'Q'));  // peeking takes nothing
  Int14(kFossilPurgeInput);
  EXPECT_FALSE(LineStatus() & kFossilLineDataReady);

  // Bytes arriving faster than the UART is read overrun it; the FOSSIL
  // reports it once.
  UartReceive(*rig.uart, '1', 0);
  UartReceive(*rig.uart, '2', 0);
  EXPECT_TRUE(LineStatus() & kFossilLineOverrun);
  EXPECT_FALSE(LineStatus() & kFossilLineOverrun);
}

TEST_F(ResidentFossil, WaitsGiveUpInsteadOfHanging) {
  Init();
  uint32_t before = ClockTicks();
  CpuRegs r = Int14(kFossilReceiveWait);
  EXPECT_EQ(RegHi(r.ax), kFossilReceiveFailed);
  EXPECT_GE(ClockTicks() - before, kFossilWaitTicks);
  EXPECT_LE(ClockTicks() - before, kFossilWaitTicks + 2);

  // Without carrier nothing will come: at once.
  rig.line->status = kLineCts | kLineDsr;
  rig.Run();
  before = ClockTicks();
  r = Int14(kFossilReceiveWait);
  EXPECT_EQ(RegHi(r.ax), kFossilReceiveFailed);
  EXPECT_EQ(ClockTicks(), before);

  // A byte arriving during the wait ends it.
  rig.line->status = kLineDcd | kLineCts | kLineDsr;
  rig.line->input.push_back('w');
  r = Int14(kFossilReceiveWait);
  EXPECT_EQ(RegLo(r.ax), 'w');
}

TEST_F(ResidentFossil, TransmitNoWaitFlushAndPurge) {
  rig.Boot("on", 2400);  // a paced line: bytes take their time
  Init();
  for (char c : std::string("0123456789")) EXPECT_EQ(Int14(kFossilTransmitNoWait, c).ax, 1);
  EXPECT_FALSE(LineStatus() & kFossilLineEmpty);
  const uint32_t before = ClockTicks();
  Int14(kFossilFlushOutput);
  EXPECT_GT(ClockTicks(), before);  // ten characters at 2400 bit/s take ticks
  EXPECT_TRUE(LineStatus() & kFossilLineEmpty);
  EXPECT_EQ(rig.TakeOutput(), "0123456789");

  rig.line->outputLimit = 0;
  int accepted = 0;
  while (accepted < 5000 && Int14(kFossilTransmitNoWait, 'x').ax == 1) ++accepted;
  EXPECT_GE(accepted, kFossilTxBufferSize);
  EXPECT_FALSE(LineStatus() & kFossilLineRoom);
  Int14(kFossilPurgeOutput);
  EXPECT_TRUE(LineStatus() & kFossilLineRoom);
}

TEST_F(ResidentFossil, CtsHoldsOutputAndRtsPacesTheRemote) {
  Init();
  Int14(kFossilFlowControl, kFossilFlowCtsRts);
  rig.line->status = kLineDcd | kLineDsr;  // CTS down
  rig.Run();
  Int14(kFossilTransmitWait, 'a');
  Int14(kFossilTransmitWait, 'b');
  EXPECT_EQ(rig.TakeOutput(), "");
  rig.line->status |= kLineCts;
  EXPECT_EQ(rig.TakeOutput(), "ab");

  const uint16_t pauseAt = kFossilRxBufferSize / 4 * 3;
  const uint16_t resumeAt = kFossilRxBufferSize / 4;
  rig.Send(std::string(pauseAt - 1, 'r'));
  EXPECT_TRUE(rig.line->rts);
  rig.Send("r");
  EXPECT_FALSE(rig.line->rts);
  EXPECT_TRUE(rig.uart->mcr & kMcrDtr);
  Receive(pauseAt - resumeAt - 1);
  EXPECT_FALSE(rig.line->rts);
  Receive(1);
  rig.Run();
  EXPECT_TRUE(rig.line->rts);

  // Switching flow off while paused lets the remote go on.
  rig.Send(std::string(pauseAt, 'r'));
  EXPECT_FALSE(rig.line->rts);
  Int14(kFossilFlowControl, 0);
  rig.Run();
  EXPECT_TRUE(rig.line->rts);
}

TEST_F(ResidentFossil, XonXoffBothWays) {
  Init();
  // Without flow control XON and XOFF are data.
  rig.Send(std::string{kXoff, kXon});
  EXPECT_EQ(Receive(2), (std::string{kXoff, kXon}));

  Int14(kFossilFlowControl, kFossilFlowObeyXoff | kFossilFlowSendXoff | 0xF0);
  rig.Send(std::string{'a', kXoff});
  Int14(kFossilTransmitWait, 'x');
  EXPECT_EQ(rig.TakeOutput(), "");
  rig.Send(std::string{kXon});
  EXPECT_EQ(rig.TakeOutput(), "x");
  EXPECT_EQ(RxWaiting(), 1);  // XON and XOFF were not stored
  EXPECT_EQ(Receive(1), "a");

  const uint16_t pauseAt = kFossilRxBufferSize / 4 * 3;
  rig.Send(std::string(pauseAt, 'r'));
  EXPECT_EQ(rig.TakeOutput(), std::string{kXoff});
  rig.Send("rr");
  EXPECT_EQ(rig.TakeOutput(), "");  // one XOFF only
  Receive(pauseAt + 2 - kFossilRxBufferSize / 4);
  EXPECT_EQ(rig.TakeOutput(), std::string{kXon});

  // XOFF sent, then pacing switched off: the XON still goes out.
  rig.Send(std::string(pauseAt, 'r'));
  EXPECT_EQ(rig.TakeOutput(), std::string{kXoff});
  Int14(kFossilFlowControl, kFossilFlowObeyXoff);
  EXPECT_EQ(rig.TakeOutput(), std::string{kXon});
}

TEST_F(ResidentFossil, BreakHoldsOutputWhileOn) {
  Init();
  Int14(kFossilBreak, 1);
  EXPECT_TRUE(rig.uart->lcr & kLcrBreak);
  EXPECT_EQ(rig.line->breakCount, 1u);
  Int14(kFossilTransmitWait, 'b');
  EXPECT_EQ(rig.TakeOutput(), "");
  // A line setting made meanwhile keeps the break.
  Int14(kFossilSetLine, (7 << 5) | 0x03);
  EXPECT_TRUE(rig.uart->lcr & kLcrBreak);
  Int14(kFossilBreak, 0);
  EXPECT_FALSE(rig.uart->lcr & kLcrBreak);
  EXPECT_EQ(rig.TakeOutput(), "b");
  EXPECT_EQ(rig.uart->dll, 12);  // 9600
}

TEST_F(ResidentFossil, PortLeftToTheUartDriver) {
  // The FOSSIL is resident but nobody initialised COM1 through it: the UART
  // driver owns the port and sees every byte.
  ActivateUartDriver();
  PortOpenKeep(0, 5000, 5000, rig.port);
  ASSERT_EQ(AsyncStatus, 0);
  rig.Send("uart");
  EXPECT_EQ(rig.port->inCount, 4);
  PortPutString(rig.port, "out");
  EXPECT_EQ(rig.TakeOutput(), "out");
  EXPECT_NE(rig.uart->ier, 0);
}

}  // namespace
