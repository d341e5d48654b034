// A whole call over TCP: the door listens, the caller connects, receives
// every screen with its prompt byte for byte, presses a key after each, and
// the door ends with exit code 0, its drop file written back and its
// listening socket gone.
#include <gtest/gtest.h>

#include "tests/remote/remote_door.h"

namespace remote {
namespace {

const std::string kPrompt = "|15Press a key|07";
const std::string kPromptSent = Esc("[0;1;37m") + "Press a key" + Esc("[0;37m");

class TcpCall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.Make());
    // Three screens: an ANSI screen, a plain one with an empty line and a
    // last line without a line end, and one found by its exact name.
    site.WriteSettings("3", "Y", kPrompt);
    site.WriteList({"first", "Second", "third.txt"});
    site.WriteDoorFile("FIRST.ANS", Esc("[1;33m") + "One\xC9\xCD\xBB" + Esc("[0m") + "\r\nTwo\r\n");
    site.WriteDoorFile("SECOND.ANS", "Alpha\r\n\r\nOmega");
    site.WriteDoorFile("THIRD.TXT", "Last one\r\n\x1AHidden after Ctrl-Z\r\n");
    port = FreeTcpPort();
    ASSERT_GT(port, 0);
  }
  DoorSite site;
  int port = -1;
};

TEST_F(TcpCall, EveryScreenAndPromptArrivesExactlyAndTheDropFileComesBack) {
  const std::string screens[3] = {
      Esc("[1;33m") + "One\xC9\xCD\xBB" + Esc("[0m") + "\r\nTwo\r\n",
      "Alpha\r\n\r\nOmega\r\n",
      "Last one\r\n",
  };
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(port)}));
  Caller caller;
  ASSERT_TRUE(caller.ConnectTcp(port)) << site.Stderr();

  std::string expected;
  for (int i = 0; i < 3; ++i) {
    const std::string screen = Esc("[2J") + screens[i] + Esc("[s") + Esc("[u") + kPromptSent;
    expected += screen;
    ASSERT_TRUE(caller.ReadCount(expected.size())) << "screen " << i + 1 << ", got:\n" << caller.received;
    // Nothing more until the key: the door waits at the prompt.
    caller.ReadQuiet(150, 1000);
    ASSERT_EQ(caller.received, expected) << "screen " << i + 1;
    ASSERT_TRUE(door.Running()) << "the door did not wait for key " << i + 1;
    ASSERT_TRUE(caller.Send("x"));
  }
  expected += Esc("[u") + kPromptSent;
  ASSERT_TRUE(caller.ReadToEnd()) << "the door did not hang up";
  EXPECT_EQ(caller.received, expected);
  EXPECT_EQ(door.Wait(), 0) << site.Stderr();
  EXPECT_EQ(site.DropFileDifference(59, 60), "");
  EXPECT_EQ(site.ConfigNow(), site.OriginalConfig());
  EXPECT_TRUE(door.GroupGone());
}

TEST_F(TcpCall, OneCallerOnlyAndTheListenerIsClosed) {
  site.WriteSettings("1", "N", "?");
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(port)}));
  Caller caller;
  ASSERT_TRUE(caller.ConnectTcp(port));
  ASSERT_TRUE(caller.ReadUntil(Esc("[u") + "?"));
  // A second caller while the first is on line finds nobody listening.
  Caller second;
  EXPECT_FALSE(second.ConnectTcp(port, 200));
  ASSERT_TRUE(caller.Send("\r"));
  ASSERT_TRUE(caller.ReadToEnd());
  EXPECT_EQ(door.Wait(), 0);
  Caller after;
  EXPECT_FALSE(after.ConnectTcp(port, 200));
}

TEST_F(TcpCall, ACursorKeySequenceIsOneKey) {
  // ESC [ A in one piece is the Up key: one key, so the door shows the
  // second screen and waits again instead of running on to the end.
  site.WriteSettings("3", "N", "");
  site.WriteList({"first", "first", "first"});
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(port)}));
  Caller caller;
  ASSERT_TRUE(caller.ConnectTcp(port));
  const std::string afterScreen = "Two\r\n" + Esc("[s") + Esc("[u");
  ASSERT_TRUE(caller.ReadUntil(afterScreen));
  ASSERT_TRUE(caller.Send(Esc("[A")));
  ASSERT_TRUE(caller.ReadUntil(afterScreen)) << caller.received;
  caller.ReadQuiet(200, 1000);
  EXPECT_EQ(caller.TakeNew(), "");
  EXPECT_TRUE(door.Running());
  // Two keys typed ahead: the third screen and the end.
  ASSERT_TRUE(caller.Send("ab"));
  ASSERT_TRUE(caller.ReadToEnd());
  EXPECT_EQ(caller.TakeNew(), Esc("[1;33m") + "One\xC9\xCD\xBB" + Esc("[0m") + "\r\n" + afterScreen + Esc("[u"));
  EXPECT_EQ(door.Wait(), 0) << site.Stderr();
}

}  // namespace
}  // namespace remote
