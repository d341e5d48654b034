// The built door as a process in a pseudo-terminal: it paints its screens
// into the terminal, waits for a key after each one, ends with exit code 0
// and leaves the terminal as it found it; a missing settings file ends it as
// a run-time I/O error 2.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Every wait below is bounded: a door that hangs fails the test instead of
// blocking the suite.
constexpr int kWaitLimitMs = 15000;

class DoorProcess {
 public:
  ~DoorProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool Start(const fs::path& dir) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      setenv("TESSRA_CONSOLE", "auto", 1);
      setenv("TERM", "xterm", 1);
      const char* binary = TESSRA_BINARY_DIR "/vrmdsp";
      execl(binary, binary, static_cast<char*>(nullptr));
      _exit(127);
    }
    termios t{};
    tcgetattr(master_, &t);
    startModes_ = t;
    return true;
  }

  // Reads what the door painted until `text` has appeared since the last
  // call, or the limit passes. True when it appeared.
  bool WaitFor(const std::string& text, int limitMs = kWaitLimitMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (true) {
      std::size_t at = output_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
    }
  }

  void Type(const std::string& keys) { (void)!write(master_, keys.data(), keys.size()); }

  // Waits for the end; reads the rest of the output on the way. -1 on a hang.
  int Finish() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        while (ReadSome(50)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ReadSome(50);
    }
    return -1;
  }

  bool Ended() {
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) != 0;
  }

  const std::string& Output() const { return output_; }

  bool TerminalRestored() const {
    termios now{};
    if (tcgetattr(master_, &now) != 0) return false;
    const tcflag_t local = ICANON | ECHO | ISIG;
    return (now.c_lflag & local) == (startModes_.c_lflag & local) &&
           (now.c_iflag & ICRNL) == (startModes_.c_iflag & ICRNL) &&
           (now.c_oflag & OPOST) == (startModes_.c_oflag & OPOST);
  }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  termios startModes_{};
  std::string output_;
  std::size_t seen_ = 0;
};

class VrmdspProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vrmdsp-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  fs::path dir_;
};

// The painter sends only the cells that changed, so what the test looks for
// is text whose every cell differs from what was on the screen before it.
TEST_F(VrmdspProcessTest, ShowsEachScreenWaitsForKeysAndEndsWithZero) {
  Write("VRM_DSP1.CFG", "3\r\nY\r\n|15Press a key now|07\r\n");
  Write("VRM_DSP2.CFG", "first\r\nSecond.ans\r\nthird.TXT\r\n");
  Write("FIRST.ASC", "1111 plain text\r\n\r\n");
  Write("SECOND.ANS", "\x1b[1;33m2222\x1b[0m \xC9\xCD\xBB in colour\r\n");
  Write("THIRD.TXT", "3333 named with its extension\r\n");

  DoorProcess door;
  ASSERT_TRUE(door.Start(dir_));
  ASSERT_TRUE(door.WaitFor("1111")) << "first screen not shown; output:\n" << door.Output();
  ASSERT_TRUE(door.WaitFor("Press")) << "no prompt after the first screen";
  for (const char* next : {"2222", "3333"}) {
    EXPECT_FALSE(door.WaitFor(next, 300)) << next << " came before a key was pressed";
    door.Type("x");
    ASSERT_TRUE(door.WaitFor(next)) << next << " not shown; output:\n" << door.Output();
  }
  EXPECT_FALSE(door.Ended()) << "the door did not wait for the last key";
  door.Type("x");
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_TRUE(door.TerminalRestored());
  // The box-drawing characters reached the terminal as their Unicode forms.
  EXPECT_NE(door.Output().find("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"), std::string::npos);
}

TEST_F(VrmdspProcessTest, MissingSettingsFileIsRunTimeError2) {
  Write("VRM_DSP2.CFG", "first\r\n");
  DoorProcess door;
  ASSERT_TRUE(door.Start(dir_));
  int code = door.Finish();
  // With the door's exit handler the error is reported in words on the local
  // screen and the door ends with 0; the run time's own short report ends it
  // with 2. A door that ends before its first idle pass may leave nothing
  // painted, so the words are checked whenever the report reached the terminal.
  const std::string& out = door.Output();
  ASSERT_TRUE(code == 0 || code == 2) << "exit code " << code << ", output:\n" << out;
  if (code == 2) {
    EXPECT_NE(out.find("Runtime error 2"), std::string::npos) << out;
  }
  if (code == 0 && out.find("Tessra") != std::string::npos) {
    EXPECT_NE(out.find("File not found"), std::string::npos) << out;
  }
  EXPECT_TRUE(door.TerminalRestored());
  // With a terminal too, the file and the directory are named below the
  // last screen.
  const std::string line = "vrmdsp: VRM_DSP1.CFG: file not found in " + fs::canonical(dir_).string();
  EXPECT_NE(out.find(line), std::string::npos) << out;
}

}  // namespace
