// The launcher as the BBS runs it: real tessra-door and vrmdsp processes,
// a DOOR32.SYS with an inherited TCP socket, a DOOR.SYS door on stdio, a
// stand-alone telnet door under socat, twenty nodes at once, and the
// refusals that come before any door starts.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "launcher/node_site.h"
#include "tests/launcher/launcher_rig.h"

namespace remote {
namespace {

using namespace std::string_literals;

class LauncherCall : public LauncherTest {};

TEST_F(LauncherCall, Door32InheritedTelnetSocket) {
  int caller = -1, door = -1;
  ASSERT_TRUE(TcpPair(caller, door));
  WriteDrop(Door32Text("2", "5", "JOHN CALLER", "12"));
  DoorProcess process;
  ASSERT_TRUE(StartLauncher(process, {}, {{5, door}}));
  close(door);
  Caller c;
  c.fd = caller;
  const std::string offers = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00"s;
  ASSERT_TRUE(c.ReadCount(offers.size())) << Stderr();
  EXPECT_EQ(c.received.substr(0, offers.size()), offers);
  c.seen = offers.size();
  PlayCall(process, c, "JOHN CALLER", 0);
  EXPECT_EQ(c.received.substr(offers.size()), WholeCall("JOHN CALLER"));
  // Node 12 lives in node12/, the door's own files under node digit 2.
  DoorInfo back;
  ASSERT_TRUE(ReadDrop(12, back));
  EXPECT_EQ(RecU8(back.bytes, kDiNode), 12);
  int minutes = RecI16(back.bytes, kDiMinutesLeft);
  EXPECT_TRUE(minutes == 44 || minutes == 45) << minutes;
}

TEST_F(LauncherCall, Door32CallerHangsUp) {
  int pair[2];
  ASSERT_TRUE(SocketPair(pair));
  WriteDrop(Door32Text("1", "6", "JOHN CALLER", "3"));
  DoorProcess process;
  ASSERT_TRUE(StartLauncher(process, {}, {{6, pair[0]}}));
  close(pair[0]);
  Caller c;
  c.fd = pair[1];
  ASSERT_TRUE(c.ReadUntil(PromptSent("JOHN CALLER"))) << c.received << Stderr();
  c.Close();
  EXPECT_EQ(process.Wait(), 99) << Stderr();
}

// --utf8 puts the translation on the caller's line: the whole call arrives
// as before, with each screen clear also homing the cursor.
TEST_F(LauncherCall, Door32SocketForAUtf8Terminal) {
  int pair[2];
  ASSERT_TRUE(SocketPair(pair));
  WriteDrop(Door32Text("1", "6", "JOHN CALLER", "3"));
  DoorProcess process;
  ASSERT_TRUE(StartLauncher(process, {"--utf8"}, {{6, pair[0]}}));
  close(pair[0]);
  Caller c;
  c.fd = pair[1];
  PlayCall(process, c, "JOHN CALLER", 0);
  std::string expected = WholeCall("JOHN CALLER");
  for (std::size_t at = 0; (at = expected.find(Esc("[2J"), at)) != std::string::npos; at += 7) {
    expected.insert(at + 4, Esc("[H"));
  }
  EXPECT_EQ(c.received, expected);
}

TEST_F(LauncherCall, DoorSysOnStdio) {
  WriteDrop(DoorSysText("COM1:", "JANE DOE", "4"));
  int pair[2];
  ASSERT_TRUE(SocketPair(pair));
  DoorProcess process;
  ASSERT_TRUE(StartLauncher(process, {"--stdio"}, {{0, pair[0]}, {1, pair[0]}}));
  close(pair[0]);
  Caller c;
  c.fd = pair[1];
  PlayCall(process, c, "JANE DOE", 0);
  EXPECT_EQ(c.received, WholeCall("JANE DOE"));
  DoorInfo back;
  ASSERT_TRUE(ReadDrop(4, back));
  EXPECT_EQ(RecU16(back.bytes, kDiSecurityLevel), 30);
}

TEST_F(LauncherCall, StandAloneTelnetDoorUnderSocat) {
  if (std::system("command -v socat >/dev/null") != 0) GTEST_SKIP() << "socat is needed";
  WriteDrop(Door32Text("2", "0", "GUEST", "1"));
  int port = FreeTcpPort();
  std::string command = std::string(TESSRA_BINARY_DIR) + "/tessra-door --stdio --board " + board.string() +
                        " --state " + state.string() + " " + dropPath.string();
  DoorProcess socat;
  socat.binary = "/usr/bin/socat";
  ASSERT_TRUE(socat.Start(site, {}, {},
                          {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                           "EXEC:" + command}));
  Caller c;
  ASSERT_TRUE(c.ConnectTcp(port));
  ASSERT_TRUE(c.ReadUntil("First screen\r\nsecond line\r\n")) << c.received << Stderr();
  // The door speaks telnet on stdio: its offers came first.
  EXPECT_EQ(c.received.rfind("\xFF\xFB\x01"s, 0), 0u);
  PlayCall(socat, c, "GUEST", 0);
}

// The example script for a stand-alone door: each caller gets the first
// free node, and a caller beyond the last node is told so.
TEST_F(LauncherCall, StandAloneExampleScriptPicksFreeNodes) {
  if (std::system("command -v socat >/dev/null && command -v flock >/dev/null") != 0)
    GTEST_SKIP() << "socat and flock are needed";
  fs::copy_file(board, site.doorDir / "HALCYON.CF");
  site.WriteSettings("2", "Y", "|11Next @USERNAME@?|07");
  int port = FreeTcpPort();
  DoorProcess socat;
  socat.binary = "/usr/bin/socat";
  ASSERT_TRUE(socat.Start(site,
                          {"DOOR_DIR=" + site.doorDir.string(), "STATE=" + state.string(),
                           "TESSRA=" TESSRA_BINARY_DIR, "NODES=2"},
                          {},
                          {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                           "EXEC:" TESSRA_SOURCE_DIR "/examples/launcher/standalone-door.sh"}));
  Caller first, second, third;
  ASSERT_TRUE(first.ConnectTcp(port));
  ASSERT_TRUE(first.ReadUntil(PromptSent("GUEST"))) << first.received << Stderr();
  ASSERT_TRUE(second.ConnectTcp(port));
  ASSERT_TRUE(second.ReadUntil(PromptSent("GUEST"))) << second.received << Stderr();
  ASSERT_TRUE(third.ConnectTcp(port));
  ASSERT_TRUE(third.ReadUntil("All 2 nodes are busy, call again later.\r\n")) << third.received;
  ASSERT_TRUE(third.ReadToEnd());
  DoorInfo one, two;
  ASSERT_TRUE(ReadDrop(1, one));
  ASSERT_TRUE(ReadDrop(2, two));
  EXPECT_EQ(RecU8(one.bytes, kDiNode), 1);
  EXPECT_EQ(RecU8(two.bytes, kDiNode), 2);
  for (Caller* c : {&first, &second}) {
    ASSERT_TRUE(c->Send("k"));
    ASSERT_TRUE(c->ReadUntil("Second screen\r\n"));
    ASSERT_TRUE(c->Send("k"));
    ASSERT_TRUE(c->ReadToEnd());
  }
}

TEST_F(LauncherCall, Refusals) {
  int pair[2];
  ASSERT_TRUE(SocketPair(pair));
  const int file = open((site.root / "screens.out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  struct Case {
    std::string drop;
    std::vector<std::string> options;
    std::string expected;
  } cases[] = {
      {Door32Text("2", "77", "X", "1"), {}, "DOOR32.SYS line 2: handle 77 is not an open descriptor"},
      {Door32Text("2", "5", "X", "1000"), {}, "DOOR32.SYS line 11: node number 1000 is outside 0..999"},
      {"2\r\n5\r\n38400\r\n", {}, "DOOR32.SYS line 4: missing (truncated file"},
      {"garbage", {}, "not a DOOR32.SYS"},
      {DoorSysText("COM1:", "X", "1"), {}, "DOOR.SYS names a remote call but no line"},
      {Door32Text("2", "5", "X", "1"), {"--board", "/nonexistent/HALCYON.CF0"},
       "board configuration /nonexistent/HALCYON.CF0: No such file or directory"},
      {Door32Text("2", "5", "X", "1"), {"--door", "/nonexistent/door"}, "door program /nonexistent/door"},
      {Door32Text("2", "5", "X", "1"), {"--", "-N5"}, "switch -N5: the launcher gives the door its node"},
      {Door32Text("2", "5", "X", "1"), {"--colour"}, "unknown option --colour"},
      {Door32Text("2", "5", "X", "1"), {"--utf8=yes"}, "unknown option --utf8=yes"},
      {Door32Text("1", "5", "X", "1"), {"--utf8=auto"}, "--utf8=auto needs a telnet call"},
      // Descriptors that are no caller's line: stdin is /dev/null, stderr
      // and descriptor 7 are files.
      {Door32Text("2", "0", "X", "1"), {}, "handle 0 is a device that is no terminal, not a caller's line"},
      {Door32Text("1", "2", "X", "1"), {}, "handle 2 is a regular file, not a caller's line"},
      {Door32Text("1", "7", "X", "1"), {}, "handle 7 is a regular file, not a caller's line"},
  };
  for (const Case& k : cases) {
    WriteDrop(k.drop);
    DoorProcess process;
    ASSERT_TRUE(StartLauncher(process, k.options, {{5, pair[0]}, {7, file}}));
    EXPECT_EQ(process.Wait(), 1) << k.expected;
    EXPECT_EQ(Stderr().rfind("tessra-door: ", 0), 0u) << Stderr();
    EXPECT_NE(Stderr().find(k.expected), std::string::npos)
        << "expected: " << k.expected << "\nstderr: " << Stderr();
  }
  // No door ran: no node directory holds a drop file.
  EXPECT_FALSE(fs::exists(state / "node1" / NodeDropFileName(1)));

  // A board configuration shorter than one record.
  WriteDrop(Door32Text("2", "5", "X", "1"));
  fs::path shortBoard = site.root / "short.cf";
  site.WriteDoorFile("../short.cf", "tiny");
  DoorProcess process;
  ASSERT_TRUE(StartLauncher(process, {"--board", shortBoard.string()}, {{5, pair[0]}}));
  EXPECT_EQ(process.Wait(), 1);
  EXPECT_NE(Stderr().find("4 bytes, less than one record (15211)"), std::string::npos) << Stderr();

  // A node whose lock another door holds.
  fs::create_directories(state / "node1");
  fs::permissions(state / "node1", fs::perms::owner_all);  // as the launcher makes it
  int lock = open((state / "node1" / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  DoorProcess busy;
  ASSERT_TRUE(StartLauncher(busy, {}, {{5, pair[0]}}));
  EXPECT_EQ(busy.Wait(), 1);
  EXPECT_NE(Stderr().find("node 1 is in use"), std::string::npos) << Stderr();
  close(lock);

  // A node directory that is a link to somewhere else: nothing goes there.
  fs::path elsewhere = site.root / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, state / "node2");
  WriteDrop(Door32Text("2", "5", "X", "2"));
  DoorProcess linked;
  ASSERT_TRUE(StartLauncher(linked, {}, {{5, pair[0]}}));
  EXPECT_EQ(linked.Wait(), 1);
  EXPECT_NE(Stderr().find("node directory " + (state / "node2").string() + ": a symbolic link"),
            std::string::npos)
      << Stderr();
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(fs::file_size(site.root / "screens.out"), 0u) << "the door wrote into a file";
  close(file);
  close(pair[0]);
  close(pair[1]);
}

// A drop file or board configuration that is no regular file (a FIFO that
// no one writes, a device) would hold the launcher for ever in its open or
// read: it is refused at once, before anything is made.
TEST_F(LauncherCall, NonRegularFilesAreRefusedWithoutWaiting) {
  int pair[2];
  ASSERT_TRUE(SocketPair(pair));
  const fs::path fifo = site.root / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path realDrop = dropPath;
  WriteDrop(Door32Text("2", "5", "X", "1"));
  struct Case {
    fs::path drop;
    std::vector<std::string> options;
    std::string expected;
  } cases[] = {
      {fifo, {}, "drop file " + fifo.string() + ": not a regular file"},
      {"/dev/zero", {}, "drop file /dev/zero: not a regular file"},
      {realDrop, {"--board", fifo.string()}, "board configuration " + fifo.string() + ": not a regular file"},
      {realDrop, {"--board", "/dev/zero"}, "board configuration /dev/zero: not a regular file"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.expected);
    dropPath = k.drop;
    DoorProcess process;
    ASSERT_TRUE(StartLauncher(process, k.options, {{5, pair[0]}}));
    EXPECT_EQ(process.Wait(5000), 1);
    EXPECT_NE(Stderr().find(k.expected), std::string::npos) << Stderr();
  }
  EXPECT_FALSE(fs::exists(state / "node1" / NodeDropFileName(1)));
  close(pair[0]);
  close(pair[1]);
}

// Twenty callers at once, each on its own node (1..20: the nodes past 9
// share door node digits, and their directories keep them apart). Odd nodes
// play the whole call, even ones hang up at the first prompt.
TEST_F(LauncherCall, TwentyNodesAtOnce) {
  constexpr int kNodes = 20;
  struct Node {
    DoorProcess process;
    Caller caller;
    std::string name;
    int keysSent = 0;
    bool done = false;
  };
  std::vector<std::unique_ptr<Node>> nodes;
  for (int n = 1; n <= kNodes; ++n) {
    auto node = std::make_unique<Node>();
    node->name = "CALLER " + std::to_string(n);
    int pair[2];
    ASSERT_TRUE(SocketPair(pair));
    fs::path drop = site.root / ("DOOR32." + std::to_string(n));
    std::ofstream(drop, std::ios::binary) << Door32Text("1", "5", node->name, std::to_string(n));
    node->process.binary = TESSRA_BINARY_DIR "/tessra-door";
    ASSERT_TRUE(node->process.Start(site, {}, {{5, pair[0]}},
                                    {"--board", board.string(), "--state", state.string(), drop.string()}));
    close(pair[0]);
    node->caller.fd = pair[1];
    nodes.push_back(std::move(node));
  }
  long long deadline = NowMs() + kWaitLimitMs * 2;
  int left = kNodes;
  while (left > 0 && NowMs() < deadline) {
    for (int i = 0; i < kNodes; ++i) {
      Node& node = *nodes[i];
      if (node.done) continue;
      node.caller.ReadQuiet(0, 5);
      const std::string prompt = PromptSent(node.name);
      if (node.caller.received.find(prompt, node.caller.seen) != std::string::npos) {
        node.caller.ReadUntil(prompt, 0);
        if ((i + 1) % 2 == 0) {
          node.caller.Close();
          node.done = true;
          --left;
        } else if (node.keysSent < 2) {
          node.caller.Send("k");
          ++node.keysSent;
        }
      } else if (node.keysSent == 2 && node.caller.ReadToEnd(0)) {
        node.done = true;
        --left;
      }
    }
  }
  ASSERT_EQ(left, 0) << "callers still waiting when the limit passed";
  for (int i = 0; i < kNodes; ++i) {
    Node& node = *nodes[i];
    int expected = (i + 1) % 2 == 0 ? 99 : 0;
    EXPECT_EQ(node.process.Wait(), expected) << "node " << i + 1;
    if (expected == 0) {
      EXPECT_EQ(node.caller.received, WholeCall(node.name)) << "node " << i + 1;
    }
    DoorInfo back;
    ASSERT_TRUE(ReadDrop(i + 1, back)) << "node " << i + 1;
    EXPECT_EQ(RecPString(back.bytes, kDiUserName), node.name);
  }
}

}  // namespace
}  // namespace remote
