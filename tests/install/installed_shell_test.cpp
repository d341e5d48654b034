// The sysop's shell (Alt-J) of the installed door: the door in a
// pseudo-terminal of its own, run from the installed example door directory
// with no COMSPEC, finds the COMMAND.COM that the install put in
// share/tessra/, deep in long directory names, and comes back after exit.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each WaitFor or Finish call gets this budget afresh; it does not bound the whole test.
constexpr int kWaitLimitMs = 20000;

// Steady clock, so a change of the system time cannot stretch or cut short a deadline.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class InstalledShell : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/tessra-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    // The space in "Tessra Door" is why the install command below puts the prefix in quotes.
    prefix = root / "a-prefix-whose-name-is-much-longer-than-dos-allows" / "Tessra Door" / "usr";
    std::string command = "'" TESSRA_CMAKE_COMMAND "' --install '" TESSRA_BINARY_DIR "' --component tessra --prefix '" +
                          prefix.string() + "' >'" + (root / "install.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void TearDown() override {
    // Finish sets pid to -1 once it has reaped the door. The test also keeps -1 away from kill,
    // where it would signal every process the user may signal.
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  bool Start() {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    const std::string door = (prefix / "bin/vrmdsp").string();
    const std::string dir = (prefix / "share/tessra/door").string();
    // The child gets the terminal's other end as stdin, stdout and stderr; the parent keeps master
    // for WaitFor, Type and Finish.
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return false;
    if (pid == 0) {
      // _exit, because a forked copy must not run the test program's exit handlers.
      if (chdir(dir.c_str()) != 0) _exit(127);
      unsetenv("COMSPEC");
      setenv("TESSRA_CONSOLE", "auto", 1);
      setenv("TERM", "xterm", 1);
      setenv("SHELL", "/bin/sh", 1);
      setenv("ENV", "", 1);
      setenv("TESSRA_EMS_KB", "0", 1);
      setenv("TESSRA_XMS_KB", "0", 1);
      setenv("TMP", "/tmp", 1);
      execl(door.c_str(), door.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return true;
  }
  // Reads the terminal until `text` has appeared after `seen`.
  bool WaitFor(const std::string& text) {
    const long long deadline = NowMs() + kWaitLimitMs;
    while (true) {
      // output keeps everything read, so a text split over two reads is still found.
      std::size_t at = output.find(text, seen);
      if (at != std::string::npos) {
        // Moves past the match, so the next wait cannot be met by text already shown.
        seen = at + text.size();
        return true;
      }
      pollfd p{master, POLLIN, 0};
      // Worked out anew on each round: output that trickles in does not extend the deadline.
      const long long left = deadline - NowMs();
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return false;
      output.append(buf, static_cast<std::size_t>(n));
    }
  }
  void Type(const std::string& keys) { (void)!write(master, keys.data(), keys.size()); }
  int Finish() {
    const long long deadline = NowMs() + kWaitLimitMs;
    while (NowMs() < deadline) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        // A door killed by signal 9 gives 137, so it cannot pass for a clean 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      // Keeps draining the terminal, since a door blocked on a full one would never exit.
      pollfd p{master, POLLIN, 0};
      char buf[4096];
      if (poll(&p, 1, 20) > 0) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) output.append(buf, static_cast<std::size_t>(n));
      }
    }
    // pid stays set, so TearDown kills the door.
    return -1;
  }

  fs::path root, prefix;
  pid_t pid = -1;
  int master = -1;
  std::string output;
  std::size_t seen = 0;
};

TEST_F(InstalledShell, AltJFindsTheInstalledCommandComAndComesBack) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitFor("Press any key to continue")) << output;
  Type("\x1bj");
  ASSERT_TRUE(WaitFor("Type \"EXIT\" to return to Tessra")) << output.substr(seen);
  // The terminal's echo shows the sum unexpanded; only a shell that ran the line prints
  // INSTALLED-42.
  Type("echo INSTALLED-$((6 * 7))\n");
  ASSERT_TRUE(WaitFor("INSTALLED-42")) << output.substr(seen);
  Type("exit\n");
  ASSERT_TRUE(WaitFor("Thnx for waiting.")) << output.substr(seen);
  // The call goes on: the next two screens, then the end.
  for (const char* next : {"NEWS FROM THE BOARD", "Colour chart"}) {
    Type("x");
    ASSERT_TRUE(WaitFor(next)) << output.substr(seen);
  }
  Type("x");
  EXPECT_EQ(Finish(), 0) << output.substr(seen);
}

}  // namespace
