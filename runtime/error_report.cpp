// The error category and text tables, ReportErrorLine, the run-time error
// report and ReportFatalError. Nothing here decides when to report.
#include "runtime/error_report.h"

#include <unistd.h>

#include <string>

#include "platform/bios/std_output.h"
#include "platform/core/program.h"
#include "runtime/output.h"

namespace {

// One row pairs a number with its words. The text is a view onto a string literal, so a returned
// view stays valid for the whole run and nobody frees it.
struct ErrorText {
  uint8_t number;
  std::string_view text;
};

// Searched from the top by ErrorNumberText, so the order of rows is free, but a number entered
// twice would only ever show its first text. Gaps are allowed: a number without a row gets the
// fallback text.
constexpr ErrorText kErrorTexts[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Bad file handle"},
    {12, "Bad file access code"},
    {15, "Bad drive number"},
    {16, "Can't remove current dir"},
    {17, "Can't rename across drives"},
    {100, "Disk read error, read past eof on Typed File"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Bad numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown diskette unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown diskette type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check"},
    {202, "Stack overflow"},
    {203, "Heap overflow (Not enough memory to run)"},
    {204, "Bad pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Bad floating point operation"},
};

// One byte in the DOS character set, not a UTF-8 sequence, so a std::string of n copies is n
// columns wide on a CP437 screen.
constexpr char kBoxLine = '\xC4';  // CP437 horizontal box-drawing character

}  // namespace

// The ranges are tested by number alone, whether or not the number has a text: 101 gives "I/O
// ERROR", 210 gives "FATAL ERROR" though the table has no row for it. 0 and 250 to 255 lie outside
// the four ranges and fall through to the last return.
std::string_view ErrorCategoryText(uint8_t number) {
  if (number >= 1 && number <= 99) return "DOS ERROR";
  if (number >= 100 && number <= 149) return "I/O ERROR";
  if (number >= 150 && number <= 199) return "CRITICAL ERROR";
  if (number >= 200 && number <= 249) return "FATAL ERROR";
  return "UNKNOWN ERROR";
}

std::string_view ErrorNumberText(uint8_t number) {
  for (const ErrorText& e : kErrorTexts)
    if (e.number == number) return e.text;
  return "Unkown.";
}

namespace {

// One line of the report: to the caller and the local screen, and to stderr
// when no terminal shows the local screen.
void ReportLine(const PString& text) {
  DoorWriteLn(text);
  HeadlessNote(text);
}

}  // namespace

// For 101 the line reads "  I/O ERROR: Disk write error". The exit handler uses the same two
// look-ups for its own message about a failed write-back, so a changed text shows in both places.
void ReportErrorLine(uint8_t number) {
  PString line = "  ";
  line += ErrorCategoryText(number);
  line += ": ";
  line += ErrorNumberText(number);
  ReportLine(line);
}

PString RunningProgramPath() {
  // The host's own record of the running executable; DOS would take it from
  // the tail of the environment block.
  char buf[4096];
  // readlink adds no terminating zero, so the length must come from n when the string is built. A
  // result of -1 or 0 means there is no path to show, and a fixed name stands in so the report's
  // sentences still read whole.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return PString("vrmdsp");
  return PStrCutCopy(std::string_view(buf, static_cast<std::size_t>(n)));
}

// The number is only shown here; ExitCode stays as it is, and the exit handler sets it after or
// before the call as each case needs. Each line goes through ReportLine, so the caller sees the
// same report as the local screen.
void ShowRuntimeErrorReport(uint8_t number) {
  const PString program = RunningProgramPath();
  DoorSetColour(7, 0);
  DoorClearScreen();
  ReportLine("");
  ReportLine("  Tessra has intercepted a run-time error!");
  ReportLine("");
  ReportLine("  Exception: Your computer has attempted to execute an invalid");
  ReportLine("  instruction due to an error in one of your programs,");
  ReportLine("  namely: " + program);
  ReportLine("");
  ReportLine("  This is NOT a Tessra error, but Tessra is reporting the error so");
  ReportLine("  you will know what program caused the error and so you can take");
  ReportLine("  appropriate steps to prevent this same error from occuring again.");
  ReportLine("");
  ReportLine("  Please write down the information below and contact the publisher");
  ReportLine("  of " + program + " so they may correct the problem. ");
  ReportLine("  It might also be a good idea to write down WHEN this error occures,");
  ReportLine("  it may be valuable information for the programmer.");
  ReportLine("");
  // The heading is 7 + 21 + 37 = 65 columns wide, the width of the closing rule below the error
  // line. A change to the bracketed title needs the same change in one of the counts.
  ReportLine("  " + std::string(7, kBoxLine) + "[ ERROR INFORMATION ]" + std::string(37, kBoxLine));
  ReportErrorLine(number);
  ReportLine("  " + std::string(65, kBoxLine));
  ReportLine("");
}

// Writes with StdOutWrite instead of DoorWriteLn, so it does not depend on the door's output path
// during start-up. The number shown and the exit code come from the same low byte and agree: code
// 0x0102 prints 2 and ends with 2.
void ReportFatalError(uint16_t code, const PString& message) {
  const uint8_t low = static_cast<uint8_t>(code & 0xFF);
  StdOutWrite("\r\n");
  StdOutWriteLn(message + "\a");
  StdOutWriteLn("Error code: " + std::to_string(low));
  Halt(low);
}
