// Door start-up: the exit handler, the command-line switches in two passes
// around reading the host BBS's files, local or remote, and the door's port.
// The records' layout is in host_records.h; the exit side in exit_handler.h.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/dos/dos_files.h"
#include "platform/dos/record_file.h"
#include "platform/core/pstring.h"

// The first thing a door program calls: fills DoorState, or ends the program
// with an exit code (switch help, a bad switch, a port that will not open).
void DoorStartup();

// Pass 1 acts on ?, D, N and Q; pass 2 on A, C, L and T. Every parameter from
// firstSwitchParam on must be "/" or "-" and a letter (else AbortStartup 1).
void ParseSwitches(int pass);
// The node digit of a parameter of exactly three characters (-N5); any other
// length ends with AbortStartup 2; a third character that is no digit gives 0.
void ParseNodeSwitch(std::string_view param);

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

// Opens a host file for reading with others allowed to read: up to 21 tries
// in a row, each result in lastIoResult. True with the handle open.
bool OpenHostFile(const PString& name, DosHandle& handle);
// The read-only open with the sharing of the file mode in force: up to
// `tries` in a row, each result in lastIoResult.
bool OpenForReading(const PString& name, int tries, DosHandle& handle);
// Up to `tries` opens of a file with `mode` (the current fileMode unless
// given), each result in lastIoResult; true with the handle open.
bool OpenWithTries(const PString& name, int tries, DosHandle& handle, uint8_t mode = fileMode);
// Reads one record of `size` bytes at record `index`; what the file lacks
// stays zero. False when nothing could be read (a read error, or a record
// wholly past the end). `got`, when given, receives the bytes read.
bool ReadRecord(DosHandle handle, uint32_t index, uint8_t* record, uint32_t size,
                uint32_t* got = nullptr);

// The colour strings of a board configuration that was not read.
void FillDefaultColourStrings();

// Selects the driver, opens the port the host BBS left open, checks the
// carrier, sets up flow control and creates the modem record.
void OpenDoorPort();

// On the local screen only; both end the program.
[[noreturn]] void ShowSwitchHelp();
[[noreturn]] void AbortStartup(const PString& detail, uint8_t code);
