// The idle wait seen from outside: keys that are already there are taken at
// once (no wait for a timer tick between them), and a door whose line holds
// input nobody will read, or has hung up behind it, sleeps instead of
// spinning. Times here are far from the limits: a door that waits a tick
// per key takes several times as long, and a spinning one uses a whole core.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/remote/remote_door.h"

namespace remote {
namespace {

constexpr int kScreens = 10;  // as many as the door's list holds

// User plus system time of a process, in seconds.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class IdleWait : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.Make());
    site.WriteSettings(std::to_string(kScreens), "N", "Key>");
    std::vector<std::string> names;
    for (int i = 1; i <= kScreens; ++i) {
      names.push_back("s" + std::to_string(i));
      site.WriteDoorFile("S" + std::to_string(i) + ".ASC", "Screen " + std::to_string(i) + "\r\n");
    }
    site.WriteList(names);
    port = FreeTcpPort();
    ASSERT_GT(port, 0);
  }
  DoorSite site;
  int port = -1;
};

TEST_F(IdleWait, KeysTypedAheadAreTakenWithoutWaitingForATick) {
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(port)}));
  Caller caller;
  ASSERT_TRUE(caller.ConnectTcp(port)) << site.Stderr();
  ASSERT_TRUE(caller.ReadUntil("Key>"));
  caller.ReadQuiet(100, 1000);  // the door sits in its idle wait
  const long long start = NowMs();
  ASSERT_TRUE(caller.Send(std::string(kScreens + 1, 'k')));
  ASSERT_TRUE(caller.ReadToEnd());
  const long long tookMs = NowMs() - start;
  std::printf("%d keys typed ahead taken in %lld ms\n", kScreens + 1, tookMs);
  EXPECT_EQ(door.Wait(), 0) << site.Stderr();
  EXPECT_NE(caller.received.find("Screen " + std::to_string(kScreens) + "\r\n"), std::string::npos)
      << caller.received.substr(caller.received.size() > 200 ? caller.received.size() - 200 : 0);
  // A tick's wait per key makes about a second of it.
  EXPECT_LT(tookMs, 450) << "keys typed ahead waited in the idle loop";
}

// A local call (-L) never reads the port: what the caller sends stays in the
// line's buffers, and the caller's hang-up waits behind it. The door still
// sleeps while it waits for the sysop's key.
TEST_F(IdleWait, UnreadInputAndAHangUpBehindItDoNotMakeTheDoorSpin) {
  for (const char* options : {"", ",telnet"}) {
    SCOPED_TRACE(options);
    int pair[2];
    ASSERT_TRUE(SocketPair(pair));
    DoorProcess door;
    ASSERT_TRUE(door.Start(site, {std::string("TESSRA_COM1=fd:5") + options}, {{5, pair[0]}}, {"-L"}));
    close(pair[0]);
    Caller caller;
    caller.fd = pair[1];
    ASSERT_TRUE(caller.Send(std::string(4096, 'k')));
    caller.ReadQuiet(100, 1000);
    caller.Close();
    poll(nullptr, 0, 200);
    ASSERT_TRUE(door.Running());
    const double before = ProcessCpuSeconds(door.pid);
    const long long start = NowMs();
    poll(nullptr, 0, 1000);
    const double used = ProcessCpuSeconds(door.pid) - before;
    const double wall = static_cast<double>(NowMs() - start) / 1000.0;
    EXPECT_LT(used, 0.1 * wall) << "the door spins in its idle wait";
  }
}

}  // namespace
}  // namespace remote
