// The idle wait seen from outside: keys that are already there are taken at
// once (no wait for a timer tick between them). Times here are far from the
// limits: a door that waits a tick per key takes several times as long.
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

}  // namespace
}  // namespace remote
