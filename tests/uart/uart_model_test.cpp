// The UART model on an in-memory line and the virtual clock: type probes,
// divisor latch, IIR priority, LSR/MSR bits, FIFO triggers and timeout,
// overrun, break, loopback, pacing and host back-pressure.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/host/line.h"
#include "platform/core/machine.h"
#include "platform/devices/pic_model.h"
#include "platform/devices/uart_model.h"
#include "platform/devices/uart_regs.h"

namespace {

class UartTest : public ::testing::Test {
 protected:
  HostLine host{};
  MemoryLine* line = nullptr;
  Uart u{};

  void SetUp() override { Make(UartKind::k16550A); }
  void TearDown() override { LineClose(host); }

  void Make(UartKind kind, bool paced = false, uint32_t baud = 115200) {
    MachineReset();
    ClockUseVirtual(2026, 3, 1, 1000);
    PicSetup();
    if (LineIsOpen(host)) LineClose(host);
    line = LineOpenMemory(host);
    UartInit(u, kind, &host, 4, paced, baud);
  }

  uint8_t In(uint16_t off) { return UartIn(u, off); }
  void Out(uint16_t off, uint8_t v) { UartOut(u, off, v); }
  void FifoOn(uint8_t trigger) {
    Out(kUartFcr, kFcrEnable);
    Out(kUartFcr, static_cast<uint8_t>(kFcrEnable | trigger));
  }
  void Inject(int count) {
    for (int i = 0; i < count; ++i) UartReceive(u, static_cast<uint8_t>('a' + i), 0);
  }
};

// What a driver's type probe sees: the scratch pattern and IIR bits 7-6
// after writing C1h to the FIFO control register.
TEST_F(UartTest, TypeProbesMatchEachFlavour) {
  struct Case {
    UartKind kind;
    uint8_t scratchReadsBack;
    uint8_t fifoBits;
  };
  const Case cases[] = {
      {UartKind::k8250B, 0xFF, 0x00},
      {UartKind::k16450, 0xF0, 0x00},
      {UartKind::k16550, 0xF0, 0x80},
      {UartKind::k16550A, 0xF0, 0xC0},
  };
  for (const Case& c : cases) {
    Make(c.kind);
    SCOPED_TRACE(UartFlavourOf(c.kind).name);
    // Presence: IER bits 7-4, IIR bits 5-4 and MCR bits 7-5 read 0.
    Out(kUartIer, 0xFF);
    EXPECT_EQ(In(kUartIer), 0x0F);
    Out(kUartIer, 0);
    EXPECT_EQ(In(kUartIer), 0);
    EXPECT_EQ(In(kUartIir) & 0x30, 0);
    Out(kUartMcr, 0xFF);
    EXPECT_EQ(In(kUartMcr), 0x1F);
    Out(kUartMcr, kMcrDtr | kMcrRts | kMcrOut2);
    Out(kUartScr, 0xF0);
    EXPECT_EQ(In(kUartScr), c.scratchReadsBack);
    EXPECT_EQ(In(kUartIir) & kIirFifoMask, 0);  // FIFO off as the BBS left it
    Out(kUartFcr, 0xC1);
    EXPECT_EQ(In(kUartIir) & kIirFifoMask, c.fifoBits);
    Out(kUartFcr, 0x00);
    EXPECT_EQ(In(kUartIir) & kIirFifoMask, 0);
  }
}

TEST_F(UartTest, DivisorLatchSharesOffsetsZeroAndOne) {
  EXPECT_EQ(UartCharTimeNs(u), 86805u);  // 10 bits at 115200
  Out(kUartIer, kIerRxData);
  Out(kUartLcr, kLcrDlab | 0x1A);
  EXPECT_EQ(In(kUartDll), 1);
  Out(kUartDll, 48);
  Out(kUartDlm, 0);
  EXPECT_EQ(In(kUartDll), 48);
  EXPECT_EQ(In(kUartDlm), 0);
  Out(kUartLcr, 0x1A);
  EXPECT_EQ(In(kUartIer), kIerRxData);  // IER kept while the latch was open
  EXPECT_EQ(line->baud, 2400u);         // the host line follows the new format
  EXPECT_EQ(line->lineControl, 0x1A);
  UartReceive(u, 'x', 0);
  Out(kUartLcr, kLcrDlab | 0x1A);
  EXPECT_EQ(In(kUartRbr), 48);  // the latch, not the received byte
  Out(kUartLcr, 0x1A);
  EXPECT_EQ(In(kUartRbr), 'x');
}

TEST(UartCharTime, FollowsDivisorAndFrame) {
  struct Case {
    uint16_t divisor;
    uint8_t lcr;
    uint64_t ns;
  };
  const Case cases[] = {
      {12, 0x03, 1041666},  // 9600 8N1: 10 bits
      {48, 0x1A, 4166666},  // 2400 7E1: 1+7+1+1 = 10 bits
      {1, 0x07, 95486},     // 115200 8N2: 11 bits
      {1, 0x04, 65104},     // 115200 5N1.5: 7.5 bits
      {1, 0x0F, 104166},    // 115200 8O2: 12 bits
  };
  for (const Case& c : cases) {
    Uart u;
    UartInit(u, UartKind::k16550A, nullptr, -1, true, 115200);
    u.dll = static_cast<uint8_t>(c.divisor);
    u.dlm = static_cast<uint8_t>(c.divisor >> 8);
    u.lcr = c.lcr;
    EXPECT_EQ(UartCharTimeNs(u), c.ns) << "divisor " << c.divisor << " lcr " << int(c.lcr);
  }
}

// Line status > received data > transmitter empty > modem status; each is
// cleared by its own action.
TEST_F(UartTest, IirPriorityAndClearing) {
  FifoOn(kFcrTrigger1);
  Out(kUartIer, kIerMask);
  UartReceive(u, 'p', kLsrParity);
  line->status &= static_cast<uint8_t>(~kLineCts);
  UartAdvance(u);
  EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirLineStatus);
  EXPECT_EQ(In(kUartLsr) & (kLsrParity | kLsrDataReady), kLsrParity | kLsrDataReady);
  EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirRxData);
  EXPECT_EQ(In(kUartRbr), 'p');
  EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirThre);  // reading it acknowledges
  EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirModemStatus);
  EXPECT_EQ(In(kUartMsr), kMsrDeltaCts | kMsrDsr | kMsrDcd);
  EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirNoInterrupt);
  EXPECT_EQ(In(kUartLsr), kLsrThre | kLsrTemt);  // errors were cleared by the read
}

TEST_F(UartTest, ModemStatusDeltasAndTrailingRing) {
  EXPECT_EQ(In(kUartMsr), kMsrCts | kMsrDsr | kMsrDcd);  // no deltas at start
  line->status |= kLineRi;
  UartAdvance(u);
  EXPECT_EQ(In(kUartMsr), kMsrCts | kMsrDsr | kMsrDcd | kMsrRi);  // rising RI: no delta
  line->status = kLineCts | kLineDsr;  // RI ends, carrier drops
  UartAdvance(u);
  line->status = kLineCts | kLineDsr | kLineDcd;  // and comes back before the read
  UartAdvance(u);
  EXPECT_EQ(In(kUartMsr), kMsrTrailingRi | kMsrDeltaDcd | kMsrCts | kMsrDsr | kMsrDcd);
  EXPECT_EQ(In(kUartMsr), kMsrCts | kMsrDsr | kMsrDcd);
}

TEST_F(UartTest, FifoTriggerLevels) {
  struct Case {
    uint8_t fcrBits;
    int level;
  };
  const Case cases[] = {{kFcrTrigger1, 1}, {kFcrTrigger4, 4}, {kFcrTrigger8, 8}, {kFcrTrigger14, 14}};
  for (const Case& c : cases) {
    Make(UartKind::k16550A);
    FifoOn(c.fcrBits);
    Out(kUartIer, kIerRxData);
    Inject(c.level - 1);
    EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirNoInterrupt) << c.level;
    Inject(1);
    EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirRxData) << c.level;
    In(kUartRbr);
    if (c.level > 1) {
      EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirNoInterrupt) << c.level;
    }
  }
}

TEST_F(UartTest, CharacterTimeoutAfterFourCharacterTimes) {
  FifoOn(kFcrTrigger14);
  Out(kUartIer, kIerRxData);
  line->input = {'a', 'b', 'c'};
  UartAdvance(u);
  EXPECT_EQ(u.rxCount, 3);
  uint64_t charNs = UartCharTimeNs(u);
  UartAdvanceTimeForTest(4 * charNs - 1);
  EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirNoInterrupt);
  UartAdvanceTimeForTest(1);
  EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirRxTimeout);
  EXPECT_EQ(In(kUartRbr), 'a');  // a read clears it and restarts the timer
  EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirNoInterrupt);
  UartAdvanceTimeForTest(4 * charNs);
  EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirRxTimeout);
  In(kUartRbr);
  In(kUartRbr);
  UartAdvanceTimeForTest(10 * charNs);
  EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirNoInterrupt);  // empty: no timeout
}

// A line without a rate (a socket) gives its bytes in helpings: when the
// FIFO holds a whole helping, its timeout comes as soon as the receiver has
// taken it, with no time passing, and again after each read that leaves
// bytes below the trigger level. A run longer than the FIFO, a line with a
// rate, and loopback wait four character times.
TEST_F(UartTest, RatelessLineTimesOutWhenItsHelpingIsTaken) {
  struct Case {
    const char* name;
    uint32_t baud;  // 0: no rate
    bool loopback;
    uint8_t trigger;
    int helping, second;  // bytes in the first and a second helping
  };
  const Case cases[] = {
      {"one key", 0, false, kFcrTrigger8, 1, 0},
      {"one below the trigger", 0, false, kFcrTrigger8, 7, 0},
      {"at the trigger", 0, false, kFcrTrigger8, 8, 0},
      {"trigger 1", 0, false, kFcrTrigger1, 3, 0},
      {"the FIFO full", 0, false, kFcrTrigger14, 16, 0},
      {"one more than the FIFO", 0, false, kFcrTrigger14, 17, 0},
      {"more than staging holds", 0, false, kFcrTrigger4, 150, 0},
      {"a second helping before a read", 0, false, kFcrTrigger14, 2, 3},
      {"a rate of its own", 115200, false, kFcrTrigger8, 3, 0},
      {"loopback", 0, true, kFcrTrigger8, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(UartKind::k16550A, false, c.baud);
    FifoOn(c.trigger);
    Out(kUartIer, kIerRxData);
    const int level = u.flavour->triggerLevels[c.trigger >> 6];
    const bool rateless = c.baud == 0 && !c.loopback;
    const bool timesOut = rateless && c.helping + c.second <= kUartFifoMax;
    std::vector<uint8_t> sent;
    auto send = [&](int count) {
      for (int i = 0; i < count; ++i) {
        uint8_t b = static_cast<uint8_t>(sent.size() * 7 + 1);
        sent.push_back(b);
        if (c.loopback) {
          Out(kUartThr, b);
        } else {
          line->input.push_back(b);
        }
      }
      UartAdvance(u);
    };
    if (c.loopback) Out(kUartMcr, kMcrLoopback | kMcrOut2);
    send(c.helping);
    if (c.second > 0) {
      EXPECT_EQ(In(kUartIir), kIirFifoEnabled | (c.helping >= level ? kIirRxData : kIirRxTimeout));
      send(c.second);
    }
    std::vector<uint8_t> got;
    while (In(kUartLsr) & kLsrDataReady) {
      uint8_t want = u.rxCount >= level ? kIirRxData : (timesOut ? kIirRxTimeout : kIirNoInterrupt);
      ASSERT_EQ(In(kUartIir), kIirFifoEnabled | want) << "after " << got.size() << " reads";
      got.push_back(In(kUartRbr));
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirNoInterrupt);
    // A key after the receiver ran dry is a helping of its own.
    send(1);
    if (level == 1) {
      EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirRxData);
      continue;
    }
    if (!rateless) {
      EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirNoInterrupt);
      UartAdvanceTimeForTest(4 * UartCharTimeNs(u));
    }
    EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirRxTimeout);
  }
}

// An unpaced UART reads the clock only while it holds received data; bytes
// that arrive after a long quiet spell (transmitting only) must still start
// their timeout at their arrival, not at the last time the clock was read.
TEST_F(UartTest, TimeoutCountsFromArrivalAfterAQuietSpell) {
  FifoOn(kFcrTrigger14);
  Out(kUartIer, kIerRxData);
  uint64_t charNs = UartCharTimeNs(u);
  for (bool injected : {false, true}) {
    SCOPED_TRACE(injected ? "injected" : "from the host line");
    for (int i = 0; i < 100; ++i) {
      Out(kUartThr, 'x');
      UartAdvanceTimeForTest(charNs);
    }
    if (injected) {
      Inject(2);
    } else {
      line->input = {'a', 'b'};
      UartAdvance(u);
    }
    ASSERT_EQ(u.rxCount, 2);
    UartAdvanceTimeForTest(4 * charNs - 1);
    EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirNoInterrupt);
    UartAdvanceTimeForTest(1);
    EXPECT_EQ(In(kUartIir), kIirFifoEnabled | kIirRxTimeout);
    In(kUartRbr);
    In(kUartRbr);
  }
}

// Idle detection: a byte arriving, one the program reads and one it writes
// each keep the next idle waits from blocking, for a few waits; a read of an
// empty receiver (drivers make them while setting up) does not count, and a
// byte nobody reads does not keep the machine awake for good.
TEST_F(UartTest, BytesPassingKeepTheIdleWaitsAwakeForAFewWaits) {
  auto awakeWaits = [&] {
    int n = 0;
    while (UartHasWork(u) && n < 100) ++n;
    return n;
  };
  In(kUartRbr);
  EXPECT_EQ(awakeWaits(), 0);
  Inject(1);
  EXPECT_EQ(awakeWaits(), kQuietWaitsBeforeSleep);  // arrived, never read
  EXPECT_EQ(In(kUartRbr), 'a');
  EXPECT_EQ(awakeWaits(), kQuietWaitsBeforeSleep);
  Out(kUartThr, 'x');
  EXPECT_EQ(awakeWaits(), kQuietWaitsBeforeSleep);
}

TEST_F(UartTest, OverrunKeepsFifoOrOverwritesHoldingRegister) {
  FifoOn(kFcrTrigger14);
  Inject(17);
  EXPECT_EQ(u.rxCount, 16);
  EXPECT_EQ(In(kUartLsr) & (kLsrOverrun | kLsrDataReady), kLsrOverrun | kLsrDataReady);
  EXPECT_EQ(In(kUartLsr) & kLsrOverrun, 0);
  EXPECT_EQ(In(kUartRbr), 'a');

  // 16450 and the 16550 (FIFO bug): one holding register, overwritten.
  for (UartKind kind : {UartKind::k16450, UartKind::k16550}) {
    Make(kind);
    Out(kUartFcr, 0xC1);
    Inject(2);
    EXPECT_EQ(u.rxCount, 1);
    EXPECT_EQ(In(kUartLsr) & kLsrOverrun, kLsrOverrun);
    EXPECT_EQ(In(kUartRbr), 'b');
    EXPECT_EQ(In(kUartLsr) & kLsrDataReady, 0);
    EXPECT_EQ(In(kUartRbr), 'b');  // an empty buffer reads its last byte
  }
}

TEST_F(UartTest, HostBytesWaitInsteadOfOverrunning) {
  Make(UartKind::k16450);
  line->input = {'1', '2', '3'};
  UartAdvance(u);
  UartAdvance(u);
  EXPECT_EQ(In(kUartLsr) & kLsrOverrun, 0);
  EXPECT_EQ(In(kUartRbr), '1');
  EXPECT_EQ(In(kUartRbr), '2');
  EXPECT_EQ(In(kUartRbr), '3');
}

TEST_F(UartTest, ErrorsShowWhenTheirByteReachesTheTop) {
  FifoOn(kFcrTrigger1);
  UartReceive(u, 'a', 0);
  UartReceive(u, 'b', kLsrFraming);
  EXPECT_EQ(In(kUartLsr), kLsrDataReady | kLsrThre | kLsrTemt | kLsrFifoError);
  EXPECT_EQ(In(kUartRbr), 'a');
  EXPECT_EQ(In(kUartLsr) & kLsrFraming, kLsrFraming);
  EXPECT_EQ(In(kUartRbr), 'b');
  EXPECT_EQ(In(kUartLsr), kLsrThre | kLsrTemt);
}

TEST_F(UartTest, BreakInAndOut) {
  Out(kUartIer, kIerLineStatus);
  UartReceiveBreak(u);
  EXPECT_EQ(In(kUartIir), kIirLineStatus);
  EXPECT_EQ(In(kUartLsr) & (kLsrBreak | kLsrFraming | kLsrDataReady),
            kLsrBreak | kLsrFraming | kLsrDataReady);
  EXPECT_EQ(In(kUartRbr), 0);
  EXPECT_EQ(In(kUartIir), kIirNoInterrupt);

  Out(kUartLcr, 0x03 | kLcrBreak);
  Out(kUartThr, 'z');  // sent into the break: not a byte on the line
  Out(kUartLcr, 0x03);
  EXPECT_EQ(line->breakCount, 1u);
  EXPECT_TRUE(line->output.empty());
}

TEST_F(UartTest, LoopbackWiresOutputsToInputs) {
  Out(kUartMcr, kMcrLoopback | kMcrRts | kMcrOut1);
  EXPECT_EQ(In(kUartMsr) & 0xF0, kMsrCts | kMsrRi);
  EXPECT_TRUE(line->dtr);  // the host line keeps its state during loopback
  Out(kUartThr, 'L');
  EXPECT_EQ(In(kUartRbr), 'L');
  EXPECT_TRUE(line->output.empty());
  line->input = {'h'};
  UartAdvance(u);
  EXPECT_EQ(In(kUartLsr) & kLsrDataReady, 0);  // the host is disconnected
  Out(kUartMcr, kMcrLoopback | kMcrOut2);
  EXPECT_EQ(In(kUartMsr), kMsrDcd | kMsrDeltaCts | kMsrTrailingRi | kMsrDeltaDcd);
  Out(kUartMcr, kMcrRts | kMcrOut2);  // loopback off: DTR now really drops
  EXPECT_FALSE(line->dtr);
  UartAdvance(u);  // host input is taken in when the machine advances the device
  EXPECT_EQ(In(kUartRbr), 'h');
}

TEST_F(UartTest, UnpacedTransmitterMovesBytesAtOnce) {
  Out(kUartIer, kIerThre);
  EXPECT_EQ(In(kUartIir), kIirThre);  // enabling with THR empty raises it
  EXPECT_EQ(In(kUartIir), kIirNoInterrupt);
  for (char c : std::string("hello")) Out(kUartThr, static_cast<uint8_t>(c));
  EXPECT_EQ(std::string(line->output.begin(), line->output.end()), "hello");
  EXPECT_EQ(In(kUartLsr), kLsrThre | kLsrTemt);
  EXPECT_EQ(In(kUartIir), kIirThre);
}

TEST_F(UartTest, PacedTransmitterTakesCharacterTimes) {
  Make(UartKind::k16550A, true, 9600);
  uint64_t charNs = UartCharTimeNs(u);
  EXPECT_EQ(charNs, 1041666u);
  Out(kUartThr, '1');  // into the shift register at once
  Out(kUartThr, '2');  // waits in the holding register
  EXPECT_EQ(In(kUartLsr) & (kLsrThre | kLsrTemt), 0);
  UartAdvanceTimeForTest(charNs);
  EXPECT_EQ(std::string(line->output.begin(), line->output.end()), "");
  UartAdvance(u);
  EXPECT_EQ(std::string(line->output.begin(), line->output.end()), "1");
  EXPECT_EQ(In(kUartLsr) & (kLsrThre | kLsrTemt), kLsrThre);
  UartAdvanceTimeForTest(charNs);
  UartAdvance(u);
  EXPECT_EQ(std::string(line->output.begin(), line->output.end()), "12");
  EXPECT_EQ(In(kUartLsr) & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
}

TEST_F(UartTest, PacedReceiverTakesCharacterTimes) {
  Make(UartKind::k16550A, true, 9600);
  FifoOn(kFcrTrigger14);
  line->input = {'a', 'b', 'c', 'd'};
  UartAdvance(u);
  EXPECT_EQ(u.rxCount, 1);
  UartAdvanceTimeForTest(2 * UartCharTimeNs(u));
  UartAdvance(u);
  EXPECT_EQ(u.rxCount, 3);
  UartAdvanceTimeForTest(100 * UartCharTimeNs(u));
  UartAdvance(u);
  EXPECT_EQ(u.rxCount, 4);
}

TEST_F(UartTest, FullHostLineHoldsTheTransmitter) {
  line->outputLimit = 2;
  FifoOn(kFcrTrigger1);
  for (int i = 0; i < 5; ++i) Out(kUartThr, static_cast<uint8_t>('0' + i));
  EXPECT_EQ(line->output.size(), 2u);
  EXPECT_EQ(In(kUartLsr) & (kLsrThre | kLsrTemt), 0);  // two still waiting
  line->outputLimit = 100;
  UartAdvance(u);
  EXPECT_EQ(std::string(line->output.begin(), line->output.end()), "01234");
  EXPECT_EQ(In(kUartLsr) & kLsrTemt, kLsrTemt);
}

// A string OUT to a register is the same as that many single writes: what
// reaches the line, the registers the program reads back, the interrupt.
TEST_F(UartTest, BlockWriteActsAsSingleWrites) {
  struct Case {
    const char* name;
    UartKind kind;
    bool paced;
    std::size_t outputLimit;  // the host line's room
    uint8_t lcr, mcr;
    uint16_t offset;
    int received;  // bytes waiting in the receiver
  };
  const Case cases[] = {
      {"unpaced, idle", UartKind::k16550A, false, 1 << 20, 0x03, kMcrOut2, kUartThr, 0},
      {"data received", UartKind::k16550A, false, 1 << 20, 0x03, kMcrOut2, kUartThr, 3},
      {"line full midway", UartKind::k16550A, false, 5, 0x03, kMcrOut2, kUartThr, 0},
      {"line full, 16450", UartKind::k16450, false, 5, 0x03, kMcrOut2, kUartThr, 0},
      {"line full at once", UartKind::k16550A, false, 0, 0x03, kMcrOut2, kUartThr, 0},
      {"paced", UartKind::k16550A, true, 1 << 20, 0x03, kMcrOut2, kUartThr, 0},
      {"loopback", UartKind::k16550A, false, 1 << 20, 0x03, kMcrOut2 | kMcrLoopback, kUartThr, 0},
      {"break", UartKind::k16550A, false, 1 << 20, 0x43, kMcrOut2, kUartThr, 0},
      {"divisor latch", UartKind::k16550A, false, 1 << 20, 0x83, kMcrOut2, kUartThr, 0},
      {"scratch", UartKind::k16550A, false, 1 << 20, 0x03, kMcrOut2, kUartScr, 0},
  };
  const std::vector<uint8_t> data = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b'};
  struct Seen {
    std::vector<uint8_t> output;
    uint8_t lsr, iir, scr, rbr, dll;
    bool irq;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen[2];
    for (int block = 0; block < 2; ++block) {
      Make(c.kind, c.paced, 9600);
      FifoOn(kFcrTrigger14);
      Out(kUartIer, kIerRxData | kIerThre | kIerLineStatus | kIerModemStatus);
      Out(kUartMcr, c.mcr);
      Inject(c.received);
      (void)In(kUartIir);  // the transmit interrupt is taken, as a handler does
      line->outputLimit = c.outputLimit;
      Out(kUartLcr, c.lcr);
      if (block == 1) {
        UartOutBlock(u, c.offset, data.data(), data.size());
      } else {
        for (uint8_t b : data) Out(c.offset, b);
      }
      Seen& s = seen[block];
      s.irq = u.irqHigh;
      s.lsr = In(kUartLsr);
      s.iir = In(kUartIir);
      s.dll = In(kUartDll);
      Out(kUartLcr, 0x03);
      s.scr = In(kUartScr);
      s.rbr = In(kUartRbr);
      s.output = line->output;
    }
    EXPECT_EQ(seen[1].output, seen[0].output);
    EXPECT_EQ(seen[1].lsr, seen[0].lsr);
    EXPECT_EQ(seen[1].iir, seen[0].iir);
    EXPECT_EQ(seen[1].irq, seen[0].irq);
    EXPECT_EQ(seen[1].dll, seen[0].dll);
    EXPECT_EQ(seen[1].scr, seen[0].scr);
    EXPECT_EQ(seen[1].rbr, seen[0].rbr);
  }
}

// A read that finds nothing to catch up skips the new derivation of IIR and
// the interrupt line: after every access, in every state a random mix of
// accesses and line events reaches, a fresh derivation changes nothing.
TEST_F(UartTest, EveryAccessLeavesTheInterruptStateDerived) {
  const uint16_t offsets[] = {kUartRbr, kUartIer, kUartIir, kUartLcr, kUartMcr, kUartLsr, kUartMsr, kUartScr};
  for (UartKind kind : {UartKind::k8250B, UartKind::k16450, UartKind::k16550, UartKind::k16550A}) {
    for (bool paced : {false, true}) {
      SCOPED_TRACE(std::string(UartFlavourOf(kind).name) + (paced ? " paced" : ""));
      Make(kind, paced, 115200);
      std::mt19937 rng(static_cast<unsigned>(kind) * 2 + paced);
      for (int step = 0; step < 4000; ++step) {
        unsigned what = rng() % 16;
        uint16_t offset = offsets[rng() % std::size(offsets)];
        if (what < 6) {
          (void)In(offset);
        } else if (what < 8) {
          Out(kUartThr, static_cast<uint8_t>(rng()));
        } else if (what == 8) {
          Out(kUartIer, static_cast<uint8_t>(rng() & 0x0F));
        } else if (what == 9) {
          Out(kUartFcr, static_cast<uint8_t>(rng() & 0xC7));
        } else if (what == 10) {
          Out(kUartMcr, static_cast<uint8_t>((rng() & 0x0F) | (rng() % 8 == 0 ? kMcrLoopback : 0)));
        } else if (what == 11) {
          Out(kUartLcr, static_cast<uint8_t>(rng() % 8 == 0 ? 0x43 : 0x03));
        } else if (what == 12) {
          UartReceive(u, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng() % 4 == 0 ? kLsrParity : 0));
        } else if (what == 13) {
          line->input.push_back(static_cast<uint8_t>(rng()));
          UartAdvance(u);
        } else if (what == 14) {
          line->status = static_cast<uint8_t>(rng() & 0xF0);
          line->outputLimit = rng() % 2 ? line->output.size() + rng() % 4 : 1 << 20;
        } else {
          UartAdvanceTimeForTest(rng() % 200'000);
        }
        const uint8_t iir = u.iir;
        const bool high = u.irqHigh;
        UartUpdateInterrupt(u);
        ASSERT_EQ(u.iir, iir) << "step " << step << " kind of step " << what << " offset " << offset;
        ASSERT_EQ(u.irqHigh, high) << "step " << step << " kind of step " << what << " offset " << offset;
      }
    }
  }
}

TEST_F(UartTest, FifoControlClearsAndSwitches) {
  FifoOn(kFcrTrigger1);
  Inject(3);
  Out(kUartFcr, kFcrEnable | kFcrClearRx);
  EXPECT_EQ(In(kUartLsr) & kLsrDataReady, 0);
  Inject(2);
  Out(kUartFcr, 0);  // switching the FIFO off resets it
  EXPECT_EQ(In(kUartLsr) & kLsrDataReady, 0);
  EXPECT_EQ(In(kUartIir) & kIirFifoMask, 0);
}

TEST_F(UartTest, ModemControlReachesTheHostLine) {
  Out(kUartMcr, kMcrOut2);
  EXPECT_FALSE(line->dtr);
  EXPECT_FALSE(line->rts);
  Out(kUartMcr, kMcrOut2 | kMcrDtr | kMcrRts);
  EXPECT_TRUE(line->dtr);
  EXPECT_TRUE(line->rts);
}

// Over a descriptor line, which lends the UART a window into its output
// buffer, the bus's string OUT is still that many single writes: the same
// bytes reach the peer, in loads that run past the line's flush point, and
// the program reads the same registers and sees the same interrupt.
TEST(UartOnADescriptorLine, BusBlockWritesActAsSingleWrites) {
  struct Case {
    const char* name;
    UartKind kind;
    bool takeInterrupt;  // IIR read before the loads, as a handler does
    int received;        // bytes waiting in the receiver
    uint8_t lcr, mcr;
    std::size_t load;    // bytes per string OUT
  };
  const Case cases[] = {
      {"transmit pass", UartKind::k16550A, true, 0, 0x03, kMcrOut2 | kMcrDtr, 16},
      {"interrupt not taken", UartKind::k16550A, false, 0, 0x03, kMcrOut2 | kMcrDtr, 16},
      {"data received", UartKind::k16550A, true, 3, 0x03, kMcrOut2 | kMcrDtr, 16},
      {"odd loads", UartKind::k16550A, true, 0, 0x03, kMcrOut2 | kMcrDtr, 13},
      {"16450", UartKind::k16450, true, 0, 0x03, kMcrOut2 | kMcrDtr, 16},
      {"loopback", UartKind::k16550A, true, 0, 0x03, kMcrOut2 | kMcrDtr | kMcrLoopback, 16},
      {"break", UartKind::k16550A, true, 0, 0x43, kMcrOut2 | kMcrDtr, 16},
  };
  constexpr std::size_t kBytes = 3 * 8192 + 100;  // past the flush point, three times
  struct Seen {
    std::string peer;
    uint8_t lsr = 0, iir = 0;
    bool irq = false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen[2];
    for (int block = 0; block < 2; ++block) {
      MachineReset();
      ClockUseVirtual(2026, 3, 1, 1000);
      PicSetup();
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      HostLine host{};
      std::string message;
      ASSERT_TRUE(LineOpenFd(sv[0], host, message)) << message;
      Uart u{};
      UartInit(u, c.kind, &host, 4, false, 115200);
      const IoDevice bus = UartIoDevice(u);
      UartOut(u, kUartFcr, kFcrEnable);
      UartOut(u, kUartFcr, kFcrEnable | kFcrTrigger14);
      UartOut(u, kUartIer, kIerRxData | kIerThre | kIerLineStatus | kIerModemStatus);
      UartOut(u, kUartMcr, c.mcr);
      for (int i = 0; i < c.received; ++i) UartReceive(u, static_cast<uint8_t>('a' + i), 0);
      if (c.takeInterrupt) (void)UartIn(u, kUartIir);
      UartOut(u, kUartLcr, c.lcr);
      Seen& s = seen[block];
      std::thread peer([&] {
        char buf[4096];
        for (ssize_t n; (n = read(sv[1], buf, sizeof buf)) > 0;) s.peer.append(buf, static_cast<std::size_t>(n));
      });
      std::vector<uint8_t> data(c.load);
      for (std::size_t sent = 0; sent < kBytes; sent += c.load) {
        for (std::size_t k = 0; k < c.load; ++k) data[k] = static_cast<uint8_t>((sent + k) * 31 + 7);
        if (block == 1) {
          bus.outBlock(bus.context, kUartThr, data.data(), data.size());
        } else {
          for (uint8_t b : data) bus.out(bus.context, kUartThr, b);
        }
        if (c.takeInterrupt && (UartIn(u, kUartLsr) & kLsrThre) == 0) UartAdvance(u);
      }
      s.irq = u.irqHigh;
      s.lsr = bus.in(bus.context, kUartLsr);
      s.iir = bus.in(bus.context, kUartIir);
      UartOut(u, kUartLcr, 0x03);
      LineClose(host);  // hands the rest to the peer and closes
      peer.join();
      close(sv[1]);
    }
    EXPECT_EQ(seen[1].peer.size(), seen[0].peer.size());
    EXPECT_TRUE(seen[1].peer == seen[0].peer);
    EXPECT_EQ(seen[1].lsr, seen[0].lsr);
    EXPECT_EQ(seen[1].iir, seen[0].iir);
    EXPECT_EQ(seen[1].irq, seen[0].irq);
  }
}

}  // namespace
