// DoorStartup: installs the exit handler and fills DoorState.
#include "runtime/door_startup.h"

#include "platform/program.h"
#include "runtime/door_state.h"
#include "runtime/exit_handler.h"

void DoorStartup() {
  door.previousExitHandler = ExitProc;
  ExitProc = DoorExitHandler;
}
