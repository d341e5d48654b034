// Program entry of the display door: boots the emulated PC from the settings,
// starts the runtime, runs the door, and ends with the exit code the exit
// handler chain left.
#include <cstdio>

#include "door/display_door.h"
#include "platform/dos/dos_env.h"
#include "platform/core/machine.h"
#include "platform/core/program.h"
#include "runtime/runtime_init.h"

int main(int argc, char** argv) {
  MachineBootResult boot = MachineBoot();
  if (!boot.ok) {
    std::fprintf(stderr, "vrmdsp: %s\n", boot.message.c_str());
    return 1;
  }
  int code = 0;
  try {
    ProgramSetArgs(argc, argv);
    TessraInit();
    DisplayDoorMain(argc, argv);
  } catch (const ProgramEnd& end) {
    code = end.exitCode;
  }
  MachineShutdown();
  // Below the door's last screen, now that the terminal is restored; on
  // stderr whether or not a terminal showed the door.
  if (!DisplayDoorOpenProblem().empty()) std::fprintf(stderr, "%s\n", DisplayDoorOpenProblem().c_str());
  return code & 0xFF;
}
