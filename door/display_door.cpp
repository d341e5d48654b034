// The display door's main sequence (placeholder until the runtime lands).
#include "door/display_door.h"

#include "platform/program.h"

void DisplayDoorMain(int, char**) { Halt(0); }
