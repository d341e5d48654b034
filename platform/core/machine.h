// The machine as a whole: boot from the settings, the idle wait behind the
// time-slice release, shutdown and the headless flag. The device list and
// the touch point are in machine_devices.h.
#pragma once
#include <string>

#include "platform/core/machine_devices.h"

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
