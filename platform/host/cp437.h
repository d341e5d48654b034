// The PC character set (code page 437) and Unicode: the glyph of every byte
// for painting the screen on a UTF-8 terminal, and the way back for typed
// characters. Only the table; no terminal I/O.
#pragma once
#include <cstdint>

// Unicode code point of a CP437 byte as it shows on screen. Bytes 1..31 and
// 127 are their PC glyphs (smileys, arrows, the house); 0 shows as a space.
uint32_t Cp437ToUnicode(uint8_t ch);

// UTF-8 form of a CP437 byte, NUL-terminated (at most 3 bytes).
const char* Cp437ToUtf8(uint8_t ch);

// The CP437 byte 128..255 for a typed code point, or -1 when the code point
// has none there (ASCII is left to the caller).
int Cp437HighFromUnicode(uint32_t codePoint);
