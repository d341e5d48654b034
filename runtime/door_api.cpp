// The kit's front header (tessra/door.h) over the runtime: running a door,
// the caller's data, time, output and file transfer. Key and line input are
// in door_api_input.cpp, the shared data files in door_api_shared_file.cpp.
#include "tessra/door.h"

#include <cstdio>
#include <exception>

#include "console/cursor.h"
#include "console/formatting.h"
#include "platform/boot/machine_boot.h"
#include "platform/core/clock.h"
#include "platform/core/machine.h"
#include "platform/core/program.h"
#include "platform/dos/dos_env.h"
#include "platform/dos/dos_files.h"
#include "runtime/display_file.h"
#include "runtime/door_startup.h"
#include "runtime/door_state.h"
#include "runtime/exit_handler.h"
#include "runtime/output.h"
#include "runtime/runtime_init.h"
#include "runtime/time_left.h"
#include "runtime/transfer_window.h"

namespace tessra {

namespace {

// The name the door's own messages start with: the program file's name.
std::string ProgramName(const char* argv0) {
  std::string name = argv0 != nullptr ? argv0 : "door";
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return name.empty() ? std::string("door") : name;
}

// Input pieces handed to the pipeline. The pipeline cuts what it translates
// at 255 characters; a piece of 64, even made of colour codes only, stays
// below that once they are replaced.
constexpr std::size_t kPieceMax = 64;
// Files a send takes: read-only, hidden, system and archived ones.
constexpr uint8_t kSendableAttrs = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

// The longest @NAME@ code: "@", a name of up to 21 characters, "@".
constexpr std::size_t kLongestInfoCode = 23;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The length of what may be a code at `at` (a pipe code, an @X code, or an
// "@" with the next "@" close enough to close an @NAME@ code), else 1. Taken
// widely on purpose: a piece boundary never falls inside anything the
// pipeline could read as one code.
std::size_t TokenLength(std::string_view text, std::size_t at) {
  const std::size_t left = text.size() - at;
  if (text[at] == '|') return left >= 3 ? 3 : left;
  if (text[at] != '@') return 1;
  if (left >= 4 && (text[at + 1] == 'X' || text[at + 1] == 'x') && text[at + 2] >= '0' && text[at + 2] <= '9' &&
      IsHex(text[at + 3]))
    return 4;
  const std::size_t close = text.substr(at + 1, kLongestInfoCode - 1).find('@');
  return close == std::string_view::npos ? 1 : close + 2;
}

// Where the next piece of `text` ends: the whole text when it is short, else
// after a line end, or at the last token boundary the piece may reach.
std::size_t PieceEnd(std::string_view text) {
  if (text.size() <= kPieceMax) return text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = at + TokenLength(text, at);
    if (next > kPieceMax) break;
    end = next;
    if (text[at] == '\n') break;
    at = next;
  }
  return end > 0 ? end : kPieceMax;
}

// Only the translations `codes` names are on while it lives; the door's
// settings come back also when the write ends the program (a lost carrier).
struct CodesOnly {
  bool pipe = door.pipeCodesOn, info = door.mciCodesOn, atX = door.atColourCodesOn;
  explicit CodesOnly(int codes) {
    door.pipeCodesOn = (codes & PipeCodes) != 0;
    door.atColourCodesOn = (codes & AtColourCodes) != 0;
    door.mciCodesOn = (codes & InfoCodes) != 0;
  }
  ~CodesOnly() {
    door.pipeCodesOn = pipe;
    door.mciCodesOn = info;
    door.atColourCodesOn = atX;
  }
};

void WritePieces(std::string_view text, int codes, bool lineEnd) {
  const CodesOnly only(codes);
  // Without translations nothing grows: plain pieces go whole.
  const std::size_t pieceMax = (codes & AllCodes) == 0 ? kPStringMax : kPieceMax;
  while (text.size() > pieceMax) {
    const std::size_t end = pieceMax == kPieceMax ? PieceEnd(text) : pieceMax;
    DoorWrite(PString(text.substr(0, end)));
    text.remove_prefix(end);
  }
  if (lineEnd) {
    DoorWriteLn(PString(text));
  } else if (!text.empty()) {
    DoorWrite(PString(text));
  }
}

}  // namespace

int RunDoor(int argc, char** argv, DoorMain doorMain) {
  const std::string name = ProgramName(argc > 0 ? argv[0] : nullptr);
  MachineBootResult boot = MachineBoot();
  if (!boot.ok) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), boot.message.c_str());
    return 1;
  }
  int code = 0;
  try {
    try {
      ProgramSetArgs(argc, argv);
      TessraInit();
      DoorStartup();
      Halt(doorMain(argc, argv) & 0xFF);
    } catch (const std::exception& e) {
      // Ends through the exit handler chain like any other end, so that the
      // drop file goes back and the line is released.
      StdOutWriteLn(name + ": the door stopped on an error: " + e.what());
      Halt(1);
    }
  } catch (const ProgramEnd& end) {
    code = end.exitCode;
  }
  MachineShutdown();
  return code & 0xFF;
}

void EndDoor(int exitCode) { Halt(exitCode & 0xFF); }

void HangUp() { EndCall(); }

void TellSysop(std::string_view text) { StdOutWriteLn(text); }

// ---------------------------------------------------------------------------
std::string CallerName() { return RecPString(door.doorInfo.bytes, kDiUserName); }
std::string CallerLocation() { return RecPString(door.doorInfo.bytes, kDiLocation); }
int CallerSecurityLevel() { return RecU16(door.doorInfo.bytes, kDiSecurityLevel); }
bool CallerHasAnsi() { return door.ansiEnabled; }
int Node() { return door.doorInfoLoaded ? RecU8(door.doorInfo.bytes, kDiNode) : door.nodeNumber; }
bool IsLocalCall() { return door.localMode; }

// ---------------------------------------------------------------------------
int MinutesLeft() { return ::MinutesLeft(); }

bool SetInactivityLimits(int warnAfterSeconds, int endAfterSeconds) {
  if (warnAfterSeconds <= 0 || warnAfterSeconds >= endAfterSeconds || endAfterSeconds > 65535) return false;
  door.inactivityWarning = static_cast<uint16_t>(warnAfterSeconds);
  door.inactivityTimeout = static_cast<uint16_t>(endAfterSeconds);
  return true;
}

int InactivityWarningSeconds() { return door.inactivityWarning; }
int InactivityEndSeconds() { return door.inactivityTimeout; }

std::string Today() {
  const ClockDateTime now = ClockNow();
  return std::to_string(now.year) + "-" + TwoDigits(now.month) + "-" + TwoDigits(now.day);
}

std::string TimeOfDay() {
  const ClockDateTime now = ClockNow();
  return TwoDigits(now.hour) + ":" + TwoDigits(now.minute);
}

// ---------------------------------------------------------------------------
void Write(std::string_view text, int codes) { WritePieces(text, codes, false); }

void WriteLine(std::string_view text, int codes) { WritePieces(text, codes, true); }

void WritePlain(std::string_view text) { WritePieces(text, NoCodes, false); }

void SetColour(int foreground, int background) {
  DoorSetColour(static_cast<uint8_t>(foreground & 15), static_cast<uint8_t>(background & 7));
}

void ClearScreen() { DoorClearScreen(); }

void MoveCursor(int column, int row) {
  if (!door.ansiEnabled) return;
  // Terminals go beyond 80 x 25 (and the door has 43 and 50 line modes):
  // only what no terminal can mean is bounded.
  constexpr int kMost = 999;
  column = column < 1 ? 1 : (column > kMost ? kMost : column);
  row = row < 1 ? 1 : (row > kMost ? kMost : row);
  WritePlain("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

bool ShowFile(std::string_view name, bool paging) {
  const PString file = PStrCutCopy(name, kFileNameMax);
  const bool found = !file.empty() && (FileExists(file) || (door.ansiEnabled && FileExists(file + ".ANS")) ||
                                       FileExists(file + ".ASC"));
  // Also when it is missing: a headless door names the file for the sysop.
  DisplayFile(file, paging);
  return found;
}

bool SendFiles(std::string_view fileOrMask) {
  if (fileOrMask.empty() || fileOrMask.size() > kFileNameMax) return false;
  const PString mask(fileOrMask);
  // Nothing to send is no transfer: the caller's program is not started.
  DosSearchRec search;
  if (!FileExists(mask) && DosFindFirst(mask, kSendableAttrs, search) != kDosOk) return false;
  return ZmodemSendFiles(mask);
}

}  // namespace tessra
