// The door's port handed over to a child program and taken back: the
// runtime's side of the sysop's DOS shell. The port layer's own save and
// restore are PortSaveState and PortRestoreState (comm/port.h).
#pragma once
#include "comm/port.h"

// Port registers and vector saved by PortSuspend for PortResume.
extern PortSaveArea portSaveArea;

// Hand the port over to a child program and take it back (unless local).
void PortSuspend();
void PortResume();
