// The local ANSI interpreter: a state machine fed one byte at a time, with a
// block path that hands runs of plain text in the ground state to the console
// in one call and takes whole sequences of the common form at once.
// Parameters and pending characters are bounded arrays.
#include "console/ansi_interpreter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "console/cursor.h"
#include "platform/bios/text_console.h"

AnsiState ansiState;

namespace {

AnsiState& s = ansiState;

constexpr uint8_t kEsc = 27;

// Bytes with a meaning of their own in the ground state; everything else is
// placed as a glyph.
constexpr std::array<bool, 256> MakeGroundSpecial() {
  std::array<bool, 256> t{};
  t[7] = t[8] = t[10] = t[12] = t[13] = t[kEsc] = true;
  return t;
}
constexpr std::array<bool, 256> kGroundSpecial = MakeGroundSpecial();

// ANSI colour order of 30..37 / 40..47 as PC colours.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void Push(uint8_t ch) {
  if (s.pendingCount < kAnsiPendingMax) s.pendingChars[s.pendingCount++] = ch;
}

int WindowWidth() { return ConsoleWindowRight() - ConsoleWindowLeft() + 1; }

// A broken sequence is shown as the text it held, without its ESC.
void Flush() {
  for (int i = 0; i < s.pendingCount; ++i) ConsoleWriteChar(s.pendingChars[i]);
  ResetAnsiParser();
}

void WriteOrdinary(uint8_t ch) {
  if (!s.noAutoWrap) {
    ConsoleWriteChar(ch);
    return;
  }
  bool inLastColumn = ConsoleWhereX() == WindowWidth();
  ConsoleWriteChar(ch);
  if (inLastColumn && ch != 13 && s.noAutoWrap) {
    ConsoleGotoXY(WindowWidth(), ConsoleWhereY() - 1);
  }
}

void WriteLineFeed() {
  // A line scrolled in at the bottom gets a black background.
  const ConsoleAttrKept kept;
  consoleTextAttr = kept.attr & 0x0F;
  ConsoleWriteChar(10);
}

// One parameter's value from its digits.
void SetParamValue(int i, int32_t value, bool present) {
  // Five digits can exceed a 16-bit integer; such a text is no number.
  bool valid = present && value <= 32767;
  s.paramValues[i] = static_cast<int16_t>(valid ? value : 1);
  s.paramDefaulted[i] = !valid;
}

// The defaults that depend on the command, once the values are set.
void AdjustAnsiParams(uint8_t command);

void ConvertAnsiParams(uint8_t command) {
  for (int i = 0; i < kAnsiParamMax; ++i) {
    const AnsiParamText& t = s.paramTexts[i];
    int32_t value = 0;
    for (int k = 0; k < t.length; ++k) value = value * 10 + (t.digits[k] - '0');
    SetParamValue(i, value, t.length > 0);
  }
  AdjustAnsiParams(command);
}

void AdjustAnsiParams(uint8_t command) {
  if (s.paramDefaulted[0] && (command == 'J' || command == 'K')) {
    s.paramValues[0] = s.eraseDefaultIsZero ? 0 : 2;
  }
  if (s.paramValues[0] == 0 &&
      (command == 'A' || command == 'B' || command == 'C' || command == 'D')) {
    s.paramValues[0] = 1;
  }
}

// Coordinates below 1 are raised to 1; beyond the window the console ignores them.
void GotoClamped(int column, int row) {
  ConsoleGotoXY(column < 1 ? 1 : column, row < 1 ? 1 : row);
}

// Blanks window columns a..b of the cursor's line.
void BlankColumns(int a, int b) {
  ConsoleGotoXY(a, ConsoleWhereY());
  if (b == s.ansiScreenWidth) {
    ConsoleClrEol();
  } else {
    // Cells are blanked in place rather than written as spaces, so that a
    // blank ending in the window's last column cannot wrap and scroll.
    ConsoleBlankColumns(a, b);
  }
}

uint8_t SwapNibbles(uint8_t a) { return static_cast<uint8_t>((a << 4) | (a >> 4)); }

}  // namespace

void AnsiSelectGraphicRendition(int16_t value) {
  uint8_t a = consoleTextAttr;
  if (s.reverseOn) a = SwapNibbles(a);
  uint8_t fg = a & 0x0F, bg = a & 0xF0;
  switch (value) {
    case 0:
      a = 0x07;
      s.reverseOn = s.boldOn = s.blinkOn = false;
      break;
    case 1:
    case 4:  // underline is shown as bright
      s.boldOn = true;
      break;
    case 5:
    case 6:
      s.blinkOn = true;
      break;
    case 7:
      s.reverseOn = true;
      break;
    case 8:
      a = 0x00;
      break;
    case 27:
      s.reverseOn = false;
      break;
    default:
      if (value >= 30 && value <= 37) {
        a = static_cast<uint8_t>(bg | kAnsiToPc[value - 30]);
      } else if (value >= 40 && value <= 47) {
        a = static_cast<uint8_t>(fg | (kAnsiToPc[value - 40] << 4));
      }
      break;
  }
  if (s.reverseOn) {
    a = SwapNibbles(a);
    if (s.reverseDropsBlink) a &= 0x7F;
  }
  if (s.boldOn) a |= 0x08;
  if (s.blinkOn) a |= 0x80;
  consoleTextAttr = a;
}

void ClearRegion(int c1, int r1, int c2, int r2) {
  int x = ConsoleWhereX(), y = ConsoleWhereY();
  int width = s.ansiScreenWidth;
  // Rows below the window do not exist for the cursor: going there would be
  // ignored and the blanking would land on the row the cursor is on. A
  // region that ends above the row it starts on (the cursor below row
  // ansiScreenHeight of a taller window) is the rest of that row alone.
  const int rows = ConsoleWindowBottom() - ConsoleWindowTop() + 1;
  if (r1 > rows) return;
  if (r2 > rows) r2 = rows;
  if (r2 < r1) {
    r2 = r1;
    c2 = width;
  }
  ConsoleGotoXY(c1, r1);
  if (r1 == r2) {
    BlankColumns(c1, c2);
  } else {
    BlankColumns(c1, width);
    for (int row = r1 + 1; row < r2; ++row) {
      ConsoleGotoXY(1, row);
      BlankColumns(1, width);
    }
    ConsoleGotoXY(1, r2);
    BlankColumns(1, c2);
  }
  ConsoleGotoXY(x, y);
}

void ExecuteAnsiCommand(uint8_t command) {
  int p1 = s.paramValues[0], p2 = s.paramValues[1];
  if (command == 'm') {  // the most frequent command needs no cursor
    for (int i = 0; i < s.paramIndex && i < kAnsiParamMax; ++i) {
      AnsiSelectGraphicRendition(s.paramValues[i]);
    }
    return;
  }
  int x = ConsoleWhereX(), y = ConsoleWhereY();
  switch (command) {
    case 'H':
    case 'f':
      GotoClamped(p2, p1);
      break;
    case 'A':
      GotoClamped(x, y - p1);
      break;
    case 'B':
      GotoClamped(x, y + p1);
      break;
    case 'C':
      GotoClamped(x + p1, y);
      break;
    case 'D':
      GotoClamped(x - p1, y);
      break;
    case 'J':
      if (p1 == 0) ClearRegion(x, y, s.ansiScreenWidth, s.ansiScreenHeight);
      else if (p1 == 1) ClearRegion(1, 1, x, y);
      else if (p1 == 2) ClearLocalScreen();
      break;
    case 'K':
      if (p1 == 0) ConsoleClrEol();
      else if (p1 == 1) ClearRegion(1, y, x, y);
      else if (p1 == 2) ClearRegion(1, y, s.ansiScreenWidth, y);
      break;
    case 'h':
    case 'l':
      if (!s.ignoreModeChanges && p1 >= 0 && p1 <= 3) {
        ConsoleTextMode(static_cast<uint16_t>(p1));
        s.ansiScreenWidth = p1 <= 1 ? 40 : 80;
      }
      break;
    case 's':
      s.savedColumn = static_cast<uint8_t>(x);
      s.savedRow = static_cast<uint8_t>(y);
      break;
    case 'u':
      ConsoleGotoXY(s.savedColumn, s.savedRow);
      break;
    default:
      for (int i = 0; i < s.pendingCount; ++i) {
        uint8_t ch = s.pendingChars[i];
        if (ch == 12) ClearLocalScreen();
        else if (ch == 7) Beep();
        else ConsoleWriteChar(ch);
      }
      break;
  }
}

void LocalWriteChar(uint8_t ch) {
  Push(ch);
  switch (s.parserState) {
    case kAnsiGround:
      switch (ch) {
        case kEsc: s.parserState = kAnsiAfterEsc; break;
        case 10: WriteLineFeed(); break;
        case 12: ClearLocalScreen(); break;
        case 7: Beep(); break;
        default: WriteOrdinary(ch); break;
      }
      s.pendingCount = 0;
      break;
    case kAnsiAfterEsc:
      if (ch == '[') s.parserState = kAnsiAfterCsi;
      else Flush();
      break;
    default:  // kAnsiAfterCsi, kAnsiAfterSemicolon, kAnsiInNumber
      if (ch >= '0' && ch <= '9') {
        AnsiParamText& t = s.paramTexts[s.paramIndex - 1];
        if (t.length < sizeof t.digits) t.digits[t.length++] = static_cast<char>(ch);
        s.parserState = kAnsiInNumber;
      } else if (ch == '=' || ch == '?') {
        // Private-mode markers carry no meaning here.
      } else if (ch == ';') {
        if (s.parserState == kAnsiAfterSemicolon) {
          Flush();  // an empty parameter between two semicolons
        } else {
          s.parserState = kAnsiAfterSemicolon;
          if (++s.paramIndex > kAnsiParamMax) Flush();
        }
      } else {
        ConvertAnsiParams(ch);
        ExecuteAnsiCommand(ch);
        ResetAnsiParser();
      }
      break;
  }
}

namespace {

// The end of the run of glyphs that starts at p: the first special byte, or end.
const uint8_t* GlyphRunEnd(const uint8_t* p, const uint8_t* end) {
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
    // flag bytes after a true one); not every such byte is special.
    const uint8_t* at = p + std::countr_zero(below20) / 8;
    if (kGroundSpecial[*at]) return at;
    p = at + 1;
  }
  while (p < end && !kGroundSpecial[*p]) ++p;
  return p;
}

// Final bytes whose command never shows the pending characters.
constexpr std::array<bool, 256> MakeKnownFinal() {
  std::array<bool, 256> t{};
  for (uint8_t c : {'m', 'H', 'f', 'A', 'B', 'C', 'D', 'J', 'K', 'h', 'l', 's', 'u'}) t[c] = true;
  return t;
}
constexpr std::array<bool, 256> kKnownFinal = MakeKnownFinal();

bool IsDigitByte(uint8_t c) { return c >= '0' && c <= '9'; }

// A whole sequence of the common form at p (the ESC, in the ground state):
// ESC [, up to five numbers of one to five digits separated by single
// semicolons, and a final the interpreter knows. It leaves the state record
// as feeding its bytes one at a time would and runs the command; returns the
// byte after it, or p when the block holds some other form (or only part of
// one), which then goes through the state machine a byte at a time.
const uint8_t* TakeWholeSequence(const uint8_t* p, const uint8_t* end) {
  // The form first, leaving the state alone.
  const uint8_t* q = p + 1;
  if (q >= end || *q != '[') return p;
  const uint8_t* params = ++q;
  int groups = 0;
  while (q < end && IsDigitByte(*q)) {
    if (groups == kAnsiParamMax) return p;
    ++groups;
    const uint8_t* digits = q;
    while (q < end && IsDigitByte(*q)) ++q;
    if (q - digits > static_cast<std::ptrdiff_t>(sizeof AnsiParamText::digits)) return p;
    if (q < end && *q == ';') {
      ++q;
      if (q >= end || !IsDigitByte(*q)) return p;
    }
  }
  if (q >= end || !kKnownFinal[*q]) return p;
  const uint8_t command = *q++;
  // Then the record as the bytes fed one at a time leave it, a number at a
  // time (its digits copied whole, its length stored once).
  const uint8_t* r = params;
  for (int i = 0; i < groups; ++i) {
    const uint8_t* digits = r;
    int32_t value = 0;
    while (IsDigitByte(*r)) value = value * 10 + (*r++ - '0');
    AnsiParamText& t = s.paramTexts[i];
    const auto length = static_cast<uint8_t>(r - digits);
    std::memcpy(t.digits, digits, length);
    t.length = length;
    SetParamValue(i, value, true);
    ++r;  // the semicolon (or the final after the last number)
  }
  for (int i = groups; i < kAnsiParamMax; ++i) SetParamValue(i, 0, false);
  AdjustAnsiParams(command);
  s.paramIndex = static_cast<uint8_t>(groups > 0 ? groups : 1);
  // The sequence without its ESC, as far as the pending characters hold it.
  s.pendingCount = static_cast<uint8_t>(std::min<std::ptrdiff_t>(q - (p + 1), kAnsiPendingMax));
  std::memcpy(s.pendingChars, p + 1, s.pendingCount);
  ExecuteAnsiCommand(command);
  ResetAnsiParser();
  return q;
}

// Blocks of at least this many bytes are drawn as one console batch: its
// copy of the screen in and out costs about as much as two scrolls.
constexpr std::size_t kBatchMinBytes = 1024;

struct ConsoleBatch {
  bool on;
  explicit ConsoleBatch(bool wanted) : on(wanted) {
    if (on) ConsoleBeginBatch();
  }
  ~ConsoleBatch() {
    if (on) ConsoleEndBatch();
  }
  ConsoleBatch(const ConsoleBatch&) = delete;
  ConsoleBatch& operator=(const ConsoleBatch&) = delete;
};

}  // namespace

void LocalWriteBlock(std::string_view text) {
  ConsoleBatch batch(text.size() >= kBatchMinBytes);
  auto p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* end = p + text.size();
  while (p < end) {
    if (s.parserState == kAnsiGround && !s.noAutoWrap) {
      if (!kGroundSpecial[*p]) {
        const uint8_t* run = p;
        p = GlyphRunEnd(p, end);
        ConsoleWriteRun(run, static_cast<std::size_t>(p - run));
        continue;
      }
      if (*p == kEsc) {
        const uint8_t* after = TakeWholeSequence(p, end);
        if (after != p) {
          p = after;
          continue;
        }
      }
    }
    LocalWriteChar(*p++);
  }
}

void LocalWrite(const PString& text) { LocalWriteBlock(text); }

void ResetAnsiParser() {
  s.pendingCount = 0;
  s.paramIndex = 1;
  for (AnsiParamText& t : s.paramTexts) t.length = 0;
  for (bool& d : s.paramDefaulted) d = false;
  s.parserState = kAnsiGround;
}

void ClearLocalScreen() { ConsoleClrScr(); }

void AnsiStateReset() { s = AnsiState{}; }
