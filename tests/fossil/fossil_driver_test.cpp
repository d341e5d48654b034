// The FOSSIL driver on the resident FOSSIL over COM1's UART: opening (no
// FOSSIL, table full, no memory), line settings and their codes, taking,
// peeking and sending characters, the operations a FOSSIL cannot do, flow
// bits as the FOSSIL sees them, buffer figures, and strings read char by char.
#include <gtest/gtest.h>

#include "comm/comm_util.h"
#include "tests/fossil/fossil_rig.h"

using namespace fossil_detail;

namespace {

CharSet Set(std::initializer_list<uint8_t> chars) {
  CharSet s;
  for (uint8_t c : chars) s.set(c);
  return s;
}

uint16_t UartDivisor(const Uart& u) { return static_cast<uint16_t>(u.dll | (u.dlm << 8)); }

class FossilDriver : public ::testing::Test {
 protected:
  FossilRig rig;
  void SetUp() override { rig.Boot(); }
  void Open() {
    PortOpenKeep(0, 5000, 5000, rig.port);
    ASSERT_EQ(AsyncStatus, 0);
    ASSERT_NE(rig.port, nullptr);
  }
};

TEST_F(FossilDriver, OpenKeepMakesTheThinRecordAndTakesTheUart) {
  Open();
  PortRec* p = rig.port;
  EXPECT_EQ(p->tableIndex, 9);
  EXPECT_EQ(PortTable[9], p);
  EXPECT_EQ(p->comName, 0);
  EXPECT_EQ(p->options, 0xA077);
  EXPECT_EQ(p->inSize, 0xFFFF);
  EXPECT_EQ(p->outSize, 0xFFFF);
  EXPECT_EQ(p->inCount, 0);
  EXPECT_EQ(p->outCount, 0);
  EXPECT_FALSE(p->buffersAccessible);
  EXPECT_FALSE(p->bufferedOutput);
  EXPECT_TRUE(p->txIdle);
  EXPECT_EQ(p->mcrShadow, 0);
  EXPECT_EQ(p->closeProc, FossilClose);
  // The UART runs at 115200, which the rate code can only show as 38400.
  EXPECT_EQ(p->baud, 38400);
  EXPECT_EQ(p->parity, 0);
  EXPECT_EQ(p->dataBits, 8);
  EXPECT_EQ(p->stopBits, 1);
  // The FOSSIL polls: the UART raises no interrupt.
  EXPECT_EQ(rig.uart->ier, 0);
  EXPECT_TRUE(rig.uart->mcr & kMcrDtr);

  PortRec* second = nullptr;
  PortOpenKeep(0, 10, 10, second);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->tableIndex, 10);
  PortClose(second);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(PortTable[10], nullptr);
  EXPECT_EQ(AsyncStatus, 0);
}

TEST_F(FossilDriver, RateReadBackFromTheFossil) {
  struct Case {
    uint32_t uartBaud;
    int32_t seen;
  } cases[] = {{300, 300}, {1200, 1200}, {2400, 2400}, {9600, 9600}, {19200, 19200},
               {38400, 38400}, {57600, 38400}, {110, 300}, {3600, 2400}};
  for (const Case& c : cases) {
    rig.Boot("on", c.uartBaud);
    PortRec* p = nullptr;
    PortOpenKeep(0, 5000, 5000, p);
    ASSERT_NE(p, nullptr) << c.uartBaud;
    EXPECT_EQ(p->baud, c.seen) << c.uartBaud;
    PortClose(p);
  }
}

TEST_F(FossilDriver, NoFossilAnswersLeavesTheReferenceAlone) {
  PortRec sentinel;
  for (const char* setting : {"off", "on"}) {
    rig.Boot(setting);
    PortRec* p = &sentinel;
    // "on" still has no UART on COM2, and a port it cannot serve answers nothing.
    PortOpenKeep(std::string(setting) == "off" ? 0 : 1, 5000, 5000, p);
    EXPECT_EQ(AsyncStatus, 2950) << setting;
    EXPECT_EQ(p, &sentinel) << setting;
    for (int i = 1; i <= kPortTableSize; ++i) EXPECT_EQ(PortTable[i], nullptr);
  }
  PortRec* p = nullptr;
  PortOpen(0, 2400, 0, 8, 1, 5000, 5000, 0x0077, p);
  EXPECT_EQ(AsyncStatus, 0);
  PortClose(p);
  rig.Boot("off");
  p = nullptr;
  PortOpen(0, 2400, 0, 8, 1, 5000, 5000, 0x0077, p);
  EXPECT_EQ(AsyncStatus, 2950);
  EXPECT_EQ(p, nullptr);
}

TEST_F(FossilDriver, TableFullAndNoMemory) {
  PortRec dummy;
  for (int i = kPortFirstFossilIndex; i <= kPortTableSize; ++i) PortTable[i] = &dummy;
  PortRec* p = nullptr;
  PortOpenKeep(0, 5000, 5000, p);
  EXPECT_EQ(AsyncStatus, 2900);
  EXPECT_EQ(p, nullptr);
  for (int i = kPortFirstFossilIndex; i <= kPortTableSize; ++i) PortTable[i] = nullptr;

  CommAllocFailAfter(0);
  PortOpenKeep(0, 5000, 5000, p);
  CommAllocFailAfter(-1);
  EXPECT_EQ(AsyncStatus, 8);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(PortTable[9], nullptr);
}

TEST_F(FossilDriver, SetLineCodesAndRefusals) {
  Open();
  struct Case {
    int32_t baud;
    uint8_t parity, dataBits, stopBits;
    uint16_t status;
    uint16_t divisor;  // 0: not checked
    uint8_t lcr;
  } cases[] = {
      {115200, 0, 8, 1, 8903, 0, 0},  {57600, 0, 8, 1, 8903, 0, 0},
      {14400, 0, 8, 1, 8903, 0, 0},   {-300, 0, 8, 1, 8903, 0, 0},
      {38400, 0, 8, 1, 0, 3, 0x03},   {2400, 0, 8, 1, 0, 48, 0x03},
      {19200, 2, 7, 1, 0, 6, 0x1A},   {300, 1, 8, 2, 0, 384, 0x0F},
      {9605, 0, 8, 1, 0, 12, 0x03},   {2400, 3, 8, 1, 8907, 0, 0},
      {2400, 4, 8, 1, 8907, 0, 0},    {2400, 0, 9, 1, 18904, 0, 0},
      {2400, 0, 8, 0, 18904, 0, 0},
  };
  for (const Case& c : cases) {
    PortSetLine(rig.port, c.baud, c.parity, c.dataBits, c.stopBits);
    EXPECT_EQ(AsyncStatus, c.status) << c.baud << " " << int(c.parity);
    if (c.status != 0) continue;
    EXPECT_EQ(UartDivisor(*rig.uart), c.divisor) << c.baud;
    EXPECT_EQ(rig.uart->lcr, c.lcr) << c.baud;
    EXPECT_EQ(rig.port->baud, c.baud);
  }

  // Rate 0 keeps the code of the rate in the record and sets 8N1.
  PortSetLine(rig.port, 4800, 2, 7, 2);
  rig.Spy();
  PortSetLine(rig.port, 0, 0, 8, 1);
  EXPECT_EQ(AsyncStatus, 0);
  ASSERT_NE(rig.LastCallOf(kFnSetLine), nullptr);
  EXPECT_EQ(rig.LastCallOf(kFnSetLine)->al, (6 << 5) + 3);
  EXPECT_EQ(UartDivisor(*rig.uart), 24);
  EXPECT_EQ(rig.port->baud, 4800);
  EXPECT_EQ(rig.port->parity, 0);

  // A rate with no code (set by hand) gives code 0, 19200.
  rig.port->baud = 115200;
  PortSetLine(rig.port, 0, 0, 8, 1);
  EXPECT_EQ(rig.LastCallOf(kFnSetLine)->al, 3);

  // Nothing answering the call leaves AX as it went in: 8900.
  CpuSetVector(0x14, FarPtr{});
  PortSetLine(rig.port, 2400, 0, 8, 1);
  EXPECT_EQ(AsyncStatus, 8900);
  EXPECT_EQ(rig.port->baud, 115200);
}

TEST_F(FossilDriver, OpenWithRefusedLineReleasesThePort) {
  PortRec* p = nullptr;
  PortOpen(0, 57600, 0, 8, 1, 5000, 5000, 0x0077, p);
  EXPECT_EQ(AsyncStatus, 8903);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(PortTable[9], nullptr);

  PortOpen(0, 9600, 2, 7, 1, 5000, 5000, 0x1077 | 0x2000, p);
  ASSERT_EQ(AsyncStatus, 0);
  EXPECT_EQ(p->options, 0x2077);  // 0x1000 stays clear on a FOSSIL port
  EXPECT_EQ(p->baud, 9600);
  EXPECT_EQ(p->parity, 2);
  EXPECT_EQ(p->dataBits, 7);
  EXPECT_EQ(rig.uart->lcr, 0x1A);
  int32_t baud = 0;
  uint8_t parity = 9, dataBits = 0, stopBits = 0;
  PortGetLine(p, baud, parity, dataBits, stopBits, false);
  EXPECT_EQ(baud, 9600);
  EXPECT_EQ(parity, 2);
  EXPECT_EQ(dataBits, 7);
  // From the FOSSIL: the rate it reports, and 8N1 as the driver assumes.
  PortGetLine(p, baud, parity, dataBits, stopBits, true);
  EXPECT_EQ(baud, 9600);
  EXPECT_EQ(parity, 0);
  EXPECT_EQ(dataBits, 8);
  EXPECT_EQ(stopBits, 1);
  EXPECT_EQ(p->parity, 2);  // the record is left as it was
  PortClose(p);
}

TEST_F(FossilDriver, TakingAndPeekingCharacters) {
  Open();
  rig.Send("ABC");
  EXPECT_TRUE(PortCharReady(rig.port));
  uint8_t ch = 0;
  PortGetChar(rig.port, ch);
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_EQ(ch, 'A');
  PortPeekChar(rig.port, ch, 1);
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_EQ(ch, 'B');
  PortPeekChar(rig.port, ch, 2);
  EXPECT_EQ(AsyncStatus, 18904);
  EXPECT_EQ(ch, 0xFF);
  PortGetChar(rig.port, ch);
  EXPECT_EQ(ch, 'B');
  PortGetChar(rig.port, ch);
  EXPECT_EQ(ch, 'C');
  EXPECT_FALSE(PortCharReady(rig.port));

  // Nothing waiting: 12922, not 2922, and ch as it was.
  ch = 'z';
  PortGetChar(rig.port, ch);
  EXPECT_EQ(AsyncStatus, 12922);
  EXPECT_EQ(ch, 'z');
  PortPeekChar(rig.port, ch, 1);
  EXPECT_EQ(AsyncStatus, 12922);
  rig.port->reduceCodes = true;
  PortGetChar(rig.port, ch);
  EXPECT_EQ(AsyncStatus, 2922);
  rig.port->reduceCodes = false;

  // Timed wait with nothing arriving.
  PortGetCharTimeout(rig.port, ch, 5);
  EXPECT_EQ(AsyncStatus, 12923);
  EXPECT_EQ(ch, 0xFF);
}

TEST_F(FossilDriver, ReceiveThatFailsGives12923) {
  Open();
  rig.Send("x");
  // Carrier gone between the status and the receive: the FOSSIL gives up.
  rig.Spy();
  rig.line->status = 0;
  rig.Run();
  // The byte is still waiting, so the receive succeeds whatever the carrier.
  uint8_t ch = 0;
  PortGetChar(rig.port, ch);
  EXPECT_EQ(ch, 'x');
  // A FOSSIL answering the failure bits: ch 0xFF and 12923.
  CpuSetVector(0x14, CpuRegisterHandler(
                         [](CpuRegs& r, void*) {
                           if (RegHi(r.ax) == kFnStatus) r.ax = RegPair(0x01, 0x80);
                           if (RegHi(r.ax) == kFnReceiveWait) r.ax = RegPair(0x87, 'q');
                         },
                         nullptr));
  PortGetChar(rig.port, ch);
  EXPECT_EQ(AsyncStatus, 12923);
  EXPECT_EQ(ch, 0xFF);
}

TEST_F(FossilDriver, SendingWithAndWithoutWaiting) {
  Open();
  PortPutString(rig.port, "hello");
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_EQ(rig.TakeOutput(), "hello");
  EXPECT_TRUE(PortTransReady(rig.port));
  EXPECT_TRUE(rig.port->modemStatus & kModemStatusCarrier);  // stored from 01h
  uint16_t written = 0;
  PortPutBlockDirect(rig.port, reinterpret_cast<const uint8_t*>("block"), 5, written);
  EXPECT_EQ(written, 5);
  EXPECT_EQ(rig.TakeOutput(), "block");
  PortDrainOut(rig.port, 1000);  // outCount stays 0: back at once
  EXPECT_EQ(AsyncStatus, 0);

  // The line takes nothing: the FOSSIL's buffer fills, then refuses.
  rig.line->outputLimit = 0;
  PortOptionsOff(rig.port, kPortOptFossilWaitTx);
  int accepted = 0;
  for (int i = 0; i < 5000; ++i) {
    PortPutChar(rig.port, 'x');
    if (AsyncStatus != 0) break;
    ++accepted;
  }
  EXPECT_EQ(AsyncStatus, 12921);
  EXPECT_GE(accepted, kFossilTxBufferSize);
  EXPECT_LE(accepted, kFossilTxBufferSize + 2);  // plus the UART's holding and shift registers
  EXPECT_FALSE(PortTransReady(rig.port));
  uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
  PortBufferStatus(rig.port, inFree, outFree, inUsed, outUsed);
  EXPECT_EQ(outFree, 0);
  EXPECT_EQ(outUsed, kFossilTxBufferSize);

  // Waiting for room gives up after the FOSSIL's limit instead of hanging.
  PortOptionsOn(rig.port, kPortOptFossilWaitTx);
  const uint32_t before = ClockTicks();
  PortPutChar(rig.port, 'y');
  EXPECT_GE(ClockTicks() - before, kFossilWaitTicks);
  EXPECT_TRUE(rig.port->lineStatus & 0x80);

  // Purging the output makes room again.
  PortFlushOut(rig.port);
  EXPECT_TRUE(PortTransReady(rig.port));
  rig.line->outputLimit = 1 << 20;
  PortPutChar(rig.port, 'z');
  EXPECT_EQ(rig.TakeOutput().back(), 'z');
}

TEST_F(FossilDriver, OperationsAFossilCannotDo) {
  Open();
  static int errorCalls;
  static uint16_t errorCode;
  errorCalls = 0;
  rig.port->errorProc = [](void*, PortErrorPair& pair) {
    ++errorCalls;
    errorCode = pair.code;
  };
  PortSendBreak(rig.port);
  EXPECT_EQ(AsyncStatus, 18911);
  EXPECT_EQ(errorCode, 18911);
  PortSetSWFlowChars(rig.port, 'a', 'b', true);
  EXPECT_EQ(AsyncStatus, 18911);
  bool dtr = false, rts = false;
  PortGetModem(rig.port, dtr, rts);
  EXPECT_EQ(AsyncStatus, 18911);
  EXPECT_TRUE(dtr);
  EXPECT_TRUE(rts);
  EXPECT_EQ(errorCalls, 3);
  PortSetUart(0, 0x3F8, 4, 0x0C);
  EXPECT_EQ(AsyncStatus, 18911);
  EXPECT_EQ(errorCalls, 3);  // stored directly: there is no port

  // Taking and giving back the interrupt, saving and restoring: nothing.
  rig.Spy();
  AsyncStatus = 1234;
  PortSaveArea area;
  PortActivate(rig.port, true);
  PortDeactivate(rig.port, true);
  PortSaveState(rig.port, area);
  PortRestoreState(rig.port, area);
  EXPECT_EQ(AsyncStatus, 1234);
  EXPECT_TRUE(rig.calls.empty());

  // The transmit starter is not the FOSSIL's: activation leaves it alone.
  ActivateUartDriver();
  auto uartStart = PortDriverTable.portStartTransmit;
  ActivateFossilDriver();
  EXPECT_EQ(PortDriverTable.portStartTransmit, uartStart);
  PortDriverTable = kPortDriverStubs;
  ActivateFossilDriver();
  EXPECT_EQ(PortDriverTable.portStartTransmit, kPortDriverStubs.portStartTransmit);
}

TEST_F(FossilDriver, FlowBitsAsTheFossilSeesThem) {
  Open();
  rig.Spy();
  struct Step {
    enum { kHw, kSw } op;
    bool enable;
    uint8_t options;
    uint16_t status;
    int al;  // -1: no call
    uint8_t hwState, swState;
  } steps[] = {
      {Step::kHw, true, 0x0A, 0, 0x02, 1, 0},
      {Step::kHw, true, 0x08, 8904, -1, 1, 0},
      {Step::kHw, true, 0x02, 8904, -1, 1, 0},
      {Step::kSw, true, kSwFlowReceive | kSwFlowTransmit, 0, 0x0B, 1, 1},
      {Step::kSw, true, kSwFlowTransmit, 0, 0x03, 1, 1},
      {Step::kHw, false, 0, 0, 0x01, 0, 1},
      {Step::kHw, true, 0x0F, 0, 0x03, 1, 1},
      {Step::kSw, false, 0xFF, 0, 0x02, 1, 0},
      {Step::kSw, true, kSwFlowReceive, 0, 0x0A, 1, 1},
      {Step::kHw, false, 0x0A, 0, 0x08, 0, 1},
  };
  int n = 0;
  for (const Step& s : steps) {
    rig.calls.clear();
    if (s.op == Step::kHw) {
      PortSetHWFlow(rig.port, s.enable, 4000, 500, s.options);
    } else {
      PortSetSWFlow(rig.port, s.enable, 4000, 500, s.options);
    }
    EXPECT_EQ(AsyncStatus, s.status) << "step " << n;
    const FossilCallSeen* call = rig.LastCallOf(kFnFlowControl);
    if (s.al < 0) {
      EXPECT_EQ(call, nullptr) << "step " << n;
    } else {
      ASSERT_NE(call, nullptr) << "step " << n;
      EXPECT_EQ(call->al, s.al) << "step " << n;
    }
    EXPECT_EQ(PortHWFlowState(rig.port), s.hwState) << "step " << n;
    EXPECT_EQ(PortSWFlowState(rig.port), s.swState) << "step " << n;
    ++n;
  }
}

// A FOSSIL whose information block says what the test wants.
struct InfoFigures {
  uint16_t inSize, inFree, outSize, outFree;
};
InfoFigures gInfo;
void InfoFossil(CpuRegs& r, void*) {
  if (RegHi(r.ax) == kFnInit) r.ax = fossil_detail::kFossilSignature;
  if (RegHi(r.ax) != kFnDriverInfo) return;
  const uint16_t words[4] = {gInfo.inSize, gInfo.inFree, gInfo.outSize, gInfo.outFree};
  for (int i = 0; i < 4; ++i) MemWriteW(r.es, static_cast<uint16_t>(r.di + 8 + 2 * i), words[i]);
  MemWriteB(r.es, static_cast<uint16_t>(r.di + 18), 5 << 5);
  r.ax = 19;
}

TEST_F(FossilDriver, BufferFiguresUnderTheOptionBits) {
  CpuSetVector(0x14, CpuRegisterHandler(InfoFossil, nullptr));
  gInfo = {};
  Open();
  EXPECT_EQ(rig.port->baud, 2400);
  struct Case {
    uint16_t options;
    uint16_t outSize, outFree;
    uint16_t wantOutFree, wantOutUsed;
  } cases[] = {
      {0xA077, 1024, 1000, 65535, 24}, {0xA077, 1024, 900, 0, 124},
      {0xA077, 1024, 931, 0, 93},      {0xA077, 1024, 932, 65535, 92},
      {0xA077, 1024, 1023, 65535, 0},  {0xA077, 1024, 1024, 65535, 0},
      {0x2077, 1024, 1023, 65535, 1},  {0xA077, 0, 0, 0, 0},
      {0xE077, 1024, 1000, 1000, 24},  {0xE077, 1024, 1023, 1024, 0},
      {0x6077, 1024, 1023, 1023, 1},   {0x6077, 1024, 0, 0, 1024},
      {0xA077, 65535, 65535, 65535, 0},
  };
  for (const Case& c : cases) {
    gInfo = {4096, 4000, c.outSize, c.outFree};
    rig.port->options = c.options;
    uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
    PortBufferStatus(rig.port, inFree, outFree, inUsed, outUsed);
    EXPECT_EQ(inFree, 4000);
    EXPECT_EQ(inUsed, 96);
    EXPECT_EQ(outFree, c.wantOutFree) << std::hex << c.options << std::dec << " " << c.outFree;
    EXPECT_EQ(outUsed, c.wantOutUsed) << std::hex << c.options << std::dec << " " << c.outFree;
  }
  EXPECT_EQ(PortInUsed(rig.port), 96);
}

TEST_F(FossilDriver, BufferFiguresFromTheResidentFossil) {
  Open();
  rig.Send("12345");
  uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
  PortBufferStatus(rig.port, inFree, outFree, inUsed, outUsed);
  EXPECT_EQ(inUsed, 5);
  EXPECT_EQ(inFree, kFossilRxBufferSize - 5);
  EXPECT_EQ(outFree, 65535);
  EXPECT_EQ(outUsed, 0);
  uint8_t ch = 0;
  PortPeekCharTimeout(rig.port, ch, 1, 5);
  EXPECT_EQ(ch, '1');
  // Position 3 is waiting, but a FOSSIL can show only the next one.
  PortPeekCharTimeout(rig.port, ch, 3, 5);
  EXPECT_EQ(AsyncStatus, 18904);
  PortFlushIn(rig.port);
  EXPECT_FALSE(PortCharReady(rig.port));
  EXPECT_EQ(PortInUsed(rig.port), 0);
}

TEST_F(FossilDriver, StringsAreReadCharacterByCharacter) {
  Open();
  PString s;
  EXPECT_FALSE(PortStringReady(rig.port, 2, Set({'\r'})));
  EXPECT_EQ(AsyncStatus, 18910);

  // The default options keep the terminator (0x0002).
  const uint16_t drop = 0xA077 & ~kPortOptKeepTerminator;
  struct Case {
    std::string arriving;
    uint16_t options;
    uint8_t maxLen;
    CharSet terminators;
    std::string want;
    uint16_t status;
  } cases[] = {
      {"OK\r", drop, 0, Set({'\r'}), "OK", 0},
      {"OK\r", 0xA077, 0, Set({'\r'}), "OK\r", 0},
      {"ABCDEF", drop, 4, Set({'\r'}), "ABCD", 0},  // maxLen keeps all its characters
      {"ABCD\r", drop, 4, Set({'\r'}), "ABCD", 0},
      {"ABC\r", drop, 4, Set({'\r'}), "ABC", 0},
      {"AB", drop, 0, Set({'\r'}), "AB", 12923},
      {"", drop, 0, Set({'\r'}), "", 12923},
      {"ok", drop | kPortOptIgnoreCase, 0, Set({'K'}), "o", 0},
      {"ok", drop, 0, Set({'K'}), "ok", 12923},
      {std::string(256, 'x'), drop, 0, Set({'\r'}), std::string(255, 'x'), 12925},
  };
  for (const Case& c : cases) {
    PortFlushIn(rig.port);
    rig.port->options = c.options;
    rig.Send(c.arriving);
    PortGetStringTimeout(rig.port, s, c.maxLen, c.terminators, 3);
    EXPECT_EQ(s, c.want) << c.arriving.substr(0, 8);
    EXPECT_EQ(AsyncStatus, c.status) << c.arriving.substr(0, 8);
  }
  // The character after maxLen is still there for the next read.
  PortFlushIn(rig.port);
  rig.port->options = drop;
  rig.Send("ABCDEF\r");
  PortGetStringTimeout(rig.port, s, 4, Set({'\r'}), 3);
  PortGetStringTimeout(rig.port, s, 0, Set({'\r'}), 3);
  EXPECT_EQ(s, "EF");
}

TEST_F(FossilDriver, CarrierAndDtr) {
  Open();
  EXPECT_TRUE(PortCarrier(rig.port));
  rig.line->status = kLineCts | kLineDsr;
  rig.Run();
  EXPECT_FALSE(PortCarrier(rig.port));
  EXPECT_EQ(PortModemStatus(rig.port) & 0xF0, kLineCts | kLineDsr);
  rig.line->status = kLineDcd | kLineCts | kLineDsr;
  rig.Run();
  EXPECT_TRUE(PortCarrier(rig.port));

  PortSetDTR(rig.port, true);
  PortSetRTS(rig.port, true);
  EXPECT_EQ(rig.port->mcrShadow & 3, 3);
  PortSetRTS(rig.port, false);  // recorded only: the FOSSIL has no RTS call
  EXPECT_EQ(rig.port->mcrShadow & 3, 1);
  EXPECT_TRUE(rig.uart->mcr & kMcrRts);
  PortSetDTR(rig.port, false);
  rig.Run();
  EXPECT_EQ(rig.port->mcrShadow & 3, 0);
  EXPECT_FALSE(rig.uart->mcr & kMcrDtr);
  EXPECT_FALSE(rig.line->dtr);
  PortSetDTR(rig.port, true);
  rig.Run();
  EXPECT_TRUE(rig.line->dtr);

  // On a line that hangs up when DTR drops (a socket), dropping DTR ends
  // the call and the carrier with it.
  rig.line->hangUpOnDtrDrop = true;
  PortSetDTR(rig.port, false);
  rig.Run();
  EXPECT_TRUE(rig.line->hungUp);
  EXPECT_FALSE(PortCarrier(rig.port));
  EXPECT_TRUE(PortTransmitterEmpty(rig.port));
}

TEST_F(FossilDriver, ClosePortsOnExitClosesFossilPorts) {
  Open();
  PortRec* other = nullptr;
  PortOpenKeep(0, 10, 10, other);
  ASSERT_NE(other, nullptr);
  ActivateUartDriver();  // whichever driver is active, the opener closes it
  rig.Spy();
  ClosePortsOnExit();
  EXPECT_EQ(PortTable[9], nullptr);
  EXPECT_EQ(PortTable[10], nullptr);
  EXPECT_TRUE(rig.calls.empty());  // the FOSSIL is not told (no deinitialise)
  rig.port = nullptr;
  PortRec* none = nullptr;
  ActivateFossilDriver();
  AsyncStatus = 77;
  PortClose(none);
  EXPECT_EQ(AsyncStatus, 0);
}

}  // namespace
