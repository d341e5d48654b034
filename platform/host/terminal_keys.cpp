// Terminal input bytes to BIOS key words. Every key the terminal can send is
// a row of one of the tables below; the code only parses the sequence shape
// (ESC, CSI parameters, SS3, UTF-8) and looks the result up.
#include "platform/host/terminal_keys.h"

#include <array>
#include <cstring>

#include "platform/bios/bios_keyboard.h"
#include "platform/host/cp437.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint16_t kEscWord = 0x011B;

// ---- Keys that the BIOS reports as 0 + scan code -------------------------

enum KeyId : uint8_t {
  kKeyUp, kKeyDown, kKeyRight, kKeyLeft, kKeyHome, kKeyEnd, kKeyPgUp, kKeyPgDn,
  kKeyIns, kKeyDel, kKeyBegin, kKeyBackTab,
  kKeyF1, kKeyF2, kKeyF3, kKeyF4, kKeyF5, kKeyF6, kKeyF7, kKeyF8, kKeyF9, kKeyF10,
  kKeyF11, kKeyF12,
  kKeyCount,
  kKeyNone = 0xFF,
};

// Scan codes of an extended key alone and with Shift, Ctrl and Alt, as an
// enhanced keyboard BIOS reports them. The cursor block has no shifted code
// of its own: Shift+Up is the Up code with a shift flag set.
struct ExtendedScans {
  uint8_t plain, shift, ctrl, alt;
};
constexpr std::array<ExtendedScans, kKeyCount> kExtended = {{
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x53, 0x93, 0xA3},  // Del
    {0x4C, 0x4C, 0x8F, 0x4C},  // keypad 5 without NumLock
    {0x0F, 0x0F, 0x94, 0xA5},  // Shift+Tab (Ctrl+Tab, Alt+Tab)
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69},  // F2
    {0x3D, 0x56, 0x60, 0x6A},  // F3
    {0x3E, 0x57, 0x61, 0x6B},  // F4
    {0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x40, 0x59, 0x63, 0x6D},  // F6
    {0x41, 0x5A, 0x64, 0x6E},  // F7
    {0x42, 0x5B, 0x65, 0x6F},  // F8
    {0x43, 0x5C, 0x66, 0x70},  // F9
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
}};

struct LetterKey {
  uint8_t final;
  KeyId key;
  uint8_t impliedShift;  // modifier the sequence itself stands for
};

// CSI and SS3 sequences ending in a letter (xterm, vt220, Linux console).
constexpr LetterKey kLetterKeys[] = {
    {'A', kKeyUp, 0},    {'B', kKeyDown, 0},  {'C', kKeyRight, 0}, {'D', kKeyLeft, 0},
    {'H', kKeyHome, 0},  {'F', kKeyEnd, 0},   {'E', kKeyBegin, 0}, {'G', kKeyBegin, 0},
    {'P', kKeyF1, 0},    {'Q', kKeyF2, 0},    {'R', kKeyF3, 0},    {'S', kKeyF4, 0},
    {'Z', kKeyBackTab, kShiftLeft},
};
// rxvt's modified cursor keys: CSI a..d with Shift, SS3 a..d with Ctrl.
constexpr LetterKey kRxvtCsiLetters[] = {
    {'a', kKeyUp, kShiftLeft}, {'b', kKeyDown, kShiftLeft},
    {'c', kKeyRight, kShiftLeft}, {'d', kKeyLeft, kShiftLeft},
};
constexpr LetterKey kRxvtSs3Letters[] = {
    {'a', kKeyUp, kShiftCtrl}, {'b', kKeyDown, kShiftCtrl},
    {'c', kKeyRight, kShiftCtrl}, {'d', kKeyLeft, kShiftCtrl},
};
// Linux console F1..F5: CSI [ A .. CSI [ E.
constexpr LetterKey kLinuxFKeys[] = {
    {'A', kKeyF1, 0}, {'B', kKeyF2, 0}, {'C', kKeyF3, 0}, {'D', kKeyF4, 0}, {'E', kKeyF5, 0},
};

struct NumberKey {
  uint16_t number;
  KeyId key;
  uint8_t impliedShift;
};

// CSI n ~ (vt220, xterm, Linux console, rxvt; 11..14 are rxvt's F1..F4).
constexpr NumberKey kTildeKeys[] = {
    {1, kKeyHome, 0},  {2, kKeyIns, 0},   {3, kKeyDel, 0},   {4, kKeyEnd, 0},
    {5, kKeyPgUp, 0},  {6, kKeyPgDn, 0},  {7, kKeyHome, 0},  {8, kKeyEnd, 0},
    {11, kKeyF1, 0},   {12, kKeyF2, 0},   {13, kKeyF3, 0},   {14, kKeyF4, 0},
    {15, kKeyF5, 0},   {17, kKeyF6, 0},   {18, kKeyF7, 0},   {19, kKeyF8, 0},
    {20, kKeyF9, 0},   {21, kKeyF10, 0},  {23, kKeyF11, 0},  {24, kKeyF12, 0},
};
// F13..F20 as the shifted function keys.
constexpr NumberKey kShiftedFStandard[] = {
    {25, kKeyF1, kShiftLeft}, {26, kKeyF2, kShiftLeft}, {28, kKeyF3, kShiftLeft},
    {29, kKeyF4, kShiftLeft}, {31, kKeyF5, kShiftLeft}, {32, kKeyF6, kShiftLeft},
    {33, kKeyF7, kShiftLeft}, {34, kKeyF8, kShiftLeft},
};
constexpr NumberKey kShiftedFRxvt[] = {
    {25, kKeyF3, kShiftLeft}, {26, kKeyF4, kShiftLeft},  {28, kKeyF5, kShiftLeft},
    {29, kKeyF6, kShiftLeft}, {31, kKeyF7, kShiftLeft},  {32, kKeyF8, kShiftLeft},
    {33, kKeyF9, kShiftLeft}, {34, kKeyF10, kShiftLeft},
};
// rxvt ends CSI n with $ for Shift, ^ for Ctrl, @ for Ctrl+Shift.
struct FinalModifier {
  uint8_t final;
  uint8_t shift;
};
constexpr FinalModifier kNumberFinals[] = {
    {'~', 0}, {'$', kShiftLeft}, {'^', kShiftCtrl}, {'@', kShiftCtrl | kShiftLeft},
};

// SS3 forms of the keypad in application mode: plain words.
struct WordKey {
  uint8_t final;
  uint16_t word;
};
constexpr WordKey kSs3Keypad[] = {
    {'M', 0x1C0D}, {'j', 0x372A}, {'k', 0x4E2B}, {'m', 0x4A2D}, {'n', 0x532E},
    {'o', 0x352F}, {'X', 0x0D3D}, {'p', 0x5230}, {'q', 0x4F31}, {'r', 0x5032},
    {'s', 0x5133}, {'t', 0x4B34}, {'u', 0x4C35}, {'v', 0x4D36}, {'w', 0x4737},
    {'x', 0x4838}, {'y', 0x4939},
};

// ---- Single bytes --------------------------------------------------------

struct AsciiKey {
  uint16_t word = 0;   // 0: no key
  uint8_t flags = 0;
  uint8_t altScan = 0; // scan code of Alt with this key (ESC + key), 0: none
};

// The US layout, row by row: each character's key and its shifted partner
// share one scan code. Alt with the digit row has codes of its own (78h..83h).
struct LayoutRow {
  const char* plain;
  const char* shifted;
  uint8_t firstScan;
};
constexpr LayoutRow kLayout[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
};

struct AsciiTable {
  std::array<AsciiKey, 128> keys{};
  AsciiTable() {
    uint8_t letterScan[26] = {};
    for (const LayoutRow& row : kLayout) {
      for (std::size_t i = 0; row.plain[i] != '\0'; ++i) {
        uint8_t scan = static_cast<uint8_t>(row.firstScan + i);
        uint8_t alt = (scan >= 0x02 && scan <= 0x0D) ? static_cast<uint8_t>(scan + 0x76) : scan;
        auto p = static_cast<uint8_t>(row.plain[i]);
        auto s = static_cast<uint8_t>(row.shifted[i]);
        keys[p] = {static_cast<uint16_t>((scan << 8) | p), 0, alt};
        keys[s] = {static_cast<uint16_t>((scan << 8) | s), kShiftLeft, alt};
        if (p >= 'a' && p <= 'z') letterScan[p - 'a'] = scan;
      }
    }
    keys[' '] = {0x3920, 0, 0x39};
    // Ctrl+letter gives the control code with the letter's scan code.
    for (int i = 0; i < 26; ++i) {
      keys[static_cast<std::size_t>(i + 1)] = {
          static_cast<uint16_t>((letterScan[i] << 8) | (i + 1)), kShiftCtrl, 0};
    }
    keys[0x00] = {0x0300, kShiftCtrl, 0};  // Ctrl+Space / Ctrl+@
    keys[0x08] = {0x0E08, 0, 0x0E};        // Backspace (Ctrl+H on some terminals)
    keys[0x09] = {0x0F09, 0, 0xA5};        // Tab
    keys[0x0D] = {0x1C0D, 0, 0x1C};        // Enter
    keys[0x1C] = {0x2B1C, kShiftCtrl, 0};  // Ctrl+Backslash
    keys[0x1D] = {0x1B1D, kShiftCtrl, 0};  // Ctrl+]
    keys[0x1E] = {0x071E, kShiftCtrl, 0};  // Ctrl+^
    keys[0x1F] = {0x0C1F, kShiftCtrl, 0};  // Ctrl+_
    keys[0x7F] = {0x0E08, 0, 0x0E};        // Backspace as DEL
  }
};

const AsciiTable& Ascii() {
  static const AsciiTable table;
  return table;
}

// ---- Decoding ------------------------------------------------------------

void Emit(KeyDecoder& d, uint16_t word, uint8_t flags) {
  if (d.sink != nullptr) d.sink(d.context, word, flags);
}

void EmitExtended(KeyDecoder& d, KeyId key, uint8_t mods) {
  const ExtendedScans& s = kExtended[key];
  uint8_t scan = (mods & kShiftAlt) ? s.alt : (mods & kShiftCtrl) ? s.ctrl
                 : (mods & kShiftLeft) ? s.shift : s.plain;
  Emit(d, static_cast<uint16_t>(scan << 8), mods);
}

// xterm modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4 (+ Meta 8, as Alt).
uint8_t ModifierBits(int param) {
  if (param < 2 || param > 16) return 0;
  int v = param - 1;
  uint8_t mods = 0;
  if (v & 1) mods |= kShiftLeft;
  if (v & (2 | 8)) mods |= kShiftAlt;
  if (v & 4) mods |= kShiftCtrl;
  return mods;
}

void Ground(KeyDecoder& d, uint8_t b, int64_t nowMs);

void Clear(KeyDecoder& d) {
  d.count = 0;
  d.utf8Needed = 0;
}

// The first byte after ESC when it starts no sequence: Alt with that key.
void EscapeThen(KeyDecoder& d, uint8_t b, int64_t nowMs) {
  if (b < 0x80) {
    const AsciiKey& k = Ascii().keys[b];
    if (k.altScan != 0) {
      uint16_t word = (b == ' ') ? 0x3920 : static_cast<uint16_t>(k.altScan << 8);
      Emit(d, word, static_cast<uint8_t>(kShiftAlt | (k.flags & kShiftLeft)));
      return;
    }
  }
  Emit(d, kEscWord, 0);
  Ground(d, b, nowMs);
}

struct Params {
  int value[4] = {0, 0, 0, 0};
  int count = 0;
  bool valid = true;
};

Params ParseParams(const uint8_t* p, std::size_t n) {
  Params out;
  if (n == 0) return out;
  out.count = 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] >= '0' && p[i] <= '9') {
      int& v = out.value[out.count - 1];
      if (v < 10000) v = v * 10 + (p[i] - '0');
    } else if (p[i] == ';' && out.count < 4) {
      ++out.count;
    } else {
      out.valid = false;  // private markers and intermediates: not a key
    }
  }
  return out;
}

template <typename Row, std::size_t N>
const Row* FindByFinal(const Row (&table)[N], uint8_t final) {
  for (const Row& r : table) {
    if (r.final == final) return &r;
  }
  return nullptr;
}

template <std::size_t N>
const NumberKey* FindByNumber(const NumberKey (&table)[N], int number) {
  for (const NumberKey& r : table) {
    if (r.number == number) return &r;
  }
  return nullptr;
}

// A complete CSI (intro '[') or SS3 (intro 'O') sequence.
void DecodeSequence(KeyDecoder& d, uint8_t intro, const uint8_t* params, std::size_t n,
                    uint8_t final, uint8_t extraMods) {
  Params p = ParseParams(params, n);
  if (!p.valid) return;
  if (intro == '[') {
    if (const FinalModifier* fm = FindByFinal(kNumberFinals, final)) {
      const NumberKey* k = FindByNumber(kTildeKeys, p.value[0]);
      if (k == nullptr) {
        k = d.profile == KeyProfile::kRxvt ? FindByNumber(kShiftedFRxvt, p.value[0])
                                           : FindByNumber(kShiftedFStandard, p.value[0]);
      }
      if (k == nullptr) return;
      uint8_t mods = static_cast<uint8_t>(k->impliedShift | fm->shift | extraMods |
                                          (p.count >= 2 ? ModifierBits(p.value[1]) : 0));
      EmitExtended(d, k->key, mods);
      return;
    }
    if (const LetterKey* k = FindByFinal(kRxvtCsiLetters, final)) {
      EmitExtended(d, k->key, static_cast<uint8_t>(k->impliedShift | extraMods));
      return;
    }
  } else {
    if (const WordKey* k = FindByFinal(kSs3Keypad, final)) {
      Emit(d, k->word, extraMods);
      return;
    }
    if (const LetterKey* k = FindByFinal(kRxvtSs3Letters, final)) {
      EmitExtended(d, k->key, static_cast<uint8_t>(k->impliedShift | extraMods));
      return;
    }
  }
  const LetterKey* k = FindByFinal(kLetterKeys, final);
  if (k == nullptr || (intro == 'O' && final == 'Z')) return;
  // CSI 1;2A is the xterm form; CSI 2A and SS3 2A are older ones.
  int modParam = p.count >= 2 ? p.value[1] : p.value[0];
  if (p.count >= 2 && p.value[0] > 1) return;
  uint8_t mods = static_cast<uint8_t>(k->impliedShift | extraMods | ModifierBits(modParam));
  EmitExtended(d, k->key, mods);
}

void DecodeUtf8(KeyDecoder& d) {
  uint32_t cp = 0;
  uint32_t minimum = d.count == 2 ? 0x80 : d.count == 3 ? 0x800 : 0x10000;
  cp = d.pending[0] & (d.count == 2 ? 0x1F : d.count == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < d.count; ++i) cp = (cp << 6) | (d.pending[i] & 0x3F);
  if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF)) return;
  int ch = Cp437HighFromUnicode(cp);
  // Typed like Alt+keypad digits on a PC: the character with scan code 0.
  if (ch >= 0) Emit(d, static_cast<uint16_t>(ch), 0);
}

void Ground(KeyDecoder& d, uint8_t b, int64_t nowMs) {
  if (b == kEsc) {
    d.pending[0] = kEsc;
    d.count = 1;
    d.pendingSinceMs = nowMs;
    return;
  }
  if (b < 0x80) {
    const AsciiKey& k = Ascii().keys[b];
    if (k.word != 0) Emit(d, k.word, k.flags);
    return;
  }
  if (b >= 0xC2 && b <= 0xF4) {
    d.pending[0] = b;
    d.count = 1;
    d.utf8Needed = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    d.pendingSinceMs = nowMs;
  }
  // Stray continuation bytes and invalid lead bytes are dropped.
}

// Index of the sequence introducer: after ESC, or after ESC ESC (the Meta
// prefix rxvt puts before a sequence for Alt+key).
std::size_t IntroIndex(const KeyDecoder& d) {
  return (d.count >= 2 && d.pending[1] == kEsc) ? 2 : 1;
}

void Step(KeyDecoder& d, uint8_t b, int64_t nowMs) {
  if (d.skipping) {
    if (b >= 0x40 && b <= 0x7E) d.skipping = false;
    else if (b < 0x20 || b == 0x7F) {
      d.skipping = false;
      Ground(d, b, nowMs);
    }
    return;
  }
  if (d.count == 0) {
    Ground(d, b, nowMs);
    return;
  }
  if (d.utf8Needed != 0) {
    if ((b & 0xC0) != 0x80) {
      Clear(d);  // malformed: drop the partial character, keep this byte
      Ground(d, b, nowMs);
      return;
    }
    d.pending[d.count++] = b;
    if (d.count == d.utf8Needed) {
      DecodeUtf8(d);
      Clear(d);
    }
    return;
  }

  std::size_t intro = IntroIndex(d);
  bool meta = intro == 2;
  if (d.count == intro) {
    // ESC (or ESC ESC) so far.
    if (b == '[' || b == 'O') {
      d.pending[d.count++] = b;
    } else if (b == kEsc) {
      if (meta) Emit(d, kEscWord, 0);  // a third ESC: the first one was a key
      else d.pending[d.count++] = b;
      d.pendingSinceMs = nowMs;
    } else {
      Clear(d);
      if (meta) Emit(d, kEscWord, 0);
      EscapeThen(d, b, nowMs);
    }
    return;
  }

  uint8_t introByte = d.pending[intro];
  if (b == kEsc) {
    Clear(d);  // an unfinished sequence is dropped; this ESC starts anew
    Ground(d, b, nowMs);
    return;
  }
  if (b < 0x20 || b == 0x7F || b >= 0x80) {
    Clear(d);
    Ground(d, b, nowMs);
    return;
  }
  bool linuxPrefix = introByte == '[' && d.count >= intro + 2 && d.pending[intro + 1] == '[';
  if (linuxPrefix) {
    if (const LetterKey* k = FindByFinal(kLinuxFKeys, b)) {
      EmitExtended(d, k->key, meta ? kShiftAlt : 0);
    }
    Clear(d);
    return;
  }
  if (introByte == '[' && d.count == intro + 1 && b == '[') {
    d.pending[d.count++] = b;
    return;
  }
  bool isFinal = (b >= 0x40 && b <= 0x7E) || (introByte == '[' && b == '$');
  if (!isFinal) {
    if (d.count >= kMaxSequenceBytes) {
      Clear(d);
      d.skipping = true;
      d.pendingSinceMs = nowMs;
    } else {
      d.pending[d.count++] = b;
    }
    return;
  }
  std::size_t first = intro + 1;
  DecodeSequence(d, introByte, d.pending + first, d.count - first, b, meta ? kShiftAlt : 0);
  Clear(d);
}

}  // namespace

KeyProfile KeyProfileForTerm(const char* term) {
  if (term != nullptr && std::strncmp(term, "rxvt", 4) == 0) return KeyProfile::kRxvt;
  return KeyProfile::kStandard;
}

void KeyDecoderInit(KeyDecoder& decoder, KeySinkFn sink, void* context, KeyProfile profile) {
  decoder = KeyDecoder{};
  decoder.sink = sink;
  decoder.context = context;
  decoder.profile = profile;
}

void KeyDecoderFeed(KeyDecoder& decoder, const uint8_t* data, std::size_t size, int64_t nowMs) {
  for (std::size_t i = 0; i < size; ++i) Step(decoder, data[i], nowMs);
}

void KeyDecoderTick(KeyDecoder& decoder, int64_t nowMs) {
  if (decoder.skipping && nowMs - decoder.pendingSinceMs >= kEscapeWaitMs) {
    decoder.skipping = false;
  }
  if (decoder.count != 0 && nowMs - decoder.pendingSinceMs >= kEscapeWaitMs) {
    KeyDecoderFlush(decoder);
  }
}

void KeyDecoderFlush(KeyDecoder& decoder) {
  KeyDecoder& d = decoder;
  d.skipping = false;
  if (d.count == 0 || d.utf8Needed != 0) {
    Clear(d);
    return;
  }
  std::size_t intro = IntroIndex(d);
  if (intro == 2) Emit(d, kEscWord, 0);
  if (d.count == intro) {
    Emit(d, kEscWord, 0);
  } else if (d.count == intro + 1) {
    // ESC [ and ESC O with nothing after: Alt+[ and Alt+O typed on their own.
    uint8_t scan = d.pending[intro] == '[' ? 0x1A : 0x18;
    Emit(d, static_cast<uint16_t>(scan << 8), kShiftAlt);
  }
  Clear(d);
}

bool KeyDecoderWaiting(const KeyDecoder& decoder) { return decoder.count != 0; }
