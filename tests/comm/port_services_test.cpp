// Port-layer services over the fake driver: timed waits, string reads with
// terminator sets, sends with room checks, the direct ring copy, modem and
// option shortcuts, PortError and the error procedure.
#include <gtest/gtest.h>

#include <string>

#include "comm/port.h"
#include "comm_test_support.h"
#include "platform/core/cpu.h"

namespace {

using fakeport::Receive;

// Exercises the port services against the fake driver on a virtual clock. The fixture opens a
// fresh port before each test and closes it afterwards; a test queues or schedules input, calls a
// service, then checks its result, AsyncStatus and what is left in the rings. Waits poll the
// driver while the virtual clock moves on, so timeouts can be checked to the tick. Tests that open
// a second port close it themselves, and the one that sets the global portCharHook puts it back
// before it ends.
CharSet Set(std::initializer_list<uint8_t> chars) {
  CharSet s;
  for (uint8_t c : chars) s.set(c);
  return s;
}

class PortServices : public ::testing::Test {
 protected:
  void SetUp() override {
    CommTestReset(5000);
    // The 64-byte transmit ring is small enough to fill, and the 600-byte receive ring holds more
    // than a 255-character string.
    port = fakeport::OpenFake(600, 64);
    ASSERT_NE(port, nullptr);
  }
  void TearDown() override { PortClose(port); }
  void Options(uint16_t options) { port->options = options; }
  PortRec* port = nullptr;
};

bool AlwaysAbort(PortRec*) { return true; }

TEST_F(PortServices, GetCharTimeoutWithNothingArrivingTimesOut) {
  uint8_t ch = 0;
  uint32_t start = ClockTicks();
  PortGetCharTimeout(port, ch, 18);
  EXPECT_EQ(ch, kNoCharacter);
  EXPECT_EQ(AsyncStatus, 12923);
  EXPECT_EQ(ClockTicks() - start, 19u);  // the first tick beyond the length
}

TEST_F(PortServices, GetCharTimeoutTakesALateCharacterAndWaitsNotAtAllForAWaitingOne) {
  uint8_t ch = 0;
  fakeport::ScheduleReceive(5005, "Z");
  PortGetCharTimeout(port, ch, 18);
  EXPECT_EQ(ch, 'Z');
  EXPECT_EQ(AsyncStatus, 0);
  // The wait ends at the tick the character falls due, five after the start, not at the end of the
  // 18.
  EXPECT_EQ(ClockTicks(), 5005u);
  Receive(port, "Q");
  PortGetCharTimeout(port, ch, 18);
  EXPECT_EQ(ch, 'Q');
  EXPECT_EQ(ClockTicks(), 5005u);
}

TEST_F(PortServices, AbortFunctionEndsAWaitWith12926) {
  // The abort function ends the wait with a status of its own, apart from the timeout's 12923.
  PortSetAbortFunc(port, AlwaysAbort);
  uint8_t ch = 0;
  PortGetCharTimeout(port, ch, 1000);
  EXPECT_EQ(ch, kNoCharacter);
  EXPECT_EQ(AsyncStatus, 12926);
  PortSetAbortFunc(port, nullptr);  // nil puts the never-abort test back
  EXPECT_EQ(port->abortFunc, PortNeverAbort);
}

TEST_F(PortServices, PeekCharTimeoutWaitsForTheNthCharacter) {
  uint8_t ch = 0;
  Receive(port, "ab");
  fakeport::ScheduleReceive(5003, "c");
  // Two characters wait and the third falls due three ticks later, within the 10 allowed.
  PortPeekCharTimeout(port, ch, 3, 10);
  EXPECT_EQ(ch, 'c');
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_EQ(port->inCount, 3);  // nothing taken
  PortPeekCharTimeout(port, ch, 4, 2);
  EXPECT_EQ(AsyncStatus, 12923);
  PortPeekChar(port, ch, 0);  // no character before the next one
  EXPECT_EQ(AsyncStatus, 18904);
  EXPECT_EQ(ch, kNoCharacter);
}

TEST_F(PortServices, GetStringNeedsALimitOrTerminators) {
  Receive(port, "HELLO");
  PString s = "x";
  // With neither a length nor a terminator nothing would mark the end of the string, so the read
  // is refused: s is emptied and the input stays.
  PortGetString(port, s, 0, CharSet{});
  EXPECT_EQ(AsyncStatus, 18904);
  EXPECT_EQ(s, "");
  EXPECT_EQ(port->inCount, 5);
}

TEST_F(PortServices, TerminatorKeptOrDroppedByOption) {
  struct Case {
    uint16_t options;
    const char* expect;
  };
  for (Case c : {Case{0x0000, "OK"}, Case{0x0002, "OK\r"}}) {
    Options(c.options);
    Receive(port, "OK\rNEXT");
    PString s;
    PortGetStringTimeout(port, s, 0, Set({'\r'}), 18);
    EXPECT_EQ(s, c.expect) << c.options;
    EXPECT_EQ(AsyncStatus, 0);
    EXPECT_EQ(port->inCount, 4);  // NEXT stays
    // Without the flush, NEXT would stand in front of the second case's input.
    PortFlushIn(port);
  }
}

TEST_F(PortServices, CaselessTerminators) {
  Options(0x0008);
  Receive(port, "abkz");
  PString s;
  // The k matches K and is dropped, which leaves only z for the read below.
  PortGetString(port, s, 0, Set({'K'}));
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(AsyncStatus, 0);
  Options(0x0000);
  PortGetString(port, s, 0, Set({'K'}));  // case matters now: no complete string
  EXPECT_EQ(AsyncStatus, 12922);
  // The pairing reaches past the letters: 64 brings in 96, the code 32 above it.
  CharSet odd = Set({64});
  MakeCaselessSet(odd);
  EXPECT_TRUE(odd.test(96));
}

TEST_F(PortServices, StringLimits) {
  // 256 characters and no terminator: 255 of them and 12925.
  Options(0x0001);
  Receive(port, std::string(256, 'x'));
  PString s;
  PortGetString(port, s, 0, Set({'\r'}));
  EXPECT_EQ(AsyncStatus, 12925);
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(port->inCount, 1);
  PortFlushIn(port);
  // Without partial strings an incomplete string is left alone.
  Options(0x0000);
  Receive(port, "AB");
  PortGetString(port, s, 0, Set({'\r'}));
  EXPECT_EQ(AsyncStatus, 12922);
  EXPECT_EQ(port->inCount, 2);
  // With partial strings it is taken and reported as incomplete.
  Options(0x0001);
  PortGetString(port, s, 0, Set({'\r'}));
  EXPECT_EQ(s, "AB");
  EXPECT_EQ(AsyncStatus, 12924);
  // With nothing left to take, the status is 12922 and not the 12924 of a partial string.
  PortGetString(port, s, 0, Set({'\r'}));
  EXPECT_EQ(AsyncStatus, 12922);
  // A maximum length ends the string without a terminator.
  Receive(port, "ABCDE");
  PortGetString(port, s, 3, CharSet{});
  EXPECT_EQ(s, "ABC");
  EXPECT_EQ(AsyncStatus, 0);
}

TEST_F(PortServices, GetStringTimeoutOnTimeout) {
  Options(0x0000);
  Receive(port, "AB");
  PString s;
  // The read gives up as a whole: A and B stay in the ring for the next call.
  PortGetStringTimeout(port, s, 0, Set({'\r'}), 5);
  EXPECT_EQ(AsyncStatus, 12923);
  EXPECT_EQ(s, "");
  EXPECT_EQ(port->inCount, 2);
  Options(0x0001);  // partial strings: what has arrived is read after the timeout
  PortGetStringTimeout(port, s, 0, Set({'\r'}), 5);
  EXPECT_EQ(s, "AB");
  EXPECT_EQ(AsyncStatus, 12923);
}

TEST_F(PortServices, StringReadsOnAPortWithoutRingAccess) {
  PortRec* fossil = fakeport::OpenFake(100, 100, false);
  fossil->options = 0x0000;
  Receive(fossil, "ABCDEF");
  PString s;
  PortGetStringTimeout(fossil, s, 4, Set({'\r'}), 5);
  EXPECT_EQ(s, "ABCD");  // all maxLen characters kept
  EXPECT_EQ(AsyncStatus, 0);
  // Even with partial strings off, EF is handed over with the timeout status, where a port with
  // ring access keeps its characters and returns an empty string.
  PortGetStringTimeout(fossil, s, 0, Set({'\r'}), 5);
  EXPECT_EQ(s, "EF");
  EXPECT_EQ(AsyncStatus, 12923);
  Receive(fossil, "GO\r");
  PortGetStringTimeout(fossil, s, 0, Set({'\r'}), 5);
  EXPECT_EQ(s, "GO");
  EXPECT_FALSE(PortStringReady(fossil, 1, Set({'\r'})));
  EXPECT_EQ(AsyncStatus, 18910);
  PortClose(fossil);
}

int gHookChars = 0;
void CountHook(PortRec*, uint8_t) { ++gHookChars; }
// Another character arrives as each one is taken, a tick apart.
void EndlessHook(PortRec* p, uint8_t) {
  // A character is always waiting, so the wait can end only by its timeout, which the tick step
  // brings nearer.
  Receive(p, "x");
  ClockAdvanceTicks(1);
}

TEST_F(PortServices, WaitForString) {
  gHookChars = 0;
  portCharHook = CountHook;
  // The first CO is a false start, and the C after it must begin the match anew. Reading
  // xxCOCONNECT takes 11 characters; the blank and 2400 stay.
  Receive(port, "xxCOCONNECT 2400");
  PortWaitForString(port, "CONNECT", 18);
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_EQ(gHookChars, 11);
  EXPECT_EQ(port->inCount, 5);  // " 2400" left
  Options(0x0008);
  // The 2400 left from the first wait is read past before ring matches.
  Receive(port, "ring");
  PortWaitForString(port, "RinG", 18);
  EXPECT_EQ(AsyncStatus, 0);
  PortWaitForString(port, "OK", 4);
  EXPECT_EQ(AsyncStatus, 12923);
  PortWaitForString(port, "", 4);  // nothing to wait for
  EXPECT_EQ(AsyncStatus, 0);
  // A stream that never stops still ends at the timeout.
  portCharHook = EndlessHook;
  Receive(port, "x");
  PortWaitForString(port, "OK", 4);
  EXPECT_EQ(AsyncStatus, 12923);
  // The hook is global and would go on feeding the ports of later tests.
  PortLayerDefaults();
  EXPECT_EQ(portCharHook, PortNoCharHook);
}

TEST_F(PortServices, PutStringRoomCheck) {
  std::string filler(59, '.');
  uint16_t written = 0;
  // 59 of 64 bytes leave room for 5. With the room check on, the 10 characters are refused whole;
  // with option 0x0004, 01234 goes in and the status is still 12921.
  PortPutBlockDirect(port, reinterpret_cast<const uint8_t*>(filler.data()), 59, written);
  ASSERT_EQ(PortOutFree(port), 5);
  Options(0x0000);
  PortPutString(port, "0123456789");
  EXPECT_EQ(AsyncStatus, 12921);
  EXPECT_EQ(port->outCount, 59);
  Options(0x0004);
  PortPutString(port, "0123456789");
  EXPECT_EQ(AsyncStatus, 12921);
  EXPECT_EQ(port->outCount, 64);
  EXPECT_EQ(fakeport::TakeOutput(port), std::string(59, '.') + "01234");
}

TEST_F(PortServices, PutBlock) {
  // A value other than 0 shows that the refused empty block sets the count.
  uint16_t written = 99;
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  PortPutBlock(port, data, 0, written);
  EXPECT_EQ(AsyncStatus, 18904);
  EXPECT_EQ(written, 0);
  PortPutBlock(port, data, 5, written);
  EXPECT_EQ(written, 5);
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_EQ(fakeport::TakeOutput(port), std::string("\1\2\3\4\5"));
}

TEST_F(PortServices, PutBlockDirectAcrossTheWrap) {
  fakeport::PlaceRings(port, 60);  // four bytes before the end of the ring
  std::string block = "ABCDEFGHIJ";
  uint16_t written = 0;
  PortPutBlockDirect(port, reinterpret_cast<const uint8_t*>(block.data()), 10, written);
  EXPECT_EQ(written, 10);
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_EQ(port->outCount, 10);
  // Four bytes go to the end of the ring and six to its start: 60 + 10 - 64 = 6.
  EXPECT_EQ(port->outHead, port->outBuf + 6);
  // Sending is started once for the block, not once a character.
  EXPECT_EQ(fakeport::line.startTransmitCalls, 1);
  EXPECT_TRUE(CpuInterruptFlag());
  EXPECT_EQ(fakeport::TakeOutput(port), block);

  // Exactly up to the end: the head wraps to the start.
  fakeport::PlaceRings(port, 54);
  PortPutBlockDirect(port, reinterpret_cast<const uint8_t*>(block.data()), 10, written);
  EXPECT_EQ(port->outHead, port->outBuf);
  EXPECT_EQ(fakeport::TakeOutput(port), block);

  // Head before tail (the free room is in the middle): one piece.
  fakeport::PlaceRings(port, 50);
  PortPutBlockDirect(port, reinterpret_cast<const uint8_t*>(block.data()), 10, written);
  PortPutBlockDirect(port, reinterpret_cast<const uint8_t*>(block.data()), 10, written);
  ASSERT_LT(port->outHead, port->outTail);
  PortPutBlockDirect(port, reinterpret_cast<const uint8_t*>(block.data()), 10, written);
  // Starting at 50, two blocks put the head at 70 - 64 = 6 and the third at 16, still short of the
  // tail at 50.
  EXPECT_EQ(port->outHead, port->outBuf + 16);
  EXPECT_EQ(fakeport::TakeOutput(port), block + block + block);
}

TEST_F(PortServices, PutBlockDirectRoomAndFallbacks) {
  std::string big(70, 'b');
  uint16_t written = 0;
  Options(0x0000);
  PortPutBlockDirect(port, reinterpret_cast<const uint8_t*>(big.data()), 70, written);
  EXPECT_EQ(AsyncStatus, 12921);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(port->outCount, 0);
  Options(0x0004);  // no room check: cut to what fits
  PortPutBlockDirect(port, reinterpret_cast<const uint8_t*>(big.data()), 70, written);
  EXPECT_EQ(written, 64);
  EXPECT_EQ(port->outCount, 64);
  PortPutBlockDirect(port, reinterpret_cast<const uint8_t*>(big.data()), 70, written);
  EXPECT_EQ(written, 0);  // full: nothing, and no overrun of the ring
  EXPECT_EQ(port->outCount, 64);
  PortPutBlockDirect(port, reinterpret_cast<const uint8_t*>(big.data()), 0, written);
  EXPECT_EQ(AsyncStatus, 18904);
  // A port without ring access is served one character at a time.
  PortRec* fossil = fakeport::OpenFake(100, 100, false);
  PortPutBlockDirect(fossil, reinterpret_cast<const uint8_t*>("hi"), 2, written);
  EXPECT_EQ(written, 2);
  EXPECT_EQ(fakeport::line.sent, "hi");
  PortClose(fossil);
}

TEST_F(PortServices, DrainOut) {
  PortDrainOut(port, 3);
  EXPECT_EQ(AsyncStatus, 0);
  PortPutChar(port, 'a');
  uint32_t start = ClockTicks();
  // Nothing empties the fake transmit ring, so the a stays queued and the wait ends on the first
  // tick beyond 3.
  PortDrainOut(port, 3);
  EXPECT_EQ(AsyncStatus, 12923);
  EXPECT_EQ(ClockTicks() - start, 4u);
}

TEST_F(PortServices, ModemLinesAndStatus) {
  PortSetDTR(port, true);
  PortSetRTS(port, true);
  // The driver sets both lines in one call, so changing DTR has to pass on the present RTS.
  PortSetDTR(port, false);
  EXPECT_FALSE(fakeport::line.dtr);
  EXPECT_TRUE(fakeport::line.rts);
  fakeport::line.modemStatus = 0x8B;
  EXPECT_TRUE(PortCarrier(port));
  EXPECT_EQ(port->modemStatus, 0x8B);  // carrier test clears nothing
  EXPECT_EQ(PortCheckModemStatus(port, 0xF0), 0x8B);
  // The call returns the full status but keeps only the masked bits: 0x8B and 0xF0 give 0x80.
  EXPECT_EQ(port->modemStatus, 0x80);
  fakeport::line.modemStatus = 0x30;
  EXPECT_FALSE(PortCarrier(port));
  // Bit 0x20 alone is not enough; the answer turns true when 0x40 joins it.
  fakeport::line.lineStatus = 0x20;
  EXPECT_FALSE(PortTransmitterEmpty(port));
  fakeport::line.lineStatus = 0x60;
  EXPECT_TRUE(PortTransmitterEmpty(port));
  EXPECT_EQ(port->lineStatus, 0x60);
  PortHWFlowEnable(port, 4000, 500, 0x0A);
  // The fake keeps the low two bits of the options: 0x0A gives 0x02.
  EXPECT_EQ(port->hwFlowLines, 0x02);
  EXPECT_EQ(port->hwFlowFull, 4000);
}

TEST_F(PortServices, ProtectedOptionBit) {
  port->options = 0x1077;
  // Bit 0x1000 can be neither cleared nor set through these calls: 0x1077 keeps 0x1000, and 0xB000
  // turns on just 0xA000.
  PortOptionsOff(port, 0xFFFF);
  EXPECT_EQ(port->options, 0x1000);
  port->options = 0x0000;
  PortOptionsOn(port, 0x1000 | 0xA000);
  EXPECT_EQ(port->options, 0xA000);
  EXPECT_TRUE(PortOptionsAre(port, 0xA000));
  EXPECT_FALSE(PortOptionsAre(port, 0xA001));
}

struct SeenError {
  void* data = nullptr;
  uint16_t code = 0;
  PortRec* port = nullptr;
};
SeenError gSeen;
void RecordingErrorProc(void* data, PortErrorPair& pair) {
  gSeen = SeenError{data, pair.code, pair.port};
  pair.code = 1;  // not copied back
}

TEST_F(PortServices, PortErrorCallsTheErrorProcedureAndReducesCodes) {
  int cookie = 0;
  port->errorProc = RecordingErrorProc;
  port->errorData = &cookie;
  PortError(port, 12923);
  EXPECT_EQ(AsyncStatus, 12923);
  EXPECT_EQ(gSeen.data, &cookie);
  EXPECT_EQ(gSeen.code, 12923);
  EXPECT_EQ(gSeen.port, port);
  port->reduceCodes = true;
  uint8_t ch;
  // reduceCodes lowers the status the caller sees to 2923, while the error procedure still gets
  // 12923.
  PortGetCharTimeout(port, ch, 1);
  EXPECT_EQ(AsyncStatus, 2923);
  EXPECT_EQ(gSeen.code, 12923);
}

TEST_F(PortServices, NilPortReferencesDoNotCrash) {
  PortRec* nil = nullptr;
  uint8_t ch = 0;
  PString s;
  // Output arguments are set even for a nil port: ch to kNoCharacter and written to 0.
  uint16_t written = 7;
  PortGetCharTimeout(nil, ch, 5);
  EXPECT_EQ(ch, kNoCharacter);
  EXPECT_EQ(AsyncStatus, 18904);
  PortGetString(nil, s, 5, CharSet{});
  PortPutBlockDirect(nil, reinterpret_cast<const uint8_t*>("a"), 1, written);
  EXPECT_EQ(written, 0);
  EXPECT_FALSE(PortCarrier(nil));
  EXPECT_EQ(AsyncStatus, 18904);
  PortPutChar(nil, 'a');
  EXPECT_EQ(AsyncStatus, 18904);
}

}  // namespace
