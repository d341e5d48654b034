// PortSuspend and PortResume around a child program: the door's port
// released with its interrupt vector put back, then taken again.
#include "runtime/port_handover.h"

#include "runtime/door_state.h"

PortSaveArea portSaveArea;

void PortSuspend() {
  if (door.localMode) return;
  PortSaveState(door.comPort, portSaveArea);
  PortDeactivate(door.comPort, true);
}

void PortResume() {
  if (door.localMode) return;
  PortRestoreState(door.comPort, portSaveArea);
  PortActivate(door.comPort, true);
}
