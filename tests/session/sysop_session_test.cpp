// The door as a process with the sysop at a real terminal and the caller on
// a socket: bar pages, time, level and flags from Shift keys, the caller's
// bell and garbage, hang-up, chat from both sides, quit, lockout, and the
// idle and out-of-time caller, each checked on both screens, by exit code
// and in the drop file written back.
#include <gtest/gtest.h>

#include <string>

#include "tests/session/session_rig.h"

namespace session {
namespace {

const std::string E = "\x1b";
const std::string kDiamond = "\xE2\x99\xA6";  // CP437 4 as the terminal shows it
const std::string kUserColour = E + "[0;1;36m";
const std::string kSysopColour = E + "[0;1;33m";

// Keys as xterm sends them.
const std::string kF1 = E + "OP", kF2 = E + "OQ", kF10 = E + "[21~";
const std::string kShiftUp = E + "[1;2A", kShiftPgUp = E + "[5;2~", kShiftIns = E + "[2;2~";
const std::string kShiftDel = E + "[3;2~", kShiftHome = E + "[1;2H";
const std::string kAltC = E + "c", kAltG = E + "g", kAltH = E + "h", kAltL = E + "l", kAltQ = E + "q";

class SysopSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.Make());
    port = FreeTcpPort();
    ASSERT_GT(port, 0);
  }
  // Starts the door and waits until the caller has the prompt.
  void Begin(const std::vector<std::string>& env = {}) {
    site.WriteHostFiles();
    ASSERT_TRUE(door.Start(site, port, env));
    ASSERT_TRUE(caller.Connect(port));
    ASSERT_TRUE(caller.ReadUntil("Welcome\r\n" + E + "[s" + E + "[uPress a key")) << caller.received;
    ASSERT_TRUE(door.WaitLine(2, "Press a key")) << door.painted;
  }
  Site site;
  int port = -1;
  Door door;
  Caller caller;
};

TEST_F(SysopSession, BarTimeLevelFlagsBellGarbageAndHangUp) {
  Begin();
  door.Press(kF1);
  ASSERT_TRUE(door.WaitLine(1, " User [JOHN CALLER                   ][Springfield"));
  EXPECT_TRUE(door.WaitLine(2, " Comment [  "));
  EXPECT_EQ(door.screen.Attr(2, 1), 0x70);
  EXPECT_EQ(door.screen.Attr(8, 1), 0x74);
  EXPECT_EQ(door.screen.Attr(38, 1), 0x70);

  door.Press(kShiftPgUp);
  door.Press(kShiftPgUp);
  door.Press(kF2);
  ASSERT_TRUE(door.WaitLine(1, " LvL [110] UL(#/Mb) ["));
  door.Press(kShiftUp);
  door.Press(kShiftUp);
  // 62 minutes from the start; 61 when a minute began meanwhile.
  ASSERT_TRUE(door.WaitScreen([](const ScreenModel& s) {
    return s.Line(2).rfind(" Min [ 62]", 0) == 0 || s.Line(2).rfind(" Min [ 61]", 0) == 0;
  })) << door.screen.Line(2);
  EXPECT_EQ(door.screen.Attr(9, 2), 0x74);
  door.Press(kShiftDel);  // the kill marker, after a two-second tone sweep
  ASSERT_TRUE(door.WaitScreen([](const ScreenModel& s) { return s.glyph[1][61] == kDiamond; }, 8000));
  EXPECT_EQ(door.screen.Attr(62, 2), 0xFC);
  door.Press(kShiftIns);
  door.Press(kF1);
  ASSERT_TRUE(door.WaitScreen([](const ScreenModel& s) { return s.glyph[0][77] == kDiamond; }));
  EXPECT_EQ(door.screen.Attr(78, 1), 0xFA);
  door.Press(kF10);
  ASSERT_TRUE(door.WaitLine(1, std::string(80, ' ')));
  // Nothing of the bar reached the caller.
  EXPECT_EQ(caller.TakeNew(), "");

  door.Press(kShiftHome);
  EXPECT_EQ(caller.TakeNew(), "\x07");
  door.Press(kAltG);
  const std::string garbage = caller.TakeNew();
  EXPECT_GE(garbage.size(), 8u);
  EXPECT_LE(garbage.size(), 22u);
  for (char c : garbage) EXPECT_GE(static_cast<uint8_t>(c), 33);

  door.Press(kAltH);
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_TRUE(caller.ReadToEnd());
  const DoorInfo back = site.DropNow();
  EXPECT_EQ(RecU16(back.bytes, kDiSecurityLevel), 110);
  EXPECT_EQ(RecU8(back.bytes, kDiVipFlag), 1);
  EXPECT_EQ(RecU8(back.bytes, kDiKillFlag), 1);
  const int16_t minutes = RecI16(back.bytes, kDiMinutesLeft);
  EXPECT_GE(minutes, 61);
  EXPECT_LE(minutes, 62);
  EXPECT_EQ(RecPString(back.bytes, kDiUserName), "JOHN CALLER");
}

TEST_F(SysopSession, ChatFromBothSidesThenQuitWithOne) {
  site.WriteDoorFile("CHATSTART.ANS", "Chat start\r\n");
  site.WriteDoorFile("CHATEND.ANS", "Chat end\r\n");
  Begin();
  door.Press(kAltC);
  ASSERT_TRUE(caller.ReadUntil("Chat start\r\n"));
  door.Press("hi");
  ASSERT_TRUE(caller.ReadUntil(kSysopColour + "h" + kSysopColour + "i")) << caller.received;
  ASSERT_TRUE(caller.Send("yo"));
  ASSERT_TRUE(caller.ReadUntil(kUserColour + "y" + kUserColour + "o"));
  // The sysop's screen: "hiyo" on the line after the chat screen's text
  // (which followed the prompt), each side in its colour.
  ASSERT_TRUE(door.WaitLine(3, "hiyo")) << door.screen.Line(2) << "\n" << door.screen.Line(3);
  EXPECT_EQ(door.screen.Line(2).substr(0, 21), "Press a keyChat start");
  EXPECT_EQ(door.screen.Attr(1, 3), 0x0E);
  EXPECT_EQ(door.screen.Attr(3, 3), 0x0B);
  ASSERT_TRUE(caller.Send(E));  // a lone ESC ends the chat, and is not echoed
  ASSERT_TRUE(caller.ReadUntil("Chat end\r\n")) << caller.received;
  EXPECT_NE(caller.received.find(kUserColour + "oChat end\r\n"), std::string::npos) << caller.received;

  door.Press(kAltQ);
  ASSERT_TRUE(caller.ReadUntil(E + "[0;1;37;40m" + E + "[2J\x07\r\nThe Sysop is throwing you uut of the door!\r\n"
                               "Standby as control returns to SESSION BBS\r\n5 4 3 2 1 Poff!"))
      << caller.received;
  EXPECT_EQ(door.Finish(), 1);
  // The quit clears the screen: the countdown is on line 4, in white.
  EXPECT_TRUE(door.WaitLine(4, "5 4 3 2 1 Poff!")) << door.screen.Line(4);
  EXPECT_EQ(door.screen.Attr(1, 4), 0x0F);
}

TEST_F(SysopSession, LockoutWritesLevelZeroBack) {
  site.WriteDoorFile("LOCKOUT.ANS", "You are locked out.\r\n");
  Begin();
  door.Press(kAltL);
  ASSERT_TRUE(caller.ReadUntil("You are locked out.\r\n"));
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_TRUE(caller.ReadToEnd());
  EXPECT_EQ(RecU16(site.DropNow().bytes, kDiSecurityLevel), 0);
}

TEST_F(SysopSession, IdleCallerIsWarnedThenDisconnected) {
  site.WriteDoorFile("TIMEOUT.ANS", "Too quiet.\r\n");
  // Sixty times as fast: three minutes of silence in three seconds.
  Begin({"TESSRA_CLOCK_RATE=60"});
  const std::string text = "Warning: Inactivity timeout in 60 sec.";
  ASSERT_TRUE(caller.ReadUntil(E + "[1A\x07\x07" + text + E + "[1B" + E + "[38D"));
  ASSERT_TRUE(caller.ReadUntil("Too quiet.\r\n\r\n" + E + "[0;37mTessra: Inactivity occured at "));
  ASSERT_TRUE(caller.ReadUntil(" on "));
  ASSERT_TRUE(caller.ReadUntil("."));
  EXPECT_TRUE(caller.ReadToEnd());
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_TRUE(door.WaitScreen([](const ScreenModel& s) {
    for (int l = 1; l <= kRows; ++l)
      if (s.Line(l).rfind("Tessra: Inactivity occured at ", 0) == 0) return true;
    return false;
  })) << door.painted;
}

TEST_F(SysopSession, CallerOutOfTimeIsWarnedThenDisconnected) {
  // Three minutes, so the warning comes when a minute turns: with two, a
  // start late in a minute could already be down to one at the first check.
  RecSetI16(site.drop.bytes, kDiMinutesLeft, 3);
  Begin({"TESSRA_CLOCK_RATE=60"});
  const std::string text = "Warning: Less then 2 minutes remaining for this call.";
  ASSERT_TRUE(caller.ReadUntil(E + "[1A\x07\x07" + text + E + "[1B" + E + "[53D"));
  ASSERT_TRUE(caller.ReadUntil(E + "[0;37;40m\r\nYour time limit has expired, please call back tomorrow."));
  EXPECT_TRUE(caller.ReadToEnd());
  EXPECT_EQ(door.Finish(), 0);
}

}  // namespace
}  // namespace session
