// CP437 to UTF-8 for the caller's terminal and back, one byte at a time.
#include "platform/host/utf8_codec.h"

#include <cstring>

#include "platform/host/cp437.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kSub = 0x1A;
constexpr uint16_t kNumberCap = 9999;

std::size_t Glyph(uint8_t ch, uint8_t* out) {
  const char* text = Cp437ToUtf8(ch);
  std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return n;
}

}  // namespace

std::size_t Utf8EncodeByte(Utf8Encoder& e, uint8_t ch, uint8_t* out) {
  using State = Utf8Encoder::State;
  // A byte of the upper half ends any sequence (it cannot belong to one) and
  // is a glyph wherever it comes.
  if (ch >= 0x80) {
    e.state = State::kText;
    return Glyph(ch, out);
  }
  out[0] = ch;
  if (ch == kEsc) {
    e.state = State::kEsc;
    return 1;
  }
  switch (e.state) {
    case State::kText:
      break;
    case State::kEsc:
      if (ch == '[') {
        e.state = State::kCsi;
        e.plainNumber = true;
        e.number = 0;
      } else {
        e.state = State::kText;
      }
      break;
    case State::kCsi:
      if (ch >= '0' && ch <= '9') {
        unsigned next = e.number * 10u + (ch - '0');
        e.number = static_cast<uint16_t>(next > kNumberCap ? kNumberCap : next);
      } else if (ch >= 0x20 && ch <= 0x3F) {
        e.plainNumber = false;  // separators, private markers, intermediates
      } else if (ch >= 0x40 && ch <= 0x7E) {
        e.state = State::kText;
        if (ch == 'J' && e.plainNumber && e.number == 2) {
          out[1] = kEsc;
          out[2] = '[';
          out[3] = 'H';
          return 4;
        }
      } else if (ch == kCan || ch == kSub) {
        e.state = State::kText;  // cancels the sequence, as on a VT100
      }
      // Other control bytes act inside a sequence and leave it open.
      break;
  }
  return 1;
}

int Utf8DecodeByte(Utf8Decoder& d, uint8_t byte) {
  if (d.need > 0) {
    if (byte >= d.low && byte <= d.high) {
      d.codePoint = (d.codePoint << 6) | (byte & 0x3Fu);
      d.low = 0x80;
      d.high = 0xBF;
      if (--d.need > 0) return -1;
      return Cp437HighFromUnicode(d.codePoint);
    }
    // The sequence was cut short: it is dropped and this byte starts afresh.
    d = Utf8Decoder{};
  }
  if (byte < 0x80) return byte;
  // The ranges of the second byte exclude overlong forms (E0, F0),
  // surrogates (ED) and code points past U+10FFFF (F4).
  if (byte >= 0xC2 && byte <= 0xDF) {
    d.need = 1;
    d.codePoint = byte & 0x1Fu;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    d.need = 2;
    d.codePoint = byte & 0x0Fu;
    if (byte == 0xE0) d.low = 0xA0;
    if (byte == 0xED) d.high = 0x9F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    d.need = 3;
    d.codePoint = byte & 0x07u;
    if (byte == 0xF0) d.low = 0x90;
    if (byte == 0xF4) d.high = 0x8F;
  }
  // 80..C1 and F5..FF never start a character: dropped.
  return -1;
}
