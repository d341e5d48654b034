// The same door call over the other kinds of line the BBS may hand over: a
// socket as stdin/stdout (inetd, socat EXEC:), an inherited descriptor
// (fd:N), and telnet, spoken by a raw caller and by Debian's telnet client
// in a terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/remote/remote_door.h"

namespace remote {
namespace {

using namespace std::string_literals;

const std::string kPromptSent = Esc("[0;1;36m") + "Next?" + Esc("[0;37m");

class LineKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.Make());
    site.WriteSettings("2", "Y", "|11Next?|07");
    site.WriteList({"one", "two"});
    site.WriteDoorFile("ONE.ASC", "First screen\r\nsecond line\r\n");
    site.WriteDoorFile("TWO.ASC", "Second screen\r\n");
  }
  // The bytes of the whole call as the caller receives them.
  static std::string WholeCall() {
    return Esc("[2J") + "First screen\r\nsecond line\r\n" + Esc("[s") + Esc("[u") + kPromptSent +
           Esc("[2J") + "Second screen\r\n" + Esc("[s") + Esc("[u") + kPromptSent + Esc("[u") +
           kPromptSent;
  }
  // Plays the caller of WholeCall: a key at each prompt, then the hang-up.
  void PlayCall(DoorProcess& door, Caller& caller) {
    for (int i = 1; i <= 2; ++i) {
      ASSERT_TRUE(caller.ReadUntil(kPromptSent)) << "prompt " << i << ", got:\n" << caller.received;
      caller.ReadQuiet(100, 1000);
      ASSERT_TRUE(door.Running());
      ASSERT_TRUE(caller.Send("k"));
    }
    ASSERT_TRUE(caller.ReadToEnd());
    EXPECT_EQ(door.Wait(), 0) << site.Stderr();
    EXPECT_EQ(site.DropFileDifference(59, 60), "");
    EXPECT_TRUE(door.GroupGone());
  }
  DoorSite site;
};

TEST_F(LineKinds, StdioSocket) {
  int pair[2];
  ASSERT_TRUE(SocketPair(pair));
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=stdio"}, {{0, pair[0]}, {1, pair[0]}}));
  close(pair[0]);
  Caller caller;
  caller.fd = pair[1];
  PlayCall(door, caller);
  EXPECT_EQ(caller.received, WholeCall());
  // The local-only texts kept off the caller's line.
  EXPECT_EQ(caller.received.find("Tessra"), std::string::npos);
}

TEST_F(LineKinds, InheritedDescriptor) {
  int pair[2];
  ASSERT_TRUE(SocketPair(pair));
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=fd:5"}, {{5, pair[0]}}));
  close(pair[0]);
  Caller caller;
  caller.fd = pair[1];
  PlayCall(door, caller);
  EXPECT_EQ(caller.received, WholeCall());
}

// A raw telnet caller: the door offers its options first, doubles a 255 in
// the screen, and takes IAC IAC as a key while commands are no keys.
TEST_F(LineKinds, TelnetProtocol) {
  site.WriteDoorFile("ONE.ASC", "Byte \xFF here\r\n");
  int port = FreeTcpPort();
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(port) + ",telnet"}));
  Caller caller;
  ASSERT_TRUE(caller.ConnectTcp(port));
  const std::string offers = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00"s;
  ASSERT_TRUE(caller.ReadCount(offers.size()));
  EXPECT_EQ(caller.received.substr(0, offers.size()), offers);
  ASSERT_TRUE(caller.ReadUntil(Esc("[2J") + "Byte \xFF\xFF here\r\n" + Esc("[s") + Esc("[u") + kPromptSent))
      << caller.received;
  // Agreement to the offers, a no-operation and a sub-negotiation: no key.
  ASSERT_TRUE(caller.Send("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00\xFF\xF1"
                          "\xFF\xFA\x18\x00xterm\xFF\xF0"s));
  caller.ReadQuiet(200, 1000);
  EXPECT_EQ(caller.received.find("Second screen"), std::string::npos) << "a command was taken as a key";
  ASSERT_TRUE(caller.Send("\xFF\xFF"));
  ASSERT_TRUE(caller.ReadUntil("Second screen\r\n"));
  ASSERT_TRUE(caller.Send("\r"));
  ASSERT_TRUE(caller.ReadToEnd());
  EXPECT_EQ(door.Wait(), 0) << site.Stderr();
}

// tmux runs Debian's telnet client in an 80x25 terminal; the test types into
// it and reads its screen.
class TmuxTelnet {
 public:
  explicit TmuxTelnet(int port) : session_("tessra-remote-" + std::to_string(getpid())) {
    Run("tmux new-session -d -s " + session_ + " -x 80 -y 25 'telnet 127.0.0.1 " +
        std::to_string(port) + "'");
  }
  ~TmuxTelnet() { Run("tmux kill-session -t " + session_ + " 2>/dev/null"); }
  static bool Available() { return Run("command -v tmux >/dev/null && command -v telnet >/dev/null") == 0; }
  std::string Screen() const {
    std::string text;
    FILE* p = popen(("tmux capture-pane -p -t " + session_ + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return text;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    return text;
  }
  // Waits until `text` is on the screen.
  bool WaitFor(const std::string& text, int limitMs = kWaitLimitMs) const {
    long long deadline = NowMs() + limitMs;
    while (NowMs() < deadline) {
      if (Screen().find(text) != std::string::npos) return true;
      poll(nullptr, 0, 50);
    }
    return false;
  }
  void Keys(const std::string& keys) const { Run("tmux send-keys -t " + session_ + " " + keys); }

 private:
  static int Run(const std::string& command) { return std::system(command.c_str()); }
  std::string session_;
};

TEST_F(LineKinds, DebianTelnetClientInATerminal) {
  if (!TmuxTelnet::Available()) GTEST_SKIP() << "tmux and telnet are needed";
  int port = FreeTcpPort();
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(port) + ",telnet"}));
  // The client must find the door listening; a quick probe connection would
  // be the door's one caller, so wait for the listener through /proc instead.
  long long deadline = NowMs() + kWaitLimitMs;
  char hexPort[8];
  std::snprintf(hexPort, sizeof hexPort, ":%04X", port);
  while (NowMs() < deadline) {
    if (site.ReadFile("/proc/net/tcp").find(std::string("0100007F") + hexPort + " 00000000:0000 0A") !=
        std::string::npos)
      break;
    poll(nullptr, 0, 20);
  }
  TmuxTelnet telnet(port);
  ASSERT_TRUE(telnet.WaitFor("First screen")) << telnet.Screen() << site.Stderr();
  ASSERT_TRUE(telnet.WaitFor("Next?")) << telnet.Screen();
  EXPECT_EQ(telnet.Screen().find("Second screen"), std::string::npos);
  telnet.Keys("x");
  ASSERT_TRUE(telnet.WaitFor("Second screen")) << telnet.Screen();
  // The screen was cleared before the second screen.
  EXPECT_EQ(telnet.Screen().find("First screen"), std::string::npos) << telnet.Screen();
  telnet.Keys("Enter");
  EXPECT_EQ(door.Wait(), 0) << site.Stderr();
  EXPECT_EQ(site.DropFileDifference(59, 60), "");
  EXPECT_TRUE(door.GroupGone());
}

}  // namespace
}  // namespace remote
