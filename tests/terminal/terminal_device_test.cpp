// The terminal device on a real pseudo-terminal: TESSRA_CONSOLE choices, raw
// mode, painting only what changed, keys typed on the terminal reaching
// INT 16h, and the terminal restored at the end and when a signal kills us.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/bios/bios_keyboard.h"
#include "platform/core/clock.h"
#include "platform/core/cpu.h"
#include "platform/host/terminal_device.h"
#include "platform/host/terminal_mode.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"

namespace {

constexpr char kSentinel[] = "\x01<end>";

struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;
  Pty() {
    char name[128] = {};
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    if (::openpty(&master, &slave, name, nullptr, &ws) == 0) path = name;
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  // Everything the device wrote so far: our own marker goes out behind it
  // through the same terminal, so reading up to the marker reads it all.
  std::string Drain() const {
    EXPECT_EQ(::write(slave, kSentinel, sizeof kSentinel - 1), (ssize_t)(sizeof kSentinel - 1));
    std::string got;
    while (got.find(kSentinel) == std::string::npos) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      char buf[8192];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t at = got.find(kSentinel);
    if (at != std::string::npos) got.erase(at);
    return got;
  }
  void Type(const std::string& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    pollfd p{slave, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
  }
  bool Raw() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return (t.c_lflag & (ICANON | ECHO)) == 0;
  }
};

std::string TextOf(const std::string& out) {
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b') {
      if (++i < out.size() && out[i] == '[') {
        while (i + 1 < out.size() && !(out[i + 1] >= 0x40 && out[i + 1] <= 0x7E)) ++i;
        ++i;
      }
      continue;
    }
    if (static_cast<unsigned char>(out[i]) >= 0x20) text += out[i];
  }
  return text;
}

void ScreenSetUp() {
  MemWriteB(kBdaSeg, kBdaVideoMode, 3);
  MemWriteW(kBdaSeg, kBdaColumns, 80);
  MemWriteB(kBdaSeg, kBdaRows, 24);
  MemWriteW(kBdaSeg, kBdaCursorShape, 0x0607);
  for (int i = 0; i < 80 * 25; ++i) MemWriteW(kVideoColourSeg, static_cast<uint16_t>(2 * i), 0x0720);
}

uint16_t ReadKey() {
  CpuRegs r;
  r.ax = 0x0000;
  CpuIntr(0x16, r);
  return r.ax;
}

class TerminalDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    MachineReset();
    ClockUseVirtual(2024, 1, 1, 0);
    ScreenSetUp();
    ASSERT_FALSE(pty.path.empty());
  }
  void TearDown() override {
    MachineShutdown();
    ::setenv("TESSRA_CONSOLE", "none", 1);
  }
  void Attach() {
    ::setenv("TESSRA_CONSOLE", pty.path.c_str(), 1);
    std::string message;
    ASSERT_TRUE(TerminalSetup(message)) << message;
    ASSERT_FALSE(MachineHeadless());
    TerminalPaintNow();  // the first touch of the machine takes raw mode
  }
  Pty pty;
};

TEST(TerminalSettings, NoneBadValueAndBadPaths) {
  struct SettingCase {
    const char* value;
    bool ok;
    const char* messagePart;
  };
  const SettingCase cases[] = {
      {"none", true, ""},
      {"NONE", true, ""},
      {"sideways", false, "expected auto, none, socket:PATH or a terminal device path"},
      {"/nonexistent/tty", false, "cannot open"},
      {"/dev/null", false, "not a terminal"},
  };
  for (const SettingCase& c : cases) {
    MachineReset();
    ::setenv("TESSRA_CONSOLE", c.value, 1);
    std::string message;
    EXPECT_EQ(TerminalSetup(message), c.ok) << c.value;
    EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
    EXPECT_TRUE(MachineHeadless());
    // The keyboard is there either way.
    EXPECT_TRUE(BiosKeyboardPush(0x1E61));
    EXPECT_EQ(ReadKey(), 0x1E61);
  }
  ::setenv("TESSRA_CONSOLE", "none", 1);
}

TEST_F(TerminalDevice, PaintsTheScreenThenOnlyChangedCells) {
  MemWriteW(kVideoColourSeg, 0, 0x1F48);  // 'H' white on blue, top-left
  Attach();
  EXPECT_TRUE(pty.Raw());
  std::string first = pty.Drain();
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(first.find("\x1b[0;97;44mH"), std::string::npos);
  EXPECT_EQ(TextOf(first).size(), 80u * 25u);

  MemWriteW(kVideoColourSeg, 2 * (2 * 80 + 3), 0x07DB);   // full block
  MemWriteW(kVideoColourSeg, 2 * (24 * 80 + 79), 0x0E21);  // '!' yellow, last cell
  TerminalPaintNow();
  std::string diff = pty.Drain();
  EXPECT_EQ(TextOf(diff), "█!");
  EXPECT_NE(diff.find("\x1b[3;4H"), std::string::npos);
  EXPECT_NE(diff.find("\x1b[25;80H\x1b[0;93;40m!"), std::string::npos);

  TerminalPaintNow();
  EXPECT_EQ(pty.Drain(), "");
}

TEST_F(TerminalDevice, TypedKeysReachInt16WithShiftFlags) {
  Attach();
  pty.Drain();
  pty.Type("\x1b[1;2Aq\x1b[[A");
  MachineTouch();
  EXPECT_EQ(ReadKey(), 0x4800);
  EXPECT_EQ(BiosShiftFlags() & kShiftKeyMask, kShiftLeft);
  EXPECT_EQ(ReadKey(), 0x1071);
  EXPECT_EQ(BiosShiftFlags() & kShiftKeyMask, 0);
  EXPECT_EQ(ReadKey(), 0x3B00);

  // A lone ESC: delivered after an idle wait in which nothing followed.
  pty.Type("\x1b");
  MachineIdle();
  MachineIdle();
  EXPECT_EQ(ReadKey(), 0x011B);
}

TEST_F(TerminalDevice, PasteLongerThanTheBiosBufferIsNotLost) {
  Attach();
  std::string text(100, 'k');
  pty.Type(text);
  MachineTouch();
  int got = 0;
  for (int i = 0; i < 100; ++i) {
    if (ReadKey() == 0x256B) ++got;
  }
  EXPECT_EQ(got, 100);
}

TEST_F(TerminalDevice, ShutdownLeavesTheLastScreenAndRestoresTheMode) {
  MemWriteW(kVideoColourSeg, 0, 0x0741);
  Attach();
  pty.Drain();
  MemWriteW(kVideoColourSeg, 2, 0x0742);  // not painted yet: the final paint sends it
  MachineShutdown();
  std::string out = pty.Drain();
  EXPECT_EQ(TextOf(out), "AB");  // the unchanged A is cheaper to resend than to skip
  EXPECT_EQ(out.substr(out.size() - 17), "\x1b[0m\x1b[?25h\x1b[25H\r\n");
  EXPECT_FALSE(pty.Raw());
}

TEST_F(TerminalDevice, ProgramThatNeverTouchedTheMachineStillLeavesItsScreen) {
  MemWriteW(kVideoColourSeg, 0, 0x0745);
  ::setenv("TESSRA_CONSOLE", pty.path.c_str(), 1);
  std::string message;
  ASSERT_TRUE(TerminalSetup(message)) << message;
  MachineShutdown();
  std::string out = pty.Drain();
  EXPECT_EQ(TextOf(out).substr(0, 1), "E");
  EXPECT_EQ(out.substr(out.size() - 17), "\x1b[0m\x1b[?25h\x1b[25H\r\n");
  EXPECT_FALSE(pty.Raw());
}

// A child attaches to the pty, enters raw mode and is killed by a signal:
// the terminal must be back in its own mode and the child must die of it.
void ChildKilledBy(int sig, const Pty& pty, int& status) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(::open("/dev/null", O_WRONLY), 2);  // a sanitizer's crash report is expected
    MachineReset();
    ::setenv("TESSRA_CONSOLE", pty.path.c_str(), 1);
    std::string message;
    if (!TerminalSetup(message)) ::_exit(3);
    ScreenSetUp();
    TerminalPaintNow();
    if (sig == SIGSEGV) {
      // A real fault on a page that may not be touched.
      void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      *static_cast<volatile int*>(page) = 1;
    }
    ::raise(sig);
    ::_exit(4);
  }
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
}

// In a child whose controlling terminal is a pty on stdin and stdout: does
// "auto" take the terminal?
bool AutoTakesTheTerminal(const char* com1) {
  Pty pty;
  pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    ::ioctl(pty.slave, TIOCSCTTY, 0);
    ::dup2(pty.slave, 0);
    ::dup2(pty.slave, 1);
    if (com1 != nullptr) ::setenv("TESSRA_COM1", com1, 1);
    else ::unsetenv("TESSRA_COM1");
    TerminalHandle handle;
    std::string message;
    bool ok = TerminalOpen("auto", handle, message);
    ::_exit(!ok ? 2 : handle.IsOpen() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2);
  return WEXITSTATUS(status) == 1;
}

TEST(TerminalSettings, AutoLeavesATerminalThatIsTheCallersLine) {
  EXPECT_TRUE(AutoTakesTheTerminal(nullptr));
  EXPECT_TRUE(AutoTakesTheTerminal("tcp-listen:127.0.0.1:1"));
  EXPECT_FALSE(AutoTakesTheTerminal("stdio,telnet"));
}

TEST(TerminalSignals, RestoredOnTerminatingSignals) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    int status = 0;
    ChildKilledBy(sig, pty, status);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " status " << status;
    EXPECT_FALSE(pty.Raw()) << sig;
    std::string out = pty.Drain();
    EXPECT_NE(out.find("\x1b[0m\x1b[?25h\x1b[25H\r\n"), std::string::npos) << sig;
  }
}

TEST(TerminalSignals, RestoredOnACrash) {
  for (int sig : {SIGSEGV, SIGABRT}) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    int status = 0;
    ChildKilledBy(sig, pty, status);
    // A sanitizer in the chain may turn the crash into an exit status.
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0 &&
                                        WEXITSTATUS(status) != 3 && WEXITSTATUS(status) != 4))
        << status;
    EXPECT_FALSE(pty.Raw()) << sig;
  }
}

}  // namespace
