// The sysop's jump to DOS and RunDosCommand: the port is handed over around
// the child program, and the door's edited environment goes with it. The
// child's search and the swapping are ExecProgram's (shell/).
#include "comm/port.h"
#include "runtime/door_state.h"
#include "runtime/input.h"
#include "runtime/output.h"
#include "runtime/sysop_keys.h"
#include "shell/env_table.h"
#include "shell/exec_program.h"

namespace {

// EMS, then XMS, then a swap file, without the free-space check on network
// drives.
constexpr uint16_t kShellSwapFlags = 519;
// More than DOS ever has free: the door is always swapped out.
constexpr uint16_t kShellNeededParas = 65535;
// Idle passes that let input sent during the shell arrive before it is dropped.
constexpr int kStaleInputPasses = 3;
// At most about five seconds for the caller's output to drain.
constexpr uint16_t kShellDrainTicks = 91;

}  // namespace

uint16_t RunDosCommand(const PString& command) {
  // What the caller was sent goes out before the port is released: the
  // interrupt handler that sends it does not run while the child does.
  if (!door.localMode) PortDrainOut(door.comPort, kShellDrainTicks);
  PortSuspend();
  const PString parameters = command.empty() ? PString() : PStrCutCopy("/C " + command);
  const uint16_t result = ExecProgram("", parameters, kShellSwapFlags, kShellNeededParas, true);
  PortResume();
  return result;
}

void SysopJumpToDos() {
  DoorWrite("SysOp has left the building...");
  SetEnvVar("PROMPT=Type \"EXIT\" to return to Tessra Version 2.66$_$p$g");
  // A shell that could not start reports nothing: the door goes on.
  RunDosCommand("");
  // What the caller sent during the shell is still on its way in from the
  // host line: a few passes let it arrive, so that FlushInput drops it.
  for (int pass = 0; pass < kStaleInputPasses; ++pass) ReleaseTimeSlice();
  FlushInput();
  DoorWrite("Thnx for waiting.");
}
