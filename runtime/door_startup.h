// Door start-up: the exit handler, the command-line switches in two passes
// around reading the host BBS's files, local or remote, and the door's port.
// The records' layout is in host_records.h; the exit side in exit_handler.h;
// the switches in switches.h; opening and reading host files in host_files.h.
#pragma once
#include "platform/core/pstring.h"

// The first thing a door program calls: fills DoorState, or ends the program
// with an exit code (switch help, a bad switch, a port that will not open).
void DoorStartup();

// bbsHomeDir from HALCYONBB: a DOS path (C:\BBS) or a host path (/srv/bbs);
// a separator is added unless the value already ends in "\" or "/".
void SetBbsHomeDir();
// Host file names for the node: bbsHomeDir + "HCYDOOR.DA" / "HALCYON.CF" + node.
PString DropFileName();
PString BoardConfigFileName();

// Read the host files into doorInfo / boardConfig; a missing or unopenable
// file changes nothing; a short file fills what it holds, zeros elsewhere.
void ReadDropFile();
void ReadBoardConfig();

// The colour strings of a board configuration that was not read.
void FillDefaultColourStrings();

// Selects the driver, opens the port the host BBS left open, checks the
// carrier, sets up flow control and creates the modem record.
void OpenDoorPort();
