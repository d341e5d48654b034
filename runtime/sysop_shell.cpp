// The sysop's jump to DOS and RunDosCommand: the port is handed over around
// the child program, and the door's edited environment goes with it; a shell
// that cannot start is said on the status bar. The child's search and the
// swapping are ExecProgram's (shell/).
#include <string>

#include "comm/port.h"
#include "comm/timers.h"
#include "platform/core/machine.h"
#include "runtime/error_report.h"
#include "runtime/status_notice.h"
#include "runtime/door_state.h"
#include "runtime/input.h"
#include "runtime/output.h"
#include "runtime/port_handover.h"
#include "runtime/sysop_keys.h"
#include "runtime/time_slice.h"
#include "shell/env_table.h"
#include "shell/exec_program.h"

namespace {

// EMS, then XMS, then a swap file, without the free-space check on network
// drives.
constexpr uint16_t kShellSwapFlags = 519;
// More than DOS ever has free: the door is always swapped out.
constexpr uint16_t kShellNeededParas = 65535;
// Input sent during the shell is still on its way in (the host line, the
// UART's FIFO and its timeout, the interrupt): short waits for about a
// quarter of a second let it arrive before it is dropped. Full idle passes
// would wait up to a second each with nothing passing, and keys the sysop
// types after the shell would be dropped meanwhile.
constexpr int kStaleInputWaitMs = 20;
constexpr int32_t kStaleInputTicks = 5;
// At most about five seconds for the caller's output to drain.
constexpr uint16_t kShellDrainTicks = 91;

// How long the sysop reads why the shell did not start.
constexpr int32_t kShellNoticeMs = 2000;

std::string Env(const char* name) { return std::string(GetEnvVar(name)); }

// DOS errors EXEC and opening a file give, in words.
std::string DosErrorWords(uint8_t error) {
  switch (error) {
    case 8: return "Not enough memory";
    case 10: return "Bad environment";
    case 11: return "Not a program (bad format)";
    default: return std::string(ErrorNumberText(error));
  }
}

}  // namespace

std::string ShellFailureText(uint16_t result) {
  const uint8_t detail = static_cast<uint8_t>(result & 0xFF);
  const std::string comspec = " (COMSPEC=" + Env("COMSPEC") + ")";
  switch (result) {
    case kExecNoSwapMedium: return "Not enough room to swap the door out (TMP=" + Env("TMP") + ")";
    case kExecKernelInside: return "The swapper's resident part lies where it would be copied: no shell";
    case kExecNoInterpreter: return "No command interpreter: COMMAND.COM not found" + comspec;
    case kExecNoEnvMemory: return "No memory for the shell's environment";
    case kExecNotPrepared: return "Swapping the door out failed: no swap medium was prepared";
    case kExecBlockLost: return "Swapping the door out failed: a memory block of the door was lost";
    case kExecSwapWriteFailed:
      return "Swapping the door out failed: the swap image could not be written (TMP=" + Env("TMP") + ")";
    case kExecBadRedirection: return "The command's redirection is malformed";
    default: break;
  }
  // A host child ends with type 0, or with type 1 and code 0 (Ctrl-C): on
  // this machine no other word means a child that ran.
  switch (result >> 8) {
    case 0x00: return {};
    case 0x01: return detail == 0 ? std::string() : "The shell did not start (result " + std::to_string(result) + ")";
    case 0x02: {
      static constexpr const char* kWhy[] = {"",
                                             ": its drive has no directory",
                                             ": its directory does not exist",
                                             ": a wildcard, or no file name",
                                             ": a bad drive letter",
                                             ": its directory is longer than DOS takes",
                                             ": a drive was not ready"};
      return std::string("Command interpreter not found") + (detail < 7 ? kWhy[detail] : "") + comspec;
    }
    case 0x03: {
      // The platform's COMMAND.COM starts the host shell SHELL names: that
      // may be what is missing.
      const std::string shell = Env("SHELL");
      return "EXEC refused: " + DosErrorWords(detail) + " (DOS error " + std::to_string(detail) + ", COMSPEC=" +
             Env("COMSPEC") + (shell.empty() ? "" : ", SHELL=" + shell) + ")";
    }
    case 0x06:
      return "A redirection file could not be opened: " + DosErrorWords(detail) + " (DOS error " +
             std::to_string(detail) + ")";
    default: return "The shell did not start (result " + std::to_string(result) + ")";
  }
}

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
  // A shell that could not start is said to the sysop (the caller reads
  // the two texts as ever), and the door goes on.
  const std::string why = ShellFailureText(RunDosCommand(""));
  if (!why.empty()) StatusNotice(why, kShellNoticeMs);
  // What the caller sent during the shell is still on its way in from the
  // host line: a few passes let it arrive, so that FlushInput drops it.
  EventTimer settle;
  NewTimer(settle, kStaleInputTicks);
  while (!TimerExpired(settle)) MachineIdle(kStaleInputWaitMs);
  FlushInput();
  DoorWrite("Thnx for waiting.");
}
