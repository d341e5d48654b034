// The machine's device list and its touch point: devices register here and
// are advanced whenever the program touches the machine. Below the idle wait
// and the I/O bus, which both use it; nothing runs on its own thread.
#pragma once
#include <poll.h>

#include <cstdint>
#include <vector>

struct MachineDevice {
  // Moves the device's emulated state forward; must be cheap and never block.
  void (*advance)(void* context);
  // Adds the host descriptors the device waits on while the machine is idle.
  void (*collectPollFds)(void* context, std::vector<pollfd>& fds);
  // Last call at program end (paint the last screen, restore the terminal,
  // close host descriptors). May be null.
  void (*shutdown)(void* context);
  void* context;
  // May be null. True while the device has work the program can do now: the
  // idle wait then does not block. Called once in every idle wait.
  bool (*hasWork)(void* context) = nullptr;
  // May be null. The host time (CLOCK_MONOTONIC, nanoseconds) by which the
  // device must be advanced although none of its descriptors woke the wait
  // (a byte finishing on a paced line, a timeout, a repaint); false when
  // nothing is due.
  bool (*nextDeadlineNs)(void* context, uint64_t& atNs) = nullptr;
};

// Idle detection for a device that passes data between the host and the
// program, as a multitasker tells a busy task from an idle one: every byte or
// key the device hands the program or takes from it, and every one that
// arrives for it, counts as activity, and the idle waits do not block until
// the program has released its time slice kQuietWaitsBeforeSleep times in a
// row with nothing passing. The program has then had every chance to act on
// what it was given: the door's idle loop releases twice in each pass, and
// the pass that finds a key releases twice more before it acts on it, so a
// byte handed over just before a pass is acted on within four releases.
constexpr uint8_t kQuietWaitsBeforeSleep = 4;
struct DeviceActivity {
  uint8_t quietWaits = kQuietWaitsBeforeSleep;
};
inline void DeviceActivityNote(DeviceActivity& a) { a.quietWaits = 0; }
// For hasWork: true while the device has been active within the last
// kQuietWaitsBeforeSleep waits; counts this wait.
inline bool DeviceActivityTakeWait(DeviceActivity& a) {
  if (a.quietWaits >= kQuietWaitsBeforeSleep) return false;
  ++a.quietWaits;
  return true;
}

// The host's monotonic clock in nanoseconds (the time base of deadlines).
uint64_t MachineHostNowNs();
// The same in milliseconds, for the host side's own pacing and waits.
inline int64_t MachineHostNowMs() { return static_cast<int64_t>(MachineHostNowNs() / 1'000'000ull); }
// The same clock as read once at the start of the touch in progress, for the
// devices it advances (a time stamp, a due test); outside a touch, the clock
// itself. Not for a loop that waits for the time to pass: it stands still
// during a touch.
uint64_t MachineTouchNowNs();
// The touch's clock in milliseconds.
inline int64_t MachineTouchNowMs() { return static_cast<int64_t>(MachineTouchNowNs() / 1'000'000ull); }

void MachineAddDevice(const MachineDevice& device);
void MachineRemoveDevice(void* context);

// Called by the platform at every point where the program touches the
// machine (port I/O, software interrupts, the tick count, enabling interrupts).
void MachineTouch();

// The devices registered now, in the order they were added.
const std::vector<MachineDevice>& MachineDevices();
// Forgets every device (tests).
void MachineClearDevices();
