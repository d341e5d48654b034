// The global DoorState.
#include "runtime/door_state.h"

DoorState door;

void DoorStateReset() { door = DoorState{}; }
