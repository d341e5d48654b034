// The idle wait seen from outside: keys that are already there are taken at
// once (no wait for a timer tick between them), and a local call whose line
// holds input nobody will read, or has hung up behind it, goes on waiting.
// How fast and how idle the door is meanwhile is measured by
// bench/idle_wait.sh.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "tests/remote/remote_door.h"

namespace remote {
namespace {

constexpr int kScreens = 10;  // as many as the door's list holds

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

// The emulated clock runs a hundred times slower than real time here, so a
// tick lasts five seconds: a door that waited a tick per key would not be
// done with eleven keys within the caller's wait.
TEST_F(IdleWait, KeysTypedAheadAreTakenWithoutWaitingForATick) {
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(port), "TESSRA_CLOCK_RATE=0.01"}));
  Caller caller;
  ASSERT_TRUE(caller.ConnectTcp(port)) << site.Stderr();
  ASSERT_TRUE(caller.ReadUntil("Key>"));
  caller.ReadQuiet(100, 1000);  // the door sits in its idle wait
  ASSERT_TRUE(caller.Send(std::string(kScreens + 1, 'k')));
  ASSERT_TRUE(caller.ReadToEnd()) << "keys typed ahead waited in the idle loop";
  EXPECT_EQ(door.Wait(), 0) << site.Stderr();
  EXPECT_NE(caller.received.find("Screen " + std::to_string(kScreens) + "\r\n"), std::string::npos)
      << caller.received.substr(caller.received.size() > 200 ? caller.received.size() - 200 : 0);
}

// A local call (-L) never reads the port: what the caller sends stays in the
// line's buffers, and the caller's hang-up waits behind it. The door still
// waits for the sysop's key.
TEST_F(IdleWait, UnreadInputAndAHangUpBehindItLeaveALocalCallWaiting) {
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
    poll(nullptr, 0, 1000);
    EXPECT_TRUE(door.Running()) << site.Stderr();
  }
}

}  // namespace
}  // namespace remote
