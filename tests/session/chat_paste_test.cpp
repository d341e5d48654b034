// Text a caller pastes into the sysop's chat is echoed as it comes: each
// character is taken at once, not one per timer tick. How fast is measured
// by bench/chat_paste.sh.
#include <gtest/gtest.h>

#include <string>

#include "tests/session/session_rig.h"

namespace session {
namespace {

const std::string E = "\x1b";
const std::string kUserColour = E + "[0;1;36m";

// The emulated clock runs a hundred times slower than real time here, so a
// tick lasts five seconds: a chat that waited a tick per character would not
// have echoed the text within the caller's wait.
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
  ASSERT_TRUE(door.Start(site, port, {"TESSRA_CLOCK_RATE=0.01"}));
  ASSERT_TRUE(caller.Connect(port));
  ASSERT_TRUE(caller.ReadUntil("Press a key")) << caller.received;
  door.Press(E + "c");  // Alt-C
  ASSERT_TRUE(caller.ReadUntil("Chat start\r\n"));
  const std::string text = "The quick brown fox jumps over the lazy dog 46";
  std::string echo;
  for (char ch : text) echo += kUserColour + ch;
  ASSERT_TRUE(caller.Send(text));
  ASSERT_TRUE(caller.ReadUntil(echo)) << caller.received;
  ASSERT_TRUE(caller.Send(E));  // a lone ESC ends the chat
  ASSERT_TRUE(caller.ReadUntil("Chat end\r\n"));
  ASSERT_TRUE(caller.Send("x"));
  EXPECT_EQ(door.Finish(), 0);
}

}  // namespace
}  // namespace session
