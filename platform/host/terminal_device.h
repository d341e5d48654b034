// The local console's machine device: the real terminal's keys into the BIOS
// keyboard buffer and the emulated screen painted onto it, as one device of
// the machine's list. Boot calls TerminalSetup; the rest runs from the hooks.
#pragma once
#include <string>

// Sets up the BIOS keyboard and, unless TESSRA_CONSOLE says none or there is
// no terminal, the terminal device (the machine is headless otherwise).
// False with a message for a bad TESSRA_CONSOLE value.
bool TerminalSetup(std::string& message);

// Around a child program that uses the terminal itself: Suspend paints the
// last frame and gives the terminal back in its own mode; Resume takes it
// again and repaints everything. Both do nothing when headless.
void TerminalSuspend();
void TerminalResume();

// The terminal's host descriptor for a child's standard handles, or -1
// when headless.
int TerminalFd();

// Paints now if anything changed, regardless of the rate limit (tests).
void TerminalPaintNow();
