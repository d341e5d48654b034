// tessra/door.h: what a door program needs from the Tessra runtime, in one
// header: running the door, the caller's data, output, input, time, ZModem,
// files shared by the nodes, and the end of the call. Nothing else of the
// runtime is part of the kit; every call here is a thin layer over it.
//
// A door is a function of its own, run by RunDoor:
//
//   #include <tessra/door.h>
//
//   int HelloMain(int, char**) {
//     tessra::WriteLine("|14Hello, @USERNAME@!|07");
//     tessra::ReadKey();
//     return 0;
//   }
//   int main(int argc, char** argv) { return tessra::RunDoor(argc, argv, HelloMain); }
//
// Everything here runs on the runtime's one thread; no call may be made from
// a signal handler or another thread. Texts are code page 437 bytes (the
// runtime turns them into UTF-8 for a caller on a UTF-8 terminal).
#ifndef TESSRA_DOOR_H
#define TESSRA_DOOR_H

#include <string>
#include <string_view>

namespace tessra {

// ---------------------------------------------------------------------------
// Running the door.

// The door's own main function: it gets the command line as main did and
// returns the exit code for the BBS.
using DoorMain = int (*)(int argc, char** argv);

// Boots the emulated PC from the TESSRA_* settings, starts the runtime, reads
// the switches (-A -C -D -L -Nn -T -Q -?) and the BBS's files (the drop file
// and board configuration of the node in HALCYONBB), opens the caller's line,
// then calls `doorMain`. However the door ends (doorMain returns, EndDoor,
// HangUp, a lost carrier, the sysop's keys, the time limit, inactivity) the
// exit handler writes the caller's minutes back to the drop file, releases
// the line and restores the local screen; RunDoor returns the exit code,
// which main returns. A bad setting is said on stderr and gives 1 before
// anything opens; the switch help (-?) gives 0, a parameter that is no
// switch 1, a bad -N switch 2.
// The runtime ends the door by throwing its own end record through the
// door's code: a door must not swallow it with catch (...) unless it throws
// again. A C++ exception that leaves doorMain is said on the local screen
// (and on stderr when the door runs headless) and ends the door with exit
// code 1, after the same write-back.
int RunDoor(int argc, char** argv, DoorMain doorMain);

// Ends the door now with `exitCode` (0..255), without hanging up: the BBS
// takes the caller back. Returning from the door's main function is the same.
[[noreturn]] void EndDoor(int exitCode);
// Hangs the caller up (drops the line) and ends the door with exit code 0.
[[noreturn]] void HangUp();
// A line for the sysop alone: on the local screen, and on stderr when the
// door runs headless (the BBS's log). Nothing reaches the caller.
void TellSysop(std::string_view text);

// ---------------------------------------------------------------------------
// The caller, from the BBS's drop file (empty, 0 or false in a local call
// without one).

std::string CallerName();
std::string CallerLocation();
int CallerSecurityLevel();
// The caller's terminal takes ANSI: colours, cursor moves, clear screen.
// Off with the drop file's ANSI flag off or the -A switch.
bool CallerHasAnsi();
// The BBS node of the call: the drop file's node number, else the -N digit.
int Node();
// No caller's line: the sysop runs the door at the local keyboard (-L, a
// local log-on, or no drop file). Everything still works; nothing goes out on a line.
bool IsLocalCall();

// ---------------------------------------------------------------------------
// Time. The runtime ends the call itself when the time is up ("Your time
// limit has expired") and after the inactivity timeout, warning the caller
// before each; both watches run in every wait for a key.

// Minutes left of the caller's time for this call, counted down from the
// drop file's minutes left as the call goes on (the sysop's keys add or take
// minutes).
int MinutesLeft();
// The inactivity limits in seconds: a warning after `warnAfterSeconds`
// without a key, the end of the call (the board's TIMEOUT screen, a hang-up,
// exit code 0) after `endAfterSeconds`. The runtime's defaults are 120 and
// 180. False, and nothing changes, unless 0 < warnAfterSeconds <
// endAfterSeconds <= 65535.
bool SetInactivityLimits(int warnAfterSeconds, int endAfterSeconds);
int InactivityWarningSeconds();
int InactivityEndSeconds();
// The date and time on the door's clock: "2026-12-24" and "21:05".
std::string Today();
std::string TimeOfDay();

// ---------------------------------------------------------------------------
// Output. Everything goes to the caller and to the local screen alike.
//
// Write and WriteLine translate the codes `codes` names on the way:
//   PipeCodes       |00..|15 foreground, |20..|35 blinking foreground,
//                   |40..|47 background, |51..|54 the board's colour strings;
//   AtColourCodes   @Xbf, b the background digit, f the foreground hex digit
//                   (@X1E yellow on blue);
//   InfoCodes       @USERNAME@ @LOCATION@ @TIMELEFT@ @DATE@ @TIME@ @NODENR@
//                   @BOARDNAME@ @SYSOP@ @SECLEVELS@ @CLS@ ...
// The colour codes send nothing to a caller without ANSI. A value an @-code
// brings in (the caller's name, say) is shown as it is, never as codes. For
// a text a caller wrote, allow at most the colour codes: an @CLS@ in it
// would clear the reader's screen.
// The runtime translates at most 255 characters at a time; longer texts are
// handed over in pieces at points where no code can be split.
enum Codes : int {
  NoCodes = 0,
  PipeCodes = 1,
  AtColourCodes = 2,
  InfoCodes = 4,
  AllCodes = PipeCodes | AtColourCodes | InfoCodes,
};

void Write(std::string_view text, int codes = AllCodes);
// Write, then a line end (CR LF).
void WriteLine(std::string_view text = {}, int codes = AllCodes);
// The text exactly as it is: Write with NoCodes.
void WritePlain(std::string_view text);
// PC colours: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown,
// 7 grey, 8..15 their bright forms; background 0..7. Nothing without ANSI.
void SetColour(int foreground, int background = 0);
// Clears the caller's screen and the local one.
void ClearScreen();
// Moves the cursor to a column and row (from 1; 80 x 25 on the local
// screen) of both screens; for an ANSI caller only (a plain terminal cannot
// move it), else nothing.
void MoveCursor(int column, int row);
// Shows a text or ANSI screen file: the name as given, else with ".ANS" for
// an ANSI caller, else with ".ASC". Its bytes go out as they are (no code is
// translated). With `paging` the caller is asked "More [Y/n] >" after each
// page of the caller's page length. False, showing nothing, when no file of
// the name is found (a headless door names it on stderr).
bool ShowFile(std::string_view name, bool paging = true);

// ---------------------------------------------------------------------------
// Input: one stream of keys from the caller and the local keyboard. Every
// wait watches the carrier, the time limit and the inactivity timeout, and
// serves the sysop's keys (status bar, chat, hang-up, ZModem ...), which
// never reach the door.

// Key codes beside the characters themselves. PgUp, PgDn, Ins and Del come
// from the local keyboard only; F1..F10 and the Shift-cursor keys are the
// sysop's and never arrive.
enum Key : int {
  KeyBackspace = 8,
  KeyTab = 9,
  KeyEnter = 13,
  KeyEsc = 27,
  KeyDelete127 = 127,  // what many terminals send for Backspace
  KeyHome = 199,
  KeyUp = 200,
  KeyPgUp = 201,
  KeyLeft = 203,
  KeyRight = 205,
  KeyEnd = 207,
  KeyDown = 208,
  KeyPgDn = 209,
  KeyIns = 210,
  KeyDel = 211,
};

// Waits for one key: a character (0..255), or a Key code. The caller's ANSI
// cursor keys (ESC [ A ...) arrive as KeyUp, KeyDown, KeyRight, KeyLeft,
// KeyHome and KeyEnd. A line feed right after a carriage return (a terminal
// that ends lines with CR LF) is dropped.
int ReadKey();
// True when the caller or the sysop has typed something not read yet (a
// line feed ReadKey will drop counts too).
bool KeyWaiting();

// Reads a line of at most `maxLength` characters (1..255), echoing as the
// caller types. Printable characters (ASCII 32..126 and the CP437 letters
// 128..165) are taken while there is room, others are ignored; Backspace
// deletes left, Del under the cursor; Left, Right, Home and End move in the
// line; Enter ends it (the echo then goes to the next line). `initial` is
// put in the line first, to be edited.
std::string ReadLine(int maxLength, std::string_view initial = {});
// ReadLine for secrets: every character is echoed as `mask`.
std::string ReadSecret(int maxLength, char mask = '*');
// Writes the question with " [Y/n] " (or " [y/N] ") and waits for Y, N or
// Enter (the default); the answer is echoed as "Yes" or "No" and a line end.
bool AskYesNo(std::string_view question, bool defaultYes = true);

// ---------------------------------------------------------------------------
// Files.

// Sends a file, or every file a mask with * and ? matches, to the caller by
// ZModem, as the sysop's Alt-Z does: "rz" and CR first (most terminal
// programs then start their download), the transfer window on the local
// screen, Esc there cancels. True when every file went across; false in a
// local call, when nothing matches, or when the transfer failed.
bool SendFiles(std::string_view fileOrMask);

// A data file that every node uses, held by one node at a time: opened (made
// when missing) and locked as a whole, so that another node waits while this
// one reads and changes it. Keep it held only while reading and changing.
struct SharedFile {
  int handle = 0;  // the runtime's file handle; 0 when not open
  std::string name;
};
// Opens and locks the file; while another node holds it, tries again for up
// to `waitSeconds`. False with `error` saying why (the file cannot be made
// or opened, or stayed locked), and the file is not open.
bool OpenShared(std::string_view name, SharedFile& file, std::string& error, int waitSeconds = 10);
// The whole contents. False with `error` on a read failure.
bool ReadShared(SharedFile& file, std::string& contents, std::string& error);
// Replaces the whole contents. False with `error` on a write failure (the
// disk is full, say), in which case the file may hold the contents in part.
bool WriteShared(SharedFile& file, std::string_view contents, std::string& error);
// Unlocks and closes the file (nothing when it is not open).
void CloseShared(SharedFile& file);

}  // namespace tessra

#endif  // TESSRA_DOOR_H
