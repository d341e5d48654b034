// The door's command-line switches: the two passes, the node switch, the
// switch help and the command-line error exit. What the switches set lives in
// DoorState; when they are read is DoorStartup's order.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/core/pstring.h"

// Pass 1 acts on ?, D, N and Q; pass 2 on A, C, L and T. Every parameter from
// firstSwitchParam on must be "/" or "-" and a letter (else AbortStartup 1).
void ParseSwitches(int pass);
// The node digit of a parameter of exactly three characters (-N5); any other
// length ends with AbortStartup 2; a third character that is no digit gives 0.
void ParseNodeSwitch(std::string_view param);

// On the local screen only; both end the program.
[[noreturn]] void ShowSwitchHelp();
[[noreturn]] void AbortStartup(const PString& detail, uint8_t code);
