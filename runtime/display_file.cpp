// DisplayFile: name resolution, the shared open with retries, and the
// character loop with its line ends and page prompt. The characters reach
// the caller through DoorSendChar and the local screen through the ANSI
// interpreter directly, not through DoorWrite.
#include "runtime/display_file.h"

#include <cstdint>
#include <string_view>

#include "comm/port.h"
#include "console/ansi_interpreter.h"
#include "platform/bios/std_output.h"
#include "console/formatting.h"
#include "console/shared_text_file.h"
#include "platform/core/program.h"
#include "runtime/door_state.h"
#include "runtime/host_records.h"
#include "runtime/input.h"
#include "runtime/output.h"

namespace {

constexpr int kOpenAttempts = 101;
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kPagePrompt[] = "More [Y/n] >";

// The next character without taking it; false at the end of the data or at a
// Ctrl-Z (TextEof fills the buffer when it needs to look ahead).
bool PeekChar(TextFile& file, char& ch) {
  bool atEnd = false;
  CheckIo(TextEof(file, atEnd));
  if (atEnd) return false;
  ch = static_cast<char>(file.buffer[file.bufPos]);
  return true;
}

// After a character: the line ends when CR, Ctrl-Z or the end of the data
// comes next. A lone LF does not end a line; it is shown as it is.
bool AtLineEnd(TextFile& file) {
  char next;
  return !PeekChar(file, next) || next == kCr;
}

// Takes the CR and one LF straight after it; nothing at Ctrl-Z or the end.
void ConsumeLineEnd(TextFile& file) {
  char next;
  if (!PeekChar(file, next) || next != kCr) return;
  char ch;
  CheckIo(TextReadChar(file, ch));
  if (PeekChar(file, next) && next == kLf) CheckIo(TextReadChar(file, ch));
}

enum class PageAnswer { goOn, stop };

PageAnswer PagePrompt() {
  DoorSaveCursor();
  DoorWrite(kPagePrompt);
  uint8_t key = DoorReadKey();
  if (key == 'N' || key == 'n') {
    DoorNewLine();
    return PageAnswer::stop;
  }
  DoorRestoreCursor();
  return PageAnswer::goOn;
}

bool ResolveName(const PString& name, PString& resolved) {
  if (FileExists(name)) {
    resolved = name;
    return true;
  }
  if (door.ansiEnabled && FileExists(name + ".ANS")) {
    resolved = name + ".ANS";
    return true;
  }
  if (FileExists(name + ".ASC")) {
    resolved = name + ".ASC";
    return true;
  }
  return false;
}

void CloseFile(TextFile& file) { CheckIo(TextClose(file)); }

void ShowFile(TextFile& file, bool paging) {
  uint8_t linesShown = 0;  // wraps from 255 to 0
  while (true) {
    bool atEnd = false;
    CheckIo(TextEof(file, atEnd));
    if (atEnd) break;
    if (door.carrierCheck && !PortCarrier(door.comPort)) break;
    // The characters up to the next line end that are already buffered go
    // out together: the same bytes in the same order as one at a time, with
    // the carrier tested once for the run instead of once per character.
    const uint8_t* run = nullptr;
    uint16_t length = 0;
    CheckIo(TextReadRun(file, kCr, run, length));
    if (length == 0) break;
    if (!door.localMode) DoorSendBlock(run, length);
    LocalWriteBlock(std::string_view(reinterpret_cast<const char*>(run), length));
    if (!AtLineEnd(file)) continue;
    ConsumeLineEnd(file);
    DoorNewLine();
    ++linesShown;
    uint16_t pageLength = RecU16(door.doorInfo.bytes, kDiPageLength);
    if (paging && linesShown >= static_cast<uint16_t>(pageLength - 1)) {
      if (PagePrompt() == PageAnswer::stop) {
        CloseFile(file);
        FlushInput();
        return;
      }
      linesShown = 0;
    }
  }
  CloseFile(file);
}

}  // namespace

bool OpenWithRetry(TextFile& file, const PString& name) {
  AssignShared(file, name, true, true);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (TextReset(file) == 0) return true;
  }
  return false;
}

void DisplayFile(const PString& name, bool paging) {
  PString resolved;
  if (!ResolveName(PStrCutCopy(name, kFileNameMax), resolved)) {
    // Nothing shows for it; a sysop without a screen reads it in the log.
    if (!name.empty()) HeadlessNote("Screen file " + name + " was not found");
    return;
  }
  TextFile file;
  if (!OpenWithRetry(file, resolved)) return;
  ShowFile(file, paging);
}
