// The oneliners door, built from the installed kit alone, in calls through
// the launcher: two callers on two nodes at once, each leaving a line while
// the wall is held, both lines kept and each read by the other on the next
// call; a line of 71 characters cut at 70; the sysop's status bar and
// hot-keys through tessra-attach; and the one-line pkg-config build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <ctime>

#include "tests/kit/kit_example.h"
#include "tests/launcher/launcher_rig.h"

namespace remote {
namespace {

using namespace std::string_literals;

const std::string kQuestion = "Leave a line on the wall?";
const std::string kWritten = "Your line is on the wall.";
const std::string kAnyKey = "Press any key to go back to ";

// The host's date as the door's clock shows it.
std::string Today() {
  std::time_t now = std::time(nullptr);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&now));
  return text;
}

// One caller of the oneliners door on one node: a DOOR32.SYS with a socket
// the launcher hands to the door.
struct Call {
  DoorProcess door;
  Caller caller;
};

class Oneliners : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    // Chat colours, so that the sysop's keys in a chat show as the sysop's.
    RecSetPString(site.config.bytes, kBcSysopChatColour, "\x1b[1;33m");
    std::ofstream(board, std::ios::binary) << site.OriginalConfig();
    if (!kit::Kit().ok) FAIL() << "the kit or the example did not build:\n" << kit::Kit().log;
    wall = site.doorDir / "ONELINER.TXT";
  }
  // Starts `name`'s call on `node`; the caller is at the wall's question.
  void StartCall(Call& call, const std::string& name, int node) {
    int pair[2];
    ASSERT_TRUE(SocketPair(pair));
    const fs::path drop = site.root / ("DOOR32." + std::to_string(node));
    std::ofstream(drop, std::ios::binary) << Door32Text("1", "5", name, std::to_string(node));
    call.door.binary = TESSRA_BINARY_DIR "/tessra-door";
    ASSERT_TRUE(call.door.Start(site, {}, {{5, pair[0]}},
                                {"--board", board.string(), "--state", state.string(), "--door",
                                 kit::Kit().door.string(), drop.string()}));
    close(pair[0]);
    call.caller.fd = pair[1];
    ASSERT_TRUE(call.caller.ReadUntil(kQuestion)) << call.caller.received << Stderr();
    call.caller.ReadQuiet(100, 1000);
  }
  // Answers the question with yes and waits for the line's prompt.
  static void WantToWrite(Call& call) {
    ASSERT_TRUE(call.caller.Send("y"));
    ASSERT_TRUE(call.caller.ReadUntil("> ")) << call.caller.received;
    call.caller.ReadQuiet(100, 1000);
  }
  static void EndCall(Call& call) {
    ASSERT_TRUE(call.caller.ReadUntil(kAnyKey)) << call.caller.received;
    call.caller.ReadQuiet(100, 1000);
    ASSERT_TRUE(call.caller.Send("k"));
    ASSERT_TRUE(call.caller.ReadToEnd());
    EXPECT_EQ(call.door.Wait(), 0);
  }
  std::string Wall() const { return site.ReadFile(wall); }

  fs::path wall;
};

TEST_F(Oneliners, TwoCallersOnTwoNodesAtOnceLoseNeitherLine) {
  Call alice, bob;
  StartCall(alice, "ALICE ANDERS", 1);
  StartCall(bob, "BOB BAKER", 2);
  if (HasFatalFailure()) return;
  EXPECT_NE(alice.caller.received.find("The wall is empty"), std::string::npos) << alice.caller.received;
  WantToWrite(alice);
  WantToWrite(bob);
  if (HasFatalFailure()) return;

  // Another node holds the wall while both press Enter: both doors wait
  // for it and write nothing meanwhile.
  const int holder = open(wall.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &lock), 0);
  ASSERT_TRUE(alice.caller.Send("|12Hello|07 from node one\r"));
  ASSERT_TRUE(bob.caller.Send("Bob was here\r"));
  alice.caller.ReadQuiet(500, 2000);
  EXPECT_EQ(alice.caller.received.find(kWritten), std::string::npos);
  EXPECT_EQ(Wall(), "");
  EXPECT_TRUE(alice.door.Running() && bob.door.Running());
  close(holder);

  ASSERT_TRUE(alice.caller.ReadUntil(kWritten)) << alice.caller.received << Stderr();
  ASSERT_TRUE(bob.caller.ReadUntil(kWritten)) << bob.caller.received << Stderr();
  EndCall(alice);
  EndCall(bob);
  const std::string today = Today();
  const std::string aliceLine = today + "\tALICE ANDERS\t|12Hello|07 from node one\r\n";
  const std::string bobLine = today + "\tBOB BAKER\tBob was here\r\n";
  const std::string both = Wall();
  EXPECT_TRUE(both == aliceLine + bobLine || both == bobLine + aliceLine) << both;

  // The next calls, on each other's nodes: each reads the other's line, with
  // its date and name, and Alice's colour code as colour.
  Call again1, again2;
  StartCall(again1, "BOB BAKER", 1);
  StartCall(again2, "ALICE ANDERS", 2);
  if (HasFatalFailure()) return;
  const std::string& bobSees = again1.caller.received;
  EXPECT_NE(bobSees.find(today + " "), std::string::npos) << bobSees;
  EXPECT_NE(bobSees.find("ALICE ANDERS"), std::string::npos) << bobSees;
  EXPECT_NE(bobSees.find("\x1b[0;1;31mHello\x1b[0;37m from node one"), std::string::npos) << bobSees;
  EXPECT_NE(again2.caller.received.find("BOB BAKER"), std::string::npos) << again2.caller.received;
  EXPECT_NE(again2.caller.received.find("Bob was here"), std::string::npos) << again2.caller.received;
  for (Call* call : {&again1, &again2}) {
    ASSERT_TRUE(call->caller.Send("n"));
    EndCall(*call);
  }
  EXPECT_EQ(Wall(), both);
}

TEST_F(Oneliners, ALineOf71CharactersIsCutAt70) {
  std::string kept;
  for (int i = 0; i < 70; ++i) kept += "0123456789abcdefghij"[i % 20];
  const std::string typed = kept + "X";
  Call call;
  StartCall(call, "CAROL CUTTER", 4);
  if (HasFatalFailure()) return;
  WantToWrite(call);
  if (HasFatalFailure()) return;
  call.caller.TakeNew();
  const std::size_t echoFrom = call.caller.received.size();
  ASSERT_TRUE(call.caller.Send(typed + "\r"));
  ASSERT_TRUE(call.caller.ReadUntil(kWritten)) << call.caller.received;
  // The 71st character is neither echoed nor kept.
  EXPECT_EQ(call.caller.received.substr(echoFrom, 72), kept + "\r\n");
  EndCall(call);
  EXPECT_EQ(Wall(), Today() + "\tCAROL CUTTER\t" + kept + "\r\n");
}

// A wall that cannot be opened (a directory where the file should be): the
// caller is told, the sysop's log names the file and the reason, exit code 1.
TEST_F(Oneliners, AWallThatCannotBeOpenedIsSaid) {
  fs::create_directory(wall);
  int pair[2];
  ASSERT_TRUE(SocketPair(pair));
  const fs::path drop = site.root / "DOOR32.5";
  std::ofstream(drop, std::ios::binary) << Door32Text("1", "5", "ERIN ERROR", "5");
  DoorProcess door;
  door.binary = TESSRA_BINARY_DIR "/tessra-door";
  ASSERT_TRUE(door.Start(site, {}, {{5, pair[0]}},
                         {"--board", board.string(), "--state", state.string(), "--door", kit::Kit().door.string(),
                          drop.string()}));
  close(pair[0]);
  Caller caller;
  caller.fd = pair[1];
  ASSERT_TRUE(caller.ReadUntil("The wall is out of order just now, sorry.")) << caller.received << Stderr();
  ASSERT_TRUE(caller.ReadToEnd());
  EXPECT_EQ(door.Wait(), 1);
  EXPECT_NE(Stderr().find("oneliners: cannot open ONELINER.TXT: "), std::string::npos) << Stderr();
  EXPECT_TRUE(fs::is_directory(wall));
}

// The sysop's console of the oneliners door: a tmux pane running
// tessra-attach, as a sysop would.
class TmuxPane {
 public:
  TmuxPane(const std::string& tag, const std::string& command)
      : session_("tessra-kit-" + tag + "-" + std::to_string(getpid())) {
    Run("tmux new-session -d -s " + session_ + " -x 80 -y 25 \"" + command + "; echo EXIT=\\$?; sleep 60\"");
  }
  ~TmuxPane() { Run("tmux kill-session -t " + session_ + " 2>/dev/null"); }
  static bool Available() { return Run("command -v tmux >/dev/null") == 0; }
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
  bool WaitFor(const std::string& text) const {
    const long long deadline = NowMs() + kWaitLimitMs;
    while (NowMs() < deadline) {
      if (Screen().find(text) != std::string::npos) return true;
      poll(nullptr, 0, 30);
    }
    return false;
  }
  void Keys(const std::string& keys) const { Run("tmux send-keys -t " + session_ + " " + keys); }

 private:
  static int Run(const std::string& command) { return std::system(command.c_str()); }
  std::string session_;
};

TEST_F(Oneliners, SysopsStatusBarAndHotKeysWork) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is needed";
  Call call;
  StartCall(call, "DAVE DIALER", 3);
  if (HasFatalFailure()) return;
  TmuxPane sysop("sysop", TESSRA_BINARY_DIR "/tessra-attach " + (state / "node3").string());
  ASSERT_TRUE(sysop.WaitFor(kQuestion)) << sysop.Screen();

  // F1: the status bar's first page with the caller.
  sysop.Keys("F1");
  ASSERT_TRUE(sysop.WaitFor(" User [DAVE DIALER")) << sysop.Screen();
  // Shift-Up three times: three minutes more, which the drop file gets
  // back at the end.
  sysop.Keys("S-Up S-Up S-Up");
  // Alt-C: a chat; what the sysop types reaches the caller.
  sysop.Keys("M-c");
  call.caller.ReadQuiet(200, 1000);
  call.caller.TakeNew();
  sysop.Keys("h i");
  ASSERT_TRUE(call.caller.ReadUntil("\x1b[1;33mh\x1b[1;33mi")) << call.caller.received;
  sysop.Keys("Escape");
  call.caller.ReadQuiet(300, 2000);
  // The door goes on after the chat: the question still takes its answer.
  ASSERT_TRUE(call.caller.Send("y"));
  ASSERT_TRUE(call.caller.ReadUntil("> ")) << call.caller.received;
  // Alt-H: the sysop hangs up; the caller's line closes, exit code 0.
  sysop.Keys("M-h");
  ASSERT_TRUE(call.caller.ReadToEnd());
  EXPECT_EQ(call.door.Wait(), 0) << Stderr();
  DoorInfo back;
  ASSERT_TRUE(ReadDrop(3, back));
  const int minutes = RecI16(back.bytes, kDiMinutesLeft);
  EXPECT_TRUE(minutes == 47 || minutes == 48) << minutes;
  EXPECT_EQ(Wall(), "");
}

// A door of a few files builds with one compiler command and pkg-config.
TEST_F(Oneliners, BuildsWithOnePkgConfigCommand) {
  kit::InstalledKit& k = kit::Kit();
  const fs::path door = k.root / "oneliners-pc";
  ASSERT_TRUE(k.Run("cd '" + k.example.string() + "' && PKG_CONFIG_PATH='" + k.PkgConfigDir().string() +
                    "' c++ oneliners.cpp wall.cpp $(PKG_CONFIG_PATH='" + k.PkgConfigDir().string() +
                    "' pkg-config --cflags --libs tessra) -o '" + door.string() + "'"))
      << k.log;
  // It runs: the switch help, headless, exit code 0.
  EXPECT_TRUE(k.Run("TESSRA_CONSOLE=none '" + door.string() + "' -? 2>&1 | grep -q 'Valid command line switches'"))
      << k.log;
}

}  // namespace
}  // namespace remote
