// The console primitives on video memory. Both output paths share the cursor
// and window logic; only placing cells, scrolling, blanking and moving the
// cursor go either straight to memory or through INT 10h.
#include "platform/bios/text_console.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/core/cpu.h"
#include "platform/core/memory.h"
#include "platform/devices/speaker.h"
#include "platform/bios/screen_cells.h"

bool consoleDirectVideo = true;
uint8_t consoleTextAttr = 0x07;

namespace {

constexpr uint8_t kNormalAttr = 0x07;

// The window in 0-based screen coordinates, as last set.
struct ConsoleWindowRec {
  int left = 0, top = 0, right = 79, bottom = 24;
};
ConsoleWindowRec gWindow;

// Screen size and the window clipped to it, taken afresh for every operation
// so that a mode change made behind the console's back cannot send a write
// outside the screen.
struct Geometry {
  int cols, rows;
  int left, top, right, bottom;
};

Geometry Geo() {
  Geometry g;
  g.cols = VideoColumns();
  g.rows = VideoRows();
  g.right = std::min(gWindow.right, g.cols - 1);
  g.bottom = std::min(gWindow.bottom, g.rows - 1);
  g.left = std::min(gWindow.left, g.right);
  g.top = std::min(gWindow.top, g.bottom);
  return g;
}

void GetCursor(const Geometry& g, int& row, int& col) {
  col = std::min<int>(MemReadB(kBdaSeg, kBdaCursorPos), g.cols - 1);
  row = std::min<int>(MemReadB(kBdaSeg, kBdaCursorPos + 1), g.rows - 1);
}

// During a batch (ConsoleBeginBatch) the direct path draws into a copy of
// the screen instead of video memory. The rows of the window it scrolls form
// a ring there: scrolling a window as wide as the screen by one line turns
// the ring by a row instead of moving every row. The copy goes back to video
// memory when the batch ends; nothing else looks at the screen meanwhile
// (one thread, and drawing directly makes no machine call), and a mode
// change ends the batch before it touches the screen.
struct RowRing {
  bool active = false;
  int depth = 0;
  uint16_t segment = 0;
  int cols = 0, rows = 0;
  int top = 0, height = 0;  // the screen rows that turn; height 0: none yet
  int origin = 0;           // ring offset of row `top`
  uint8_t cells[kVideoMaxRows * kVideoMaxColumns * 2];
};
RowRing gRing;

// The cells of a 0-based screen row, wherever they are now.
uint8_t* RowCells(int row) {
  if (!gRing.active) return MemPtr(VideoSegment(), static_cast<uint16_t>(row * VideoColumns() * 2));
  if (row >= gRing.top && row < gRing.top + gRing.height) {
    int k = row - gRing.top + gRing.origin;
    if (k >= gRing.height) k -= gRing.height;
    row = gRing.top + k;
  }
  return gRing.cells + static_cast<std::size_t>(row) * gRing.cols * 2;
}

void BlankCells(uint8_t* p, int count, uint8_t attr) {
  // Four blank cells per store.
  const uint8_t cell[8] = {' ', attr, ' ', attr, ' ', attr, ' ', attr};
  uint64_t four;
  std::memcpy(&four, cell, sizeof four);
  int i = 0;
  for (; i + 4 <= count; i += 4) std::memcpy(p + 2 * i, &four, sizeof four);
  for (; i < count; ++i) {
    p[2 * i] = ' ';
    p[2 * i + 1] = attr;
  }
}

// VideoScrollUp on the batch's copy: the same clipping and the same cells.
void RingScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attr) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, gRing.rows - 1);
  right = std::min(right, gRing.cols - 1);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  const int width = right - left + 1;
  if (lines == 1 && width == gRing.cols && height > 1) {
    if (gRing.height == 0 || (gRing.origin == 0 && (gRing.top != top || gRing.height != height))) {
      gRing.top = top;
      gRing.height = height;
    }
    if (gRing.top == top && gRing.height == height) {
      gRing.origin = gRing.origin + 1 == height ? 0 : gRing.origin + 1;
      BlankCells(RowCells(bottom), width, attr);
      return;
    }
  }
  for (int row = top; row + lines <= bottom; ++row) {
    std::memmove(RowCells(row) + left * 2, RowCells(row + lines) + left * 2, static_cast<std::size_t>(width) * 2);
  }
  for (int row = bottom - lines + 1; row <= bottom; ++row) BlankCells(RowCells(row) + left * 2, width, attr);
}

void ScrollCells(int top, int left, int bottom, int right, int lines, uint8_t attr) {
  if (gRing.active) {
    RingScrollUp(top, left, bottom, right, lines, attr);
  } else {
    VideoScrollUp(top, left, bottom, right, lines, attr);
  }
}

// The four things that differ between the two paths.
struct ConsoleVideoOps {
  void (*putCells)(const Geometry& g, int row, int col, const uint8_t* text, std::size_t n,
                   uint8_t attr);
  void (*scrollUp)(const Geometry& g, uint8_t attr);
  void (*blank)(int row, int left, int right, uint8_t attr);  // one row span
  void (*setCursor)(int row, int col);
};

void DirectPutCells(const Geometry& g, int row, int col, const uint8_t* text, std::size_t n,
                    uint8_t attr) {
  (void)g;
  uint8_t* p = RowCells(row) + col * 2;
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four cells at a time: the characters spread to every other byte of a
    // word whose other bytes hold the attribute.
    const uint64_t attrs = 0x0100010001000100ull * attr;
    for (; i + 4 <= n; i += 4) {
      uint32_t four;
      std::memcpy(&four, text + i, sizeof four);
      uint64_t cells = four;
      cells = (cells | cells << 16) & 0x0000FFFF0000FFFFull;
      cells = (cells | cells << 8) & 0x00FF00FF00FF00FFull;
      cells |= attrs;
      std::memcpy(p + 2 * i, &cells, sizeof cells);
    }
  }
  for (; i < n; ++i) {
    p[2 * i] = text[i];
    p[2 * i + 1] = attr;
  }
}

void DirectScrollUp(const Geometry& g, uint8_t attr) {
  ScrollCells(g.top, g.left, g.bottom, g.right, 1, attr);
}

void DirectBlank(int row, int left, int right, uint8_t attr) {
  ScrollCells(row, left, row, right, 0, attr);
}

void DirectSetCursor(int row, int col) {
  MemWriteB(kBdaSeg, kBdaCursorPos, static_cast<uint8_t>(col));
  MemWriteB(kBdaSeg, kBdaCursorPos + 1, static_cast<uint8_t>(row));
}

void BiosSetCursor(int row, int col) {
  CpuRegs r;
  r.ax = 0x0200;
  r.bx = 0;
  r.dx = RegPair(static_cast<uint8_t>(row), static_cast<uint8_t>(col));
  CpuIntr(0x10, r);
}

void BiosPutCells(const Geometry&, int row, int col, const uint8_t* text, std::size_t n,
                  uint8_t attr) {
  for (std::size_t i = 0; i < n; ++i) {
    BiosSetCursor(row, col + static_cast<int>(i));
    CpuRegs r;
    r.ax = RegPair(0x09, text[i]);
    r.bx = attr;
    r.cx = 1;
    CpuIntr(0x10, r);
  }
}

void BiosScroll(int top, int left, int bottom, int right, uint8_t lines, uint8_t attr) {
  CpuRegs r;
  r.ax = RegPair(0x06, lines);
  r.bx = RegPair(attr, 0);
  r.cx = RegPair(static_cast<uint8_t>(top), static_cast<uint8_t>(left));
  r.dx = RegPair(static_cast<uint8_t>(bottom), static_cast<uint8_t>(right));
  CpuIntr(0x10, r);
}

void BiosScrollUp(const Geometry& g, uint8_t attr) {
  BiosScroll(g.top, g.left, g.bottom, g.right, 1, attr);
}

void BiosBlank(int row, int left, int right, uint8_t attr) {
  BiosScroll(row, left, row, right, 0, attr);
}

constexpr ConsoleVideoOps kDirectOps{DirectPutCells, DirectScrollUp, DirectBlank, DirectSetCursor};
constexpr ConsoleVideoOps kBiosOps{BiosPutCells, BiosScrollUp, BiosBlank, BiosSetCursor};

const ConsoleVideoOps& Ops() { return consoleDirectVideo ? kDirectOps : kBiosOps; }

// After a character was placed at col: advance, wrap at the window's right
// edge, scroll at its bottom.
void NextLineIfNeeded(const ConsoleVideoOps& ops, const Geometry& g, int& row, int& col) {
  if (col > g.right) {
    col = g.left;
    ++row;
  }
  if (row > g.bottom) {
    ops.scrollUp(g, consoleTextAttr);
    row = g.bottom;
  }
}

}  // namespace

namespace {

void EndRing() {
  if (!gRing.active) return;
  gRing.active = false;
  const std::size_t rowBytes = static_cast<std::size_t>(gRing.cols) * 2;
  uint8_t* video = MemPtr(gRing.segment, 0);
  // RowCells maps through the ring only while it is active.
  for (int row = 0; row < gRing.rows; ++row) {
    int k = row;
    if (row >= gRing.top && row < gRing.top + gRing.height) {
      k = row - gRing.top + gRing.origin;
      if (k >= gRing.height) k -= gRing.height;
      k += gRing.top;
    }
    std::memcpy(video + row * rowBytes, gRing.cells + k * rowBytes, rowBytes);
  }
}

}  // namespace

void ConsoleBeginBatch() {
  if (gRing.depth++ > 0 || !consoleDirectVideo) return;
  gRing.segment = VideoSegment();
  gRing.cols = VideoColumns();
  gRing.rows = VideoRows();
  gRing.top = gRing.height = gRing.origin = 0;
  std::memcpy(gRing.cells, MemPtr(gRing.segment, 0), static_cast<std::size_t>(gRing.rows) * gRing.cols * 2);
  gRing.active = true;
}

void ConsoleSyncBatch() { EndRing(); }

void ConsoleEndBatch() {
  if (gRing.depth == 0) return;
  if (--gRing.depth > 0) return;
  EndRing();
}

void ConsoleInit() {
  gWindow = ConsoleWindowRec{0, 0, VideoColumns() - 1, VideoRows() - 1};
  consoleTextAttr = kNormalAttr;
}

void ConsoleWriteChar(uint8_t ch) {
  const ConsoleVideoOps& ops = Ops();
  Geometry g = Geo();
  int row, col;
  GetCursor(g, row, col);
  switch (ch) {
    case 13:
      col = g.left;
      break;
    case 10:
      ++row;
      break;
    case 8:
      if (col > g.left) --col;
      break;
    case 7:
      ConsoleSyncBatch();  // the bell's hooks may show the screen
      SpeakerBeep();
      return;
    default:
      ops.putCells(g, row, col, &ch, 1, consoleTextAttr);
      ++col;
      break;
  }
  NextLineIfNeeded(ops, g, row, col);
  ops.setCursor(row, col);
}

void ConsoleWriteRun(const uint8_t* text, std::size_t length) {
  if (length == 0) return;
  const ConsoleVideoOps& ops = Ops();
  Geometry g = Geo();
  int row, col;
  GetCursor(g, row, col);
  while (length > 0) {
    // A cursor right of the window still takes one character, then wraps.
    std::size_t room = col <= g.right ? static_cast<std::size_t>(g.right - col + 1) : 1;
    std::size_t n = std::min(room, length);
    ops.putCells(g, row, col, text, n, consoleTextAttr);
    text += n;
    length -= n;
    col += static_cast<int>(n);
    NextLineIfNeeded(ops, g, row, col);
  }
  ops.setCursor(row, col);
}

void ConsoleWrite(std::string_view text) {
  for (char c : text) ConsoleWriteChar(static_cast<uint8_t>(c));
}

int ConsoleWhereX() {
  Geometry g = Geo();
  int row, col;
  GetCursor(g, row, col);
  return col - g.left + 1;
}

int ConsoleWhereY() {
  Geometry g = Geo();
  int row, col;
  GetCursor(g, row, col);
  return row - g.top + 1;
}

void ConsoleGotoXY(int column, int row) {
  Geometry g = Geo();
  if (column < 1 || row < 1 || column > g.right - g.left + 1 || row > g.bottom - g.top + 1) return;
  Ops().setCursor(g.top + row - 1, g.left + column - 1);
}

void ConsoleWindow(int left, int top, int right, int bottom) {
  int cols = VideoColumns(), rows = VideoRows();
  if (left < 1 || top < 1 || left > right || top > bottom || right > cols || bottom > rows) return;
  gWindow = ConsoleWindowRec{left - 1, top - 1, right - 1, bottom - 1};
  Ops().setCursor(top - 1, left - 1);
}

int ConsoleWindowLeft() { return Geo().left + 1; }
int ConsoleWindowTop() { return Geo().top + 1; }
int ConsoleWindowRight() { return Geo().right + 1; }
int ConsoleWindowBottom() { return Geo().bottom + 1; }

void ConsoleClrScr() {
  const ConsoleVideoOps& ops = Ops();
  Geometry g = Geo();
  if (consoleDirectVideo) {
    ScrollCells(g.top, g.left, g.bottom, g.right, 0, consoleTextAttr);
  } else {
    BiosScroll(g.top, g.left, g.bottom, g.right, 0, consoleTextAttr);
  }
  ops.setCursor(g.top, g.left);
}

void ConsoleClrEol() {
  Geometry g = Geo();
  int row, col;
  GetCursor(g, row, col);
  if (col <= g.right) Ops().blank(row, col, g.right, consoleTextAttr);
}

void ConsoleBlankColumns(int fromColumn, int toColumn) {
  Geometry g = Geo();
  int row, col;
  GetCursor(g, row, col);
  int from = std::max(fromColumn, 1), to = std::min(toColumn, g.right - g.left + 1);
  if (from > to) return;
  Ops().blank(row, g.left + from - 1, g.left + to - 1, consoleTextAttr);
}

void ConsoleTextMode(uint16_t mode) {
  // The BIOS changes the screen itself: what the batch holds goes first.
  ConsoleSyncBatch();
  // Mode changes always go through the BIOS, whichever path writes text.
  CpuRegs r;
  r.ax = RegPair(0x00, static_cast<uint8_t>(mode & 0x7F));
  CpuIntr(0x10, r);
  if ((mode & kConsoleFont8x8) != 0) {
    CpuRegs f;
    f.ax = 0x1112;
    f.bx = 0;
    CpuIntr(0x10, f);
  }
  ConsoleInit();
  Ops().setCursor(0, 0);
}

uint16_t ConsoleLastMode() {
  uint16_t mode = MemReadB(kBdaSeg, kBdaVideoMode);
  if (VideoRows() > 25) mode |= kConsoleFont8x8;
  return mode;
}

void ConsoleTextColor(uint8_t colour) {
  consoleTextAttr = static_cast<uint8_t>((consoleTextAttr & 0x70) | (colour & 0x8F));
}

void ConsoleTextBackground(uint8_t colour) {
  consoleTextAttr = static_cast<uint8_t>((consoleTextAttr & 0x8F) | ((colour & 0x07) << 4));
}

int ConsoleColumns() { return VideoColumns(); }
int ConsoleRows() { return VideoRows(); }
