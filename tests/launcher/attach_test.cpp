// The sysop's console of a headless door through tessra-attach in tmux: the
// screen cell for cell as the door's own terminal shows it, F1, a chat with
// the caller, a second sysop taking over, detaching while the call goes on;
// the sysop's shell in the attach pane, swapped out to the node's TMP, left
// and found again; and another user kept out.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/host/console_wire.h"
#include "tests/launcher/launcher_rig.h"

namespace remote {
namespace {

using namespace std::string_literals;

// A tmux session of 80 x 25 running one command; the pane stays after the
// command ends so that its last words can be read.
class TmuxPane {
 public:
  TmuxPane(const std::string& tag, const std::string& command)
      : session_("tessra-" + tag + "-" + std::to_string(getpid())) {
    Run("tmux new-session -d -s " + session_ + " -x 80 -y 25 \"" + command + "; echo EXIT=\\$?; sleep 60\"");
  }
  ~TmuxPane() { Run("tmux kill-session -t " + session_ + " 2>/dev/null"); }
  static bool Available() { return Run("command -v tmux >/dev/null") == 0; }
  // The pane's cells; with `attributes` the SGR sequences tmux reports too.
  std::string Screen(bool attributes = false) const {
    std::string text;
    FILE* p = popen(("tmux capture-pane -p " + std::string(attributes ? "-e " : "") + "-t " + session_ +
                     " 2>/dev/null")
                        .c_str(),
                    "r");
    if (p == nullptr) return text;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    return text;
  }
  bool WaitFor(const std::string& text, int limitMs = kWaitLimitMs) const {
    long long deadline = NowMs() + limitMs;
    while (NowMs() < deadline) {
      if (Screen().find(text) != std::string::npos) return true;
      poll(nullptr, 0, 30);
    }
    return false;
  }
  // Waits until the screen has not changed for `quietMs`.
  std::string Settled(int quietMs = 300) const {
    std::string last = Screen(true);
    long long since = NowMs(), deadline = NowMs() + kWaitLimitMs;
    while (NowMs() < deadline && NowMs() - since < quietMs) {
      poll(nullptr, 0, 30);
      std::string now = Screen(true);
      if (now != last) {
        last = now;
        since = NowMs();
      }
    }
    return last;
  }
  void Keys(const std::string& keys) const { Run("tmux send-keys -t " + session_ + " " + keys); }
  void Resize(int columns, int rows) const {
    Run("tmux resize-window -t " + session_ + " -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }

 private:
  static int Run(const std::string& command) { return std::system(command.c_str()); }
  std::string session_;
};

class LauncherAttach : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    RecSetPString(site.config.bytes, kBcSysopChatColour, "\x1b[1;33m");
    RecSetPString(site.config.bytes, kBcUserChatColour, "\x1b[1;36m");
    std::ofstream(board, std::ios::binary) << site.OriginalConfig();
  }
  // Node 3's door through the launcher, its caller at the first prompt.
  void StartNode3() {
    int pair[2];
    ASSERT_TRUE(SocketPair(pair));
    WriteDrop(Door32Text("1", "5", "JOHN CALLER", "3"));
    ASSERT_TRUE(StartLauncher(door, {}, {{5, pair[0]}}));
    close(pair[0]);
    caller.fd = pair[1];
    ASSERT_TRUE(caller.ReadUntil(PromptSent("JOHN CALLER"))) << caller.received << Stderr();
    caller.ReadQuiet(100, 1000);
  }
  fs::path Node3() const { return state / "node3"; }
  static std::string Attach(const fs::path& path) {
    return std::string(TESSRA_BINARY_DIR) + "/tessra-attach " + path.string();
  }

  DoorProcess door;
  Caller caller;
};

TEST_F(LauncherAttach, SysopAttachesChatsAndDetaches) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is needed";
  StartNode3();
  if (HasFatalFailure()) return;

  // The same call with the door in a terminal of its own, for the reference.
  int port = FreeTcpPort();
  TmuxPane reference("reference", "cd " + site.doorDir.string() + " && env TESSRA_CONSOLE=auto HALCYONBB=" +
                                      site.bbs.string() + " TESSRA_COM1=tcp-listen:127.0.0.1:" +
                                      std::to_string(port) + " " TESSRA_BINARY_DIR "/vrmdsp");
  Caller other;
  ASSERT_TRUE(other.ConnectTcp(port));
  ASSERT_TRUE(other.ReadUntil(PromptSent("JOHN CALLER"))) << other.received;
  ASSERT_TRUE(reference.WaitFor("Next JOHN CALLER?")) << reference.Screen();

  TmuxPane sysop("sysop", Attach(Node3()));
  ASSERT_TRUE(sysop.WaitFor("Next JOHN CALLER?")) << sysop.Screen();
  EXPECT_EQ(sysop.Settled(), reference.Settled());

  // F1: the status bar's first page on the top two lines.
  sysop.Keys("F1");
  ASSERT_TRUE(sysop.WaitFor(" User [JOHN CALLER")) << sysop.Screen();
  sysop.Keys("F10");

  // Alt-C: a chat; the sysop's keys reach the caller in the sysop's colour.
  sysop.Keys("M-c");
  caller.ReadQuiet(200, 1000);
  caller.TakeNew();
  sysop.Keys("h i");
  ASSERT_TRUE(caller.ReadUntil("\x1b[1;33mh\x1b[1;33mi")) << caller.received;
  ASSERT_TRUE(caller.Send("yo"));
  ASSERT_TRUE(sysop.WaitFor("hiyo")) << sysop.Screen();
  sysop.Keys("Escape");
  caller.ReadQuiet(300, 2000);

  // A second sysop takes over; the first is let go.
  TmuxPane second("second", Attach(Node3() / "console"));
  ASSERT_TRUE(second.WaitFor("hiyo")) << second.Screen();
  ASSERT_TRUE(sysop.WaitFor("another sysop has attached")) << sysop.Screen();
  ASSERT_TRUE(sysop.WaitFor("EXIT=0")) << sysop.Screen();

  // Ctrl-] detaches; the call goes on to its end.
  second.Keys("C-]");
  ASSERT_TRUE(second.WaitFor("detached; the call goes on")) << second.Screen();
  ASSERT_TRUE(second.WaitFor("EXIT=0")) << second.Screen();
  ASSERT_TRUE(door.Running());
  caller.TakeNew();
  ASSERT_TRUE(caller.Send("k"));
  ASSERT_TRUE(caller.ReadUntil("Second screen\r\n")) << caller.received << Stderr();
  ASSERT_TRUE(caller.ReadUntil(PromptSent("JOHN CALLER")));
  ASSERT_TRUE(caller.Send("k"));
  ASSERT_TRUE(caller.ReadToEnd());
  EXPECT_EQ(door.Wait(), 0) << Stderr();
  EXPECT_FALSE(fs::exists(Node3() / "console"));
  other.Close();
}

// The door's environment for the shell tests: no EMS or XMS (the image goes
// to a swap file in the node's TMP), the POSIX shell with the door's prompt.
class ShellEnvironment {
 public:
  ShellEnvironment() {
    for (const char* name : kNames) {
      const char* v = getenv(name);
      saved_.emplace_back(v != nullptr ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("TESSRA_EMS_KB", "0", 1);
    setenv("TESSRA_XMS_KB", "0", 1);
    setenv("SHELL", "/bin/sh", 1);
    setenv("ENV", "", 1);
    unsetenv("COMSPEC");
  }
  ~ShellEnvironment() {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }

 private:
  static constexpr const char* kNames[] = {"TESSRA_EMS_KB", "TESSRA_XMS_KB", "SHELL", "ENV", "COMSPEC"};
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(LauncherAttach, SysopsShellRunsInTheAttachPaneAndIsFoundAgainAfterDetaching) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is needed";
  ShellEnvironment environment;
  StartNode3();
  if (HasFatalFailure()) return;
  TmuxPane sysop("shell", Attach(Node3()));
  ASSERT_TRUE(sysop.WaitFor("Next JOHN CALLER?")) << sysop.Screen();

  sysop.Keys("M-j");
  ASSERT_TRUE(caller.ReadUntil("SysOp has left the building...")) << caller.received << Stderr();
  ASSERT_TRUE(sysop.WaitFor("Type \"EXIT\" to return to Tessra Version 2.66")) << sysop.Screen() << Stderr();
  // A terminal of its own, as large as the pane, with line editing.
  sysop.Keys("'stty size; tty | sed s/^/tty=/' Enter");
  ASSERT_TRUE(sysop.WaitFor("25 80")) << sysop.Screen();
  ASSERT_TRUE(sysop.WaitFor("tty=/dev/pts/")) << sysop.Screen();
  sysop.Resize(100, 30);
  sysop.Keys("'stty size | sed s/^/size=/' Enter");
  ASSERT_TRUE(sysop.WaitFor("size=30 100")) << sysop.Screen();
  sysop.Resize(80, 25);
  // The door is out of memory, in a swap file in the node's TMP that only
  // the door's user may read.
  std::vector<fs::path> swap;
  for (const auto& e : fs::directory_iterator(Node3() / "TMP")) swap.push_back(e.path());
  ASSERT_EQ(swap.size(), 1u);
  EXPECT_EQ(fs::status(swap[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Detached, the shell goes on; attached again, it shows.
  sysop.Keys("'echo left=$((20 + 1))' Enter");
  ASSERT_TRUE(sysop.WaitFor("left=21")) << sysop.Screen();
  sysop.Keys("C-]");
  ASSERT_TRUE(sysop.WaitFor("detached; the call goes on")) << sysop.Screen();
  ASSERT_TRUE(door.Running());
  TmuxPane again("shell-again", Attach(Node3()));
  ASSERT_TRUE(again.WaitFor("left=21")) << again.Screen();
  again.Keys("'echo back=$((40 + 2))' Enter");
  ASSERT_TRUE(again.WaitFor("back=42")) << again.Screen();

  // exit: the door's screen again, the caller's text, the call to its end.
  again.Keys("exit Enter");
  ASSERT_TRUE(caller.ReadUntil("Thnx for waiting.")) << caller.received << Stderr();
  ASSERT_TRUE(again.WaitFor("Next JOHN CALLER?")) << again.Screen();
  EXPECT_TRUE(fs::is_empty(Node3() / "TMP"));
  caller.ReadQuiet(300, 2000);
  ASSERT_TRUE(caller.Send("k"));
  ASSERT_TRUE(caller.ReadUntil("Second screen\r\n")) << caller.received << Stderr();
  ASSERT_TRUE(again.WaitFor("Second screen")) << again.Screen();
  ASSERT_TRUE(caller.ReadUntil(PromptSent("JOHN CALLER")));
  ASSERT_TRUE(caller.Send("k"));
  ASSERT_TRUE(caller.ReadToEnd());
  EXPECT_EQ(door.Wait(), 0) << Stderr();
  ASSERT_TRUE(again.WaitFor("EXIT=0")) << again.Screen();
}

TEST_F(LauncherAttach, AShellThatCannotStartIsSaidInThePaneAndOnStderr) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is needed";
  ShellEnvironment environment;
  setenv("COMSPEC", "C:\\NONE\\COMMAND.COM", 1);  // and none in the door's directory or on PATH
  StartNode3();
  unsetenv("COMSPEC");
  if (HasFatalFailure()) return;
  TmuxPane sysop("noshell", Attach(Node3()));
  ASSERT_TRUE(sysop.WaitFor("Next JOHN CALLER?")) << sysop.Screen();
  sysop.Keys("M-j");
  ASSERT_TRUE(sysop.WaitFor("No command interpreter: COMMAND.COM not found")) << sysop.Screen();
  ASSERT_TRUE(caller.ReadUntil("SysOp has left the building...Thnx for waiting.")) << caller.received;
  EXPECT_NE(Stderr().find("No command interpreter: COMMAND.COM not found (COMSPEC=C:\\NONE\\COMMAND.COM)\n"),
            std::string::npos)
      << Stderr();
  caller.ReadQuiet(300, 3000);
  ASSERT_TRUE(caller.Send("k"));
  ASSERT_TRUE(caller.ReadUntil(PromptSent("JOHN CALLER"))) << caller.received << Stderr();
  caller.ReadQuiet(100, 1000);
  ASSERT_TRUE(caller.Send("k"));
  ASSERT_TRUE(caller.ReadToEnd());
  EXPECT_EQ(door.Wait(), 0) << Stderr();
}

// A local log-on run in the BBS's terminal: the door paints that terminal.
TEST_F(LauncherAttach, LocalCallInATerminal) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is needed";
  WriteDrop(Door32Text("0", "0", "THE SYSOP", "2"));
  TmuxPane bbs("local", "cd " + site.doorDir.string() + " && " TESSRA_BINARY_DIR "/tessra-door --board " +
                            board.string() + " --state " + state.string() + " " + dropPath.string());
  ASSERT_TRUE(bbs.WaitFor("Next THE SYSOP?")) << bbs.Screen();
  EXPECT_FALSE(fs::exists(state / "node2" / "console"));
  bbs.Keys("k");
  ASSERT_TRUE(bbs.WaitFor("Second screen")) << bbs.Screen();
  bbs.Keys("k");
  ASSERT_TRUE(bbs.WaitFor("EXIT=0")) << bbs.Screen();
}

// Connects to the console as another user; 0 when refused as expected:
// `refusedByFile` the socket's mode keeps the user out, else the door does.
int ConnectAs(uid_t uid, gid_t gid, const std::string& path, bool refusedByFile) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(10);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    int rc = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (refusedByFile) _exit(rc != 0 && errno == EACCES ? 0 : 11);
    if (rc != 0) _exit(12);
    // The door says no and closes; no screen comes.
    std::string got;
    char buf[4096];
    pollfd p{s, POLLIN, 0};
    while (poll(&p, 1, 5000) > 0) {
      ssize_t n = read(s, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    if (got.empty() || got[0] != kConsoleRefused) _exit(13);
    if (got.find("only the door's own user and root may attach") == std::string::npos) _exit(14);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LauncherAttach, AnotherUserCannotAttach) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  StartNode3();
  if (HasFatalFailure()) return;
  fs::path console = Node3() / "console";
  struct stat st {};
  ASSERT_EQ(stat(console.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The directories on the way must let nobody reach the socket at all.
  for (const fs::path& p : {Node3(), state, site.root}) chmod(p.c_str(), 0755);
  EXPECT_EQ(ConnectAs(nobody->pw_uid, nobody->pw_gid, console.string(), true), 0);
  // Even with the socket opened to everybody, the door checks who it is.
  ASSERT_EQ(chmod(console.c_str(), 0666), 0);
  EXPECT_EQ(ConnectAs(nobody->pw_uid, nobody->pw_gid, console.string(), false), 0);
  // The call is untouched.
  caller.TakeNew();
  ASSERT_TRUE(caller.Send("k"));
  ASSERT_TRUE(caller.ReadUntil("Second screen\r\n")) << caller.received;
}

}  // namespace
}  // namespace remote
