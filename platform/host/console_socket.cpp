// The console socket as a machine device. Unattached it costs nothing: the
// listening socket raises SIGIO when a sysop knocks, which ends the idle
// wait early, and the next touch of the machine accepts; attached it sends the screen whenever it changed (at most every
// kPaintIntervalMs while busy, and before every idle wait) and takes the
// sysop's keys into the BIOS keyboard buffer, as the terminal device does.
// While the sysop's shell runs the machine stands still: the shell's carry
// serves the socket itself, between the shell's terminal and the sysop.
#include "platform/host/console_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "platform/bios/bios_keyboard.h"
#include "platform/core/call_status.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/core/settings.h"
#include "platform/devices/speaker.h"
#include "platform/host/console_wire.h"
#include "platform/host/key_queue.h"
#include "platform/host/terminal_render.h"
#include "platform/host/unix_socket_path.h"

namespace {

constexpr char kPrefix[] = "socket:";
constexpr int64_t kPaintIntervalMs = 20;
// Without SIGIO on the socket (it cannot be set up) the listening socket
// waits in the idle wait instead, and a knock is looked for after every
// kIdleWaitsPerAcceptTry-th wait (a waiting connection makes the waits in
// between end at once) and every kTouchesPerAcceptTry-th touch.
constexpr int kIdleWaitsPerAcceptTry = 8;
constexpr int kTouchesPerAcceptTry = 4096;
// A sysop whose side takes nothing gets no new frames beyond this backlog.
constexpr std::size_t kMaxBacklog = 256 * 1024;
constexpr int kFarewellMs = 200;

// The shell's output kept for a sysop who attaches while it runs.
constexpr std::size_t kShellReplayBytes = 16 * 1024;
// The sysop's typing not yet taken by the shell's terminal, at most.
constexpr std::size_t kShellInputMax = 64 * 1024;
constexpr std::size_t kShellReadChunk = 4096;
constexpr uint16_t kDefaultRows = 25, kDefaultColumns = 80;

struct ShellRelay {
  int master = -1;        // the door's side of the shell's terminal
  bool hungUp = false;    // nobody has the terminal's other side open any more
  std::string toShell;    // the sysop's typing, not yet written
  std::string replay;     // the shell's latest output
};

struct ConsoleSocket {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  int listenFd = -1;
  int clientFd = -1;
  std::string out;         // bytes for the sysop not yet sent
  std::string in;          // an unfinished message from the sysop
  std::string lastScreen;  // payload of the last screen queued
  bool knockSignal = false;  // SIGIO tells of a knock
  struct sigaction previousSigio {};
  bool idleArmed = false;
  int idleWaits = 0;
  int touches = 0;
  int64_t lastPaintMs = 0;
  std::deque<QueuedKey> keys;
  uint16_t sysopRows = 0, sysopColumns = 0;  // the sysop's terminal, 0 until told
  ShellRelay shell;
};

ConsoleSocket gConsole;
volatile sig_atomic_t gKnocked = 0;

void OnSigio(int) { gKnocked = 1; }

// Has the kernel send SIGIO when a connection waits on the socket.
bool ArmKnockSignal(int fd) {
  struct sigaction action {};
  action.sa_handler = OnSigio;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // reads and writes go on; the idle wait ends
  if (::sigaction(SIGIO, &action, &gConsole.previousSigio) != 0) return false;
  int flags = ::fcntl(fd, F_GETFL);
  if (::fcntl(fd, F_SETOWN, ::getpid()) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags | O_ASYNC) != 0) {
    ::sigaction(SIGIO, &gConsole.previousSigio, nullptr);
    return false;
  }
  return true;
}


void AppendWord(std::string& out, uint16_t w) {
  out += static_cast<char>(w & 0xFF);
  out += static_cast<char>(w >> 8);
}

// The screen as the painter reads it: the same bounds, the same cells.
void ScreenPayload(std::string& p) {
  p.clear();
  const RenderScreen screen = RenderReadScreen();
  const uint16_t seg = screen.seg, start = screen.pageStart;
  const int rows = screen.rows, cols = screen.cols;
  AppendWord(p, seg);
  AppendWord(p, start);
  for (uint16_t i = 0; i < kConsoleBdaCount; ++i) {
    p += static_cast<char>(MemReadB(kBdaSeg, static_cast<uint16_t>(kConsoleBdaFirst + i)));
  }
  for (int i = 0; i < rows * cols; ++i) AppendWord(p, MemReadW(seg, static_cast<uint16_t>(start + 2 * i)));
}

void Message(std::string& out, ConsoleMessage type, const std::string& payload) {
  ConsoleAppendHeader(out, type, payload.size());
  out += payload;
}

void DropClient() {
  if (gConsole.clientFd >= 0) ::close(gConsole.clientFd);
  gConsole.clientFd = -1;
  gConsole.out.clear();
  gConsole.in.clear();
  gConsole.lastScreen.clear();
  CallStatusSetAttached(false);
}

void Flush() {
  while (!gConsole.out.empty() && gConsole.clientFd >= 0) {
    ssize_t n = ::send(gConsole.clientFd, gConsole.out.data(), gConsole.out.size(),
                       MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      gConsole.out.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    DropClient();  // the sysop's side has gone
  }
}

void QueueScreen() {
  if (gConsole.clientFd < 0 || gConsole.out.size() > kMaxBacklog) return;
  std::string payload;
  ScreenPayload(payload);
  if (payload == gConsole.lastScreen) return;
  Message(gConsole.out, kConsoleScreen, payload);
  gConsole.lastScreen.swap(payload);
}

// A short message to a connection that is being let go; never waits.
void SayAndClose(int fd, ConsoleMessage type, const std::string& text) {
  std::string bytes;
  Message(bytes, type, text);
  (void)::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::close(fd);
}

bool PeerAllowed(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid() || cred.uid == 0;
}

void TryAccept() {
  for (;;) {
    int fd = ::accept4(gConsole.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // nobody (EAGAIN), or a connection that went away
    if (!PeerAllowed(fd)) {
      SayAndClose(fd, kConsoleRefused, "only the door's own user and root may attach");
      continue;
    }
    if (gConsole.clientFd >= 0) {
      Flush();
      int old = gConsole.clientFd;
      gConsole.clientFd = -1;
      DropClient();
      SayAndClose(old, kConsoleTakenOver, "another sysop has attached");
    }
    gConsole.clientFd = fd;
    CallStatusSetAttached(true);
    if (gConsole.shell.master >= 0) {
      // The shell has the console: it, and what it wrote last.
      Message(gConsole.out, kConsoleShellBegin, {});
      if (!gConsole.shell.replay.empty()) Message(gConsole.out, kConsoleShellOutput, gConsole.shell.replay);
    } else {
      QueueScreen();  // the screen as it is, at once
    }
    gConsole.lastPaintMs = MachineHostNowMs();
    Flush();
  }
}

// The shell's terminal as large as the sysop's (the kernel tells the shell).
void ApplyShellSize() {
  if (gConsole.shell.master < 0) return;
  winsize size{};
  size.ws_row = gConsole.sysopRows != 0 ? gConsole.sysopRows : kDefaultRows;
  size.ws_col = gConsole.sysopColumns != 0 ? gConsole.sysopColumns : kDefaultColumns;
  (void)::ioctl(gConsole.shell.master, TIOCSWINSZ, &size);
}

void ReadClient() {
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(gConsole.clientFd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      gConsole.in.append(buf, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < sizeof buf) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    DropClient();  // detached
    return;
  }
  std::string& in = gConsole.in;
  std::size_t at = 0;
  while (in.size() - at >= kConsoleHeaderSize) {
    const uint8_t* h = reinterpret_cast<const uint8_t*>(in.data() + at);
    uint32_t length = ConsoleLength(h);
    if (length > kConsoleMaxPayload) {
      DropClient();  // not a tessra-attach
      return;
    }
    if (in.size() - at < kConsoleHeaderSize + length) break;
    const uint8_t* p = h + kConsoleHeaderSize;
    if (h[0] == kConsoleKey && length == 3 && gConsole.keys.size() < kMaxQueuedKeys) {
      gConsole.keys.push_back(QueuedKey{static_cast<uint16_t>(p[0] | (p[1] << 8)), p[2]});
    } else if (h[0] == kConsoleSize && length == 4) {
      gConsole.sysopRows = static_cast<uint16_t>(p[0] | (p[1] << 8));
      gConsole.sysopColumns = static_cast<uint16_t>(p[2] | (p[3] << 8));
      ApplyShellSize();
    } else if (h[0] == kConsoleShellInput && gConsole.shell.master >= 0 &&
               gConsole.shell.toShell.size() + length <= kShellInputMax) {
      // Typing that comes after the shell has ended is dropped, as the
      // door drops whatever was typed during the shell.
      gConsole.shell.toShell.append(reinterpret_cast<const char*>(p), length);
    }
    at += kConsoleHeaderSize + length;
  }
  in.erase(0, at);
}

void Advance(void*) {
  if (gConsole.listenFd < 0) return;
  bool due;
  if (gConsole.knockSignal) {
    due = gKnocked != 0;
    gKnocked = 0;  // before the accepts: a later knock signals again
  } else {
    due = gConsole.idleArmed ? ++gConsole.idleWaits >= kIdleWaitsPerAcceptTry
                             : ++gConsole.touches >= kTouchesPerAcceptTry;
  }
  if (due) {
    gConsole.touches = 0;
    gConsole.idleWaits = 0;
    TryAccept();
  }
  const bool afterWait = gConsole.idleArmed;
  gConsole.idleArmed = false;
  if (!gConsole.keys.empty()) MoveKeysToBios(gConsole.keys);
  if (gConsole.clientFd < 0) return;
  // The sysop's side is served after every idle wait and, while the program
  // is busy, at the painting pace: not with system calls at every touch.
  int64_t now = MachineHostNowMs();
  bool paintDue = now - gConsole.lastPaintMs >= kPaintIntervalMs;
  if (!afterWait && !paintDue) return;
  ReadClient();
  if (!gConsole.keys.empty()) MoveKeysToBios(gConsole.keys);
  if (paintDue) {
    QueueScreen();
    gConsole.lastPaintMs = now;
  }
  if (!gConsole.out.empty()) Flush();
}

void CollectPollFds(void*, std::vector<pollfd>& fds) {
  if (gConsole.listenFd < 0) return;
  if (!gConsole.knockSignal) fds.push_back(pollfd{gConsole.listenFd, POLLIN, 0});
  gConsole.idleArmed = true;
  if (gConsole.clientFd < 0) return;
  // The screen is current before the wait, however soon after the last frame.
  QueueScreen();
  Flush();
  if (gConsole.clientFd < 0) return;
  short events = gConsole.keys.size() < kMaxQueuedKeys ? POLLIN : 0;
  if (!gConsole.out.empty()) events |= POLLOUT;
  fds.push_back(pollfd{gConsole.clientFd, events, 0});
}

// Keys that waited for room in the BIOS buffer go in at the next advance.
bool HasWork(void*) { return !gConsole.keys.empty() && BiosKeyboardRoom() > 0; }

void RingBell() {
  if (gConsole.clientFd < 0) return;
  QueueScreen();
  Message(gConsole.out, kConsoleBell, {});
  Flush();
}

void CloseListenFd() {
  if (gConsole.listenFd < 0) return;
  ::close(gConsole.listenFd);
  gConsole.listenFd = -1;
  // Only once the socket is closed: SIGIO's default would end the program.
  if (gConsole.knockSignal) ::sigaction(SIGIO, &gConsole.previousSigio, nullptr);
  gConsole.knockSignal = false;
}

void CloseListener() {
  if (gConsole.listenFd < 0) return;
  CloseListenFd();
  // Only the socket this door made: another may have replaced it since.
  struct stat st {};
  if (::lstat(gConsole.path.c_str(), &st) == 0 && st.st_dev == gConsole.device &&
      st.st_ino == gConsole.inode) {
    ::unlink(gConsole.path.c_str());
  }
}

// What the shell wrote: to the sysop, and into the replay.
void ReadShell() {
  ShellRelay& sh = gConsole.shell;
  char buf[kShellReadChunk];
  for (int i = 0; i < 16 && !sh.hungUp && gConsole.out.size() <= kMaxBacklog; ++i) {
    ssize_t n = ::read(sh.master, buf, sizeof buf);
    if (n > 0) {
      const std::string bytes(buf, static_cast<std::size_t>(n));
      if (gConsole.clientFd >= 0) Message(gConsole.out, kConsoleShellOutput, bytes);
      sh.replay += bytes;
      if (sh.replay.size() > kShellReplayBytes) {
        // From a line's start, so that the replay begins with no half sequence.
        std::size_t cut = sh.replay.find('\n', sh.replay.size() - kShellReplayBytes);
        sh.replay.erase(0, cut == std::string::npos ? sh.replay.size() - kShellReplayBytes : cut + 1);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    sh.hungUp = true;  // EIO: the shell and all it started have let go
  }
}

void WriteShell() {
  ShellRelay& sh = gConsole.shell;
  while (!sh.toShell.empty() && !sh.hungUp) {
    ssize_t n = ::write(sh.master, sh.toShell.data(), sh.toShell.size());
    if (n > 0) {
      sh.toShell.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    sh.toShell.clear();
    return;
  }
}

// The last screen and a farewell to an attached sysop, then the socket goes.
void Shutdown(void*) {
  if (gConsole.clientFd >= 0) {
    QueueScreen();
    Message(gConsole.out, kConsoleEnded, "the door has ended");
    for (int64_t until = MachineHostNowMs() + kFarewellMs; !gConsole.out.empty() && gConsole.clientFd >= 0;) {
      Flush();
      int left = static_cast<int>(until - MachineHostNowMs());
      if (gConsole.out.empty() || left <= 0) break;
      pollfd p{gConsole.clientFd, POLLOUT, 0};
      ::poll(&p, 1, left);
    }
    DropClient();
  }
  CloseListener();
  if (speakerBellHook == RingBell) speakerBellHook = nullptr;
  MachineRemoveDevice(&gConsole);
}

// An existing socket at the path: a live door answers on it; an ended
// door's leftover does not and is replaced.
bool ClearPath(const std::string& path, std::string& message) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return true;
  if (!S_ISSOCK(st.st_mode)) {
    message = path + ": exists and is not a socket";
    return false;
  }
  UnixSocketAddress address;
  if (!UnixSocketAddressFor(path, address, message)) return false;
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool live = probe >= 0 &&
              ::connect(probe, reinterpret_cast<sockaddr*>(&address.addr), address.length) == 0;
  if (probe >= 0) ::close(probe);
  UnixSocketAddressClose(address);
  if (live) {
    message = path + ": another door is serving its console there";
    return false;
  }
  if (::unlink(path.c_str()) != 0) {
    message = path + ": cannot replace the old socket: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool ConsoleSocketSetting(const std::string& setting) { return setting.rfind(kPrefix, 0) == 0; }

bool ConsoleSocketSetup(std::string& message) {
  // A machine booted again (tests): the old socket's path is left for the
  // stale-socket check below.
  DropClient();
  CloseListenFd();
  gConsole = ConsoleSocket{};
  std::string setting = SettingValue("TESSRA_CONSOLE");
  if (!ConsoleSocketSetting(setting)) return true;
  std::string path = setting.substr(sizeof kPrefix - 1);
  auto fail = [&](const std::string& what) {
    message = "TESSRA_CONSOLE=" + setting + ": " + what;
    return false;
  };
  if (path.empty()) return fail("a socket path is needed after socket:");
  std::string detail;
  if (!ClearPath(path, detail)) return fail(detail);
  UnixSocketAddress address;
  if (!UnixSocketAddressFor(path, address, detail)) return fail(detail);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(std::strerror(errno));
  // Owner only from the moment it exists: the umask covers the bind.
  mode_t mask = ::umask(0177);
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address.addr), address.length);
  int bindErrno = errno;
  ::umask(mask);
  UnixSocketAddressClose(address);
  struct stat st {};
  if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0 ||
      ::lstat(path.c_str(), &st) != 0) {
    std::string why = std::strerror(bound != 0 ? bindErrno : errno);
    ::close(fd);
    return fail("cannot open the socket: " + why);
  }
  gConsole.path = path;
  gConsole.listenFd = fd;
  gConsole.device = st.st_dev;
  gConsole.inode = st.st_ino;
  gKnocked = 0;
  gConsole.knockSignal = ArmKnockSignal(fd);
  MachineAddDevice(MachineDevice{Advance, CollectPollFds, Shutdown, &gConsole, HasWork});
  if (speakerBellHook == nullptr) speakerBellHook = RingBell;
  return true;
}

int ConsoleShellOpen() {
  if (gConsole.listenFd < 0) return -1;
  ShellRelay& sh = gConsole.shell;
  sh = ShellRelay{};
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  int slave = -1;
  if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0 &&
      ::ptsname_r(master, name, sizeof name) == 0) {
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  const int flags = master >= 0 ? ::fcntl(master, F_GETFL) : -1;
  if (slave < 0 || flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
    return kConsoleShellUnavailable;
  }
  sh.master = master;
  ApplyShellSize();
  if (gConsole.clientFd >= 0) {
    QueueScreen();  // what the door showed last ("SysOp has left ..." on the screen)
    Message(gConsole.out, kConsoleShellBegin, {});
    Flush();
  }
  return slave;
}

void ConsoleShellCarry(int wakeFd, int waitMs) {
  ShellRelay& sh = gConsole.shell;
  if (sh.master < 0) return;
  pollfd fds[4];
  nfds_t n = 0;
  fds[n++] = pollfd{gConsole.listenFd, POLLIN, 0};
  const nfds_t clientAt = gConsole.clientFd >= 0 ? n : 4;
  if (gConsole.clientFd >= 0) {
    fds[n++] = pollfd{gConsole.clientFd, static_cast<short>(POLLIN | (gConsole.out.empty() ? 0 : POLLOUT)), 0};
  }
  const nfds_t masterAt = !sh.hungUp ? n : 4;
  if (!sh.hungUp) {
    short events = gConsole.out.size() <= kMaxBacklog ? POLLIN : 0;
    if (!sh.toShell.empty()) events |= POLLOUT;
    fds[n++] = pollfd{sh.master, events, 0};
  }
  if (wakeFd >= 0) fds[n++] = pollfd{wakeFd, POLLIN, 0};
  if (::poll(fds, n, waitMs) <= 0) return;  // a signal, or nothing in time
  if ((fds[0].revents & POLLIN) != 0) TryAccept();
  if (clientAt < n && gConsole.clientFd >= 0 && (fds[clientAt].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    ReadClient();
  }
  if (masterAt < n && (fds[masterAt].revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReadShell();
  WriteShell();
  if (gConsole.clientFd >= 0 && !gConsole.out.empty()) Flush();
}

void ConsoleShellClose() {
  ShellRelay& sh = gConsole.shell;
  if (sh.master < 0) return;
  ReadShell();  // its last words
  ::close(sh.master);
  sh = ShellRelay{};
  if (gConsole.clientFd >= 0) {
    Message(gConsole.out, kConsoleShellEnd, {});
    gConsole.lastScreen.clear();  // the screen comes whole again
    Flush();
  }
}
