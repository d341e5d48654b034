// The signal watch: async-signal-safe handlers that note the first signal and
// write a byte to a self-pipe, and a machine device that reads the pipe in
// the idle wait and asks the program for an orderly end.
#include "platform/host/signal_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/machine_devices.h"
#include "platform/core/program.h"

namespace {

constexpr int kWatched[] = {SIGHUP, SIGINT, SIGTERM};
// A terminal's hang-up also ends the line's input, and the door then ends
// as for any lost carrier, with its own message; should it not notice (no
// carrier checking), the watch ends it with 99 after this long.
constexpr uint64_t kHangUpGraceNs = 1'000'000'000ull;

volatile sig_atomic_t gSignal = 0;  // the first signal that came, 0 for none
int gPipe[2] = {-1, -1};

struct SignalWatch {
  bool installed = false;
  bool callerOnTerminal = false;
  bool taken = false;         // gSignal has been acted on
  uint64_t hangUpEndNs = 0;   // the end for a terminal's hang-up, 0 for none
};
SignalWatch gWatch;

void OnSignal(int sig) {
  int saved = errno;
  if (gSignal == 0) gSignal = sig;
  if (gPipe[1] >= 0) {
    char b = 0;
    (void)!::write(gPipe[1], &b, 1);  // a full pipe has woken the wait already
  }
  errno = saved;
}

void Drain() {
  char buf[64];
  while (gPipe[0] >= 0 && ::read(gPipe[0], buf, sizeof buf) > 0) {
  }
}

void Advance(void*) {
  if (gSignal == 0) return;
  if (!gWatch.taken) {
    gWatch.taken = true;
    Drain();
    switch (gSignal) {
      case SIGHUP:
        if (gWatch.callerOnTerminal) {
          gWatch.hangUpEndNs = MachineHostNowNs() + kHangUpGraceNs;
        } else {
          ProgramRequestEnd(kExitSigHup);
        }
        break;
      case SIGINT:
        ProgramRequestEnd(kExitSigInt);
        break;
      default:
        ProgramRequestEnd(kExitSigTerm);
        break;
    }
  }
  if (gWatch.hangUpEndNs != 0 && MachineHostNowNs() >= gWatch.hangUpEndNs) {
    gWatch.hangUpEndNs = 0;
    ProgramRequestEnd(99);
  }
}

void CollectPollFds(void*, std::vector<pollfd>& fds) {
  if (gPipe[0] < 0) return;
  // Only a signal writes the pipe; once one has been taken, what it wrote
  // must not end every wait at once.
  if (gSignal != 0) Drain();
  fds.push_back(pollfd{gPipe[0], POLLIN, 0});
}

bool NextDeadline(void*, uint64_t& atNs) {
  if (gWatch.hangUpEndNs == 0) return false;
  atNs = gWatch.hangUpEndNs;
  return true;
}

bool MakePipe(std::string& message) {
  if (gPipe[0] >= 0) return true;
  if (::pipe2(gPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    message = std::string("cannot make the signal pipe: ") + std::strerror(errno);
    gPipe[0] = gPipe[1] = -1;
    return false;
  }
  return true;
}

}  // namespace

bool SignalWatchSetup(bool callerOnTerminal, std::string& message) {
  if (!MakePipe(message)) return false;
  if (!gWatch.installed) {
    for (int sig : kWatched) {
      struct sigaction old {};
      ::sigaction(sig, nullptr, &old);
      if (old.sa_handler == SIG_IGN) continue;  // nohup: stays ignored
      struct sigaction sa {};
      sa.sa_handler = OnSignal;
      sigemptyset(&sa.sa_mask);
      for (int other : kWatched) sigaddset(&sa.sa_mask, other);
      sa.sa_flags = 0;  // no restart: a blocking wait ends and looks
      ::sigaction(sig, &sa, nullptr);
    }
    gWatch.installed = true;
  }
  gWatch.callerOnTerminal = callerOnTerminal;
  gWatch.taken = false;
  gWatch.hangUpEndNs = 0;
  gSignal = 0;
  Drain();
  MachineRemoveDevice(&gWatch);
  MachineAddDevice(MachineDevice{Advance, CollectPollFds, nullptr, &gWatch, nullptr, NextDeadline});
  return true;
}

bool SignalWatchPending() { return gSignal != 0; }

void SignalWatchTake() { Advance(&gWatch); }
