// The COM port settings (TESSRA_COM1..8) as a program may learn of them:
// their names for the sysop's messages, and which ports boot bound to a
// caller's line beyond the four the BIOS data area has words for. Reading
// and checking the settings is serial_setup.h's.
#pragma once
#include <string>

constexpr int kComSettings = 8;  // TESSRA_COM1..TESSRA_COM8

// "TESSRA_COM1" for com 0.
std::string ComSettingName(int com);
// What bound COM `com` to a caller's line, for a program's message about
// that port: "TESSRA_COM1 is set".
std::string ComBoundText(int com);

// Boot's note of the ports it bound (SerialSetup); a DOS program finds
// COM1..4 in the BIOS data area, and COM5..8, which have no word there, here.
void ComNoteBound(int com, bool bound);
bool ComBound(int com);
