// Text a caller pastes into the sysop's chat is echoed as fast as it comes:
// each character is taken at once, not one per timer tick.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/session/session_rig.h"

namespace session {
namespace {

const std::string E = "\x1b";
const std::string kUserColour = E + "[0;1;36m";

TEST(ChatPaste, PastedTextEchoesAtOnce) {
  Site site;
  ASSERT_TRUE(site.Make());
  const int port = FreeTcpPort();
  ASSERT_GT(port, 0);
  site.WriteDoorFile("CHATSTART.ANS", "Chat start\r\n");
  site.WriteDoorFile("CHATEND.ANS", "Chat end\r\n");
  site.WriteHostFiles();
  Door door;
  Caller caller;
  ASSERT_TRUE(door.Start(site, port));
  ASSERT_TRUE(caller.Connect(port));
  ASSERT_TRUE(caller.ReadUntil("Press a key")) << caller.received;
  door.Press(E + "c");  // Alt-C
  ASSERT_TRUE(caller.ReadUntil("Chat start\r\n"));
  const std::string text = "The quick brown fox jumps over the lazy dog 46";
  std::string echo;
  for (char ch : text) echo += kUserColour + ch;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(caller.Send(text));
  ASSERT_TRUE(caller.ReadUntil(echo)) << caller.received;
  const long long tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu pasted characters echoed in %lld ms\n", text.size(), tookMs);
  // A tick's wait per character makes seconds of it.
  EXPECT_LT(tookMs, 500);
  ASSERT_TRUE(caller.Send(E));  // a lone ESC ends the chat
  ASSERT_TRUE(caller.ReadUntil("Chat end\r\n"));
  ASSERT_TRUE(caller.Send("x"));
  EXPECT_EQ(door.Finish(), 0);
}

}  // namespace
}  // namespace session
