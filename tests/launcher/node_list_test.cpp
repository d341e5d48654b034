// The sysop's list of nodes through the real programs: doors started by the
// launcher on several nodes, a sysop attached to one, one call ended and one
// door killed, and tessra-attach listing the state directory.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <sstream>

#include "platform/host/call_status_file.h"
#include "platform/host/console_wire.h"
#include "tests/launcher/launcher_rig.h"

namespace remote {
namespace {

// The output and exit code of a command.
std::string RunCommand(const std::string& command, int& code) {
  std::string text;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return text;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = pclose(p);
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return text;
}

// The list's lines by node number.
std::map<long, std::string> ListLines(const std::string& text) {
  std::map<long, std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    long node = std::strtol(line.c_str(), nullptr, 10);
    if (node > 0) lines[node] = line;
  }
  return lines;
}

class NodeList : public LauncherTest {
 protected:
  struct Node {
    DoorProcess process;
    Caller caller;
    std::string name;
  };
  // A door through the launcher on `node`, its caller at the first prompt.
  void StartNode(long node) {
    auto n = std::make_unique<Node>();
    n->name = "CALLER " + std::to_string(node);
    int pair[2];
    ASSERT_TRUE(SocketPair(pair));
    dropPath = site.root / ("DOOR32." + std::to_string(node));
    WriteDrop(Door32Text("1", "5", n->name, std::to_string(node)));
    ASSERT_TRUE(StartLauncher(n->process, {}, {{5, pair[0]}}));
    close(pair[0]);
    n->caller.fd = pair[1];
    ASSERT_TRUE(n->caller.ReadUntil(PromptSent(n->name))) << n->caller.received << Stderr();
    nodes[node] = std::move(n);
  }
  std::string List(const std::string& how, int& code) const {
    return RunCommand(std::string(TESSRA_BINARY_DIR) + "/tessra-attach " + how + state.string(), code);
  }
  // Lists until `ready` holds for the lines, or the limit passes.
  std::string ListWhen(bool (*ready)(const std::map<long, std::string>&)) const {
    std::string text;
    long long deadline = NowMs() + kWaitLimitMs;
    do {
      int code = 0;
      text = List("--list ", code);
      if (code == 0 && ready(ListLines(text))) break;
      poll(nullptr, 0, 50);
    } while (NowMs() < deadline);
    return text;
  }

  std::map<long, std::unique_ptr<Node>> nodes;
};

TEST_F(NodeList, RunningNodesAttachedEndedAndKilled) {
  for (long node : {2, 5, 11, 7, 9}) {
    StartNode(node);
    if (HasFatalFailure()) return;
  }
  // Node 7's caller plays the call to its end: the node is free again.
  Node& ended = *nodes[7];
  ASSERT_TRUE(ended.caller.Send("k"));
  ASSERT_TRUE(ended.caller.ReadUntil(PromptSent(ended.name))) << ended.caller.received;
  ended.caller.ReadQuiet(100, 1000);
  ASSERT_TRUE(ended.caller.Send("k"));
  ASSERT_TRUE(ended.caller.ReadToEnd());
  EXPECT_EQ(ended.process.Wait(), 0) << Stderr();
  // Node 9's door is killed: its status file stays behind.
  ASSERT_EQ(kill(nodes[9]->process.pid, SIGKILL), 0);
  ASSERT_TRUE(fs::exists(state / "node9" / "status"));
  EXPECT_FALSE(fs::exists(state / "node7" / "status"));

  // A sysop attaches to node 5 (the console answers with the screen).
  int sysop = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", (state / "node5" / "console").c_str());
  ASSERT_EQ(connect(sysop, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  char first = 0;
  pollfd p{sysop, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, kWaitLimitMs), 1);
  ASSERT_EQ(read(sysop, &first, 1), 1);
  EXPECT_EQ(first, kConsoleScreen);

  std::string text = ListWhen([](const std::map<long, std::string>& l) {
    for (long node : {2, 5, 11})
      if (l.count(node) == 0 || !l.at(node).ends_with("First screen")) return false;
    return l.at(5).find("attached") != std::string::npos;
  });
  std::map<long, std::string> lines = ListLines(text);
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(text.rfind("NODE  USER", 0), 0u) << text;
  for (long node : {2, 5, 11}) {
    ASSERT_EQ(lines.count(node), 1u) << "node " << node << ":\n" << text;
    const std::string& line = lines[node];
    std::string name = "CALLER " + std::to_string(node);
    // Node, name, minutes left, seconds idle, the sysop, the screen's top row.
    char expected[128];
    std::snprintf(expected, sizeof expected, "%4ld  %-30s  ", node, name.c_str());
    EXPECT_EQ(line.rfind(expected, 0), 0u) << line;
    EXPECT_NE(line.find("  45  ", 36), std::string::npos) << line;
    EXPECT_EQ(line.find("attached") != std::string::npos, node == 5) << line;
    EXPECT_EQ(line.substr(line.size() - 12), "First screen") << line;
    long idle = std::strtol(line.c_str() + 42, nullptr, 10);
    EXPECT_TRUE(idle >= 0 && idle < 60) << line;
  }

  // The state directory alone lists the same nodes.
  int code = -1;
  std::string alone = List("", code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ListLines(alone).size(), 3u) << alone;

  // A status file that goes away (a sysop's clean-up, another door run with
  // the same setting that ended) is put back by its door.
  fs::remove(state / "node2" / "status");
  text = ListWhen([](const std::map<long, std::string>& l) { return l.count(2) != 0; });
  EXPECT_EQ(ListLines(text).count(2), 1u) << text;

  // A key on node 11 shows its next screen in the list.
  ASSERT_TRUE(nodes[11]->caller.Send("k"));
  text = ListWhen([](const std::map<long, std::string>& l) {
    return l.count(11) != 0 && l.at(11).ends_with("Second screen");
  });
  EXPECT_TRUE(ListLines(text)[11].ends_with("Second screen")) << text;

  close(sysop);
  EXPECT_EQ(nodes[9]->process.Wait(), 128 + SIGKILL);
  for (long node : {2, 5, 11}) {
    nodes[node]->caller.Close();
    EXPECT_EQ(nodes[node]->process.Wait(), 99) << "node " << node;
  }
  text = ListWhen([](const std::map<long, std::string>& l) { return l.empty(); });
  EXPECT_EQ(text, "no door is running under " + state.string() + "\n");
}

TEST_F(NodeList, StatusFilesThatAreNotADoors) {
  // Files the list must pass over: no status, another format, a dead
  // process, this process with another start time, and a node directory
  // name that is not node<N>.
  struct Case {
    const char* dir;
    std::string content;
  } cases[] = {
      {"node1", ""},
      {"node2", "hello\n"},
      {"node3", "tessra-status 1\npid 999999999\nstarted 1\nuser X\n"},
      {"node4", "tessra-status 1\npid " + std::to_string(getpid()) + "\nstarted 1\nuser X\n"},
      {"nodeX", "tessra-status 1\npid " + std::to_string(getpid()) + "\nstarted 0\nuser X\n"},
      {"node5", "tessra-status 1\npid " + std::to_string(getpid()) + "\nstarted 0\nuser ABC\nleft 7\n"
                "lastkey " + std::to_string(std::time(nullptr) - 30) + "\nsysop 0\nscreen \xC9\xCD hi\n"},
  };
  for (const Case& c : cases) {
    fs::create_directory(state / c.dir);
    if (!c.content.empty()) std::ofstream(state / c.dir / "status", std::ios::binary) << c.content;
  }
  int code = -1;
  std::string text = List("--list ", code);
  EXPECT_EQ(code, 0);
  std::map<long, std::string> lines = ListLines(text);
  ASSERT_EQ(lines.size(), 1u) << text;
  // The screen's CP437 shows as UTF-8; 30 or 31 seconds since the last key.
  EXPECT_EQ(lines[5].rfind("   5  ABC" + std::string(27, ' ') + "     7    3", 0), 0u) << lines[5];
  EXPECT_TRUE(lines[5].ends_with("-         \u2554\u2550 hi")) << lines[5];

  std::string missing = RunCommand(TESSRA_BINARY_DIR "/tessra-attach --list /nonexistent/state 2>&1", code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(missing, "tessra-attach: /nonexistent/state: No such file or directory\n");
}

// A status file that cannot be written is a bad setting: the door says so
// and ends before it takes the caller on.
TEST_F(NodeList, UnwritableStatusFileIsABadSetting) {
  for (const std::string& path : {std::string("/nonexistent/dir/status"), state.string()}) {
    DoorProcess process;
    ASSERT_TRUE(process.Start(site, {"TESSRA_STATUS=" + path}));
    EXPECT_EQ(process.Wait(), 1) << path;
    EXPECT_NE(Stderr().find("TESSRA_STATUS=" + path + ": cannot write the status file"), std::string::npos)
        << Stderr();
  }
}

}  // namespace
}  // namespace remote
