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
