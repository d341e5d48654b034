// Callers who send what no terminal would: random bytes, a flood of telnet
// commands, megabytes without a pause, bytes while the door's output is held
// because the caller reads nothing. The door must neither crash nor hang:
// it ends the call in order, with exit code 0 when it had its keys and 99
// when the caller went away.
#include <gtest/gtest.h>

#include <poll.h>

#include <random>

#include "tests/remote/remote_door.h"

namespace remote {
namespace {

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
  return bytes;
}

// An exit the host BBS can live with: a normal end or a lost carrier, never
// a signal or a run-time error code.
bool OrderlyExit(int code) { return code == 0 || code == 99; }

class HostileCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.Make());
    site.WriteSettings("3", "Y", "|15More?");
    site.WriteList({"one", "two", "three"});
    for (const char* name : {"ONE.ANS", "TWO.ANS", "THREE.ANS"}) {
      site.WriteDoorFile(name, std::string("Screen ") + name + "\r\n" + Esc("[1;31mred") + "\r\n");
    }
    port = FreeTcpPort();
    ASSERT_GT(port, 0);
  }
  bool Start(DoorProcess& door, Caller& caller, const std::string& options = "",
             int receiveBufferBytes = 0) {
    if (!door.Start(site, {"TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(port) + options})) return false;
    return caller.ConnectTcp(port, kWaitLimitMs, receiveBufferBytes);
  }
  // Reads everything to the door's hang-up while sending `bytes`, then
  // checks the end.
  void SendUntilTheEnd(DoorProcess& door, Caller& caller, const std::string& bytes) {
    // The door may hang up before all is sent: a failed send is no fault.
    std::size_t at = 0;
    const long long deadline = NowMs() + kWaitLimitMs;
    while (at < bytes.size() && door.Running() && NowMs() < deadline) {
      std::size_t n = std::min<std::size_t>(64 * 1024, bytes.size() - at);
      if (!caller.Send(bytes.substr(at, n), 2000)) break;
      at += n;
      caller.ReadQuiet(0, 10);
    }
    EXPECT_TRUE(caller.ReadToEnd()) << "the door did not hang up";
    int code = door.Wait();
    EXPECT_TRUE(OrderlyExit(code)) << "exit " << code << "\n" << site.Stderr();
    EXPECT_EQ(site.DropFileDifference(59, 60), "");
    EXPECT_TRUE(door.GroupGone());
  }
  DoorSite site;
  int port = -1;
};

TEST_F(HostileCaller, RandomBytes) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    DoorProcess door;
    Caller caller;
    ASSERT_TRUE(Start(door, caller));
    ASSERT_TRUE(caller.ReadUntil("More?"));
    SendUntilTheEnd(door, caller, RandomBytes(256 * 1024, seed));
    port = FreeTcpPort();
  }
}

TEST_F(HostileCaller, RandomBytesOverTelnet) {
  DoorProcess door;
  Caller caller;
  ASSERT_TRUE(Start(door, caller, ",telnet"));
  ASSERT_TRUE(caller.ReadUntil("More?"));
  SendUntilTheEnd(door, caller, RandomBytes(256 * 1024, 7));
}

// Commands only, no data byte among them: the door must keep waiting (none
// is a key) and stay responsive, its answers to the requests bounded.
TEST_F(HostileCaller, TelnetCommandFloodIsNoKey) {
  std::string flood;
  const char verbs[] = {'\xFB', '\xFC', '\xFD', '\xFE'};  // WILL WONT DO DONT
  for (int i = 0; flood.size() < 2 * 1024 * 1024; ++i) {
    flood += '\xFF';
    flood += verbs[i % 4];
    flood += static_cast<char>(i % 40);
    if (i % 16 == 0) flood += "\xFF\xFA\x18\x01\xFF\xF0";  // a sub-negotiation
    if (i % 16 == 8) flood += "\xFF\xF1";                  // NOP
  }
  DoorProcess door;
  Caller caller;
  ASSERT_TRUE(Start(door, caller, ",telnet"));
  ASSERT_TRUE(caller.ReadUntil("More?"));
  for (std::size_t at = 0; at < flood.size(); at += 64 * 1024) {
    ASSERT_TRUE(caller.Send(flood.substr(at, 64 * 1024))) << "the door stopped reading";
    caller.ReadQuiet(0, 10);  // its answers, so that it never blocks on them
  }
  caller.ReadQuiet(200, 3000);
  EXPECT_EQ(caller.received.find("Screen TWO"), std::string::npos) << "a command was taken as a key";
  ASSERT_TRUE(door.Running());
  // Still a door: the three keys end it.
  ASSERT_TRUE(caller.Send("abc"));
  ASSERT_TRUE(caller.ReadToEnd());
  EXPECT_EQ(door.Wait(), 0) << site.Stderr();
}

// 10 MB of keys without a pause, with only three screens to show: the door
// takes its keys, ends, and the rest is simply never read.
TEST_F(HostileCaller, TenMegabytesWithoutAPause) {
  DoorProcess door;
  Caller caller;
  ASSERT_TRUE(Start(door, caller));
  std::string keys(10 * 1024 * 1024, 'k');
  SendUntilTheEnd(door, caller, keys);
  EXPECT_NE(caller.received.find("Screen THREE"), std::string::npos);
}

// The caller reads nothing while a long screen is sent, so the door's output
// is held in full buffers, and sends a flood meanwhile; then it reads. Every
// byte of the screen arrives, in order. What the flood left in the receive
// buffer answers prompts; what overflowed it is lost, and the door, which
// then flushes its input, waits for fresh keys as usual.
TEST_F(HostileCaller, BytesWhileOutputIsHeld) {
  std::string big;
  // More than the door's socket send buffer takes (up to 4 MB on Linux), to
  // a caller with a small receive window: the door's output really is held.
  for (int i = 0; big.size() < 8 * 1024 * 1024; ++i) big += "held line " + std::to_string(i) + "\r\n";
  site.WriteDoorFile("ONE.ANS", big);
  DoorProcess door;
  Caller caller;
  ASSERT_TRUE(Start(door, caller, "", 16 * 1024));
  ASSERT_TRUE(caller.ReadCount(1));
  // Sends while the door cannot write; the socket takes what it can.
  for (int i = 0; i < 20; ++i) {
    caller.Send(RandomBytes(4096, 100 + i) + "xyz", 50);
    poll(nullptr, 0, 10);
  }
  ASSERT_TRUE(door.Running());
  const std::string sent = Esc("[2J") + big + Esc("[s") + Esc("[u") + Esc("[0;1;37m") + "More?";
  ASSERT_TRUE(caller.ReadCount(sent.size()));
  EXPECT_EQ(caller.received.substr(0, sent.size()), sent);
  for (int key = 0; key < 10 && door.Running(); ++key) {
    caller.Send("k");
    caller.ReadQuiet(100, 1000);
  }
  EXPECT_TRUE(caller.ReadToEnd());
  EXPECT_EQ(door.Wait(), 0) << site.Stderr();
  EXPECT_EQ(site.DropFileDifference(59, 60), "");
}

}  // namespace
}  // namespace remote
