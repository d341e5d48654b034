// Booting the machine from the TESSRA_* settings: every setting read and
// checked first, then the devices built. The machine itself (idle wait,
// shutdown) is core/machine.h.
#pragma once
#include <string>

// Result of booting: false with a message for a bad setting.
struct MachineBootResult {
  bool ok = true;
  std::string message;
};

// Builds the machine from the TESSRA_* environment settings.
MachineBootResult MachineBoot();
