// Signals end the door in order: the exit handler writes the drop file back
// and releases the line, and the exit code tells which signal it was. A
// SIGHUP from the terminal that is the caller's line is carrier loss.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/remote/remote_door.h"

namespace remote {
namespace {

// Modification time of a file in nanoseconds (0 when it cannot be read).
long long MTimeNs(const fs::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
}

class Signals : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.Make());
    site.WriteSettings("1", "N", "Key?");
    site.WriteList({"one"});
    site.WriteDoorFile("ONE.ASC", "A screen\r\n");
  }
  // The door's drop file was rewritten by its exit handler, and nothing in
  // it changed but the minutes left.
  void ExpectWrittenBack(long long mtimeBefore) {
    EXPECT_GT(MTimeNs(site.bbs / "HCYDOOR.DA0"), mtimeBefore) << "the drop file was not written back";
    EXPECT_EQ(site.DropFileDifference(59, 60), "");
  }
  DoorSite site;
};

TEST_F(Signals, EachEndsTheDoorThroughTheExitHandler) {
  struct Case {
    std::vector<int> signals;
    int code;
  };
  const Case cases[] = {
      {{SIGTERM}, 143},
      {{SIGINT}, 130},
      {{SIGHUP}, 129},
      {{SIGTERM, SIGTERM, SIGTERM}, 143},  // more while the handler runs change nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const int port = FreeTcpPort();
    ASSERT_GT(port, 0);
    DoorProcess door;
    ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(port)}));
    Caller caller;
    ASSERT_TRUE(caller.ConnectTcp(port)) << site.Stderr();
    ASSERT_TRUE(caller.ReadUntil("Key?"));
    caller.ReadQuiet(50, 1000);
    const long long before = MTimeNs(site.bbs / "HCYDOOR.DA0");
    poll(nullptr, 0, 20);  // a rewrite gets a later time stamp
    for (int sig : c.signals) kill(door.pid, sig);
    EXPECT_EQ(door.Wait(), c.code) << site.Stderr();
    EXPECT_TRUE(caller.ReadToEnd()) << "the line was not released";
    EXPECT_TRUE(door.GroupGone());
    ExpectWrittenBack(before);
  }
}

// True once the process sleeps in accept (its kernel wait channel says so),
// at most `limitMs` from now.
bool WaitsInAccept(pid_t pid, int limitMs) {
  const long long deadline = NowMs() + limitMs;
  const std::string path = "/proc/" + std::to_string(pid) + "/wchan";
  while (NowMs() < deadline) {
    std::ifstream in(path);
    std::string channel;
    in >> channel;
    if (channel.find("accept") != std::string::npos) return true;
    poll(nullptr, 0, 10);
  }
  return false;
}

// A signal while the door waits for its tcp-listen caller ends the wait and
// the door with that signal's code, not as if a carrier had been lost.
TEST_F(Signals, WhileWaitingForACallerEachEndsWithItsCode) {
  const std::pair<int, int> cases[] = {{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}};
  for (auto [sig, code] : cases) {
    SCOPED_TRACE(code);
    const int port = FreeTcpPort();
    ASSERT_GT(port, 0);
    DoorProcess door;
    ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(port)}));
    if (!WaitsInAccept(door.pid, kWaitLimitMs)) poll(nullptr, 0, 1000);  // no wait channel to read
    const long long before = MTimeNs(site.bbs / "HCYDOOR.DA0");
    poll(nullptr, 0, 20);
    kill(door.pid, sig);
    EXPECT_EQ(door.Wait(), code) << site.Stderr();
    const std::string err = site.Stderr();
    EXPECT_NE(err.find("a signal ended the wait for a caller"), std::string::npos) << err;
    EXPECT_EQ(err.find("No carrier"), std::string::npos) << err;
    ExpectWrittenBack(before);
  }
}

// The caller's line is a terminal (stdio on a pty) that hangs up: its
// SIGHUP is the carrier going, and the door ends with 99.
TEST_F(Signals, HangUpOfTheCallersTerminalIsCarrierLoss) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=stdio"}, {{0, slave}, {1, slave}}));
  close(slave);
  std::string got;
  const long long deadline = NowMs() + kWaitLimitMs;
  while (got.find("Key?") == std::string::npos && NowMs() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ASSERT_NE(got.find("Key?"), std::string::npos) << got << site.Stderr();
  const long long before = MTimeNs(site.bbs / "HCYDOOR.DA0");
  poll(nullptr, 0, 20);
  close(master);  // the terminal hangs up
  kill(door.pid, SIGHUP);
  EXPECT_EQ(door.Wait(), 99) << site.Stderr();
  ExpectWrittenBack(before);
}

}  // namespace
}  // namespace remote
