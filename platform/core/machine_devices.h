// The machine's device list and its touch point: devices register here and
// are advanced whenever the program touches the machine. Below the idle wait
// and the I/O bus, which both use it; nothing runs on its own thread.
#pragma once
#include <poll.h>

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

// The devices registered now, in the order they were added.
const std::vector<MachineDevice>& MachineDevices();
// Forgets every device (tests).
void MachineClearDevices();
