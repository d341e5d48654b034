// Keys from both sides: the caller's ESC "[" sequences, the local scan-code
// mapping, the order in which the two sides are read, zero keys, receive
// errors, flushing, local mode, and the one register block of the
// time-slice release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/cpu.h"
#include "runtime/input.h"
#include "runtime/time_slice.h"
#include "tests/input/door_rig.h"

namespace {

class Keys : public ::testing::Test {
 protected:
  void SetUp() override { BootDoorRig(); }
  void TearDown() override { SetStdOutWriter(nullptr); }
};

TEST_F(Keys, CallerSequencesBecomeKeyCodes) {
  struct Case {
    std::string typed;
    uint8_t key;
  };
  const Case cases[] = {
      {"\x1b[A", kKeyUp},   {"\x1b[a", kKeyUp},    {"\x1b[B", kKeyDown}, {"\x1b[C", kKeyRight},
      {"\x1b[D", kKeyLeft}, {"\x1b[H", kKeyHome},  {"\x1b[K", kKeyEnd},  {"\x1b[k", kKeyEnd},
      {"\x1b[Z", 'Z'},      {"\x1bx", 'x'},        {"\x1b", kKeyEsc},    {"q", 'q'},
  };
  for (const Case& c : cases) {
    callerKeys.typed = c.typed;
    EXPECT_EQ(DoorReadKey(), c.key) << "typed " << c.typed.substr(1);
    EXPECT_EQ(callerKeys.typed, "") << "left over after " << c.typed.substr(1);
  }
  // Nothing of the sequences is echoed.
  EXPECT_EQ(fakeLine.sent, "");
}

TEST_F(Keys, ExtendedLocalKeysMapByScanCode) {
  struct Case {
    uint8_t scan;
    uint8_t key;
  };
  const Case cases[] = {
      {15, 143},  {16, 144}, {25, 153}, {26, 26},  {29, 29},   {30, 158}, {38, 166},
      {39, 39},   {44, 172}, {50, 178}, {51, 51},  {59, 187},  {68, 196}, {69, 69},
      {71, 199},  {72, 200}, {73, 201}, {74, 74},  {75, 203},  {76, 76},  {77, 205},
      {78, 78},   {79, 207}, {80, 208}, {81, 209}, {82, 210},  {83, 211}, {84, 212},
      {113, 241}, {127, 255}, {128, 134}, {133, 139}, {140, 146}, {141, 141}, {255, 255},
  };
  for (const Case& c : cases) {
    PushScanKey(c.scan);
    EXPECT_EQ(ReadLocalKey(), c.key) << "scan code " << int(c.scan);
  }
  PushLocalKeys("a\r");
  EXPECT_EQ(ReadLocalKey(), 'a');
  EXPECT_EQ(ReadLocalKey(), '\r');
}

TEST_F(Keys, LocalUpIsTheSameKeyAsTheCallersSequence) {
  PushScanKey(72);
  EXPECT_EQ(DoorReadKey(), kKeyUp);
  callerKeys.typed = "\x1b[A";
  EXPECT_EQ(DoorReadKey(), kKeyUp);
}

// The two sides never make one sequence: a local key that comes while a
// caller's ESC "[" waits for its letter is the sysop's own key, and a local
// Esc is a key alone whatever the caller sends after it.
TEST_F(Keys, ASequenceTakesNothingFromTheOtherSide) {
  struct Case {
    const char* what;
    std::string typed;      // the caller's bytes, there at once
    uint16_t localAtFive;   // a local key word pressed 5 s later (0: none)
    std::string localNow;   // local keys there at once
    std::vector<uint8_t> keys;
  };
  const Case cases[] = {
      {"caller's ESC [ then the sysop's A", "\x1b[", 'A', "", {'A'}},
      {"caller's ESC [ then the sysop's Esc", "\x1b[", 27, "", {kKeyEsc}},
      {"sysop's Esc then the caller's [ A", "[A", 0, "\x1b", {kKeyEsc, '[', 'A'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BootDoorRig();
    callerKeys.typed = c.typed;
    if (c.localAtFive != 0) {
      callerKeys.localKeyWord = c.localAtFive;
      callerKeys.localKeyAtSecs = SecondsSinceEvening() + 5;
    }
    PushLocalKeys(c.localNow);
    for (uint8_t key : c.keys) EXPECT_EQ(DoorReadKey(), key);
  }
  // The sysop's "[A" typed after a caller's lone ESC stays the sysop's.
  BootDoorRig();
  callerKeys.typed = "\x1b";
  EXPECT_EQ(DoorReadKey(), kKeyEsc);
  PushLocalKeys("[A");
  EXPECT_EQ(DoorReadKey(), '[');
  EXPECT_EQ(DoorReadKey(), 'A');
}

TEST_F(Keys, ZeroKeysDoNotEndTheWait) {
  // A byte 0 from the caller, and a local key that maps to 0.
  callerKeys.typed = std::string("\0", 1) + "q";
  BiosKeyboardPush(0x0000);
  EXPECT_EQ(WaitForKey(), 'q');
}

TEST_F(Keys, OneKeyPerPassLocalFirst) {
  callerKeys.typed = "r";
  PushLocalKeys("l");
  EXPECT_EQ(WaitForKey(), 'l');
  EXPECT_FALSE(door.waitingForKey);  // a local key clears it
  EXPECT_EQ(WaitForKey(), 'r');
  EXPECT_TRUE(door.waitingForKey);   // a caller's key does not
}

TEST_F(Keys, ReceiveErrorFlushesTheInputButTheByteCounts) {
  callerKeys.typed = "ab";
  callerKeys.errorOnNextByte = true;
  uint8_t key = 0;
  ReadRemoteKey(key);
  EXPECT_EQ(key, 'a');
  EXPECT_EQ(callerKeys.inputFlushes, 1);
  EXPECT_EQ(callerKeys.typed, "");
}

TEST_F(Keys, ReadRemoteKeyWaitsForTransmitterRoom) {
  callerKeys.typed = "z";
  fakeLine.busyPolls = 3;
  uint8_t key = 0;
  ReadRemoteKey(key);
  EXPECT_EQ(key, 'z');
  EXPECT_EQ(fakeLine.transReadyCalls, 4);
}

TEST_F(Keys, ReadRemoteKeyGivesUpWaitingWhenTheCarrierIsGone) {
  callerKeys.typed = "z";
  fakeLine.busyPolls = 1000000;
  fakeLine.carrier = false;
  uint8_t key = 0;
  ReadRemoteKey(key);
  EXPECT_EQ(key, 'z');
  EXPECT_LT(fakeLine.transReadyCalls, 10);
}

TEST_F(Keys, FlushInputDropsBothSides) {
  PushLocalKeys("abc");
  PushScanKey(72);
  callerKeys.typed = "xyz";
  FlushInput();
  EXPECT_FALSE(BiosKeyboardHasKey());
  EXPECT_EQ(callerKeys.inputFlushes, 1);
  EXPECT_FALSE(DoorKeyAvailable());
}

TEST_F(Keys, LocalModeNeverTouchesThePort) {
  door.localMode = true;
  fakeLine.carrier = false;  // would end a remote wait at once
  callerKeys.typed = "x";
  EXPECT_FALSE(DoorKeyAvailable());
  PushLocalKeys("k");
  EXPECT_EQ(DoorReadKey(), 'k');
  FlushInput();
  EXPECT_EQ(callerKeys.charReadyPolls, 0);
  EXPECT_EQ(callerKeys.inputFlushes, 0);
  EXPECT_EQ(callerKeys.typed, "x");
}

TEST_F(Keys, DoorKeyAvailableSeesEitherSide) {
  EXPECT_FALSE(DoorKeyAvailable());
  callerKeys.typed = "x";
  EXPECT_TRUE(DoorKeyAvailable());
  callerKeys.typed.clear();
  PushLocalKeys("y");
  EXPECT_TRUE(DoorKeyAvailable());
}

// INT 15h changes a register; INT 2Fh must see that change.
uint16_t bxSeenBy2F = 0;
int releases = 0;
void Int15ChangesBx(CpuRegs& r, void*) {
  if (r.ax == 0x1000) r.bx = 0x1234;
}
void Int2FRecordsBx(CpuRegs& r, void*) {
  if (r.ax == 0x1680) {
    bxSeenBy2F = r.bx;
    ++releases;
  }
}

TEST_F(Keys, TimeSliceReleaseUsesOneRegisterBlock) {
  CpuSetVector(0x15, CpuRegisterHandler(Int15ChangesBx, nullptr));
  CpuSetVector(0x2F, CpuRegisterHandler(Int2FRecordsBx, nullptr));
  releases = 0;
  ReleaseTimeSlice();
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(bxSeenBy2F, 0x1234);
}

TEST_F(Keys, CarrierLossDuringAWaitEndsWith99) {
  fakeLine.carrier = false;
  EXPECT_EQ(ExitCodeOf([] { WaitForKey(); }), 99);
  EXPECT_EQ(doorStdOut, "No carrier..., Exiting with error level 99.\r\n");
  EXPECT_EQ(fakeLine.sent, "");
}

}  // namespace
