// The hot-key table: which keys act and which need Shift, security level
// and time limits, the VIP and kill markers and the fields redrawn on the
// bar, the bell, screen lines, clear screen, garbage, and the three keys
// that end the program (quit, hang-up, lockout) from both sides.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/bios/bios_keyboard.h"
#include "platform/devices/speaker.h"
#include "runtime/exit_handler.h"
#include "runtime/input.h"
#include "runtime/sysop_keys.h"
#include "tests/input/door_rig.h"

namespace fs = std::filesystem;

namespace {

// The escape byte that opens each ANSI sequence expected in the caller's output.
const std::string E = "\x1b";

// Tests drive HandleSysopKey directly through Press, or through WaitForKey where the idle loop
// matters. They then read the outcome from the door record, the local screen and what fakeLine
// logged.
class HotKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    BootDoorRig();
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tessra-hotkeys-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The display directory is the test's own, so a screen made with Write, such as LOCKOUT.ANS,
    // is there for the door to show. The stored value ends in a slash.
    RecSetPString(door.boardConfig.bytes, kBcDisplayFileDir, dir_.string() + "/");
    RecSetPString(door.boardConfig.bytes, kBcBoardName, "KEYS BBS");
    // Later tests count from this level: one PgUp gives 105, two give 110, one PgDn gives 95.
    RecSetU16(door.doorInfo.bytes, kDiSecurityLevel, 100);
  }
  // Writer, shift flags and ExitProc outlive a single test in the same process, so they are reset
  // here. Otherwise the handler set by the lockout test would still be in place for the next one.
  void TearDown() override {
    SetStdOutWriter(nullptr);
    BiosSetShiftFlags(0);
    ExitProc = nullptr;
    fs::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // Shift is down only during the call, so one press cannot colour the next. The result is the
  // handler's own answer: true means the key was taken as a sysop key.
  static bool Press(uint8_t key, bool shift = false) {
    BiosSetShiftFlags(shift ? kShiftLeft : 0);
    bool handled = HandleSysopKey(key);
    BiosSetShiftFlags(0);
    return handled;
  }
  static uint16_t Level() { return RecU16(door.doorInfo.bytes, kDiSecurityLevel); }
  // Searches the whole call log, so it does not matter when DTR was dropped or what was called
  // after it.
  static bool HungUp() {
    return std::find(fakeLine.calls.begin(), fakeLine.calls.end(), "dtr off") != fakeLine.calls.end();
  }
  fs::path dir_;
};

TEST_F(HotKeys, SecurityLevelStepsAndLimits) {
  struct Case {
    uint16_t from;
    uint8_t key;
    uint16_t to;
  };
  // The step is 5 and the range 0 to 255: 253 + 5 would be 258 and stops at 255, 3 - 5 stops at 0.
  // A level already above the range does not step down: 300 becomes 255 on PgUp and 0 on PgDn.
  const Case cases[] = {
      {100, kKeyPgUp, 105}, {253, kKeyPgUp, 255}, {255, kKeyPgUp, 255}, {300, kKeyPgUp, 255},
      {100, kKeyPgDn, 95},  {5, kKeyPgDn, 0},     {3, kKeyPgDn, 0},     {0, kKeyPgDn, 0},
      {300, kKeyPgDn, 0},
  };
  for (const Case& c : cases) {
    RecSetU16(door.doorInfo.bytes, kDiSecurityLevel, c.from);
    EXPECT_TRUE(Press(c.key, true));
    EXPECT_EQ(Level(), c.to) << c.from << " key " << int(c.key);
  }
}

TEST_F(HotKeys, MinutesStepsAndLimits) {
  struct Case {
    int16_t from;
    uint8_t key;
    int16_t to;
  };
  // Up and Down step by 1, Left and Right by 5. So 997 + 5 = 1002 is cut to 999, and 3 - 5 is cut
  // to 0. The values are signed: -10 goes up to -9 because only the upper bound is tested on that
  // side.
  const Case cases[] = {
      {60, kKeyUp, 61},    {999, kKeyUp, 999},  {997, kKeyRight, 999}, {60, kKeyRight, 65},
      {60, kKeyDown, 59},  {0, kKeyDown, 0},    {3, kKeyLeft, 0},      {60, kKeyLeft, 55},
      // Each direction has its own bound only: a day's time from the drop
      // file loses one minute, not everything above 999.
      {1440, kKeyDown, 1439}, {1440, kKeyLeft, 1435}, {1440, kKeyUp, 999}, {-10, kKeyUp, -9},
      {-10, kKeyDown, 0},
  };
  for (const Case& c : cases) {
    door.minutesAllowed = c.from;
    EXPECT_TRUE(Press(c.key, true));
    EXPECT_EQ(door.minutesAllowed, c.to) << c.from << " key " << int(c.key);
  }
}

TEST_F(HotKeys, ShiftKeysWithoutShiftAreOrdinaryKeys) {
  for (uint8_t key : {kKeyIns, kKeyDel, kKeyHome, kKeyEnd, kKeyPgUp, kKeyPgDn, kKeyUp, kKeyDown,
                      kKeyLeft, kKeyRight}) {
    // The handler gets a copy, so a change it made to its argument would show against the loop's
    // value.
    uint8_t k = key;
    EXPECT_FALSE(HandleSysopKey(k)) << int(key);
    EXPECT_EQ(k, key);
  }
  EXPECT_EQ(Level(), 100);
  EXPECT_EQ(door.minutesAllowed, 60);
  EXPECT_EQ(RecU8(door.doorInfo.bytes, kDiVipFlag), 0);
  // Through the idle loop, Ins arrives as the door's key 210.
  PushScanKey(82);
  // Without Shift the idle loop must hand the key on to the door instead of swallowing it.
  EXPECT_EQ(WaitForKey(), kKeyIns);
  // Other keys are never sysop keys, Shift or not.
  for (uint8_t key : {uint8_t('a'), uint8_t(13), uint8_t(27), uint8_t(143), uint8_t(197), uint8_t(212)}) {
    EXPECT_FALSE(Press(key, true)) << int(key);
  }
}

// The shift state is queued together with its key. WaitForKey acts on Shift+Up, drops it and goes
// on to the next key, so its caller sees only the 'n'.
TEST_F(HotKeys, ShiftedKeyThroughTheIdleLoopIsHandledAndDropped) {
  PushScanKey(72, kShiftLeft);  // Shift+Up
  PushLocalKeys("n");
  EXPECT_EQ(WaitForKey(), 'n');
  EXPECT_EQ(door.minutesAllowed, 61);
}

TEST_F(HotKeys, FunctionKeysShowPagesAndF10RemovesTheBar) {
  EXPECT_TRUE(Press(kKeyF10));  // no bar: nothing changes
  EXPECT_FALSE(door.barShown);
  EXPECT_EQ(ScreenLine(1), std::string(80, ' '));
  for (int page = 1; page <= 9; ++page) {
    // The page keys have consecutive codes, so page 1 is F1 and page 9 is F1 + 8.
    EXPECT_TRUE(Press(static_cast<uint8_t>(kKeyF1 + page - 1)));
    EXPECT_EQ(door.barPage, page);
    EXPECT_TRUE(door.barShown);
  }
  EXPECT_TRUE(Press(kKeyF10));
  EXPECT_FALSE(door.barShown);
  // Removing the bar keeps the page number, so barShown alone tells whether a bar is on the
  // screen.
  EXPECT_EQ(door.barPage, 9);
  EXPECT_EQ(ScreenLine(1), std::string(80, ' '));
  EXPECT_EQ(fakeLine.sent, "");  // the bar never reaches the caller
}

TEST_F(HotKeys, VipMarkerOnPageOne) {
  Press(kKeyF1);
  EXPECT_TRUE(Press(kKeyIns, true));
  EXPECT_EQ(RecU8(door.doorInfo.bytes, kDiVipFlag), 1);
  EXPECT_EQ(ScreenLine(1, 73, 79), "Vip [\x04]");
  // In a PC text attribute the top bit blinks, the next three bits are the background and the low
  // four the foreground. 0xFA is therefore blinking light green on light grey, and 0x70 plain
  // black on light grey. Column 78 is the marker between the brackets.
  EXPECT_EQ(ScreenAttr(78, 1), 0xFA);
  EXPECT_TRUE(Press(kKeyIns, true));
  EXPECT_EQ(RecU8(door.doorInfo.bytes, kDiVipFlag), 0);
  EXPECT_EQ(ScreenLine(1, 73, 79), "Vip [ ]");
  EXPECT_EQ(ScreenAttr(78, 1), 0x70);
  // On another page the flag changes and nothing is drawn.
  Press(kKeyF1 + 4);
  const std::string before = ScreenLine(1);
  EXPECT_TRUE(Press(kKeyIns, true));
  EXPECT_EQ(RecU8(door.doorInfo.bytes, kDiVipFlag), 1);
  EXPECT_EQ(ScreenLine(1), before);
  EXPECT_EQ(fakeLine.sent, "");
}

TEST_F(HotKeys, KillMarkerOnPageTwoAfterATwoSecondSweep) {
  Press(kKeyF1 + 1);
  const int32_t startSecs = SecondsSinceEvening();
  EXPECT_TRUE(Press(kKeyDel, true));
  EXPECT_EQ(SecondsSinceEvening() - startSecs, 2);  // 2001 steps of 1 ms
  // The sweep must leave the speaker silent.
  EXPECT_EQ(SpeakerFrequency(), 0);
  EXPECT_EQ(RecU8(door.doorInfo.bytes, kDiKillFlag), 1);
  EXPECT_EQ(ScreenLine(2, 56, 63), "User [\x04]");
  EXPECT_EQ(ScreenAttr(62, 2), 0xFC);
  EXPECT_TRUE(Press(kKeyDel, true));
  EXPECT_EQ(RecU8(door.doorInfo.bytes, kDiKillFlag), 0);
  EXPECT_EQ(ScreenLine(2, 56, 63), "User [ ]");
  EXPECT_EQ(ScreenAttr(62, 2), 0x70);
}

TEST_F(HotKeys, LevelAndMinutesAreRedrawnOnPageTwo) {
  Press(kKeyF1 + 1);
  EXPECT_EQ(ScreenLine(1, 1, 11), " LvL [100] ");
  Press(kKeyPgUp, true);
  EXPECT_EQ(ScreenLine(1, 1, 11), " LvL [105] ");
  // The label fills columns 1 to 11, with the number in 7 to 9 and the closing bracket in 10. Only
  // the number takes the highlight, 0x74, while the bracket keeps 0x70.
  EXPECT_EQ(ScreenAttr(7, 1), 0x74);
  EXPECT_EQ(ScreenAttr(10, 1), 0x70);
  EXPECT_EQ(ScreenLine(2, 1, 11), " Min [ 60] ");
  Press(kKeyLeft, true);
  EXPECT_EQ(ScreenLine(2, 1, 11), " Min [ 55] ");
  EXPECT_EQ(ScreenAttr(9, 2), 0x74);
  // Not on page 2: the bar keeps what it shows.
  Press(kKeyF1);
  const std::string line1 = ScreenLine(1), line2 = ScreenLine(2);
  Press(kKeyPgUp, true);
  Press(kKeyUp, true);
  EXPECT_EQ(ScreenLine(1), line1);
  EXPECT_EQ(ScreenLine(2), line2);
  // Both PgUp presses counted, 100 + 5 + 5, although the second drew nothing.
  EXPECT_EQ(Level(), 110);
}

TEST_F(HotKeys, MonochromeMarkersAndFields) {
  door.monoDisplay = true;
  door.barTextColour = 0;
  door.barHighlightColour = 0;
  Press(kKeyF1);
  Press(kKeyIns, true);
  EXPECT_EQ(ScreenAttr(78, 1), 0x8F);  // blinking white on black
  Press(kKeyF1 + 1);
  Press(kKeyPgDn, true);
  EXPECT_EQ(ScreenLine(1, 1, 11), " LvL [ 95] ");
  EXPECT_EQ(ScreenAttr(7, 1), 0x07);  // highlight 0 on black maps to light grey
}

TEST_F(HotKeys, BellScreenLinesAndCleanScreen) {
  EXPECT_TRUE(Press(kKeyHome, true));
  EXPECT_EQ(fakeLine.sent, "\x07");
  fakeLine.sent.clear();
  EXPECT_TRUE(Press(kKeyEnd, true));
  EXPECT_EQ(ConsoleRows(), 50);
  EXPECT_TRUE(door.extendedLines);
  EXPECT_TRUE(Press(kKeyEnd, true));
  EXPECT_EQ(ConsoleRows(), 25);
  // Switching between 25 and 50 rows is local, so the caller gets no bytes for it.
  EXPECT_EQ(fakeLine.sent, "");
  ConsoleWrite("text");
  EXPECT_TRUE(Press(kKeyAltS));
  EXPECT_EQ(fakeLine.sent, E + "[2J");
  EXPECT_EQ(ScreenLine(1, 1, 4), "    ");
}

TEST_F(HotKeys, GarbageIsEightToTwentyTwoHighCharacters) {
  // Both start values lie outside the possible lengths, so the first seed replaces them.
  std::size_t shortest = 99, longest = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    fakeLine.sent.clear();
    SysopRandomSeed(seed);
    EXPECT_TRUE(Press(kKeyAltG));
    shortest = std::min(shortest, fakeLine.sent.size());
    longest = std::max(longest, fakeLine.sent.size());
    for (char c : fakeLine.sent) {
      // char may be signed, and without the cast bytes above 127 would compare as negative.
      EXPECT_GE(static_cast<uint8_t>(c), 33);
      EXPECT_LE(static_cast<uint8_t>(c), 254);
    }
  }
  EXPECT_EQ(shortest, 8u);
  EXPECT_EQ(longest, 22u);
}

TEST_F(HotKeys, QuitTellsTheCallerCountsDownAndEndsWithOne) {
  const int32_t startSecs = SecondsSinceEvening();
  EXPECT_EQ(ExitCodeOf([] { Press(kKeyAltQ); }), 1);
  EXPECT_EQ(fakeLine.sent, E + "[0;1;37;40m" + E + "[2J" + "\x07\r\n" +
                               "The Sysop is throwing you uut of the door!\r\n" +
                               "Standby as control returns to KEYS BBS\r\n" + "5 4 3 2 1 Poff!");
  EXPECT_FALSE(HungUp());
  EXPECT_EQ(SecondsSinceEvening() - startSecs, 1);  // five waits of 200 ms
  // After the clear screen the line break moves to row 2, the two messages take rows 2 and 3, and
  // the countdown lands on row 4.
  EXPECT_EQ(ScreenLine(4, 1, 15), "5 4 3 2 1 Poff!");
  EXPECT_EQ(ScreenAttr(1, 4), 0x0F);
}

TEST_F(HotKeys, QuitInLocalModeShowsTheCountdownLocallyOnly) {
  door.localMode = true;
  EXPECT_EQ(ExitCodeOf([] { Press(kKeyAltQ); }), 1);
  EXPECT_EQ(fakeLine.sent, "");
  EXPECT_EQ(ScreenLine(2, 1, 42), "The Sysop is throwing you uut of the door!");
}

TEST_F(HotKeys, HangUpDropsDtrAndEndsWithZero) {
  // The exit code separates the two endings: 0 after a hang-up, 1 after a quit, which leaves the
  // line up.
  EXPECT_EQ(ExitCodeOf([] { Press(kKeyAltH); }), 0);
  EXPECT_TRUE(HungUp());
  EXPECT_EQ(fakeLine.sent, "");
}

TEST_F(HotKeys, LockoutShowsTheScreenAndWritesLevelZeroBack) {
  Write("LOCKOUT.ANS", "Locked out.\r\n");
  // The drop file of the call, written back by the exit handler.
  const fs::path drop = dir_ / "HCYDOOR.DA0";
  {
    // The enclosing block closes the stream, so the zeros are on disk before the exit handler
    // writes to the file.
    std::ofstream out(drop, std::ios::binary);
    out << std::string(kDoorInfoSize, '\0');
  }
  door.doorInfoFile = drop.string();
  door.doorInfoLoaded = true;
  door.localMode = false;
  // Must be set before Alt-L, since the handler runs as the program ends.
  ExitProc = DoorExitHandler;
  Press(kKeyIns, true);  // VIP
  Press(kKeyUp, true);   // 61 minutes
  EXPECT_EQ(ExitCodeOf([] { Press(kKeyAltL); }), 0);
  EXPECT_EQ(Level(), 0);
  EXPECT_TRUE(HungUp());
  EXPECT_EQ(fakeLine.sent, "Locked out.\r\n");
  std::ifstream in(drop, std::ios::binary);
  const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An assertion that stops the test, because the checks below index into these bytes.
  ASSERT_EQ(back.size(), kDoorInfoSize);
  const auto* b = reinterpret_cast<const uint8_t*>(back.data());
  EXPECT_EQ(RecU16At(b, kDoorInfoSize, kDiSecurityLevel), 0);
  // The file began as all zeros, so this flag and the minutes show that the record really was
  // written back.
  EXPECT_EQ(b[kDiVipFlag], 1);
  // 61 minutes from 21:00, ended a few seconds later.
  EXPECT_EQ(static_cast<int16_t>(RecU16At(b, kDoorInfoSize, kDiMinutesLeft)), 61);
}

}  // namespace
