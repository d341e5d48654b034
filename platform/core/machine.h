// The machine as a whole: the idle wait behind the time-slice release,
// shutdown, reset and the headless flag. The device list and the touch point
// are in machine_devices.h; booting from the settings is boot/machine_boot.h.
#pragma once
#include <string>

#include "platform/core/machine_devices.h"

// The longest idle wait, in milliseconds of emulated time: the tick count is
// right whenever it is read, so a program that waits longer between looks
// only sees fewer passes of its idle loop, as under a busy multitasker.
constexpr int kIdleWaitMaxMs = 1000;

// The time-slice release: blocks in poll() on every watched host descriptor
// until one is ready, a device's deadline comes, or `maxWaitMs` of emulated
// time pass, then advances the devices. It does not block at all while a
// device has work the program can do now. With the virtual clock it never
// blocks: it advances the clock by one tick instead. An end asked for by a
// signal happens here, unless `mayEnd` is false (a wait in the middle of an
// operation that must finish first).
void MachineIdle(int maxWaitMs = kIdleWaitMaxMs, bool mayEnd = true);

// Runs every device's shutdown hook once, last added first.
void MachineShutdown();
// Removes all devices and resets memory, CPU, bus and programs: the first
// step of MachineBoot, and a fresh machine for a test.
void MachineReset();

// True when no terminal shows the local screen (texts for the local screen
// only then also go to stderr).
bool MachineHeadless();
void MachineSetHeadless(bool headless);
