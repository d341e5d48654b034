// The sysop's jump to DOS as processes: the door in a pseudo-terminal, the
// caller on a socket. The shell runs in the sysop's terminal in its normal
// mode with the door's PROMPT, the door's memory is swapped out meanwhile,
// and after exit the door has its terminal, its screen and its caller back;
// the door copied where its directories have no DOS names, or laid out as an
// install, finds its COMMAND.COM by itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/session/session_rig.h"

namespace session {
namespace {

const std::string E = "\x1b";

class DosShellSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.Make());
    port = FreeTcpPort();
    ASSERT_GT(port, 0);
  }
  Site site;
  int port = -1;
  Door door;
  Caller caller;
};

// Waits until the door's terminal output holds `text` after `from`.
bool WaitPainted(Door& door, const std::string& text, std::size_t from = 0) {
  const long long deadline = NowMs() + kWaitLimitMs;
  while (door.painted.find(text, from) == std::string::npos) {
    const long long left = deadline - NowMs();
    if (left <= 0 || !door.ReadSome(static_cast<int>(left))) return door.painted.find(text, from) != std::string::npos;
  }
  return true;
}

TEST_F(DosShellSession, AltJRunsTheShellAndTheCallGoesOnAfterExit) {
  site.WriteHostFiles();
  const fs::path swapDir = site.root / "swap";
  fs::create_directory(swapDir);
  // The platform's COMMAND.COM through a drive of its own (a short DOS
  // name wherever the tree lives); no EMS, so the image goes to a file.
  ASSERT_TRUE(door.Start(site, port,
                         {"SHELL=/bin/sh", "TESSRA_DRIVE_Y=" TESSRA_BINARY_DIR, "COMSPEC=Y:\\COMMAND.COM",
                          "TESSRA_EMS_KB=0", "TESSRA_XMS_KB=0", "TMP=" + swapDir.string(), "ENV="}));
  ASSERT_TRUE(caller.Connect(port));
  ASSERT_TRUE(caller.ReadUntil("Press a key")) << caller.received;
  ASSERT_TRUE(door.WaitLine(2, "Press a key")) << door.painted;

  const std::size_t mark = door.painted.size();
  door.Press(E + "j");
  ASSERT_TRUE(caller.ReadUntil("SysOp has left the building...")) << caller.received << door.painted.substr(mark);
  // The door's PROMPT, as the shell shows it.
  ASSERT_TRUE(WaitPainted(door, "Type \"EXIT\" to return to Tessra Version 2.66\r\n", mark)) << door.painted.substr(mark);
  // The terminal is in its normal mode: line editing and echo.
  door.Press("stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo | tr '\\n' ,; echo\n");
  EXPECT_TRUE(WaitPainted(door, "icanon,echo,", mark)) << door.painted.substr(mark);
  // The swap file is in TMP while the shell runs.
  door.Press("ls \"$TMP\" | wc -l | sed 's/^ */files=/'\n");
  EXPECT_TRUE(WaitPainted(door, "files=1", mark)) << door.painted.substr(mark);
  // The caller types meanwhile; those keys are dropped.
  ASSERT_TRUE(caller.Send("zz"));
  ::poll(nullptr, 0, 200);
  const std::size_t beforeExit = door.painted.size();
  door.Press("exit\n");
  ASSERT_TRUE(caller.ReadUntil("Thnx for waiting.")) << caller.received;
  // The door's screen is painted again, and the swap file is gone.
  EXPECT_TRUE(WaitPainted(door, "Welcome", beforeExit)) << door.painted.substr(beforeExit);
  EXPECT_TRUE(door.WaitLine(2, "Press a key")) << door.screen.Line(2);
  EXPECT_TRUE(fs::is_empty(swapDir));
  ::poll(nullptr, 0, 300);
  int status = 0;
  EXPECT_EQ(waitpid(door.pid, &status, WNOHANG), 0) << "the caller's keys from the shell time ended the door";
  // The call goes on: the sysop's keys work again (the terminal is the
  // door's), the caller's key ends the screen and the door, and the drop
  // file is written back with the change.
  door.Press(E + "[5;2~");  // Shift-PgUp: security level + 5
  ::poll(nullptr, 0, 200);
  ASSERT_TRUE(caller.Send("x"));
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_TRUE(caller.ReadToEnd());
  EXPECT_EQ(RecU16(site.DropNow().bytes, kDiSecurityLevel), 105);
}

// Where the door and its COMMAND.COM lie, under the site's root.
struct LayoutCase {
  const char* name;
  const char* binDir;      // the programs
  const char* commandDir;  // the platform's COMMAND.COM
  const char* doorDir;     // the door's own directory (its files, the current one); "" for the site's
};

TEST_F(DosShellSession, TheShellStartsWhereverTheDoorIsCopiedWithNoComspecSet) {
  site.WriteHostFiles();
  const fs::path swapDir = site.root / "swap";
  fs::create_directory(swapDir);
  const fs::path siteDoorDir = site.doorDir;
  for (const LayoutCase& c : {
           LayoutCase{"programs in directories with long names", "tessra door install/build-release",
                      "tessra door install/build-release", ""},
           LayoutCase{"an install tree", "opt-tessra-install/bin", "opt-tessra-install/share/tessra", ""},
           // No TMP or TEMP: the swap file goes to the door's directory.
           LayoutCase{"the door's own directory with long names too", "tessra door install/build-release",
                      "tessra door install/build-release", "the door's dir/vrmdsp-screens"},
       }) {
    SCOPED_TRACE(c.name);
    const fs::path bin = site.root / c.binDir;
    fs::create_directories(bin);
    fs::create_directories(site.root / c.commandDir);
    fs::copy_file(TESSRA_BINARY_DIR "/vrmdsp", bin / "vrmdsp", fs::copy_options::overwrite_existing);
    fs::copy_file(TESSRA_BINARY_DIR "/COMMAND.COM", site.root / c.commandDir / "COMMAND.COM",
                  fs::copy_options::overwrite_existing);
    const bool ownDir = c.doorDir[0] != '\0';
    if (ownDir) {
      site.doorDir = site.root / c.doorDir;
      fs::create_directories(site.doorDir);
      for (const char* file : {"VRM_DSP1.CFG", "VRM_DSP2.CFG", "FIRST.ANS"}) fs::copy_file(siteDoorDir / file, site.doorDir / file);
    }
    const std::vector<std::string> swapPlace =
        ownDir ? std::vector<std::string>{"TMP", "TEMP"} : std::vector<std::string>{"TMP=" + swapDir.string(), "TEMP"};
    std::vector<std::string> env = {"SHELL=/bin/sh", "COMSPEC", "TESSRA_EMS_KB=0", "TESSRA_XMS_KB=0", "ENV="};
    env.insert(env.end(), swapPlace.begin(), swapPlace.end());
    Door door;
    Caller caller;
    const int port = FreeTcpPort();
    ASSERT_TRUE(door.Start(site, port, env, (bin / "vrmdsp").string()));
    ASSERT_TRUE(caller.Connect(port));
    ASSERT_TRUE(caller.ReadUntil("Press a key")) << caller.received;
    ASSERT_TRUE(door.WaitLine(2, "Press a key")) << door.painted;
    const std::size_t mark = door.painted.size();
    door.Press(E + "j");
    ASSERT_TRUE(WaitPainted(door, "Type \"EXIT\" to return to Tessra Version 2.66\r\n", mark))
        << door.painted.substr(mark);
    // The swap file is where it belongs while the shell runs.
    door.Press("ls | wc -l | sed 's/^ */here=/'; ls \"" + swapDir.string() + "\" | wc -l | sed 's/^ */swap=/'\n");
    EXPECT_TRUE(WaitPainted(door, ownDir ? "here=4\r\nswap=0" : "here=3\r\nswap=1", mark)) << door.painted.substr(mark);
    const long long exitAt = NowMs();
    door.Press("exit\n");
    ASSERT_TRUE(caller.ReadUntil("Thnx for waiting.")) << caller.received << door.painted.substr(mark);
    // Back at once, also with nothing passing on the line: the sysop's next
    // keys are not taken for keys typed in the shell (a generous bound; the
    // door once spent three idle seconds here).
    EXPECT_LT(NowMs() - exitAt, 2000);
    EXPECT_TRUE(fs::is_empty(swapDir));
    EXPECT_EQ(std::distance(fs::directory_iterator(site.doorDir), fs::directory_iterator()), 3);
    ASSERT_TRUE(caller.Send("x"));
    EXPECT_EQ(door.Finish(), 0);
    site.doorDir = siteDoorDir;
  }
}

struct SignalCase {
  const char* name;
  int signal;
  int exitCode;
  bool shellIgnoresHangUp;  // then it is killed after the grace
};

TEST_F(DosShellSession, ASignalWhileTheShellRunsEndsItAndTheDoorEndsInOrder) {
  const fs::path swapDir = site.root / "swap";
  fs::create_directory(swapDir);
  for (const SignalCase& c : {SignalCase{"SIGTERM", SIGTERM, 143, false}, SignalCase{"SIGHUP", SIGHUP, 129, false},
                              SignalCase{"SIGINT", SIGINT, 130, false},
                              SignalCase{"SIGTERM to a shell that ignores SIGHUP", SIGTERM, 143, true}}) {
    SCOPED_TRACE(c.name);
    site.WriteHostFiles();
    Door door;
    Caller caller;
    const int port = FreeTcpPort();
    ASSERT_TRUE(door.Start(site, port,
                           {"SHELL=/bin/sh", "TESSRA_DRIVE_Y=" TESSRA_BINARY_DIR, "COMSPEC=Y:\\COMMAND.COM",
                            "TESSRA_EMS_KB=0", "TESSRA_XMS_KB=0", "TMP=" + swapDir.string(), "ENV="}));
    ASSERT_TRUE(caller.Connect(port));
    ASSERT_TRUE(caller.ReadUntil("Press a key")) << caller.received;
    ASSERT_TRUE(door.WaitLine(2, "Press a key")) << door.painted;
    door.Press(E + "[5;2~");  // Shift-PgUp: security level + 5, written back at the end
    const std::size_t mark = door.painted.size();
    door.Press(E + "j");
    ASSERT_TRUE(WaitPainted(door, "Type \"EXIT\" to return to Tessra Version 2.66\r\n", mark))
        << door.painted.substr(mark);
    // Ctrl-C typed in the shell is the shell's: it ends the shell's
    // command, not the door.
    door.Press("sleep 30; echo slept\n");
    door.Press("\x03");
    door.Press("echo \"still $((40 + 2))\"\n");
    ASSERT_TRUE(WaitPainted(door, "still 42", mark)) << door.painted.substr(mark);
    if (c.shellIgnoresHangUp) {
      door.Press("trap '' HUP; echo \"trapped $((6 * 7))\"\n");
      ASSERT_TRUE(WaitPainted(door, "trapped 42", mark)) << door.painted.substr(mark);
    }
    ASSERT_EQ(waitpid(door.pid, nullptr, WNOHANG), 0) << "the door ended with the shell's Ctrl-C";
    const long long sent = NowMs();
    kill(door.pid, c.signal);
    EXPECT_EQ(door.Finish(), c.exitCode);
    const long long tookMs = NowMs() - sent;
    if (c.shellIgnoresHangUp) {
      EXPECT_GE(tookMs, 2500) << "killed before the grace";
    } else {
      EXPECT_LT(tookMs, 2500) << "the shell was not ended at once";
    }
    EXPECT_LT(tookMs, 8000);
    EXPECT_EQ(RecU16(site.DropNow().bytes, kDiSecurityLevel), 105);
    EXPECT_TRUE(fs::is_empty(swapDir));
  }
}

TEST_F(DosShellSession, AShellThatCannotStartIsSaidOnTheBarsRowsThenTheyComeBack) {
  site.WriteHostFiles();
  // A COMSPEC naming nothing, and no COMMAND.COM in the door's directory or
  // on PATH.
  ASSERT_TRUE(door.Start(site, port, {"COMSPEC=C:\\NONE\\COMMAND.COM", "PATH=/usr/bin:/bin"}));
  ASSERT_TRUE(caller.Connect(port));
  ASSERT_TRUE(caller.ReadUntil("Press a key")) << caller.received;
  ASSERT_TRUE(door.WaitLine(2, "Press a key")) << door.painted;
  const std::string row1 = door.screen.Line(1);
  door.Press(E + "j");
  // Too long for one row: its rest on the second.
  ASSERT_TRUE(door.WaitScreen([](const ScreenModel& s) {
    return s.Line(1).find("[ No command interpreter: COMMAND.COM not found ]") != std::string::npos &&
           s.Line(2).find("[ (COMSPEC=C:\\NONE\\COMMAND.COM) ]") != std::string::npos;
  })) << door.screen.Line(1) << "\n" << door.screen.Line(2);
  const long long shownAt = NowMs();
  // The caller reads the two texts as ever.
  ASSERT_TRUE(caller.ReadUntil("SysOp has left the building...Thnx for waiting.")) << caller.received;
  ASSERT_TRUE(door.WaitScreen([&](const ScreenModel& s) { return s.Line(1) == row1; })) << door.screen.Line(1);
  EXPECT_GE(NowMs() - shownAt, 1500);
  EXPECT_TRUE(door.WaitLine(2, "Press a keySysOp has left the building...Thnx for waiting."))
      << door.screen.Line(2);
  ASSERT_TRUE(caller.Send("x"));
  EXPECT_EQ(door.Finish(), 0);
}

}  // namespace
}  // namespace session
