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

constexpr uint8_t SwapNibbles(uint8_t a) { return static_cast<uint8_t>((a << 4) | (a >> 4)); }

}  // namespace

namespace {

// The attribute and the SGR modes, worked on in registers for the values of
// one sequence and stored once.
constexpr uint8_t kModeReverse = 1, kModeBold = 2, kModeBlink = 4;
struct Rendition {
  uint8_t attr;
  uint8_t modes;
};

Rendition CurrentRendition() {
  return Rendition{consoleTextAttr, static_cast<uint8_t>((s.reverseOn ? kModeReverse : 0) | (s.boldOn ? kModeBold : 0) |
                                                         (s.blinkOn ? kModeBlink : 0))};
}

void StoreRendition(const Rendition& r) {
  consoleTextAttr = r.attr;
  s.reverseOn = (r.modes & kModeReverse) != 0;
  s.boldOn = (r.modes & kModeBold) != 0;
  s.blinkOn = (r.modes & kModeBlink) != 0;
}

// What an SGR value does: the attribute as it is without reverse video
// keeps the bits of `keep` and gains `put`; the modes lose `clear` and gain
// `set`. Values without a meaning (the last entry) do nothing.
struct SgrStep {
  uint8_t keep, put, clear, set;
};
constexpr int kSgrValues = 48;
constexpr std::array<SgrStep, kSgrValues + 1> MakeSgrSteps() {
  std::array<SgrStep, kSgrValues + 1> t{};
  for (SgrStep& e : t) e = SgrStep{0xFF, 0, 0, 0};
  t[0] = SgrStep{0x00, 0x07, kModeReverse | kModeBold | kModeBlink, 0};
  t[1] = t[4] = SgrStep{0xFF, 0, 0, kModeBold};  // underline is shown as bright
  t[5] = t[6] = SgrStep{0xFF, 0, 0, kModeBlink};
  t[7] = SgrStep{0xFF, 0, 0, kModeReverse};
  t[8] = SgrStep{0x00, 0x00, 0, 0};
  t[27] = SgrStep{0xFF, 0, kModeReverse, 0};
  for (int c = 0; c < 8; ++c) {
    t[30 + c] = SgrStep{0xF0, kAnsiToPc[c], 0, 0};
    t[40 + c] = SgrStep{0x0F, static_cast<uint8_t>(kAnsiToPc[c] << 4), 0, 0};
  }
  return t;
}
constexpr std::array<SgrStep, kSgrValues + 1> kSgrSteps = MakeSgrSteps();

inline void SelectRendition(Rendition& r, int16_t value) {
  const SgrStep& step = kSgrSteps[static_cast<uint16_t>(value) < kSgrValues ? value : kSgrValues];
  uint8_t a = (r.modes & kModeReverse) != 0 ? SwapNibbles(r.attr) : r.attr;
  a = static_cast<uint8_t>((a & step.keep) | step.put);
  const auto modes = static_cast<uint8_t>((r.modes & ~step.clear) | step.set);
  if ((modes & kModeReverse) != 0) a = static_cast<uint8_t>(SwapNibbles(a) & (s.reverseDropsBlink ? 0x7F : 0xFF));
  a = static_cast<uint8_t>(a | ((modes & kModeBold) != 0 ? 0x08 : 0) | ((modes & kModeBlink) != 0 ? 0x80 : 0));
  r.attr = a;
  r.modes = modes;
}

// The same steps folded for the block path, one table entry per value and
// modes before it: a reverse that comes or goes swaps the nibbles once, and
// the rest is kept and put bits (the second swap, the dropped blink and the
// bold and blink bits of the modes after it folded into them).
struct FoldedSgrStep {
  uint8_t keep, put, modes;
  bool swap;
};
using FoldedSgrSteps = std::array<std::array<FoldedSgrStep, 8>, kSgrValues + 1>;
constexpr FoldedSgrSteps MakeFoldedSgrSteps(bool dropsBlink) {
  FoldedSgrSteps t{};
  for (int v = 0; v <= kSgrValues; ++v) {
    const SgrStep& step = kSgrSteps[static_cast<std::size_t>(v)];
    for (int before = 0; before < 8; ++before) {
      const auto modes = static_cast<uint8_t>((before & ~step.clear) | step.set);
      const bool reverse = (modes & kModeReverse) != 0;
      const uint8_t keep = reverse ? SwapNibbles(step.keep) : step.keep;
      const uint8_t put = reverse ? SwapNibbles(step.put) : step.put;
      const uint8_t dropped = reverse && dropsBlink ? 0x7F : 0xFF;
      const auto bits = static_cast<uint8_t>(((modes & kModeBold) != 0 ? 0x08 : 0) | ((modes & kModeBlink) != 0 ? 0x80 : 0));
      t[static_cast<std::size_t>(v)][static_cast<std::size_t>(before)] =
          FoldedSgrStep{static_cast<uint8_t>(keep & dropped), static_cast<uint8_t>((put & dropped) | bits), modes,
                        ((before & kModeReverse) != 0) != reverse};
    }
  }
  return t;
}
constexpr FoldedSgrSteps kFoldedSgrSteps[2] = {MakeFoldedSgrSteps(false), MakeFoldedSgrSteps(true)};

// SelectRendition by the folded table.
inline void SelectFolded(Rendition& r, int32_t value) {
  const FoldedSgrStep& e =
      kFoldedSgrSteps[s.reverseDropsBlink][static_cast<uint32_t>(value) < kSgrValues ? value : kSgrValues][r.modes];
  const uint8_t a = e.swap ? SwapNibbles(r.attr) : r.attr;
  r.attr = static_cast<uint8_t>((a & e.keep) | e.put);
  r.modes = e.modes;
}

}  // namespace

void AnsiSelectGraphicRendition(int16_t value) {
  Rendition r = CurrentRendition();
  SelectRendition(r, value);
  StoreRendition(r);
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
  // The cursor is read only by the commands that use it.
  auto x = [] { return ConsoleWhereX(); };
  auto y = [] { return ConsoleWhereY(); };
  switch (command) {
    case 'H':
    case 'f':
      GotoClamped(p2, p1);
      break;
    case 'A':
      GotoClamped(x(), y() - p1);
      break;
    case 'B':
      GotoClamped(x(), y() + p1);
      break;
    case 'C':
      GotoClamped(x() + p1, y());
      break;
    case 'D':
      GotoClamped(x() - p1, y());
      break;
    case 'J':
      if (p1 == 0) ClearRegion(x(), y(), s.ansiScreenWidth, s.ansiScreenHeight);
      else if (p1 == 1) ClearRegion(1, 1, x(), y());
      else if (p1 == 2) ClearLocalScreen();
      break;
    case 'K':
      if (p1 == 0) ConsoleClrEol();
      else if (p1 == 1) ClearRegion(1, y(), x(), y());
      else if (p1 == 2) ClearRegion(1, y(), s.ansiScreenWidth, y());
      break;
    case 'h':
    case 'l':
      if (!s.ignoreModeChanges && p1 >= 0 && p1 <= 3) {
        ConsoleTextMode(static_cast<uint16_t>(p1));
        s.ansiScreenWidth = p1 <= 1 ? 40 : 80;
      }
      break;
    case 's':
      s.savedColumn = static_cast<uint8_t>(x());
      s.savedRow = static_cast<uint8_t>(y());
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

// The ground state's control bytes as the console draws them: the bell,
// the form feed and ESC have meanings of their own here.
constexpr ConsoleControlKinds MakeGroundKinds() {
  ConsoleControlKinds t{};
  t[7] = t[12] = t[kEsc] = kConsoleStop;
  t[8] = kConsoleBackspace;
  t[10] = kConsoleLineFeed;
  t[13] = kConsoleCarriageReturn;
  return t;
}
constexpr ConsoleControlKinds kGroundKinds = MakeGroundKinds();

std::size_t TakeGraphicRendition(const uint8_t* p, const uint8_t* end);

// Final bytes whose command never shows the pending characters.
constexpr std::array<bool, 256> MakeKnownFinal() {
  std::array<bool, 256> t{};
  for (uint8_t c : {'m', 'H', 'f', 'A', 'B', 'C', 'D', 'J', 'K', 'h', 'l', 's', 'u'}) t[c] = true;
  return t;
}
constexpr std::array<bool, 256> kKnownFinal = MakeKnownFinal();

bool IsDigitByte(uint8_t c) { return c >= '0' && c <= '9'; }

// A whole sequence of the common form: ESC [, up to five numbers of one to
// five digits separated by single semicolons, and a final the interpreter
// knows.
struct WholeSequence {
  const uint8_t* after;  // the byte after the final
  uint8_t command;
  int groups;  // numbers given
  int32_t values[kAnsiParamMax];
};

// Reads the sequence at p (an ESC) in one pass; false when the block holds
// some other form there, or only part of one. Unbounded, it reads without
// looking for the block's end, which must then be kWholeSequenceReach bytes
// or more away.
template <bool kBounded>
bool ReadWholeSequenceFrom(const uint8_t* p, const uint8_t* end, WholeSequence& seq) {
  auto inBlock = [end](const uint8_t* at) { return !kBounded || at < end; };
  const uint8_t* q = p + 1;
  if ((kBounded && end - q < 2) || *q != '[') return false;
  ++q;
  int groups = 0;
  while (IsDigitByte(*q)) {
    if (groups == kAnsiParamMax) return false;
    int32_t value = *q++ - '0';
    for (std::size_t k = 1; k < sizeof AnsiParamText::digits && inBlock(q) && IsDigitByte(*q); ++k) {
      value = value * 10 + (*q++ - '0');
    }
    if (!inBlock(q) || IsDigitByte(*q)) return false;  // a sixth digit: the byte feed drops it
    seq.values[groups++] = value;
    if (*q == ';') {
      ++q;
      if (!inBlock(q) || !IsDigitByte(*q)) return false;
    }
  }
  if (!kKnownFinal[*q]) return false;
  seq.command = *q;
  seq.after = q + 1;
  seq.groups = groups;
  return true;
}

// The farthest an unbounded read looks: ESC [, five numbers of five digits
// with four semicolons, a fifth semicolon and the digit after it.
constexpr std::ptrdiff_t kWholeSequenceReach = 2 + 5 * 5 + 5 + 1;

bool ReadWholeSequence(const uint8_t* p, const uint8_t* end, WholeSequence& seq) {
  return end - p >= kWholeSequenceReach ? ReadWholeSequenceFrom<false>(p, end, seq)
                                        : ReadWholeSequenceFrom<true>(p, end, seq);
}

// The read of the last sequence the console's hook looked at and did not
// take, so that the block path takes it without reading it again. It holds
// for the block being drawn only.
struct HeldSequence {
  const uint8_t* at = nullptr;
  const uint8_t* end = nullptr;
  bool whole = false;
  WholeSequence seq;
};
HeldSequence held;

// The whole sequence at p, from the held read when it is of p (used in
// place: it was stored a byte at a time, and a copy would wait for it), or
// read into `local`; null when there is none.
const WholeSequence* HeldOrWholeSequence(const uint8_t* p, const uint8_t* end, WholeSequence& local) {
  if (held.at != p || held.end != end) return ReadWholeSequence(p, end, local) ? &local : nullptr;
  held.at = nullptr;
  return held.whole ? &held.seq : nullptr;
}

// The whole sequence at p run as the byte-at-a-time feed runs it, the
// parser left as that feed leaves it (in the ground state, nothing
// pending). Returns the byte after it, or p when there is none, and the
// bytes then go through the state machine one at a time.
const uint8_t* TakeWholeSequence(const uint8_t* p, const uint8_t* end) {
  WholeSequence local;
  const WholeSequence* seq = HeldOrWholeSequence(p, end, local);
  if (seq == nullptr) return p;
  const int groups = seq->groups;
  for (int i = 0; i < kAnsiParamMax; ++i) SetParamValue(i, i < groups ? seq->values[i] : 0, i < groups);
  const uint8_t command = seq->command;
  const uint8_t* after = seq->after;
  AdjustAnsiParams(command);
  s.paramIndex = static_cast<uint8_t>(groups > 0 ? groups : 1);
  ExecuteAnsiCommand(command);
  ResetAnsiParser();
  return after;
}

// A whole SGR sequence at p (an ESC) read and run in one pass: each value
// is selected as it is read, into a rendition stored only when the sequence
// ends whole. Returns its length, or 0 when p holds anything else or only
// part of one. Unbounded, it reads without looking for the block's end,
// which must then be kWholeSequenceReach bytes or more away.
template <bool kBounded>
std::size_t TakeWholeRendition(const uint8_t* p, const uint8_t* end) {
  auto inBlock = [end](const uint8_t* at) { return !kBounded || at < end; };
  const uint8_t* q = p + 1;
  if ((kBounded && end - q < 2) || *q++ != '[') return 0;
  Rendition r = CurrentRendition();
  if (*q == 'm') {  // no parameter is one value of 1
    SelectFolded(r, 1);
    StoreRendition(r);
    return 3;
  }
  for (int group = 0; group < kAnsiParamMax; ++group) {
    if (!IsDigitByte(*q)) return 0;
    int32_t value = *q++ - '0';
    for (std::size_t k = 1; k < sizeof AnsiParamText::digits && inBlock(q) && IsDigitByte(*q); ++k) {
      value = value * 10 + (*q++ - '0');
    }
    if (!inBlock(q) || IsDigitByte(*q)) return 0;
    // A number beyond 16 bits is a value of 1, as in the byte feed.
    SelectFolded(r, value <= 32767 ? value : 1);
    if (*q == 'm') {
      StoreRendition(r);
      return static_cast<std::size_t>(q + 1 - p);
    }
    if (*q++ != ';' || !inBlock(q)) return 0;
  }
  return 0;
}

// Colour changes repeat. A short SGR sequence met before, its bytes after
// ESC [ (the final among the first eight) the same, the rendition before it
// and the blink option the same, leaves the rendition it left then: a small
// table of the ones met gives it without reading the values again.
struct RememberedRendition {
  uint64_t text;    // the bytes after ESC [ to the final, zeros after
  uint16_t before;  // RenditionKey before it; 0: an empty entry
  uint8_t attr, modes;  // after it
};
constexpr int kRememberedBits = 10;
std::array<RememberedRendition, 1u << kRememberedBits> remembered{};

uint16_t RenditionKey(const Rendition& r) {
  return static_cast<uint16_t>(0x8000 | r.attr | r.modes << 8 | (s.reverseDropsBlink ? 0x800 : 0));
}

// TakeWholeRendition reading to the block's end only where it must.
std::size_t TakeWholeRenditionIn(const uint8_t* p, const uint8_t* end) {
  return end - p >= kWholeSequenceReach ? TakeWholeRendition<false>(p, end) : TakeWholeRendition<true>(p, end);
}

// The table is looked up with ESC [ and eight bytes in the block.
constexpr std::ptrdiff_t kRememberedReach = 2 + 8;

// The SGR sequence at p (an ESC, the block's end kRememberedReach bytes or
// more away) taken as TakeWholeRendition takes it, through the table.
std::size_t TakeRememberedRendition(const uint8_t* p, const uint8_t* end) {
  // The bytes are found in a little-endian word; other machines read them.
  if constexpr (std::endian::native != std::endian::little) return TakeWholeRenditionIn(p, end);
  uint64_t w;
  std::memcpy(&w, p + 2, sizeof w);
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t x = w ^ (kOnes * 'm');
  // The lowest flagged byte is the first 'm' (a borrow flags only bytes after it).
  const uint64_t ms = (x - kOnes) & ~x & (kOnes * 0x80);
  if (p[1] != '[' || ms == 0) return TakeWholeRenditionIn(p, end);
  const int last = std::countr_zero(ms) / 8;
  const uint64_t text = w & (~0ull >> (56 - 8 * last));
  const Rendition before = CurrentRendition();
  const uint16_t key = RenditionKey(before);
  RememberedRendition& e = remembered[((text ^ key) * 0x9E3779B97F4A7C15ull) >> (64 - kRememberedBits)];
  if (e.text == text && e.before == key) {
    StoreRendition(Rendition{e.attr, e.modes});
    return static_cast<std::size_t>(last) + 3;
  }
  const std::size_t taken = TakeWholeRenditionIn(p, end);
  if (taken == static_cast<std::size_t>(last) + 3) {
    const Rendition after = CurrentRendition();
    e = RememberedRendition{text, key, after.attr, after.modes};
  }
  return taken;
}

// The console's hook at a stop byte amid text: a whole SGR sequence there
// changes nothing but the attribute, and is taken without leaving the text.
// Another sequence is read once here and held for the block path.
std::size_t TakeGraphicRendition(const uint8_t* p, const uint8_t* end) {
  if (*p != kEsc) return 0;
  const std::size_t taken =
      end - p >= kRememberedReach ? TakeRememberedRendition(p, end) : TakeWholeRendition<true>(p, end);
  if (taken > 0) return taken;
  held.at = p;
  held.end = end;
  held.whole = ReadWholeSequence(p, end, held.seq);
  return 0;
}

// A block is drawn as one console batch, so that its scrolls turn a ring of
// rows instead of moving them.
// Ground-state text as the console draws it: a line scrolled in by a line
// feed gets a black background; colour changes are taken in passing.
constexpr ConsoleTextRules kGroundText{&kGroundKinds, 0x0F, TakeGraphicRendition};

struct ConsoleBatch {
  ConsoleBatch() { ConsoleBeginBatch(); }
  ~ConsoleBatch() { ConsoleEndBatch(); }
  ConsoleBatch(const ConsoleBatch&) = delete;
  ConsoleBatch& operator=(const ConsoleBatch&) = delete;
};

}  // namespace

void LocalWriteBlock(std::string_view text) {
  const ConsoleBatch batch;
  held.at = nullptr;
  auto p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* end = p + text.size();
  while (p < end) {
    if (s.parserState == kAnsiGround && !s.noAutoWrap) {
      // Text and line controls at once; a line scrolled in gets a black background.
      p += ConsoleWriteText(p, static_cast<std::size_t>(end - p), kGroundText);
      if (p == end) break;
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
