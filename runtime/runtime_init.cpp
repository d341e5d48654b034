// TessraInit: the module start-ups in the order the subsystems depend on,
// and the idle loop's handlers in the rooms above it.
#include "runtime/runtime_init.h"

#include "comm/comm_init.h"
#include "console/ansi_interpreter.h"
#include "runtime/display_file.h"
#include "runtime/door_state.h"
#include "runtime/input.h"
#include "runtime/sysop_keys.h"

// Filled before the program runs (constant initialisation), so every wait
// has them, a test's that never calls TessraInit too.
IdleHandlers idleHandlers = {HandleSysopKey, DisplayFile};

void TessraInit() {
  ResetAnsiParser();
  CommInit();
  door.timeWarned = false;
}
