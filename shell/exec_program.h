// Running a child program, batch file or the command interpreter with the
// door swapped out: the program search, the command line, the redirections,
// the environment block and the swap decision, handed to the swap engine.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/core/pstring.h"

// Result words (high byte class, low byte detail). A child that ran gives
// its termination type (0 normal, 1 Ctrl-C, 2 critical error, 3 resident)
// in the high byte and its exit code in the low byte.
constexpr uint16_t kExecLoadFailed = 0x0300;       // + the DOS error of EXEC
constexpr uint16_t kExecNoSwapMedium = 0x0101;     // no swap medium was available
constexpr uint16_t kExecKernelInside = 0x0102;     // the kernel's source lies in the kept area
constexpr uint16_t kExecNotFound = 0x0200;         // + (-FindProgram's result)
constexpr uint16_t kExecNoInterpreter = 0x0207;    // a batch file or interpreter run without one
constexpr uint16_t kExecNoEnvMemory = 0x0400;      // no memory for the environment copy
constexpr uint16_t kExecNotPrepared = 0x0500;      // a swap method without a prepared medium
constexpr uint16_t kExecBlockLost = 0x0501;        // an extra block vanished while swapping out
constexpr uint16_t kExecSwapWriteFailed = 0x0502;  // writing the swap image failed
constexpr uint16_t kExecBadRedirection = 0x0600;   // the redirection part is malformed
constexpr uint16_t kExecRedirectFailed = 0x0600;   // + the DOS error of opening the file

// Runs `program` (the command interpreter when empty) with `parameters`.
// swapFlags: which media may take the door's memory (0: run and end the door
// with the child's exit code); neededParas: the memory the child needs, the
// door is swapped out when DOS has less free; passEnv: the child gets the
// door's edited environment table.
uint16_t ExecProgram(const PString& program, const PString& parameters, uint16_t swapFlags,
                     uint16_t neededParas, bool passEnv);

// Takes the redirection part, from `start` (the first "<" or ">") on, off
// the parameters into the three names; false when it is malformed.
bool ParseRedirections(PString& parameters, std::size_t start);
// The redirection names ParseRedirections found (nil when not given); an
// output name that starts with ">" appends.
const char* RedirectionName(int stream);
// Releases the names.
void RedirectionsRelease();

// Picks the swap file's directory (TMP, TEMP, the current directory, the
// root): the full path of the first existing, writable one, ending in a
// backslash. False when none qualifies.
bool SelectSwapDirectory(PString& directory);
