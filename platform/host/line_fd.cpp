// The descriptor line: buffered, non-blocking reads and writes on a socket,
// pipe or tty, carrier tracking and hang-up. Also the `fd:N` opener. Opening
// sockets, stdio and ttys lives in their own files.
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/machine_devices.h"
#include "platform/host/line.h"

namespace {

// How often pump may make system calls when nothing asks for it sooner.
constexpr uint64_t kPumpIntervalNs = 1'000'000;
// At the end of a call: how long the last output may take to reach a slow
// caller, and how long input must have been quiet once the caller has
// acknowledged everything.
constexpr int64_t kCloseLimitMs = 5000;
constexpr int64_t kCloseQuietMs = 200;

struct FdLine {
  FdLineSetup setup;
  bool readIsSocket = false, writeIsSocket = false;
  int readFlags = -1, writeFlags = -1;  // original flags, restored on close
  bool connected = true;
  bool dtr = true;
  uint8_t status = kLineDcd | kLineCts | kLineDsr;
  // Output waiting for the descriptor: from out + outStart to window.at. It
  // never holds more than outputLimit, which never exceeds the array. The
  // window lets the UART append what FdWrite would take without a flush.
  uint8_t out[kLineOutputLimit];
  std::size_t outStart = 0;
  HostLineWindow window{out, out};
  std::vector<uint8_t> in;
  std::size_t inStart = 0;
  uint64_t lastPumpNs = 0;
  bool pumpSoon = true;
  bool takenSinceWait = false;  // the reader took input since the last idle wait
  // The descriptor took no more at the last try: the UART's writes only queue
  // until the next pump or idle wait tries again (not a system call a byte).
  bool writeBlocked = false;
  // The kernel holds kLineKernelQueueLimit unsent: output waits for the
  // next pump or idle wait without asking poll() for room it does not track.
  bool kernelFull = false;
  int savedSendBuffer = -1;  // a socket's send buffer before the line set it
  // How fast the caller's side takes bytes, measured over spans in which
  // output waited all along (0: not known yet): on a slow line the line
  // holds no more than a moment's worth, so that the caller's answer (a
  // ZModem receiver asking for a position again) is acted on soon.
  uint64_t written = 0;  // bytes handed to the kernel
  uint64_t rateMarkNs = 0, deliveredAtMark = 0;
  bool ranDry = true;  // all output went out at some point of this span
  double deliveredPerSec = 0;
  std::size_t outputLimit = kLineOutputLimit, kernelLimit = kLineKernelQueueLimit;
};

bool IsSocket(int fd) {
  int type = 0;
  socklen_t len = sizeof(type);
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0;
}

std::size_t OutEnd(const FdLine& l) { return static_cast<std::size_t>(l.window.at - l.out); }
std::size_t Pending(const FdLine& l) { return OutEnd(l) - l.outStart; }

// The window's end: as much as FdWrite would take with no flush falling due,
// in place. Nothing while the line is down (FdWrite discards then).
void SetWindow(FdLine& l) {
  std::size_t end = OutEnd(l);
  if (l.connected) {
    const std::size_t most = l.writeBlocked ? l.outputLimit : std::min(l.outputLimit, kLineFlushAt - 1);
    end = std::max(end, std::min(sizeof l.out, l.outStart + most));
  }
  l.window.end = l.out + end;
}


// Waits for a descriptor; false on timeout or error (EINTR is waited out).
bool WaitFor(int fd, short events, int64_t untilMs) {
  for (;;) {
    int64_t left = untilMs - MachineHostNowMs();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

void Flush(FdLine& l);

// What is still buffered goes out before the descriptor closes, as fast as
// the caller takes it, until kCloseLimitMs after `startMs`.
void FlushAll(FdLine& l, int64_t startMs) {
  for (;;) {
    Flush(l);
    if (!l.connected || Pending(l) == 0) return;
    if (l.kernelFull) {
      // The kernel would take more than the line lets it hold: poll() would
      // answer at once, so the wait is a short sleep.
      if (MachineHostNowMs() >= startMs + kCloseLimitMs) return;
      (void)::poll(nullptr, 0, 5);
      continue;
    }
    if (!WaitFor(l.setup.writeFd, POLLOUT, startMs + kCloseLimitMs)) return;
  }
}

// Closing a socket with unread input resets the connection, and the caller
// loses whatever was still on its way. So a socket of our own ends in order:
// the sending side is shut down (the caller sees the end after every byte),
// and the caller's input is read and dropped until the caller closes its
// side, or has acknowledged everything and stays quiet, or the time is up.
void EndInOrder(FdLine& l, int64_t startMs) {
  const int fd = l.setup.writeFd;
  if (!l.setup.lingerOnClose || !l.writeIsSocket || fd < 0) return;
  if (::shutdown(fd, SHUT_WR) != 0) return;
  const int64_t untilMs = startMs + kCloseLimitMs;
  int64_t quietSinceMs = MachineHostNowMs();
  uint8_t drop[4096];
  for (;;) {
    int unacknowledged = 0;
    bool delivered = ::ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
    int64_t nowMs = MachineHostNowMs();
    if (delivered && nowMs - quietSinceMs >= kCloseQuietMs) return;
    if (nowMs >= untilMs) return;
    // Short steps while data is in flight: its acknowledgement is no event.
    if (!WaitFor(fd, POLLIN, std::min(untilMs, nowMs + (delivered ? kCloseQuietMs : 10)))) continue;
    ssize_t n = ::recv(fd, drop, sizeof drop, MSG_DONTWAIT);
    if (n == 0) return;  // the caller has closed: it has everything
    if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return;
    quietSinceMs = MachineHostNowMs();
  }
}

// The end of a call on a connected line: the last output, then the end in
// order, within one time limit.
void FinishCall(FdLine& l) {
  const int64_t startMs = MachineHostNowMs();
  FlushAll(l, startMs);
  if (l.connected) EndInOrder(l, startMs);
}

void CloseDescriptors(FdLine& l) {
  // Settings (a terminal's mode) go back while the descriptor is still ours.
  if (l.setup.hooks.release != nullptr) {
    l.setup.hooks.release(l.setup.hooks.context);
    l.setup.hooks = FdLineHooks{};
  }
  if (l.savedSendBuffer > 0 && l.setup.writeFd >= 0) {
    // The kernel doubles what it is given: half of what it reported.
    const int size = l.savedSendBuffer / 2;
    (void)setsockopt(l.setup.writeFd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
  int fds[2] = {l.setup.readFd, l.setup.writeFd};
  int flags[2] = {l.readFlags, l.writeFlags};
  for (int i = 0; i < 2; ++i) {
    if (fds[i] < 0 || (i == 1 && fds[1] == fds[0])) continue;
    if (flags[i] >= 0) (void)fcntl(fds[i], F_SETFL, flags[i]);
    if (l.setup.nullOnHangUp) {
      // Keep 0 and 1 taken so a later open() never lands on them.
      int null = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null >= 0) {
        (void)dup2(null, fds[i]);
        if (null != fds[i]) close(null);
        continue;
      }
    }
    close(fds[i]);
  }
  l.setup.readFd = l.setup.writeFd = -1;
}

// Carrier drops: a closed socket, EOF, an error on the descriptor, a hang-up.
void Disconnect(FdLine& l) {
  if (!l.connected) return;
  l.connected = false;
  l.status &= static_cast<uint8_t>(~kLineDcd);
  l.outStart = 0;
  l.window.at = l.out;
  SetWindow(l);
  // A tty stays open: its carrier may come back, and DTR is still ours.
  if (l.setup.hooks.readModem == nullptr) CloseDescriptors(l);
}

constexpr uint64_t kRateSpanNs = 100'000'000;
constexpr double kHoldSeconds = 0.2;
constexpr std::size_t kHoldLeast = 1024;

void MeasureRate(FdLine& l, std::size_t queued) {
  const uint64_t now = MachineHostNowNs();
  if (l.rateMarkNs != 0 && now - l.rateMarkNs < kRateSpanNs) return;
  const uint64_t delivered = l.written - queued;
  // A span in which output ran out says how fast the door sent, not how fast
  // the line goes. With a fifth of a second's worth allowed and a flush at
  // least every idle wait, a faster line shows within a few spans.
  if (l.rateMarkNs != 0 && !l.ranDry) {
    const double sample = static_cast<double>(delivered - l.deliveredAtMark) * 1e9 / static_cast<double>(now - l.rateMarkNs);
    l.deliveredPerSec = l.deliveredPerSec == 0 ? sample : 0.7 * l.deliveredPerSec + 0.3 * sample;
  }
  l.rateMarkNs = now;
  l.deliveredAtMark = delivered;
  l.ranDry = false;
  const auto hold = [&l](std::size_t most) {
    if (l.deliveredPerSec <= 0) return most;
    const double bytes = l.deliveredPerSec * kHoldSeconds;
    return bytes >= static_cast<double>(most) ? most : std::max(kHoldLeast, static_cast<std::size_t>(bytes));
  };
  l.outputLimit = hold(kLineOutputLimit);
  l.kernelLimit = hold(kLineKernelQueueLimit);
}

// Bytes the kernel still holds for the caller; 0 where it cannot say (a pipe).
std::size_t KernelQueued(const FdLine& l) {
  int queued = 0;
  if (::ioctl(l.setup.writeFd, l.writeIsSocket ? SIOCOUTQ : TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

void FlushOut(FdLine& l);

void Flush(FdLine& l) {
  FlushOut(l);
  SetWindow(l);
}

void FlushOut(FdLine& l) {
  l.kernelFull = false;
  if (!l.connected || Pending(l) == 0) {
    l.ranDry = true;
    return;
  }
  const std::size_t queued = KernelQueued(l);
  MeasureRate(l, queued);
  if (queued >= l.kernelLimit) {
    // No write is tried, so a caller who has gone is seen here.
    pollfd p{l.setup.writeFd, 0, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0) {
      Disconnect(l);
      return;
    }
    l.kernelFull = true;
    l.writeBlocked = true;
    return;
  }
  std::size_t room = l.kernelLimit - queued;
  while (l.connected && Pending(l) > 0 && room > 0) {
    const uint8_t* p = l.out + l.outStart;
    const std::size_t size = std::min(Pending(l), room);
    ssize_t n = l.writeIsSocket ? send(l.setup.writeFd, p, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                : write(l.setup.writeFd, p, size);
    if (n > 0) {
      l.outStart += static_cast<std::size_t>(n);
      l.written += static_cast<uint64_t>(n);
      room -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      l.writeBlocked = true;
      break;
    }
    Disconnect(l);  // EPIPE, ECONNRESET, EIO: the caller is gone
    return;
  }
  if (room == 0 && Pending(l) > 0) {
    l.kernelFull = true;
    l.writeBlocked = true;
  }
  if (Pending(l) == 0) l.ranDry = true;
  if (l.outStart == OutEnd(l)) {
    l.outStart = 0;
    l.window.at = l.out;
  }
}

void ReadIn(FdLine& l) {
  if (!l.connected || l.in.size() - l.inStart > 0) return;
  l.inStart = 0;
  // Read into a chunk of our own and keep only what came: sizing the vector
  // for the read would zero the whole chunk on every pump, also on the
  // (usual) pumps that find nothing.
  uint8_t chunk[kLineReadChunk];
  ssize_t n;
  do {
    n = l.readIsSocket ? recv(l.setup.readFd, chunk, sizeof chunk, MSG_DONTWAIT)
                       : read(l.setup.readFd, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    l.in.assign(chunk, chunk + n);
    // A full chunk means more is likely waiting: read again at the next pump.
    if (static_cast<std::size_t>(n) == kLineReadChunk) l.pumpSoon = true;
    return;
  }
  l.in.clear();
  if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) Disconnect(l);
}

void PumpNow(FdLine& l) {
  l.lastPumpNs = MachineTouchNowNs();
  l.pumpSoon = false;
  l.writeBlocked = false;
  Flush(l);
  ReadIn(l);
  if (l.connected && l.setup.hooks.readModem != nullptr) {
    l.status = l.setup.hooks.readModem(l.setup.hooks.context);
  }
}

std::size_t FdWrite(void* c, const uint8_t* data, std::size_t size) {
  FdLine& l = *static_cast<FdLine*>(c);
  if (!l.connected) return size;
  // The transmitter would stall: try to make room, unless the descriptor
  // has just refused more.
  if (Pending(l) + size > l.outputLimit && !l.writeBlocked) Flush(l);
  if (!l.connected) return size;
  std::size_t room = Pending(l) < l.outputLimit ? l.outputLimit - Pending(l) : 0;
  std::size_t take = size < room ? size : room;
  if (OutEnd(l) + take > sizeof l.out) {
    // What is pending moves to the front; with the limit kept it then fits.
    const std::size_t pending = Pending(l);
    std::memmove(l.out, l.out + l.outStart, pending);
    l.outStart = 0;
    l.window.at = l.out + pending;
  }
  std::memcpy(l.window.at, data, take);
  l.window.at += take;
  if (Pending(l) >= kLineFlushAt && !l.writeBlocked) Flush(l);
  SetWindow(l);
  return take;
}

std::size_t FdRead(void* c, uint8_t* buffer, std::size_t size) {
  FdLine& l = *static_cast<FdLine*>(c);
  std::size_t have = l.in.size() - l.inStart;
  std::size_t take = size < have ? size : have;
  if (take > 0) {
    std::memcpy(buffer, l.in.data() + l.inStart, take);
    l.takenSinceWait = true;
  }
  l.inStart += take;
  return take;
}

// Input left over from a read that its reader is still working through (a
// wrapper that takes it in helpings): the next helping is due at once.
bool FdHasWork(void* c) {
  FdLine& l = *static_cast<FdLine*>(c);
  bool work = l.connected && l.in.size() - l.inStart > 0 && l.takenSinceWait;
  l.takenSinceWait = false;
  return work;
}

void FdSetModem(void* c, bool dtr, bool rts) {
  FdLine& l = *static_cast<FdLine*>(c);
  bool dropped = l.dtr && !dtr;
  l.dtr = dtr;
  if (l.setup.hooks.writeModem != nullptr) {
    if (l.setup.readFd >= 0) l.setup.hooks.writeModem(l.setup.hooks.context, dtr, rts);
    return;
  }
  if (dropped && l.setup.hangUpOnDtrDrop && l.connected) {
    // What the door sent goes out before the hang-up, and the caller gets
    // it all before the connection ends.
    FinishCall(l);
    Disconnect(l);
  }
}

uint8_t FdModemStatus(void* c) { return static_cast<FdLine*>(c)->status; }

void FdSendBreak(void* c) {
  FdLine& l = *static_cast<FdLine*>(c);
  if (l.setup.hooks.sendBreak != nullptr && l.connected) {
    Flush(l);
    l.setup.hooks.sendBreak(l.setup.hooks.context);
  }
}

void FdSetFormat(void* c, uint32_t baud, uint8_t lineControl) {
  FdLine& l = *static_cast<FdLine*>(c);
  if (l.setup.hooks.setFormat != nullptr && l.setup.readFd >= 0) {
    l.setup.hooks.setFormat(l.setup.hooks.context, baud, lineControl);
  }
}

void FdPump(void* c) {
  FdLine& l = *static_cast<FdLine*>(c);
  // Within a machine touch its clock read serves: a second one per touch
  // would say the same.
  if (!l.pumpSoon && MachineTouchNowNs() - l.lastPumpNs < kPumpIntervalNs) return;
  PumpNow(l);
}

void FdCollectPollFds(void* c, std::vector<pollfd>& fds) {
  FdLine& l = *static_cast<FdLine*>(c);
  l.writeBlocked = false;
  Flush(l);
  l.pumpSoon = true;  // whatever wakes the wait is read right after it
  if (!l.connected) return;
  // A descriptor is watched only for what the line can do with it now: input
  // only while the bytes read before have been taken (a program that does not
  // read the port leaves them, and a readable descriptor, or one at its end
  // or hung up, would otherwise end every wait at once), output only while
  // some is pending. poll() reports a hang-up or an error of a watched
  // descriptor whatever it was asked for, so an idle line is not watched.
  short readEvents = l.in.size() - l.inStart == 0 ? POLLIN : 0;
  short writeEvents = Pending(l) > 0 && !l.kernelFull ? POLLOUT : 0;
  if (l.setup.readFd == l.setup.writeFd) {
    if ((readEvents | writeEvents) != 0) {
      fds.push_back({l.setup.readFd, static_cast<short>(readEvents | writeEvents), 0});
    }
    return;
  }
  if (readEvents != 0) fds.push_back({l.setup.readFd, readEvents, 0});
  if (writeEvents != 0) fds.push_back({l.setup.writeFd, writeEvents, 0});
}

void FdClose(void* c) {
  FdLine* l = static_cast<FdLine*>(c);
  if (l->connected) FinishCall(*l);
  CloseDescriptors(*l);
  delete l;
}

int MakeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  if ((flags & O_NONBLOCK) == 0) (void)fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

}  // namespace

bool LineOpenDescriptors(const FdLineSetup& setup, HostLine& line, std::string& message) {
  if (setup.readFd < 0 || setup.writeFd < 0 || fcntl(setup.readFd, F_GETFL) < 0 ||
      fcntl(setup.writeFd, F_GETFL) < 0) {
    message = "descriptor " + std::to_string(setup.readFd < 0 ? setup.writeFd : setup.readFd) +
              " is not open";
    return false;
  }
  // A caller who goes away must drop carrier, not kill the door.
  signal(SIGPIPE, SIG_IGN);
  FdLine* l = new FdLine;
  l->setup = setup;
  l->readIsSocket = IsSocket(setup.readFd);
  l->writeIsSocket = IsSocket(setup.writeFd);
  if (!l->readIsSocket) l->readFlags = MakeNonBlocking(setup.readFd);
  if (!l->writeIsSocket && setup.writeFd != setup.readFd) l->writeFlags = MakeNonBlocking(setup.writeFd);
  if (l->writeIsSocket) {
    // A socket's send buffer grows to megabytes on its own; a small one
    // bounds what waits there and wakes the line when room comes.
    int size = 0;
    socklen_t len = sizeof size;
    if (getsockopt(setup.writeFd, SOL_SOCKET, SO_SNDBUF, &size, &len) == 0) l->savedSendBuffer = size;
    (void)setsockopt(setup.writeFd, SOL_SOCKET, SO_SNDBUF, &kLineSocketSendBuffer, sizeof kLineSocketSendBuffer);
  }
  if (setup.hooks.readModem != nullptr) l->status = setup.hooks.readModem(setup.hooks.context);
  line = HostLine{FdWrite,   FdRead,           FdSetModem,  FdModemStatus, FdSendBreak,
                  FdPump,    FdCollectPollFds, FdSetFormat, FdClose,       l,
                  FdHasWork, &l->window};
  SetWindow(*l);
  return true;
}

bool LineOpenFd(int fd, HostLine& line, std::string& message) {
  FdLineSetup setup;
  setup.readFd = setup.writeFd = fd;
  // An inherited descriptor below 3 is one of the standard handles: keep
  // the number taken after a hang-up.
  setup.nullOnHangUp = fd <= 2;
  return LineOpenDescriptors(setup, line, message);
}
