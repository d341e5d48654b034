// DisplayFile: name resolution, the shared open with retries, and the
// character loop with its line ends and page prompt. The characters reach
// the caller through DoorSendBlock and the local screen through the ANSI
// interpreter directly, a batch of lines at a time, not through DoorWrite.
#include "runtime/display_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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
constexpr uint8_t kCrLf[] = {'\r', '\n'};

// A screen is read in large pieces rather than through the record's own
// 128-byte buffer: one DOS read for many lines.
constexpr uint16_t kReadBufferBytes = 16384;
// The carrier is tested before every stretch of this many characters of a
// line, as often as reading through the record's own buffer would test it.
constexpr uint16_t kCarrierStretch = kTextBufferSize;
// Lines gathered before they go to the port and to the local screen.
constexpr std::size_t kBatchBytes = 4096;

// The bytes of several lines, sent to the caller and drawn locally as one
// block each: the same bytes in the same order as line by line, since the
// two streams are independent of each other.
struct Batch {
  uint8_t bytes[kBatchBytes];
  std::size_t length = 0;
};

// What the port takes at once, or a stretch when it has no room now or gives
// no buffer figures: the local screen then keeps up with a slow line, drawn
// right after each piece goes to the port as it was after each line before.
std::size_t PieceForPort(std::size_t left) {
  AsyncStatus = kAsyncOk;
  uint16_t room = door.comPort != nullptr ? PortOutFree(door.comPort) : 0;
  if (AsyncStatus != kAsyncOk || room == 0) room = kCarrierStretch;
  return std::min<std::size_t>(left, room);
}

void FlushBatch(Batch& batch) {
  for (std::size_t done = 0; done < batch.length;) {
    std::size_t n = batch.length - done;
    if (!door.localMode) {
      n = PieceForPort(n);
      DoorSendBlock(batch.bytes + done, n);
    }
    LocalWriteBlock(std::string_view(reinterpret_cast<const char*>(batch.bytes + done), n));
    done += n;
  }
  batch.length = 0;
}

// `length` is at most kCarrierStretch, so it always fits after a flush. Out
// of line: inlined, its copy of a line's length becomes a string move whose
// start-up costs more than the library's copy.
[[gnu::noinline]] void AddToBatch(Batch& batch, const uint8_t* data, std::size_t length) {
  if (batch.length + length > kBatchBytes) FlushBatch(batch);
  std::memcpy(batch.bytes + batch.length, data, length);
  batch.length += length;
}

// The next character without taking it; false at the end of the data or at a
// Ctrl-Z. When the look-ahead has to read the file, what is gathered goes out
// first, so that a read error leaves everything before it shown.
bool PeekChar(TextFile& file, Batch& batch, char& ch) {
  if (file.bufPos < file.bufEnd) {  // buffered: TextEof's answer without the call
    ch = static_cast<char>(TextBufferData(file)[file.bufPos]);
    return ch != static_cast<char>(kCtrlZ);
  }
  FlushBatch(batch);
  bool atEnd = false;
  CheckIo(TextEof(file, atEnd));
  if (atEnd) return false;
  ch = static_cast<char>(TextBufferData(file)[file.bufPos]);
  return true;
}

// After a character: the line ends when CR, Ctrl-Z or the end of the data
// comes next. A lone LF does not end a line; it is shown as it is.
bool AtLineEnd(TextFile& file, Batch& batch) {
  char next;
  return !PeekChar(file, batch, next) || next == kCr;
}

// Takes the CR and one LF straight after it; nothing at Ctrl-Z or the end.
void ConsumeLineEnd(TextFile& file, Batch& batch) {
  char next;
  if (!PeekChar(file, batch, next) || next != kCr) return;
  char ch;
  CheckIo(TextReadChar(file, ch));
  if (PeekChar(file, batch, next) && next == kLf) CheckIo(TextReadChar(file, ch));
}

// False when the carrier test finds the caller gone.
bool CarrierHolds() { return !door.carrierCheck || PortCarrier(door.comPort); }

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
  Batch batch;
  uint8_t linesShown = 0;  // wraps from 255 to 0
  while (true) {
    char next;
    if (!PeekChar(file, batch, next)) break;
    if (!CarrierHolds()) break;
    // The characters up to the next line end that are already buffered go
    // out together: the same bytes in the same order as one at a time, with
    // the carrier tested once for each stretch instead of once per character.
    const uint8_t* run = nullptr;
    uint16_t length = 0;
    CheckIo(TextReadRun(file, kCr, run, length));
    if (length == 0) break;
    bool lost = false;
    for (uint16_t done = 0; done < length;) {
      if (done > 0 && !CarrierHolds()) {
        lost = true;
        break;
      }
      uint16_t n = std::min<uint16_t>(kCarrierStretch, static_cast<uint16_t>(length - done));
      AddToBatch(batch, run + done, n);
      done = static_cast<uint16_t>(done + n);
    }
    if (lost) break;
    if (!AtLineEnd(file, batch)) continue;
    ConsumeLineEnd(file, batch);
    // DoorNewLine, with its CR LF gathered like the line before it.
    if (!CarrierHolds()) {
      FlushBatch(batch);
      DoorCarrierLost();
    }
    AddToBatch(batch, kCrLf, sizeof kCrLf);
    ++linesShown;
    uint16_t pageLength = RecU16(door.doorInfo.bytes, kDiPageLength);
    if (paging && linesShown >= static_cast<uint16_t>(pageLength - 1)) {
      FlushBatch(batch);
      if (PagePrompt() == PageAnswer::stop) {
        CloseFile(file);
        FlushInput();
        return;
      }
      linesShown = 0;
    }
  }
  FlushBatch(batch);
  CloseFile(file);
}

}  // namespace

bool OpenWithRetry(TextFile& file, const PString& name, uint8_t* buffer, uint16_t size) {
  AssignShared(file, name, true, true);
  if (buffer != nullptr) TextSetBuffer(file, buffer, size);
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
  static_assert(kReadBufferBytes >= kTextBufferSize);
  uint8_t readBuffer[kReadBufferBytes];
  if (!OpenWithRetry(file, resolved, readBuffer, sizeof readBuffer)) return;
  ShowFile(file, paging);
}
