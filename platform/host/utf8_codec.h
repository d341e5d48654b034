// The two halves of the `utf8` line option as byte-at-a-time state machines:
// the door's CP437 output turned into UTF-8 for a modern terminal (with the
// ANSI.SYS home after a screen clear), and a caller's UTF-8 turned back into
// CP437 bytes. No line, no I/O; the glyph table is cp437's.
#pragma once
#include <cstddef>
#include <cstdint>

// Longest output of one byte: a final 'J' of ESC[2J followed by ESC[H.
constexpr std::size_t kUtf8EncodeMax = 4;

struct Utf8Encoder {
  enum class State : uint8_t { kText, kEsc, kCsi };
  State state = State::kText;
  // Parameter value of the control sequence so far (digits only), capped;
  // false once it holds anything but one plain number.
  bool plainNumber = true;
  uint16_t number = 0;
};

// Writes the caller's form of the door's byte `ch` to `out` (room for
// kUtf8EncodeMax) and returns the count: bytes 80..FF as the UTF-8 of their
// CP437 glyph, control bytes, escape sequences and ASCII unchanged, and
// ESC[H after ESC[2J because ANSI.SYS homes the cursor there and a VT100-style
// terminal does not.
std::size_t Utf8EncodeByte(Utf8Encoder& e, uint8_t ch, uint8_t* out);

// Utf8EncodeByte over `size` bytes of `in`, writing to `out`, which has room
// for `room` bytes: a byte is taken only while kUtf8EncodeMax bytes are free
// for its form, as a caller of Utf8EncodeByte would check. Returns the bytes
// taken and adds what was written to `produced`. Runs of text go sixteen
// bytes at a time: ASCII copied as it is, the upper half from a table.
std::size_t Utf8EncodeBlock(Utf8Encoder& e, const uint8_t* in, std::size_t size, uint8_t* out, std::size_t room,
                            std::size_t& produced);

struct Utf8Decoder {
  uint32_t codePoint = 0;
  uint8_t need = 0;            // continuation bytes still to come
  uint8_t low = 0x80, high = 0xBF;  // range of the next continuation byte
};

// Feeds one byte of the caller's UTF-8. Returns the CP437 byte it completes
// (ASCII as itself, a character of the upper half as its byte), or -1: part
// of a sequence, or dropped. Dropped are characters CP437 has no upper-half
// byte for (also its glyphs of control bytes: a typed smiley must not become
// Ctrl-A) and every malformed sequence: stray continuation bytes, overlong
// forms, surrogates, code points past U+10FFFF, a sequence cut short (the byte
// that cut it is then taken on its own).
int Utf8DecodeByte(Utf8Decoder& d, uint8_t byte);
