// The terminal as a machine device: advance reads pending key bytes without
// blocking and paints at most every kPaintIntervalMs; the idle wait polls the
// terminal for input; shutdown paints the last frame and restores the mode.
#include "platform/host/terminal_device.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/bios/bios_keyboard.h"
#include "platform/host/key_queue.h"
#include "platform/host/terminal_keys.h"
#include "platform/host/terminal_mode.h"
#include "platform/host/terminal_render.h"
#include "platform/core/machine.h"
#include "platform/core/settings.h"
#include "platform/devices/speaker.h"

namespace {

constexpr int64_t kPaintIntervalMs = 20;
constexpr std::size_t kReadChunk = 512;
constexpr int kReadsPerAdvance = 4;
// How often advance may read the terminal when nothing asks for it sooner:
// a program busy with port I/O advances the machine far more often than any
// typist needs, and each read is a system call.
constexpr int64_t kReadIntervalMs = 1;
constexpr int kWriteStallMs = 200;

struct TerminalDevice {
  TerminalHandle handle;
  bool active = false;  // a terminal is attached and ours
  bool raw = false;
  bool suspended = false;
  bool idleArmed = false;  // the machine is in an idle wait that polled us
  KeyDecoder decoder;
  RenderState render;
  std::deque<QueuedKey> keys;
  int64_t lastPaintMs = 0;
  int64_t lastReadMs = 0;
  bool readSoon = true;  // read at the next advance (after an idle wait, or more may wait)
  int leaveRows = -1;  // painted rows the signal-time leave bytes were made for
};

TerminalDevice gTerm;

void Detach();

void WriteAll(const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0 && gTerm.active) {
    ssize_t w = ::write(gTerm.handle.writeFd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd pfd{gTerm.handle.writeFd, POLLOUT, 0};
      if (::poll(&pfd, 1, kWriteStallMs) > 0) continue;
      return;  // the terminal does not take output: drop this frame's rest
    }
    Detach();
  }
}

void UpdateLeaveBytes() {
  if (gTerm.render.paintedRows == gTerm.leaveRows) return;
  std::string leave;
  RenderLeave(gTerm.render, leave);
  TerminalSetLeaveBytes(leave);
  gTerm.leaveRows = gTerm.render.paintedRows;
}

void Paint() {
  if (!gTerm.active || gTerm.suspended) return;
  if (TerminalTakeResize()) {
    int rows = 0, cols = 0;
    if (TerminalSize(gTerm.handle, rows, cols)) RenderResize(gTerm.render, rows, cols);
  }
  std::string out;
  RenderFrame(gTerm.render, out);
  if (!out.empty()) WriteAll(out);
  UpdateLeaveBytes();
  gTerm.lastPaintMs = MachineTouchNowMs();
}

void QueueKey(void*, uint16_t word, uint8_t flags) {
  if (gTerm.keys.size() < kMaxQueuedKeys) gTerm.keys.push_back(QueuedKey{word, flags});
}

// Reads what the terminal has, without waiting. True when bytes came.
bool ReadInput(int64_t nowMs) {
  bool got = false;
  uint8_t buf[kReadChunk];
  for (int i = 0; i < kReadsPerAdvance && gTerm.keys.size() < kMaxQueuedKeys; ++i) {
    ssize_t n = ::read(gTerm.handle.readFd, buf, sizeof buf);
    if (n > 0) {
      got = true;
      KeyDecoderFeed(gTerm.decoder, buf, static_cast<std::size_t>(n), nowMs);
      if (static_cast<std::size_t>(n) < sizeof buf) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Detach();  // end of file or an error: the terminal has gone
    break;
  }
  return got;
}

void EnterRaw() {
  if (gTerm.raw || !gTerm.active) return;
  gTerm.raw = TerminalEnterRaw(gTerm.handle);
  if (!gTerm.raw) Detach();
}

void Advance(void*) {
  if (!gTerm.active || gTerm.suspended) return;
  EnterRaw();
  if (!gTerm.active) return;
  int64_t now = MachineTouchNowMs();
  bool got = false;
  if (gTerm.readSoon || gTerm.idleArmed || now - gTerm.lastReadMs >= kReadIntervalMs) {
    got = ReadInput(now);
    gTerm.lastReadMs = now;
    gTerm.readSoon = got;  // a paste may not have come whole yet
  }
  // An idle wait that ended with no further byte: a lone ESC is a key.
  if (gTerm.idleArmed && !got) KeyDecoderFlush(gTerm.decoder);
  gTerm.idleArmed = false;
  KeyDecoderTick(gTerm.decoder, now);
  MoveKeysToBios(gTerm.keys);
  if (now - gTerm.lastPaintMs >= kPaintIntervalMs) Paint();
}

// Decoded keys wait for room in the BIOS buffer; the next advance moves them.
bool HasWork(void*) {
  return gTerm.active && !gTerm.suspended && !gTerm.keys.empty() && BiosKeyboardRoom() > 0;
}

// A changed screen is painted when the paint interval is up, and a lone ESC
// becomes a key when its wait for the rest of a sequence is over, also while
// nothing else wakes the machine.
bool NextDeadline(void*, uint64_t& atNs) {
  if (!gTerm.active || gTerm.suspended) return false;
  bool due = false;
  int64_t atMs = 0;
  if (KeyDecoderWaiting(gTerm.decoder)) {
    atMs = gTerm.decoder.pendingSinceMs + kEscapeWaitMs;
    due = true;
  }
  if (gTerm.raw && RenderPending(gTerm.render)) {
    int64_t paintMs = gTerm.lastPaintMs + kPaintIntervalMs;
    atMs = due ? std::min(atMs, paintMs) : paintMs;
    due = true;
  }
  if (due) atNs = static_cast<uint64_t>(std::max<int64_t>(atMs, 0)) * 1'000'000ull;
  return due;
}

void CollectPollFds(void*, std::vector<pollfd>& fds) {
  if (!gTerm.active || gTerm.suspended) return;
  // Paint before sleeping when due, so the screen is current while nothing happens.
  if (gTerm.raw && MachineTouchNowMs() - gTerm.lastPaintMs >= kPaintIntervalMs) Paint();
  if (gTerm.keys.size() < kMaxQueuedKeys) fds.push_back(pollfd{gTerm.handle.readFd, POLLIN, 0});
  gTerm.readSoon = true;  // whatever wakes the wait is read right after it
  gTerm.idleArmed = KeyDecoderWaiting(gTerm.decoder);
}

// Hands the terminal back: last frame, attributes reset, cursor below it.
// The last frame is painted even when the program never touched the machine
// (and so never took raw mode): its final screen is still worth showing.
void Leave() {
  if (!gTerm.active) return;
  Paint();
  std::string out;
  RenderLeave(gTerm.render, out);
  WriteAll(out);
  TerminalSetLeaveBytes({});
  gTerm.leaveRows = -1;
  TerminalRestoreMode();
  gTerm.raw = false;
}

void Shutdown(void*) {
  if (!gTerm.active) return;
  if (!gTerm.suspended) Leave();
  TerminalClose(gTerm.handle);
  gTerm.active = false;
  speakerBellHook = nullptr;
  MachineRemoveDevice(&gTerm);
}

void Detach() {
  // Nothing more can be written or read; the door goes on headless.
  gTerm.active = false;
  TerminalClose(gTerm.handle);
  gTerm.raw = false;
  speakerBellHook = nullptr;
  MachineSetHeadless(true);
}

void RingBell() {
  if (gTerm.active && !gTerm.suspended) WriteAll("\a");
}

}  // namespace

bool TerminalSetup(std::string& message) {
  KeyboardSetup();
  if (gTerm.active) TerminalClose(gTerm.handle);
  gTerm = TerminalDevice{};
  MachineSetHeadless(true);
  TerminalHandle handle;
  if (!TerminalOpen(SettingValue("TESSRA_CONSOLE"), handle, message)) return false;
  if (!handle.IsOpen()) return true;
  gTerm.handle = handle;
  gTerm.active = true;
  int rows = 24, cols = 80;
  TerminalSize(handle, rows, cols);
  const char* term = std::getenv("TERM");
  bool linuxConsole = term != nullptr && std::strncmp(term, "linux", 5) == 0;
  RenderInit(gTerm.render, rows, cols, linuxConsole);
  KeyDecoderInit(gTerm.decoder, QueueKey, nullptr, KeyProfileForTerm(term));
  gTerm.lastPaintMs = MachineTouchNowMs() - kPaintIntervalMs;
  MachineAddDevice(MachineDevice{Advance, CollectPollFds, Shutdown, &gTerm, HasWork, NextDeadline});
  MachineSetHeadless(false);
  speakerBellHook = RingBell;
  return true;
}

void TerminalSuspend() {
  if (!gTerm.active || gTerm.suspended) return;
  Leave();
  gTerm.suspended = true;
}

void TerminalResume() {
  if (!gTerm.active || !gTerm.suspended) return;
  gTerm.suspended = false;
  gTerm.readSoon = true;
  RenderInvalidate(gTerm.render);
  EnterRaw();
  Paint();
}

int TerminalFd() { return gTerm.active ? gTerm.handle.writeFd : -1; }

void TerminalPaintNow() {
  EnterRaw();
  Paint();
}
