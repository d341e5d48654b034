// The sysop's jump to DOS and RunDosCommand: the port is handed over around
// the child program, and the door's edited environment goes with it. The
// child's search and the swapping are ExecProgram's (shell/).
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

}  // namespace

uint16_t RunDosCommand(const PString& command) {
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
  FlushInput();
  DoorWrite("Thnx for waiting.");
}
