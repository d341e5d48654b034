// The real terminal of the local console: which one (TESSRA_CONSOLE), raw
// mode, and putting it back as it was on every way out, signals and crashes
// included. It does not paint or decode keys.
#pragma once
#include <string>
#include <string_view>

struct TerminalHandle {
  int readFd = -1;   // non-blocking, for key input
  int writeFd = -1;  // blocking, for painting
  bool IsOpen() const { return readFd >= 0; }
};

// Opens the terminal a TESSRA_CONSOLE value names: "auto" (or empty) the
// controlling terminal when stdin or stdout is a terminal and the program runs
// in the foreground, "none" nothing, or a terminal device path. False with a
// message for a bad value or a path that is not a usable terminal; true with
// a closed handle when there is simply no terminal.
bool TerminalOpen(const std::string& setting, TerminalHandle& handle, std::string& message);

// Raw mode on an open terminal: no echo, no line editing, no signals from
// keys, no flow control; output processing stays as it was. Installs the
// handlers that restore the terminal on SIGINT, SIGTERM, SIGHUP, SIGSEGV,
// SIGABRT, SIGBUS and SIGFPE (then the signal takes its course) and at exit.
bool TerminalEnterRaw(const TerminalHandle& handle);

// Bytes written to the terminal before the mode is restored by a signal or at
// exit (attributes reset, cursor shown, cursor below the screen). Kept in a
// fixed buffer so that a signal handler can write them.
void TerminalSetLeaveBytes(std::string_view bytes);

// Puts the saved mode back (no bytes written); does nothing when not raw.
void TerminalRestoreMode();

// Rows and columns of the terminal; false when it cannot tell.
bool TerminalSize(const TerminalHandle& handle, int& rows, int& cols);
// True once after the terminal window changed size.
bool TerminalTakeResize();

// Restores the mode, the previous signal handlers, and closes the handle.
void TerminalClose(TerminalHandle& handle);
