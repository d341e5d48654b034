// Boot of the machine from the TESSRA_* settings: each device's set-up is
// called here in order; a bad setting stops the boot with a message.
#include "platform/boot/machine_boot.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/bios/bios_setup.h"
#include "platform/bios/ems_driver.h"
#include "platform/bios/xms_driver.h"
#include "platform/core/clock.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_long_dirs.h"
#include "platform/dos/dos_exec.h"
#include "platform/dos/dos_paths.h"
#include "platform/bios/fossil_bios.h"
#include "platform/bios/std_output.h"
#include "platform/host/call_status_file.h"
#include "platform/host/console_socket.h"
#include "platform/host/cp437.h"
#include "platform/host/signal_watch.h"
#include "platform/host/terminal_device.h"
#include "platform/core/machine.h"
#include "platform/boot/serial_setup.h"
#include "platform/core/settings.h"
#include "platform/bios/video_bios.h"

MachineBootResult MachineBoot() {
  MachineReset();
  MachineBootResult result;

  double rate = 1.0;
  if (!SettingPositiveNumber("TESSRA_CLOCK_RATE", 1.0, rate, result.message)) {
    result.ok = false;
    return result;
  }
  ClockUseReal(rate);
  BiosSetup();
  // First, so that the terminal's own restore handlers leave these signals
  // to the orderly end.
  const bool callerOnTerminal = SerialSettingUsesStdio() && (::isatty(0) || ::isatty(1));
  if (!SignalWatchSetup(callerOnTerminal, result.message)) return MachineBootResult{false, result.message};

  // Device set-up, in order. Each returns false and fills the message for a
  // bad setting. The serial lines come last: a tcp-listen line listens for its
  // caller, and every other setting must have been checked before that.
  if (!VideoSetup(result.message)) return MachineBootResult{false, result.message};
  StdOutSetGlyphs(Cp437ToUtf8);
  if (!TerminalSetup(result.message)) return MachineBootResult{false, result.message};
  if (!ConsoleSocketSetup(result.message)) return MachineBootResult{false, result.message};
  if (!DosSetup(result.message)) return MachineBootResult{false, result.message};
  if (!DosGiveLongDirsDrives(result.message)) return MachineBootResult{false, result.message};
  if (!DosSetDefaultComspec(result.message)) return MachineBootResult{false, result.message};
  DosExecSetConsole(DosExecConsole{TerminalFd, TerminalSuspend, TerminalResume});
  DosExecSetEndCheck(SignalWatchPending);
  static_assert(kConsoleShellUnavailable == kRelayUnavailable);
  DosExecSetRelay(DosExecRelay{ConsoleShellOpen, ConsoleShellCarry, ConsoleShellClose});
  if (!EmsSetup(result.message)) return MachineBootResult{false, result.message};
  if (!XmsSetup(result.message)) return MachineBootResult{false, result.message};
  DosFilesSetup();
  if (!FossilSetup(result.message)) return MachineBootResult{false, result.message};
  if (!SerialSetup(result.message)) return MachineBootResult{false, result.message};
  // Last: the status file says a door runs, once nothing can stop the boot.
  if (!CallStatusFileSetup(result.message)) return MachineBootResult{false, result.message};

  return result;
}
