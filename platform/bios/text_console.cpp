// The console primitives on video memory. Both output paths share the cursor
// and window logic; only placing cells, scrolling, blanking and moving the
// cursor go either straight to memory or through INT 10h.
#include "platform/bios/text_console.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// During a batch (ConsoleBeginBatch) the rows of the window the direct path
// scrolls form a ring in video memory itself: scrolling a window as wide as
// the screen by one line turns the ring by a row and blanks the row that
// comes in, instead of moving every row. When the batch ends the rows are
// put back in their order, in one move of the window. Nothing else looks at
// the screen meanwhile (one thread, and drawing directly makes no machine
// call), and a bell or a mode change ends the ring before anyone can.
struct RowRing {
  bool active = false;
  int depth = 0;
  uint16_t segment = 0;
  int cols = 0, rows = 0;
  int top = 0, height = 0;  // the screen rows that turn; height 0: none yet
  int origin = 0;           // ring offset of row `top`
};
RowRing gRing;

// The rows put in their order at the ring's end pass through here.
uint8_t gRingSpare[kVideoMaxRows * kVideoMaxColumns * 2];

// The cells of a 0-based screen row, wherever they are now.
uint8_t* RowCells(int row) {
  if (!gRing.active) return MemPtr(VideoSegment(), static_cast<uint16_t>(row * VideoColumns() * 2));
  if (row >= gRing.top && row < gRing.top + gRing.height) {
    int k = row - gRing.top + gRing.origin;
    if (k >= gRing.height) k -= gRing.height;
    row = gRing.top + k;
  }
  return MemPtr(gRing.segment, static_cast<uint16_t>(row * gRing.cols * 2));
}

void BlankCells(uint8_t* p, int count, uint8_t attr) {
  int i = 0;
#if defined(__SSE2__)
  // Eight blank cells per store.
  const __m128i eight = _mm_set1_epi16(static_cast<short>(' ' | attr << 8));
  for (; i + 8 <= count; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * i), eight);
#endif
  // Four blank cells per store.
  const uint8_t cell[8] = {' ', attr, ' ', attr, ' ', attr, ' ', attr};
  uint64_t four;
  std::memcpy(&four, cell, sizeof four);
  for (; i + 4 <= count; i += 4) std::memcpy(p + 2 * i, &four, sizeof four);
  for (; i < count; ++i) {
    p[2 * i] = ' ';
    p[2 * i + 1] = attr;
  }
}

// VideoScrollUp while the ring is active: the same clipping and the same cells.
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

// The characters of text as n cells with attr from p on.
void StoreCells(uint8_t* p, const uint8_t* text, std::size_t n, uint8_t attr) {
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

void DirectPutCells(const Geometry& g, int row, int col, const uint8_t* text, std::size_t n,
                    uint8_t attr) {
  (void)g;
  StoreCells(RowCells(row) + col * 2, text, n, attr);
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
  if (gRing.origin == 0) return;
  // Screen row top + k holds the ring's row k - origin: the first `origin`
  // rows go to the end, the others move up in front of them. The smaller
  // part waits in the spare rows.
  const std::size_t rowBytes = static_cast<std::size_t>(gRing.cols) * 2;
  uint8_t* first = MemPtr(gRing.segment, static_cast<uint16_t>(gRing.top * rowBytes));
  const std::size_t head = static_cast<std::size_t>(gRing.origin) * rowBytes;
  const std::size_t tail = static_cast<std::size_t>(gRing.height) * rowBytes - head;
  if (head <= tail) {
    std::memcpy(gRingSpare, first, head);
    std::memmove(first, first + head, tail);
    std::memcpy(first + tail, gRingSpare, head);
  } else {
    std::memcpy(gRingSpare, first + head, tail);
    std::memmove(first + tail, first, head);
    std::memcpy(first, gRingSpare, tail);
  }
}

}  // namespace

void ConsoleBeginBatch() {
  if (gRing.depth++ > 0 || !consoleDirectVideo) return;
  gRing.segment = VideoSegment();
  gRing.cols = VideoColumns();
  gRing.rows = VideoRows();
  gRing.top = gRing.height = gRing.origin = 0;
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

namespace {

// Glyphs placed from (row, col) on, wrapping and scrolling as they go.
void DrawRun(const ConsoleVideoOps& ops, const Geometry& g, int& row, int& col, const uint8_t* text,
             std::size_t length) {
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
}

// The end of the glyphs that start at p: the first byte below 20h whose kind
// is not a glyph, or end.
const uint8_t* GlyphsEnd(const uint8_t* p, const uint8_t* end, const ConsoleControlKinds& kinds) {
  // Eight bytes at a time, with the first byte of the eight in the word's
  // lowest bits (a little-endian machine; others take the bytes one by one).
  while (std::endian::native == std::endian::little && end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    uint64_t below20 = (word - kOnes * 0x20) & ~word & (kOnes * 0x80);
    if (below20 == 0) {
      p += 8;
      continue;
    }
    // The lowest flagged byte is the first below 20h (a borrow can only
    // flag bytes after a true one).
    const uint8_t* at = p + std::countr_zero(below20) / 8;
    if (kinds[*at & 0x1F] != kConsoleGlyph) return at;
    p = at + 1;
  }
  while (p < end && (*p >= 0x20 || kinds[*p] == kConsoleGlyph)) ++p;
  return p;
}

// The bytes below 20h that are not glyphs, as bits (bit b: byte b).
uint32_t NonGlyphBits(const ConsoleControlKinds& kinds) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const auto low = static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kinds.data())), zero)));
  const auto high = static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kinds.data() + 16)), zero)));
  static_assert(kConsoleGlyph == 0);
  return ~(low | high << 16);
#else
  uint32_t bits = 0;
  for (std::size_t b = 0; b < kinds.size(); ++b) bits |= static_cast<uint32_t>(kinds[b] != kConsoleGlyph) << b;
  return bits;
#endif
}

#if defined(__SSE2__)
// The place of the first byte below 20h flagged in `controls` (bit k: p[k])
// that is not a glyph, or 16.
std::size_t FirstStop(const uint8_t* p, unsigned controls, uint32_t nonGlyphs) {
  for (; controls != 0; controls &= controls - 1) {
    const auto k = static_cast<std::size_t>(std::countr_zero(controls));
    if ((nonGlyphs >> (p[k] & 0x1F) & 1) != 0) return k;
  }
  return 16;
}

// Sixteen cells at p of which the first n (below 16) become those of lo
// (0..7) and hi (8..15); the others are written back as they were. The
// cells stored that way may lie past the row, in video memory all the same
// (the screen is at most 50 x 80 cells, 8000 of the segment's 65536 bytes),
// and keep their contents: one pass without a branch on n.
void StoreSomeCells(uint8_t* p, __m128i lo, __m128i hi, std::size_t n) {
  alignas(16) static constexpr uint8_t kKeep[64] = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // 2n bytes of ones, then zeros: the bytes of the first n cells.
  const uint8_t* mask = kKeep + 32 - 2 * n;
  const __m128i takeLo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
  const __m128i takeHi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + 16));
  auto* at = reinterpret_cast<__m128i*>(p);
  const __m128i oldLo = _mm_loadu_si128(at), oldHi = _mm_loadu_si128(at + 1);
  _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(takeLo, lo), _mm_andnot_si128(takeLo, oldLo)));
  _mm_storeu_si128(at + 1, _mm_or_si128(_mm_and_si128(takeHi, hi), _mm_andnot_si128(takeHi, oldHi)));
}
#endif

// Places the glyphs of text (at most limit; `readable` bytes may be read
// from text) as cells with attr from cells on, up to the first byte that is
// not a glyph; returns how many it placed.
std::size_t PlaceGlyphs(uint8_t* cells, const uint8_t* text, std::size_t limit, std::size_t readable,
                        const ConsoleControlKinds& kinds, uint32_t nonGlyphs, uint8_t attr) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen at a time: the bytes below 20h found by one compare, the cells
  // made by interleaving the characters with the attribute.
  const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
  const __m128i last = _mm_set1_epi8(0x1F);
  while (i < limit && readable - i >= 16) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const auto controls = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(chars, last), last)));
    const std::size_t n = std::min(controls != 0 ? FirstStop(text + i, controls, nonGlyphs) : 16, limit - i);
    const __m128i lo = _mm_unpacklo_epi8(chars, attrs), hi = _mm_unpackhi_epi8(chars, attrs);
    if (n < 16) {
      StoreSomeCells(cells + 2 * i, lo, hi, n);
      return i + n;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 2 * i), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 2 * i + 16), hi);
    i += 16;
  }
  (void)kinds;
  for (; i < limit; ++i) {
    const uint8_t c = text[i];
    if (c < 0x20 && (nonGlyphs >> c & 1) != 0) break;
    cells[2 * i] = c;
    cells[2 * i + 1] = attr;
  }
  return i;
#else
  // The glyphs found first, then stored.
  (void)readable;
  (void)nonGlyphs;
  i = static_cast<std::size_t>(GlyphsEnd(text, text + limit, kinds) - text);
  StoreCells(cells, text, i, attr);
  return i;
#endif
}

// The glyphs from p on (p is one) placed from (row, col) on the direct path,
// wrapping and scrolling as they go, up to the first byte that is not a
// glyph; returns that byte, or end.
const uint8_t* DrawGlyphs(const Geometry& g, int& row, int& col, const uint8_t* p, const uint8_t* end,
                          const ConsoleControlKinds& kinds, uint32_t nonGlyphs) {
  while (p < end) {
    // A cursor right of the window still takes one character, then wraps.
    const std::size_t room = col <= g.right ? static_cast<std::size_t>(g.right - col + 1) : 1;
    const std::size_t limit = std::min(room, static_cast<std::size_t>(end - p));
    const std::size_t n =
        PlaceGlyphs(RowCells(row) + col * 2, p, limit, static_cast<std::size_t>(end - p), kinds, nonGlyphs,
                    consoleTextAttr);
    if (n == 0) break;
    p += n;
    col += static_cast<int>(n);
    NextLineIfNeeded(kDirectOps, g, row, col);
    if (n < limit) break;
  }
  return p;
}

}  // namespace

void ConsoleWriteRun(const uint8_t* text, std::size_t length) {
  if (length == 0) return;
  const ConsoleVideoOps& ops = Ops();
  Geometry g = Geo();
  int row, col;
  GetCursor(g, row, col);
  DrawRun(ops, g, row, col, text, length);
  ops.setCursor(row, col);
}

std::size_t ConsoleWriteText(const uint8_t* text, std::size_t length, const ConsoleTextRules& rules) {
  const ConsoleControlKinds& kinds = *rules.kinds;
  const uint8_t* p = text;
  const uint8_t* end = text + length;
  // A stop byte the rules take moves p past what they took; false: the text ends.
  auto takeStop = [&] {
    std::size_t n = rules.takeStop != nullptr ? rules.takeStop(p, end) : 0;
    p += n;
    return n > 0;
  };
  if (!consoleDirectVideo) {
    // Through the BIOS every piece is a call of its own, as it always was.
    while (p < end) {
      const uint8_t kind = *p >= 0x20 ? kConsoleGlyph : kinds[*p];
      if (kind == kConsoleGlyph) {
        const uint8_t* run = p;
        p = GlyphsEnd(p, end, kinds);
        ConsoleWriteRun(run, static_cast<std::size_t>(p - run));
      } else if (kind == kConsoleStop) {
        if (!takeStop()) break;
      } else if (kind == kConsoleLineFeed) {
        const ConsoleAttrKept kept;
        consoleTextAttr &= rules.lineFeedAttrMask;
        ConsoleWriteChar(10);
        ++p;
      } else {
        ConsoleWriteChar(kind == kConsoleCarriageReturn ? 13 : 8);
        ++p;
      }
    }
    return static_cast<std::size_t>(p - text);
  }
  // Drawing straight into memory makes no machine call: the window and the
  // cursor hold from the first byte to the last.
  const ConsoleVideoOps& ops = kDirectOps;
  const Geometry g = Geo();
  const uint32_t nonGlyphs = NonGlyphBits(kinds);
  int row, col;
  GetCursor(g, row, col);
  while (p < end) {
    const uint8_t kind = *p >= 0x20 ? kConsoleGlyph : kinds[*p];
    if (kind == kConsoleGlyph) {
      p = DrawGlyphs(g, row, col, p, end, kinds, nonGlyphs);
      continue;
    }
    if (kind == kConsoleStop) {
      if (!takeStop()) break;
      continue;
    }
    if (kind == kConsoleCarriageReturn) {
      col = g.left;
      NextLineIfNeeded(ops, g, row, col);
    } else if (kind == kConsoleBackspace) {
      if (col > g.left) --col;
      NextLineIfNeeded(ops, g, row, col);
    } else {
      ++row;
      if (col > g.right) {
        col = g.left;
        ++row;
      }
      if (row > g.bottom) {
        ops.scrollUp(g, consoleTextAttr & rules.lineFeedAttrMask);
        row = g.bottom;
      }
    }
    ++p;
  }
  ops.setCursor(row, col);
  return static_cast<std::size_t>(p - text);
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
