// DoorExitHandler, EndCall and CloseDoorPort.
#include "runtime/exit_handler.h"

#include "platform/program.h"
#include "runtime/door_state.h"

void DoorExitHandler() { ExitProc = door.previousExitHandler; }

void EndCall() { Halt(0); }

void CloseDoorPort() { door.carrierCheck = false; }
