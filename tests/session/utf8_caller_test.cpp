// A caller on a UTF-8 terminal (TESSRA_COM1 with ,utf8): the whole upper
// half of code page 437 arrives as its UTF-8 text, a cleared screen also
// homes the cursor, and the caller's screen rebuilt from what arrived matches
// the sysop's console cell for cell; the caller's UTF-8 keys reach the door
// as CP437 (chat echoes them back as UTF-8); 10 MB of malformed UTF-8 is no
// key at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/host/cp437.h"
#include "tests/session/session_rig.h"

namespace session {
namespace {

const std::string E = "\x1b";
const std::string kUserColour = E + "[0;1;36m";
const std::string kSysopColour = E + "[0;1;33m";

// Four rows of 32 bytes, 80h..FFh.
std::string UpperHalfRows(bool asUtf8) {
  std::string s;
  for (int row = 0; row < 4; ++row) {
    for (int ch = 0x80 + row * 32; ch < 0x80 + (row + 1) * 32; ++ch) {
      s += asUtf8 ? std::string(Cp437ToUtf8(static_cast<uint8_t>(ch))) : std::string(1, static_cast<char>(ch));
    }
    s += "\r\n";
  }
  return s;
}

class Utf8Caller : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.Make());
    port = FreeTcpPort();
    ASSERT_GT(port, 0);
  }
  void Begin(const std::string& firstScreenText) {
    site.WriteHostFiles();
    ASSERT_TRUE(door.Start(site, port, {"TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(port) + ",utf8"}));
    ASSERT_TRUE(caller.Connect(port));
    ASSERT_TRUE(caller.ReadUntil(firstScreenText)) << caller.received;
    ASSERT_TRUE(caller.ReadUntil("Press a key")) << caller.received;
  }
  Site site;
  int port = -1;
  Door door;
  Caller caller;
};

TEST_F(Utf8Caller, UpperHalfArrivesAsUtf8AndTheScreenMatchesTheConsole) {
  site.WriteDoorFile("VRM_DSP1.CFG", "2\r\nY\r\nPress a key\r\n");
  site.WriteDoorFile("VRM_DSP2.CFG", "junk\r\nupper\r\n");
  std::string junk;
  for (int i = 1; i <= 12; ++i) junk += "junk line " + std::to_string(i) + " " + std::string(40, '#') + "\r\n";
  site.WriteDoorFile("JUNK.ANS", junk);
  site.WriteDoorFile("UPPER.ANS", E + "[1;33mUpper half" + E + "[0m\r\n" + UpperHalfRows(false));
  Begin("junk line 12");
  ASSERT_TRUE(caller.Send("x"));
  ASSERT_TRUE(caller.ReadUntil("Press a key")) << caller.received;
  // The clear is homed at once, and the rows are the exact UTF-8 text.
  const std::string expected = E + "[2J" + E + "[H" + E + "[1;33mUpper half" + E + "[0m\r\n" + UpperHalfRows(true);
  EXPECT_NE(caller.received.find(expected), std::string::npos) << caller.received;

  // Not one byte of the upper half left untranslated: rebuilt as a VT100
  // would show it, the caller's screen equals the sysop's.
  ASSERT_TRUE(door.WaitScreen([](const ScreenModel& s) { return s.Line(6).rfind("Press a key", 0) == 0; }))
      << door.painted;
  ScreenModel seen;
  seen.Feed(caller.received);
  for (int line = 1; line <= 24; ++line) {
    EXPECT_EQ(seen.Line(line), door.screen.Line(line)) << "line " << line;
    for (int col = 1; col <= kCols; ++col) {
      if (seen.glyph[line - 1][col - 1] == " ") continue;
      EXPECT_EQ(seen.Attr(col, line), door.screen.Attr(col, line)) << "line " << line << " column " << col;
    }
  }
  ASSERT_TRUE(caller.Send("x"));
  EXPECT_EQ(door.Finish(), 0);
}

TEST_F(Utf8Caller, Utf8KeysReachTheDoorAsCp437AndChatEchoesThemAsUtf8) {
  site.WriteDoorFile("CHATSTART.ANS", "Chat start\r\n");
  Begin("Welcome");
  door.Press(E + "c");
  ASSERT_TRUE(caller.ReadUntil("Chat start\r\n"));
  ASSERT_TRUE(caller.Send("\u00e9\u2554\u2591\u20ac!"));  // the euro sign has no CP437 byte
  ASSERT_TRUE(caller.ReadUntil(kUserColour + "\u00e9" + kUserColour + "\u2554" + kUserColour + "\u2591" +
                               kUserColour + "!"))
      << caller.received;
  // The door had the CP437 bytes: its local screen shows their glyphs.
  ASSERT_TRUE(door.WaitScreen([](const ScreenModel& s) {
    for (int l = 1; l <= kRows; ++l)
      if (s.Line(l).find("\u00e9\u2554\u2591!") != std::string::npos) return true;
    return false;
  })) << door.painted;
  door.Press("\u00c7");  // the sysop's key goes out as UTF-8 too
  ASSERT_TRUE(caller.ReadUntil(kSysopColour + "\u00c7")) << caller.received;
  ASSERT_TRUE(caller.Send(E));  // ends the chat; the door waits at its prompt again
  caller.TakeNew();
  ASSERT_TRUE(caller.Send("x"));
  EXPECT_EQ(door.Finish(), 0);
}

TEST_F(Utf8Caller, TenMegabytesOfMalformedUtf8AreNoKey) {
  Begin("Welcome");
  // Truncated, overlong, surrogates, past U+10FFFF, stray continuations, and
  // characters without a CP437 byte: none of it is a key.
  const std::string pieces[] = {
      "\xE2\x95",     "\xC3",         "\xF0\x9F\x98", "\xC0\x8D",     "\xE0\x80\x9B", "\xF0\x80\x80\x8D",
      "\xED\xA0\x80", "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\x80\xBF", "\xF8\x88\x80\x80\x80", "\xFE\xFF",
      "\xE2\x82\xAC", "\xE2\x98\xBA", "\xC2\x9B",
  };
  std::string hostile;
  while (hostile.size() < 10 * 1024 * 1024) {
    for (const std::string& p : pieces) hostile += p;
  }
  const long long start = NowMs();
  ASSERT_TRUE(caller.Send(hostile));
  std::string after = caller.TakeNew(1000);
  EXPECT_EQ(after, "") << "the door took part of it for a key";
  std::printf("10 MB of malformed UTF-8 taken in %lld ms\n", NowMs() - start);
  EXPECT_TRUE(door.WaitLine(2, "Press a key"));
  ASSERT_TRUE(caller.Send("x"));
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_GE(RecI16(site.DropNow().bytes, kDiMinutesLeft), 59);
}

// With ,telnet,utf8=auto the client's TERMINAL-TYPE decides; the door's
// first screen waits for the answer.
TEST_F(Utf8Caller, AutomaticChoiceFollowsTheTelnetTerminalType) {
  using namespace std::string_literals;
  const std::string askType = "\xFF\xFD\x18"s, sendType = "\xFF\xFA\x18\x01\xFF\xF0"s;
  struct Case {
    const char* type;
    std::string box;
  };
  const Case cases[] = {{"XTERM-256COLOR", "\u2554\u2550\u2557"}, {"ANSI-BBS", "\xC9\xCD\xBB"}};
  for (const Case& c : cases) {
    Site call;
    ASSERT_TRUE(call.Make());
    call.WriteDoorFile("FIRST.ANS", "\xC9\xCD\xBB Welcome\r\n");
    call.WriteHostFiles();
    const int callPort = FreeTcpPort();
    Door calledDoor;
    Caller client;
    ASSERT_TRUE(calledDoor.Start(
        call, callPort, {"TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(callPort) + ",telnet,utf8=auto"}));
    ASSERT_TRUE(client.Connect(callPort));
    ASSERT_TRUE(client.ReadUntil(askType)) << client.received;
    ASSERT_TRUE(client.Send("\xFF\xFB\x18"s));
    ASSERT_TRUE(client.ReadUntil(sendType)) << client.received;
    EXPECT_EQ(client.received.find("Welcome"), std::string::npos) << "the screen did not wait for the type";
    ASSERT_TRUE(client.Send("\xFF\xFA\x18\x00"s + c.type + "\xFF\xF0"s));
    ASSERT_TRUE(client.ReadUntil(c.box + " Welcome\r\n")) << c.type << ": " << client.received;
    ASSERT_TRUE(client.ReadUntil("Press a key"));
    ASSERT_TRUE(client.Send("x"));
    EXPECT_EQ(calledDoor.Finish(), 0);
  }
}

}  // namespace
}  // namespace session
