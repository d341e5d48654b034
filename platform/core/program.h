// Program termination as the run time does it: an exit handler chain run last
// installed first, an exit code, and run-time errors (an I/O error number, a
// division by zero) that end the program through the same chain.
#pragma once
#include <string_view>

// The head of the exit handler chain. A handler that installs itself keeps
// the previous value and puts it back when it runs, so that the chain goes on.
using ExitHandlerProc = void (*)();
extern ExitHandlerProc ExitProc;

extern int ExitCode;             // code the program ends with
extern bool runtimeErrorPending; // set by RunError; a handler that reports it clears it

// Thrown once the chain has run; the program entry catches it and returns
// `exitCode`. Tests catch it too.
struct ProgramEnd {
  int exitCode;
};

[[noreturn]] void Halt(int code);
[[noreturn]] void RunError(int code);

// An orderly end asked for from outside the program (a signal): the next idle
// wait ends the program with `code` through the exit handler chain. Only the
// first request counts; one made while the chain runs changes nothing.
void ProgramRequestEnd(int code);
// The idle wait's check: Halt with the requested code when an end has been
// asked for and the exit handler chain is not running.
void ProgramEndIfRequested();

// The I/O check after a file operation: a non-zero DOS error is a run-time error.
inline void CheckIo(int dosError) {
  if (dosError != 0) RunError(dosError);
}

// Run-time error numbers used outside DOS I/O.
constexpr int kRunErrorDivisionByZero = 200;

// The console's standard output (the local screen only). The local console
// installs its writer; until then text goes to stderr.
using StdOutWriter = void (*)(std::string_view text);
void SetStdOutWriter(StdOutWriter writer);
void StdOutWrite(std::string_view text);
void StdOutWriteLn(std::string_view text = {});

// Resets the chain and the exit state (tests).
void ProgramReset();
