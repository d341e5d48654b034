// TessraInit: the module start-ups in the order the subsystems depend on.
#include "runtime/runtime_init.h"

#include "comm/comm_init.h"
#include "console/ansi_interpreter.h"
#include "runtime/door_state.h"

void TessraInit() {
  ResetAnsiParser();
  CommInit();
  door.timeWarned = false;
}
