// Fuzz target for the local ANSI interpreter: arbitrary output bytes on every
// adapter, text mode and window. The first bytes choose the screen, the
// window, the interpreter's options and the path (direct video or BIOS); the
// rest is shown once as one block, once byte by byte and once in short
// writes. Cells outside the window never change, the cursor never leaves the
// window, and all runs leave the same screen, cursor, attribute and
// interpreter state.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "console/ansi_interpreter.h"
#include "platform/core/clock.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/core/program.h"
#include "platform/devices/speaker.h"
#include "platform/bios/text_console.h"
#include "platform/bios/video_bios.h"

namespace {

struct Setup {
  VideoAdapter adapter = VideoAdapter::vga;
  uint16_t mode = kConsoleCo80;
  int left = 1, top = 1, right = 80, bottom = 25;
  bool directVideo = true;
  bool eraseDefaultIsZero = false, reverseDropsBlink = false, noAutoWrap = false;
  uint8_t attr = 0x07;
};

void Fail(const char* what) {
  std::fprintf(stderr, "ansi fuzz: %s\n", what);
  std::abort();
}

// Picks everything from the first six bytes (missing bytes count as zero).
Setup Choose(const uint8_t* data, size_t size) {
  uint8_t b[6] = {};
  for (size_t i = 0; i < 6 && i < size; ++i) b[i] = data[i];
  Setup s;
  static const VideoAdapter kAdapters[3] = {VideoAdapter::vga, VideoAdapter::ega, VideoAdapter::mono};
  s.adapter = kAdapters[b[0] % 3];
  static const uint16_t kModes[5] = {kConsoleCo80, kConsoleBw80, kConsoleCo40, kConsoleBw40,
                                     kConsoleCo80 + kConsoleFont8x8};
  s.mode = s.adapter == VideoAdapter::mono ? kConsoleMono : kModes[(b[0] / 3) % 5];
  s.directVideo = (b[0] & 0x80) == 0;
  s.eraseDefaultIsZero = (b[1] & 1) != 0;
  s.reverseDropsBlink = (b[1] & 2) != 0;
  s.noAutoWrap = (b[1] & 4) != 0;
  s.attr = b[5];
  // The window in screen coordinates, fitted to the mode's size after boot.
  s.left = 1 + b[2] % 80;
  s.top = 1 + b[3] % 50;
  s.right = s.left + b[4] % 80;
  s.bottom = s.top + (b[1] >> 3);
  return s;
}

void Boot(Setup& s) {
  SpeakerReset();
  speakerBellHook = nullptr;
  VideoInstall(s.adapter);
  ConsoleTextMode(s.mode);
  consoleDirectVideo = s.directVideo;
  const int cols = ConsoleColumns(), rows = ConsoleRows();
  // Every cell gets its own character and attribute, so a stray write shows.
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const uint16_t off = static_cast<uint16_t>((r * cols + c) * 2);
      MemWriteB(VideoSegment(), off, static_cast<uint8_t>('!' + (r * 7 + c) % 90));
      MemWriteB(VideoSegment(), static_cast<uint16_t>(off + 1), static_cast<uint8_t>(r * 16 + c));
    }
  }
  s.left = 1 + (s.left - 1) % cols;
  s.top = 1 + (s.top - 1) % rows;
  if (s.right > cols) s.right = cols;
  if (s.bottom > rows) s.bottom = rows;
  ConsoleWindow(s.left, s.top, s.right, s.bottom);
  consoleTextAttr = s.attr;
  AnsiStateReset();
  ansiState.eraseDefaultIsZero = s.eraseDefaultIsZero;
  ansiState.reverseDropsBlink = s.reverseDropsBlink;
  ansiState.noAutoWrap = s.noAutoWrap;
}

std::vector<uint8_t> Screen() {
  const size_t bytes = static_cast<size_t>(ConsoleColumns()) * ConsoleRows() * 2;
  std::vector<uint8_t> cells(bytes);
  for (size_t i = 0; i < bytes; ++i) cells[i] = MemReadB(VideoSegment(), static_cast<uint16_t>(i));
  return cells;
}

void CheckCursor(const Setup& s) {
  const int x = ConsoleWhereX(), y = ConsoleWhereY();
  if (x < 1 || x > s.right - s.left + 1 || y < 1 || y > s.bottom - s.top + 1)
    Fail("cursor outside the window");
}

void CheckOutside(const Setup& s, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  const int cols = ConsoleColumns();
  for (size_t i = 0; i < after.size(); i += 2) {
    const int c = 1 + static_cast<int>(i / 2) % cols;
    const int r = 1 + static_cast<int>(i / 2) / cols;
    const bool inside = c >= s.left && c <= s.right && r >= s.top && r <= s.bottom;
    if (!inside && (before[i] != after[i] || before[i + 1] != after[i + 1]))
      Fail("a cell outside the window changed");
  }
}

struct Outcome {
  std::vector<uint8_t> screen;
  int x = 0, y = 0;
  uint8_t attr = 0;
  AnsiState state;
};

Outcome Take() {
  Outcome o;
  o.screen = Screen();
  o.x = ConsoleWhereX();
  o.y = ConsoleWhereY();
  o.attr = consoleTextAttr;
  o.state = ansiState;
  return o;
}

bool SameState(const AnsiState& a, const AnsiState& b) {
  if (a.parserState != b.parserState || a.pendingCount != b.pendingCount ||
      a.paramIndex != b.paramIndex || a.reverseOn != b.reverseOn || a.boldOn != b.boldOn ||
      a.blinkOn != b.blinkOn || a.savedColumn != b.savedColumn || a.savedRow != b.savedRow ||
      a.ansiScreenWidth != b.ansiScreenWidth)
    return false;
  if (std::memcmp(a.pendingChars, b.pendingChars, a.pendingCount) != 0) return false;
  for (int i = 0; i < kAnsiParamMax; ++i) {
    if (a.paramTexts[i].length != b.paramTexts[i].length ||
        std::memcmp(a.paramTexts[i].digits, b.paramTexts[i].digits, a.paramTexts[i].length) != 0)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool booted = [] {
    MachineReset();
    ClockUseVirtual(1995, 3, 7, 0);
    return true;
  }();
  (void)booted;
  if (size > 4096) return 0;
  Setup s = Choose(data, size);
  const size_t skip = size < 6 ? size : 6;
  const std::string_view text(reinterpret_cast<const char*>(data) + skip, size - skip);

  Boot(s);
  const std::vector<uint8_t> before = Screen();
  LocalWriteBlock(text);
  const Outcome block = Take();
  CheckCursor(s);
  CheckOutside(s, before, block.screen);

  Boot(s);
  for (char c : text) {
    LocalWriteChar(static_cast<uint8_t>(c));
    CheckCursor(s);
  }
  const Outcome bytes = Take();
  CheckOutside(s, before, bytes.screen);

  // Short writes as the output pipeline makes them, of a length the input's
  // size picks, so that sequences are cut at every place across inputs.
  Boot(s);
  const size_t piece = 1 + size * 7 % kPStringMax;
  for (size_t at = 0; at < text.size(); at += piece) LocalWrite(PString(text.substr(at, piece)));
  const Outcome pieces = Take();
  CheckCursor(s);
  CheckOutside(s, before, pieces.screen);

  if (block.screen != bytes.screen) Fail("block and byte-by-byte screens differ");
  if (block.x != bytes.x || block.y != bytes.y) Fail("block and byte-by-byte cursors differ");
  if (block.attr != bytes.attr) Fail("block and byte-by-byte attributes differ");
  if (!SameState(block.state, bytes.state)) Fail("block and byte-by-byte parser states differ");
  if (pieces.screen != bytes.screen || pieces.x != bytes.x || pieces.y != bytes.y || pieces.attr != bytes.attr ||
      !SameState(pieces.state, bytes.state))
    Fail("short writes and the byte-by-byte feed differ");
  return 0;
}
