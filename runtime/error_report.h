// Error numbers in words: the category and text tables, the report of a
// run-time error that the exit handler shows, and the fatal start-up exit.
// The exit handler itself is in exit_handler.h.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/core/pstring.h"

// "DOS ERROR", "I/O ERROR", "CRITICAL ERROR", "FATAL ERROR" or "UNKNOWN ERROR".
std::string_view ErrorCategoryText(uint8_t number);
// The text of an error number; "Unkown." for a number without one.
std::string_view ErrorNumberText(uint8_t number);

// DoorWriteLn of two spaces, the category, ": " and the text.
void ReportErrorLine(uint8_t number);
// The full run-time error report (clear screen, explanation, error line).
void ShowRuntimeErrorReport(uint8_t number);
// The full path of the running program, as the report names it.
PString RunningProgramPath();

// On the local screen only: CR LF, the message and a BEL, then
// "Error code: " and the low byte of the code; ends with that low byte.
[[noreturn]] void ReportFatalError(uint16_t code, const PString& message);
