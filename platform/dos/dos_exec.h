// Running a child program (EXEC, function 4B00h) as a host process, its
// termination word (4Dh), the DOS version (30h), parsing a file name into an
// FCB (29h). A DOS program name maps
// to a host file: an executable host file runs as itself, the platform's
// COMMAND.COM (a file of that name that is not executable) runs the host's
// shell. Not the program search or the swapping (shell/).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The local console around a child: the host descriptor of the terminal
// (-1 when there is none), and what to do before and after the child runs
// (give the terminal back in its normal mode, take it again and repaint).
struct DosExecConsole {
  int (*terminalFd)();
  void (*beforeChild)();
  void (*afterChild)();
};
void DosExecSetConsole(const DosExecConsole& console);

// The console carried elsewhere (the attach socket): the child gets a
// pseudo-terminal of the door's as its console, in a session of its own,
// and while it runs `carry` moves that terminal's bytes to and from the
// sysop. `open` gives the terminal side for the child (-1 when the console
// is not carried, kRelayUnavailable when no terminal can be made: EXEC then
// fails with error 4, too many open files); `carry` waits
// at most `waitMs` (less when `wakeFd` becomes readable or a signal comes);
// `close` ends the terminal once the child has ended.
struct DosExecRelay {
  int (*open)();
  void (*carry)(int wakeFd, int waitMs);
  void (*close)();
};
void DosExecSetRelay(const DosExecRelay& relay);
constexpr int kRelayUnavailable = -2;

// True when a signal has asked the program to end. While a child runs the
// door then ends it: SIGHUP to its process group (and SIGCONT, should it be
// stopped), SIGKILL after kChildEndGraceMs; EXEC then returns as for any
// child, and the program ends in order at its next wait.
void DosExecSetEndCheck(bool (*endRequested)());
constexpr int kChildEndGraceMs = 3000;

// Called while the child runs, after the free memory has been overwritten
// (tests: stand in for what a child does to DOS memory). May be null.
using DosChildHook = void (*)();
void DosExecSetChildHook(DosChildHook hook);

// The byte the free conventional memory is filled with while a child runs.
constexpr uint8_t kChildFillByte = 0xF6;

// Function 4B00h: runs `program` (a DOS path) with the parameter block at
// seg:off (environment segment, far command tail, two far FCBs). Standard
// input, output and error are what handles 0-2 of the job file table name.
// 0, or a DOS error: 2 / 3 not found, 5 a directory or not allowed, 8 no
// memory for the process, 10 a bad environment, 11 not a program.
int DosExec(std::string_view program, uint16_t paramSeg, uint16_t paramOff);
// Function 4Dh: termination type (high byte: 0 normal, 1 Ctrl-C) and exit
// code of the last child; reading it clears it.
uint16_t DosChildReturnCode();

// Function 4Ch as a resident kernel uses it: ends the process at once with
// `code`, without the program's exit chain (which lies in memory that may
// be gone); the machine's devices are shut down, the terminal restored.
[[noreturn]] void DosTerminate(uint8_t code);

// Function 30h.
void DosGetVersion(uint8_t& major, uint8_t& minor);

// Function 29h: parses a file name at the start of `text` into the FCB at
// seg:off; flag bit 0 skips leading separators. `used` gets the characters
// taken. Returns 0, 1 when the name has wildcards, FFh for a bad drive.
uint8_t DosParseFcb(std::string_view text, uint8_t flags, uint16_t fcbSeg, uint16_t fcbOff,
                    std::size_t& used);

// Host argument vector and shell translation (exposed for tests): the
// argument list a DOS command tail becomes for the host file `hostPath`.
std::vector<std::string> DosExecArgs(const std::string& hostPath, bool commandInterpreter,
                                     std::string_view tail);
