// Terminal selection, raw mode and its restoration. The restore paths that
// run from signal handlers use only async-signal-safe calls (write,
// tcsetattr, sigaction, raise) on state prepared beforehand.
#include "platform/host/terminal_mode.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/core/ascii.h"
#include "platform/core/settings.h"

namespace {

constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
constexpr int kSignalCount = sizeof(kRestoreSignals) / sizeof(kRestoreSignals[0]);
constexpr std::size_t kLeaveBytesMax = 64;

int gFd = -1;                      // terminal whose mode is changed
termios gSaved{};                  // its mode before raw
volatile sig_atomic_t gRaw = 0;    // raw mode is in force
struct sigaction gOldActions[kSignalCount];
bool gHandlersInstalled = false;
struct sigaction gOldWinch;
volatile sig_atomic_t gResized = 0;
bool gAtExitRegistered = false;

// Two buffers so that a signal never sees one half-written.
char gLeave[2][kLeaveBytesMax];
volatile sig_atomic_t gLeaveLength[2] = {0, 0};
volatile sig_atomic_t gLeaveCurrent = 0;

void WriteRaw(const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(gFd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Leaves the terminal usable; safe inside a signal handler.
void RestoreNow() {
  if (!gRaw || gFd < 0) return;
  int saved = errno;
  int current = gLeaveCurrent;
  WriteRaw(gLeave[current], static_cast<std::size_t>(gLeaveLength[current]));
  ::tcsetattr(gFd, TCSANOW, &gSaved);
  gRaw = 0;
  errno = saved;
}

int SignalIndex(int sig) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kRestoreSignals[i] == sig) return i;
  }
  return -1;
}

// Restore, then let the signal do what it did before we came: the old action
// goes back and the signal is raised again. It stays blocked until this
// handler returns, so it then takes its course (ending the program with the
// right status, or reaching the previous handler, such as a sanitizer's).
void OnSignal(int sig) {
  RestoreNow();
  int i = SignalIndex(sig);
  if (i >= 0) ::sigaction(sig, &gOldActions[i], nullptr);
  ::raise(sig);
}

void OnWinch(int) { gResized = 1; }

bool LeftAlone(int i) {
  int sig = kRestoreSignals[i];
  bool endSignal = sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
  return gOldActions[i].sa_handler == SIG_IGN || (endSignal && gOldActions[i].sa_handler != SIG_DFL);
}

void AtExit() { RestoreNow(); }

void InstallHandlers() {
  if (gHandlersInstalled) return;
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction old {};
    ::sigaction(kRestoreSignals[i], nullptr, &old);
    gOldActions[i] = old;
    // A signal the parent told us to ignore (nohup) stays ignored, and an
    // end signal the program handles itself (an orderly end that restores
    // the terminal on its way) is left to it.
    if (LeftAlone(i)) continue;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(kRestoreSignals[i], &sa, nullptr);
  }
  struct sigaction sa {};
  sa.sa_handler = OnWinch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &sa, &gOldWinch);
  gHandlersInstalled = true;
  if (!gAtExitRegistered) {
    std::atexit(AtExit);
    gAtExitRegistered = true;
  }
}

void RemoveHandlers() {
  if (!gHandlersInstalled) return;
  for (int i = 0; i < kSignalCount; ++i) {
    if (LeftAlone(i)) continue;
    ::sigaction(kRestoreSignals[i], &gOldActions[i], nullptr);
  }
  ::sigaction(SIGWINCH, &gOldWinch, nullptr);
  gHandlersInstalled = false;
}

bool OpenPair(const char* path, TerminalHandle& handle) {
  int r = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (r < 0) return false;
  int w = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (w < 0) {
    ::close(r);
    return false;
  }
  handle.readFd = r;
  handle.writeFd = w;
  return true;
}

}  // namespace

bool TerminalOpen(const std::string& setting, TerminalHandle& handle, std::string& message) {
  handle = TerminalHandle{};
  std::string lower = AsciiLower(setting);
  if (lower == "none") return true;
  // The console socket (console_socket.h) stands in for a terminal.
  if (setting.rfind("socket:", 0) == 0) return true;
  if (lower.empty() || lower == "auto") {
    if (!::isatty(0) && !::isatty(1)) return true;
    // A caller on stdin/stdout that is this terminal: the terminal is the
    // caller's screen, not the sysop's, so the local screen stays unpainted.
    if (SerialSettingUsesStdio()) return true;
    if (!OpenPair("/dev/tty", handle)) return true;  // no controlling terminal
    // A door started in the background must not stop on terminal output.
    if (::tcgetpgrp(handle.readFd) != ::getpgrp()) TerminalClose(handle);
    return true;
  }
  if (setting[0] != '/') {
    message = "TESSRA_CONSOLE=" + setting + ": expected auto, none, socket:PATH or a terminal device path";
    return false;
  }
  if (!OpenPair(setting.c_str(), handle)) {
    message = "TESSRA_CONSOLE=" + setting + ": cannot open: " + std::strerror(errno);
    return false;
  }
  if (!::isatty(handle.readFd)) {
    TerminalClose(handle);
    message = "TESSRA_CONSOLE=" + setting + ": not a terminal";
    return false;
  }
  return true;
}

bool TerminalEnterRaw(const TerminalHandle& handle) {
  if (!handle.IsOpen()) return false;
  if (gRaw) return true;
  termios saved{};
  if (::tcgetattr(handle.readFd, &saved) != 0) return false;
  gFd = handle.writeFd;
  gSaved = saved;
  InstallHandlers();
  termios raw = saved;
  raw.c_iflag &= static_cast<tcflag_t>(
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF));
  raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  // VMIN 1 with a non-blocking descriptor: no input reads as EAGAIN, and a
  // read of 0 means the terminal has gone.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(handle.readFd, TCSANOW, &raw) != 0) return false;
  gRaw = 1;
  return true;
}

void TerminalSetLeaveBytes(std::string_view bytes) {
  int next = 1 - gLeaveCurrent;
  std::size_t n = std::min(bytes.size(), kLeaveBytesMax);
  if (n > 0) std::memcpy(gLeave[next], bytes.data(), n);
  gLeaveLength[next] = static_cast<sig_atomic_t>(n);
  gLeaveCurrent = next;
}

void TerminalRestoreMode() {
  if (!gRaw || gFd < 0) return;
  ::tcsetattr(gFd, TCSADRAIN, &gSaved);
  gRaw = 0;
}

bool TerminalSize(const TerminalHandle& handle, int& rows, int& cols) {
  winsize ws{};
  if (!handle.IsOpen() || ::ioctl(handle.writeFd, TIOCGWINSZ, &ws) != 0) return false;
  if (ws.ws_row == 0 || ws.ws_col == 0) return false;
  rows = ws.ws_row;
  cols = ws.ws_col;
  return true;
}

bool TerminalTakeResize() {
  if (!gResized) return false;
  gResized = 0;
  return true;
}

void TerminalClose(TerminalHandle& handle) {
  if (handle.writeFd == gFd) {
    TerminalRestoreMode();
    RemoveHandlers();
    TerminalSetLeaveBytes({});
    gFd = -1;
  }
  if (handle.readFd >= 0) ::close(handle.readFd);
  if (handle.writeFd >= 0) ::close(handle.writeFd);
  handle = TerminalHandle{};
}
