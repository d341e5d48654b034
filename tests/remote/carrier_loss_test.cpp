// A caller who hangs up: in the middle of a screen, or at a prompt. The door
// ends with exit code 99 and its message, at once rather than after some
// timeout, writes the drop file back, and leaves nothing behind: no process,
// no listening socket, the terminal of its local screen as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/remote/remote_door.h"

namespace remote {
namespace {

// A hang-up wakes the door's idle wait at once; a door that noticed it only
// through some periodic check or timeout would take longer than this.
constexpr long long kHangUpLimitMs = 1000;
const std::string kNoCarrier = "No carrier..., Exiting with error level 99.";

// A pseudo-terminal for the door's local screen, drained by a small reader
// process so that painting never blocks on a full terminal buffer.
struct LocalTerminal {
  int master = -1, slave = -1;
  pid_t drainer = -1;
  termios before{};
  std::string path;

  // `logPath` receives what the door paints.
  bool Open(const std::string& logPath) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, &size) != 0) return false;
    path = name;
    tcgetattr(slave, &before);
    drainer = fork();
    if (drainer == 0) {
      int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      char buf[4096];
      ssize_t n;
      while ((n = read(master, buf, sizeof buf)) > 0) {
        if (write(log, buf, static_cast<std::size_t>(n)) != n) break;
      }
      _exit(0);
    }
    return drainer > 0;
  }
  bool Restored() const {
    termios now{};
    if (tcgetattr(slave, &now) != 0) return false;
    const tcflag_t local = ICANON | ECHO | ISIG | IEXTEN;
    return (now.c_lflag & local) == (before.c_lflag & local) &&
           (now.c_iflag & (ICRNL | IXON)) == (before.c_iflag & (ICRNL | IXON)) &&
           (now.c_oflag & OPOST) == (before.c_oflag & OPOST);
  }
  ~LocalTerminal() {
    if (drainer > 0) {
      kill(drainer, SIGKILL);
      waitpid(drainer, nullptr, 0);
    }
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

class CarrierLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.Make());
    site.WriteSettings("2", "Y", "|14Key?");
    site.WriteList({"big", "big"});
    // Far more than the socket buffers and the door's own buffers hold, so
    // that the door is still sending it when the caller goes.
    // No character of the carrier-loss message occurs in it, so that the
    // local painter, which skips cells that keep their character, paints
    // every letter of the message over it.
    std::string big;
    while (big.size() < 4 * 1024 * 1024) big += std::string(60, '#') + "\r\n";
    site.WriteDoorFile("BIG.ASC", big);
    port = FreeTcpPort();
    ASSERT_GT(port, 0);
  }

  // Hangs up, then checks what the door leaves.
  void HangUpAndCheck(DoorProcess& door, Caller& caller, LocalTerminal* terminal) {
    long long hungUpAt = NowMs();
    caller.Close();
    int code = door.Wait();
    long long tookMs = NowMs() - hungUpAt;
    EXPECT_EQ(code, 99) << site.Stderr();
    EXPECT_LT(tookMs, kHangUpLimitMs);
    if (terminal == nullptr) {
      EXPECT_NE(site.Stderr().find(kNoCarrier), std::string::npos) << site.Stderr();
    } else {
      // On a terminal the message is painted into the local screen; the
      // painter may move the cursor over the blanks between its words.
      const std::string word = "carrier...,";
      long long deadline = NowMs() + kWaitLimitMs;
      while (site.ReadFile(site.root / "terminal.txt").find(word) == std::string::npos && NowMs() < deadline) {
        poll(nullptr, 0, 20);
      }
      EXPECT_NE(site.ReadFile(site.root / "terminal.txt").find(word), std::string::npos);
    }
    EXPECT_EQ(site.DropFileDifference(59, 60), "");
    EXPECT_EQ(site.ConfigNow(), site.OriginalConfig());
    EXPECT_TRUE(door.GroupGone());
    Caller again;
    EXPECT_FALSE(again.ConnectTcp(port, 100)) << "the door's port still listens";
    if (terminal != nullptr) {
      EXPECT_TRUE(terminal->Restored());
    }
  }

  DoorSite site;
  int port = -1;
};

TEST_F(CarrierLoss, DuringAScreen) {
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(port)}));
  Caller caller;
  ASSERT_TRUE(caller.ConnectTcp(port));
  ASSERT_TRUE(caller.ReadCount(200 * 1024));
  ASSERT_TRUE(door.Running());
  HangUpAndCheck(door, caller, nullptr);
}

TEST_F(CarrierLoss, AtAPrompt) {
  site.WriteDoorFile("BIG.ASC", "Short screen\r\n");
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(port)}));
  Caller caller;
  ASSERT_TRUE(caller.ConnectTcp(port));
  ASSERT_TRUE(caller.ReadUntil(Esc("[u") + Esc("[0;1;33m") + "Key?"));
  caller.ReadQuiet(100, 1000);
  ASSERT_TRUE(door.Running());
  HangUpAndCheck(door, caller, nullptr);
}

// The same two hang-ups with the local screen on a terminal: the door puts
// it in raw mode and must give it back as it was.
TEST_F(CarrierLoss, WithALocalTerminalDuringAScreenAndAtAPrompt) {
  for (bool atPrompt : {false, true}) {
    SCOPED_TRACE(atPrompt ? "at a prompt" : "during a screen");
    if (atPrompt) site.WriteDoorFile("BIG.ASC", "Short screen\r\n");
    LocalTerminal terminal;
    ASSERT_TRUE(terminal.Open((site.root / "terminal.txt").string()));
    DoorProcess door;
    ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(port),
                                  "TESSRA_CONSOLE=" + terminal.path, "TERM=xterm"}));
    Caller caller;
    ASSERT_TRUE(caller.ConnectTcp(port));
    if (atPrompt) {
      ASSERT_TRUE(caller.ReadUntil("Key?"));
      caller.ReadQuiet(100, 1000);
    } else {
      ASSERT_TRUE(caller.ReadCount(200 * 1024));
    }
    ASSERT_TRUE(door.Running());
    HangUpAndCheck(door, caller, &terminal);
    port = FreeTcpPort();
  }
}

// A stdio line (the door under inetd or socat EXEC:) whose caller goes away
// at the prompt: end of input is a hang-up too.
TEST_F(CarrierLoss, OnAStdioLine) {
  site.WriteDoorFile("BIG.ASC", "Short screen\r\n");
  int pair[2];
  ASSERT_TRUE(SocketPair(pair));
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=stdio"}, {{0, pair[0]}, {1, pair[0]}}));
  close(pair[0]);
  Caller caller;
  caller.fd = pair[1];
  ASSERT_TRUE(caller.ReadUntil("Key?"));
  long long hungUpAt = NowMs();
  caller.Close();
  EXPECT_EQ(door.Wait(), 99) << site.Stderr();
  EXPECT_LT(NowMs() - hungUpAt, kHangUpLimitMs);
  EXPECT_NE(site.Stderr().find(kNoCarrier), std::string::npos);
  EXPECT_EQ(site.DropFileDifference(59, 60), "");
}

}  // namespace
}  // namespace remote
