// The attachable console: with TESSRA_CONSOLE=socket:PATH the door offers
// its local screen and keyboard on a UNIX socket at PATH instead of a
// terminal. A sysop's tessra-attach connects, sees the screen and types the
// local keys; with nobody attached the door is exactly as headless.
#pragma once
#include <string>

// True when a TESSRA_CONSOLE value asks for the console socket.
bool ConsoleSocketSetting(const std::string& setting);

// Opens the socket when TESSRA_CONSOLE says socket:PATH (mode 0600; a stale
// socket of an ended door is replaced) and adds the console as a machine
// device. Does nothing for any other value. False with a message when PATH
// cannot be used or another door is serving it.
bool ConsoleSocketSetup(std::string& message);

// The sysop's shell on a pseudo-terminal of the door's, carried through the
// socket (the shell's output to the attached sysop, the sysop's typing to
// the shell, its size following the sysop's terminal). Open makes the
// terminal and tells the sysop; it gives the terminal's side for the child,
// -1 when the console is not the socket, kConsoleShellUnavailable when no
// terminal can be made. Carry waits at most `waitMs` (less when `wakeFd`,
// if not -1, becomes readable or a signal comes) and moves the bytes, also
// taking a sysop who attaches meanwhile. Close takes what the shell still
// wrote, ends the terminal and gives the sysop the door's screen back.
constexpr int kConsoleShellUnavailable = -2;
int ConsoleShellOpen();
void ConsoleShellCarry(int wakeFd, int waitMs);
void ConsoleShellClose();
