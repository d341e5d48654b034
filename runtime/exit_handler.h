// The door's end: the exit handler that writes the host files back, releases
// the port and restores the local screen, and the hang-up-and-exit operation.
// Error texts and the run-time error report are in error_report.h.
#pragma once

// Installed by DoorStartup on the exit handler chain.
void DoorExitHandler();
// Hangs up (unless local) and ends the program with exit code 0.
[[noreturn]] void EndCall();
// Closes the door's port and stops carrier checking.
void CloseDoorPort();
