// Door start-up: the exit handler, the command-line switches in two passes
// around reading the host BBS's files, local or remote, and the door's port.
// The records' layout is in host_records.h; the exit side in exit_handler.h.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/pstring.h"

// The first thing a door program calls: fills DoorState, or ends the program
// with an exit code (switch help, a bad switch, a port that will not open).
void DoorStartup();
