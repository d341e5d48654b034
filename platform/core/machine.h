// The machine as a whole: boot from the settings, the list of devices that
// advance when the program touches the machine, and the idle wait behind the
// time-slice release. Devices register here; nothing runs on its own thread.
#pragma once
#include <poll.h>

#include <string>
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
};

void MachineAddDevice(const MachineDevice& device);
void MachineRemoveDevice(void* context);

// Called by the platform at every point where the program touches the
// machine (port I/O, software interrupts, the tick count, enabling interrupts).
void MachineTouch();

// Blocks in poll() on every watched host descriptor for at most `maxWaitMs`
// and at most one tick, then advances the devices. With the virtual clock it
// does not block: it advances the clock by one tick instead.
void MachineIdle(int maxWaitMs = 55);

// The next `count` idle waits do not block: a device has just handed the
// program something it will look at in its next pass.
void MachineSkipIdleWaits(int count);

// Result of booting: false with a message for a bad setting.
struct MachineBootResult {
  bool ok = true;
  std::string message;
};

// Builds the machine from the TESSRA_* environment settings.
MachineBootResult MachineBoot();
// Runs every device's shutdown hook once, last added first.
void MachineShutdown();
// Removes all devices and resets memory, CPU, bus and programs (tests).
void MachineResetForTest();

// True when no terminal shows the local screen (texts for the local screen
// only then also go to stderr).
bool MachineHeadless();
void MachineSetHeadless(bool headless);
