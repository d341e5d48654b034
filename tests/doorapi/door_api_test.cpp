// The front header's calls in the door: the line editor with its echo, the
// masked line, the yes/no question, keys, the code choices of Write and the
// pieces long texts go out in, the cursor, and the inactivity limits. A
// remote ANSI caller on the input rig's fake port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/door_state.h"
#include "runtime/output.h"
#include "tessra/door.h"
#include "tests/input/door_rig.h"

namespace {

class DoorApi : public ::testing::Test {
 protected:
  void SetUp() override {
    BootDoorRig();
    RecSetPString(door.doorInfo.bytes, kDiUserName, "JOHN @X1E|15");
  }
  void TearDown() override { SetStdOutWriter(nullptr); }
  // What the caller received since the last look.
  static std::string Sent() {
    std::string s = fakeLine.sent;
    fakeLine.sent.clear();
    return s;
  }
};

TEST_F(DoorApi, LineEditorTakesEditsAndEchoes) {
  struct Case {
    const char* what;
    std::string typed;
    std::string line;
    std::string echo;
  };
  const std::string left = "\x1b[D", right = "\x1b[C", home = "\x1b[H", end = "\x1b[K";
  const Case cases[] = {
      {"plain", "abc\r", "abc", "abc\r\n"},
      {"backspace at the end", "ab\bc\r", "ac", "ab\b \bc\r\n"},
      {"DEL as backspace", "ab\x7f\r", "a", "ab\b \b\r\n"},
      {"backspace on an empty line", "\b\bx\r", "x", "x\r\n"},
      {"insert in the middle", "abc" + left + left + "X\r", "aXbc", "abc\b\bXbc\b\b\r\n"},
      {"home and end", "bc" + home + "a" + end + "d\r", "abcd", "bc\b\babc\b\bbcd\r\n"},
      {"right re-echoes", "ab" + home + right + "X\r", "aXb", "ab\b\baXb\b\r\n"},
      {"backspace in the middle", "abc" + left + "\b\r", "ac", "abc\b\bc \b\b\r\n"},
      {"codes are echoed as typed", "|15@CLS@\r", "|15@CLS@", "|15@CLS@\r\n"},
      {"control and key codes are ignored", "a\x01\t\x1b[A\x1b[Bb\r", "ab", "ab\r\n"},
      {"a line feed ends a line too", "ab\n", "ab", "ab\r\n"},
  };
  for (const Case& c : cases) {
    callerKeys.typed = c.typed;
    EXPECT_EQ(tessra::ReadLine(20), c.line) << c.what;
    EXPECT_EQ(Sent(), c.echo) << c.what;
  }
}

TEST_F(DoorApi, LineEditorKeepsToItsLimit) {
  callerKeys.typed = std::string(71, 'x') + "\r";
  EXPECT_EQ(tessra::ReadLine(70), std::string(70, 'x'));
  EXPECT_EQ(Sent(), std::string(70, 'x') + "\r\n");
  // Full: an insertion in the middle is refused as well; room made by a
  // deletion takes the next character.
  callerKeys.typed = "abc\x1b[DX\bY\r";
  EXPECT_EQ(tessra::ReadLine(3), "aYc");
  // The limit is 1..255, the initial text cut to it and editable.
  callerKeys.typed = "\b!\r";
  EXPECT_EQ(tessra::ReadLine(4, "hello"), "hel!");
  callerKeys.typed = "ab\r";
  EXPECT_EQ(tessra::ReadLine(0), "a");
  callerKeys.typed = std::string(300, 'z') + "\r";
  EXPECT_EQ(tessra::ReadLine(1000).size(), 255u);
}

TEST_F(DoorApi, SecretsAreMasked) {
  callerKeys.typed = "pw\bass\r";
  EXPECT_EQ(tessra::ReadSecret(10), "pass");
  EXPECT_EQ(Sent(), "**\b \b***\r\n");
  callerKeys.typed = "ab\r";
  EXPECT_EQ(tessra::ReadSecret(10, '#'), "ab");
  EXPECT_EQ(Sent(), "##\r\n");
}

TEST_F(DoorApi, LineFeedAfterCarriageReturnIsNoKey) {
  callerKeys.typed = "one\r\ntwo\r\n";
  EXPECT_EQ(tessra::ReadLine(10), "one");
  EXPECT_EQ(tessra::ReadLine(10), "two");
  callerKeys.typed = "\r\nk";
  EXPECT_EQ(tessra::ReadKey(), '\r');
  EXPECT_EQ(tessra::ReadKey(), 'k');
  // A line feed on its own is a key.
  callerKeys.typed = "\n";
  EXPECT_EQ(tessra::ReadKey(), '\n');
}

TEST_F(DoorApi, KeysCarryTheCallersCursorKeys) {
  callerKeys.typed = "\x1b[Aq\x1b[D";
  EXPECT_TRUE(tessra::KeyWaiting());
  EXPECT_EQ(tessra::ReadKey(), tessra::KeyUp);
  EXPECT_EQ(tessra::ReadKey(), 'q');
  EXPECT_EQ(tessra::ReadKey(), tessra::KeyLeft);
  EXPECT_FALSE(tessra::KeyWaiting());
}

TEST_F(DoorApi, YesNoQuestion) {
  struct Case {
    std::string typed;
    bool defaultYes;
    bool answer;
    std::string sent;
  };
  const Case cases[] = {
      {"y", false, true, "Go on? [y/N] Yes\r\n"},  {"Y", false, true, "Go on? [y/N] Yes\r\n"},
      {"n", true, false, "Go on? [Y/n] No\r\n"},   {"\r", true, true, "Go on? [Y/n] Yes\r\n"},
      {"\r", false, false, "Go on? [y/N] No\r\n"}, {"x7N", true, false, "Go on? [Y/n] No\r\n"},
  };
  for (const Case& c : cases) {
    callerKeys.typed = c.typed;
    EXPECT_EQ(tessra::AskYesNo("Go on?", c.defaultYes), c.answer) << c.typed;
    EXPECT_EQ(Sent(), c.sent) << c.typed;
  }
}

TEST_F(DoorApi, WriteTranslatesTheCodesAsked) {
  const std::string bright = "\x1b[0;1;37m", yellowOnBlue = "\x1b[1;33;44m";
  struct Case {
    int codes;
    std::string sent;
  };
  // The caller's name brings codes of its own, which stay as they are.
  const Case cases[] = {
      {tessra::AllCodes, bright + "JOHN @X1E|15 " + yellowOnBlue + "!"},
      {tessra::PipeCodes, bright + "@USERNAME@ @X1E!"},
      {tessra::AtColourCodes, "|15@USERNAME@ " + yellowOnBlue + "!"},
      {tessra::InfoCodes, "|15JOHN @X1E|15 @X1E!"},
      {tessra::NoCodes, "|15@USERNAME@ @X1E!"},
  };
  for (const Case& c : cases) {
    tessra::Write("|15@USERNAME@ @X1E!", c.codes);
    EXPECT_EQ(Sent(), c.sent) << c.codes;
  }
  // The door's own settings are as they were.
  EXPECT_TRUE(door.pipeCodesOn && door.mciCodesOn && door.atColourCodesOn);
  tessra::WriteLine("|07x");
  EXPECT_EQ(Sent(), "\x1b[0;37mx\r\n");
  tessra::WritePlain("|07");
  EXPECT_EQ(Sent(), "|07");
}

// Texts longer than the pipeline takes go out whole: in pieces that never
// split a code, each short enough that its replaced codes fit.
TEST_F(DoorApi, LongTextsGoOutWhole) {
  const std::string units[] = {"|15X", "@X1EY", "@USERNAME@ ", "a|b@c ", "plain text "};
  for (const std::string& unit : units) {
    std::string text, expected;
    for (int i = 0; i < 80; ++i) text += unit;
    for (int i = 0; i < 80; ++i) {
      DoorWrite(unit);
      expected += Sent();
    }
    tessra::Write(text);
    EXPECT_EQ(Sent(), expected) << unit;
  }
  std::string plain(1000, '|');
  tessra::WritePlain(plain);
  EXPECT_EQ(Sent(), plain);
  // Line ends start new pieces.
  tessra::Write(std::string(40, 'a') + "\r\n" + std::string(40, 'b') + "|14c");
  EXPECT_EQ(Sent(), std::string(40, 'a') + "\r\n" + std::string(40, 'b') + "\x1b[0;1;33mc");
}

TEST_F(DoorApi, CursorColourAndClearNeedAnsi) {
  tessra::MoveCursor(10, 5);
  tessra::SetColour(14, 1);
  tessra::MoveCursor(0, 43);
  tessra::MoveCursor(-5, 5000);
  EXPECT_EQ(Sent(), "\x1b[5;10H\x1b[0;1;33;44m\x1b[43;1H\x1b[999;1H");
  door.ansiEnabled = false;
  tessra::MoveCursor(10, 5);
  tessra::SetColour(14, 1);
  EXPECT_EQ(Sent(), "");
}

TEST_F(DoorApi, ScreenFilesAndSendsOfNothing) {
  char pattern[] = "/tmp/tessra-doorapi-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  { std::ofstream(dir + "/HELLO.ANS", std::ios::binary) << "hi |15\r\n"; }
  // The name resolves with .ANS for an ANSI caller; the bytes go as they are.
  EXPECT_TRUE(tessra::ShowFile(dir + "/hello", false));
  EXPECT_EQ(Sent(), "hi |15\r\n");
  door.ansiEnabled = false;
  EXPECT_FALSE(tessra::ShowFile(dir + "/hello", false));
  EXPECT_FALSE(tessra::ShowFile("", false));
  EXPECT_EQ(Sent(), "");
  // Nothing to send starts no transfer: not even the caller's "rz".
  EXPECT_FALSE(tessra::SendFiles(dir + "/*.ZIP"));
  EXPECT_FALSE(tessra::SendFiles(""));
  EXPECT_FALSE(tessra::SendFiles(dir + "/" + std::string(80, 'x')));
  door.localMode = true;
  EXPECT_FALSE(tessra::SendFiles(dir + "/HELLO.ANS"));
  EXPECT_EQ(Sent(), "");
  std::filesystem::remove_all(dir);
}

TEST_F(DoorApi, InactivityLimits) {
  struct Case {
    int warn, end;
    bool taken;
  };
  const Case cases[] = {{60, 90, true}, {0, 90, false},     {90, 90, false},
                        {91, 90, false}, {1, 65535, true}, {1, 65536, false}};
  for (const Case& c : cases) {
    door.inactivityWarning = 120;
    door.inactivityTimeout = 180;
    EXPECT_EQ(tessra::SetInactivityLimits(c.warn, c.end), c.taken) << c.warn << " " << c.end;
    EXPECT_EQ(tessra::InactivityWarningSeconds(), c.taken ? c.warn : 120);
    EXPECT_EQ(tessra::InactivityEndSeconds(), c.taken ? c.end : 180);
  }
}

TEST_F(DoorApi, CallerData) {
  RecSetPString(door.doorInfo.bytes, kDiLocation, "SPRINGFIELD");
  RecSetU16(door.doorInfo.bytes, kDiSecurityLevel, 110);
  RecSetU8(door.doorInfo.bytes, kDiNode, 12);
  door.nodeNumber = 2;
  EXPECT_EQ(tessra::CallerName(), "JOHN @X1E|15");
  EXPECT_EQ(tessra::CallerLocation(), "SPRINGFIELD");
  EXPECT_EQ(tessra::CallerSecurityLevel(), 110);
  EXPECT_TRUE(tessra::CallerHasAnsi());
  EXPECT_FALSE(tessra::IsLocalCall());
  EXPECT_EQ(tessra::Node(), 2);  // no drop file read: the -N digit
  door.doorInfoLoaded = true;
  EXPECT_EQ(tessra::Node(), 12);
  EXPECT_EQ(tessra::MinutesLeft(), 60);
  EXPECT_EQ(tessra::Today(), "2026-12-22");
  EXPECT_EQ(tessra::TimeOfDay(), "21:00");
}

}  // namespace
