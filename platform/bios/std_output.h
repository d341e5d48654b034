// The console's standard output: texts about the door itself on the local
// screen only, plus stderr when no terminal shows the screen.
#pragma once
#include <cstdint>
#include <string_view>

// Installs the console's standard-output writer.
void StdOutInstall();

// What goes to stderr when headless is text for a log: UTF-8, LF line ends,
// no bell and no other control character. Boot gives the table for the
// PC's characters (until then bytes 128..255 go out unchanged).
void StdOutSetGlyphs(const char* (*cp437ToUtf8)(uint8_t ch));
// A line for the sysop that the local screen already shows in its own way
// (a report the caller sees too, a warning): to stderr, as above, only when
// headless. Nothing goes to the local screen.
void HeadlessNote(std::string_view text);
