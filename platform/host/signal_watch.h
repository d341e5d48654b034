// SIGTERM, SIGINT and SIGHUP as requests for an orderly end: the handler only
// notes the signal and wakes the idle wait (a self-pipe); the machine then
// ends the program through its exit handler chain at the next idle wait, so
// the drop file is written back, the port released and the terminal
// restored. Exit codes: SIGHUP 129, SIGINT 130, SIGTERM 143; a SIGHUP when
// the caller's line is the terminal that hung up is carrier loss (99).
#pragma once
#include <string>

// Installs the handlers (a signal the parent ignores, as under nohup, stays
// ignored) and registers the watch as a machine device. `callerOnTerminal`:
// the caller's line is stdin/stdout and that is a terminal.
bool SignalWatchSetup(bool callerOnTerminal, std::string& message);

// True once one of the signals has come (for host waits outside the idle
// wait, such as waiting for a caller, which must then give up).
bool SignalWatchPending();

// Acts on a signal that has come now, as the idle wait would: the program is
// asked to end with its code. For a host wait that a signal ended, so that
// what follows the wait (a line that never came) is not taken for the end.
void SignalWatchTake();

// Exit codes of an end by signal.
constexpr int kExitSigHup = 129;
constexpr int kExitSigInt = 130;
constexpr int kExitSigTerm = 143;
