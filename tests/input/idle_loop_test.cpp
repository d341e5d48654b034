// The idle loop on the virtual clock: the inactivity warning and timeout
// with the TIMEOUT screen and the inactivity line, a hot-key restarting the
// inactivity period, the two-minute warning and the expiry, the time limit
// switched off, and minutes left across midnight.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/formatting.h"
#include "runtime/input.h"
#include "runtime/time_left.h"
#include "tests/input/door_rig.h"

namespace fs = std::filesystem;

namespace {

const std::string E = "\x1b";

std::string Warning(const std::string& text) {
  return E + "[1A" + "\x07\x07" + text + E + "[1B" + E + "[" + std::to_string(text.size()) + "D";
}
const std::string kInactivityText = "Warning: Inactivity timeout in 60 sec.";

class IdleLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    BootDoorRig();
    char pattern[] = "/tmp/tessra-idle-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    RecSetPString(door.boardConfig.bytes, kBcDisplayFileDir, dir_.string() + "/");
  }
  void TearDown() override {
    SetStdOutWriter(nullptr);
    fs::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // Seconds at which the first byte of `text` reached the caller; -1 if never.
  static int32_t SentAt(const std::string& text) {
    std::size_t at = fakeLine.sent.find(text);
    return at == std::string::npos ? -1 : callerKeys.sentAtSecs[at];
  }
  static bool HungUp() {
    return std::find(fakeLine.calls.begin(), fakeLine.calls.end(), "dtr off") != fakeLine.calls.end();
  }
  fs::path dir_;
};

TEST_F(IdleLoop, IdleCallerIsWarnedThenShownTimeoutAndHungUp) {
  Write("TIMEOUT.ANS", "Bye now\r\n");
  EXPECT_EQ(ExitCodeOf([] { DoorReadKey(); }), 0);
  const std::string warning = Warning(kInactivityText);
  const std::string line = E + "[0;37mTessra: Inactivity occured at 21:02:59 on Tuesday December 22, 2026.";
  EXPECT_EQ(fakeLine.sent, warning + "Bye now\r\n" + "\r\n" + line);
  // Seconds round to the nearest: the limits are reached half a second early.
  EXPECT_EQ(SentAt(warning), 119);
  EXPECT_EQ(SentAt("Bye"), 179);
  EXPECT_TRUE(HungUp());
  EXPECT_TRUE(door.pipeCodesOn);
}

TEST_F(IdleLoop, MissingTimeoutScreenShowsOnlyTheLine) {
  door.ansiEnabled = false;  // the warning's moves go out all the same
  door.pipeCodesOn = false;  // and the line's colour code is translated anyway
  EXPECT_EQ(ExitCodeOf([] { WaitForKey(); }), 0);
  EXPECT_EQ(fakeLine.sent, Warning(kInactivityText) + "\r\nTessra: Inactivity occured at 21:02:59 on Tuesday December 22, 2026.");
}

TEST_F(IdleLoop, LocalScreenShowsTheWarningOnTheLineAbove) {
  door.carrierCheck = true;
  ConsoleGotoXY(1, 5);
  callerKeys.typed = "k";
  callerKeys.typedAtSecs = 150;
  EXPECT_EQ(DoorReadKey(), 'k');
  EXPECT_EQ(ScreenLine(4, 1, static_cast<int>(kInactivityText.size())), kInactivityText);
  EXPECT_EQ(ConsoleWhereY(), 5);
  EXPECT_EQ(ConsoleWhereX(), 1);
}

TEST_F(IdleLoop, CallersKeyReturnsAtOnceAndEachWaitStartsAfresh) {
  callerKeys.typed = "a";
  callerKeys.typedAtSecs = 100;
  EXPECT_EQ(WaitForKey(), 'a');
  // A second wait of 100 seconds: no warning, the period began anew.
  callerKeys.typed = "b";
  callerKeys.typedAtSecs = 200;
  EXPECT_EQ(WaitForKey(), 'b');
  EXPECT_EQ(fakeLine.sent, "");
}

TEST_F(IdleLoop, HandledHotKeyRestartsTheInactivityPeriod) {
  callerKeys.localKeyWord = 68 << 8;  // F10: handled, the key is dropped
  callerKeys.localKeyAtSecs = 100;
  callerKeys.typed = "z";
  callerKeys.typedAtSecs = 230;
  EXPECT_EQ(WaitForKey(), 'z');
  EXPECT_EQ(SentAt(Warning(kInactivityText)), 219);
}

TEST_F(IdleLoop, OrdinaryLocalKeyIsInput) {
  door.sysopKeysOff = true;  // with hot-keys off, F10 is an ordinary key
  PushScanKey(68);
  EXPECT_EQ(WaitForKey(), kKeyF10);
}

TEST_F(IdleLoop, TwoMinuteWarningOnce) {
  door.minutesAllowed = 3;  // 2 left at 21:01
  callerKeys.typed = "q";
  callerKeys.typedAtSecs = 100;
  EXPECT_EQ(WaitForKey(), 'q');
  const std::string warning = Warning(kTimeWarningText);
  EXPECT_EQ(fakeLine.sent, warning);
  EXPECT_EQ(SentAt(warning), 60);
  EXPECT_TRUE(door.timeWarned);
  callerKeys.typed = "r";
  callerKeys.typedAtSecs = 110;
  EXPECT_EQ(WaitForKey(), 'r');
  EXPECT_EQ(fakeLine.sent, warning);
}

TEST_F(IdleLoop, ExpiryTellsTheCallerAndHangsUp) {
  door.minutesAllowed = 1;
  EXPECT_EQ(ExitCodeOf([] { WaitForKey(); }), 0);
  EXPECT_EQ(fakeLine.sent, E + "[0;37;40m\r\n" + kTimeExpiredText);
  EXPECT_EQ(callerKeys.sentAtSecs.front(), 60);
  EXPECT_TRUE(HungUp());
}

TEST_F(IdleLoop, ExpiryInThePassOfAKeyStillEndsTheCall) {
  door.minutesAllowed = 0;  // 0 left in the very first pass, which takes the key
  callerKeys.typed = "k";
  EXPECT_EQ(ExitCodeOf([] { WaitForKey(); }), 0);
  EXPECT_EQ(callerKeys.typed, "");  // the key was taken, and the call ended
}

TEST_F(IdleLoop, TimeAlreadyBelowZeroOrLimitOffDoesNotEndTheCall) {
  struct Case {
    int16_t minutesAllowed;
    bool timeLimitOn;
  };
  // -1 left from the start; 0 and then 2 with the limit off.
  for (const Case c : {Case{-1, true}, Case{0, false}, Case{2, false}}) {
    BootDoorRig();
    door.minutesAllowed = c.minutesAllowed;
    door.timeLimitOn = c.timeLimitOn;
    callerKeys.typed = "k";
    callerKeys.typedAtSecs = 90;
    EXPECT_EQ(ExitCodeOf([] { EXPECT_EQ(WaitForKey(), 'k'); }), -1) << c.minutesAllowed;
    EXPECT_EQ(fakeLine.sent, "") << c.minutesAllowed;
  }
}

TEST(MinutesLeft, AcrossMidnight) {
  struct Case {
    uint16_t startHour, startMinute;
    int16_t allowed;
    int32_t nowSecs;  // of the day
    int16_t left;
  };
  const Case cases[] = {
      {23, 50, 30, 10 * 60, 10},    // 30 + 50 - 10 - (24 - 23) * 60
      {22, 50, 90, 10 * 60, 1450},  // hour 0 is not corrected for a start in hour 22
      {21, 0, 60, 21 * 3600 + 59 * 60 + 59, 1},  // seconds do not count
      {12, 0, 0, 11 * 3600, 60},
  };
  for (const Case& c : cases) {
    MachineReset();
    DoorStateReset();
    ClockUseVirtual(2026, 12, 23, static_cast<uint32_t>(c.nowSecs) * 1675u / 92u + 1u);
    door.callStartHour = c.startHour;
    door.callStartMinute = c.startMinute;
    door.minutesAllowed = c.allowed;
    EXPECT_EQ(MinutesLeft(), c.left) << c.startHour << ":" << c.startMinute;
  }
}

}  // namespace
