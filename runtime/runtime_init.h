// The runtime's own start-up, run once by the program entry after the
// machine has booted and before the door program's code. The door's start-up
// from the command line and the host files is DoorStartup, not this.
#pragma once

// In order: the local console's ANSI interpreter, the comm layer's modules,
// then the door runtime's two-minute-warning flag.
void TessraInit();
