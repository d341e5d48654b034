// CP437 to UTF-8 for the caller's terminal and back, one byte at a time,
// and the way out also in runs.
#include "platform/host/utf8_codec.h"

#include <algorithm>
#include <array>
#include <bit>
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

// The UTF-8 of each upper-half byte, padded to four so that one fixed move
// writes it, and its length.
struct UpperGlyphs {
  std::array<std::array<uint8_t, 4>, 128> text{};
  std::array<uint8_t, 128> size{};
  UpperGlyphs() {
    for (std::size_t i = 0; i < 128; ++i) size[i] = static_cast<uint8_t>(Glyph(static_cast<uint8_t>(0x80 + i), text[i].data()));
  }
};

const UpperGlyphs& Upper() {
  static const UpperGlyphs glyphs;
  return glyphs;
}

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// High bit set in each byte of `word` that ends a run of plain text: a byte
// of the upper half or ESC. Exact for every byte (no carries between them).
uint64_t RunEnds(uint64_t word) {
  uint64_t esc = word ^ (kOnes * kEsc);
  uint64_t nonzero = ((esc & ~kHighBits) + ~kHighBits) | esc;
  return (word | ~nonzero) & kHighBits;
}

// Index of the first byte marked in a RunEnds mask (nonzero) of a word
// loaded from memory.
std::size_t FirstMarked(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(mask)) / 8;
  }
}

// Length of the run of plain text (ASCII but ESC) that `in` starts with, at
// most `size`.
std::size_t PlainRun(const uint8_t* in, std::size_t size) {
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    uint64_t a, b;
    std::memcpy(&a, in + i, 8);
    std::memcpy(&b, in + i + 8, 8);
    uint64_t ea = RunEnds(a), eb = RunEnds(b);
    if ((ea | eb) != 0) return i + (ea != 0 ? FirstMarked(ea) : 8 + FirstMarked(eb));
  }
  while (i < size && in[i] < 0x80 && in[i] != kEsc) ++i;
  return i;
}

}  // namespace

std::size_t Utf8EncodeBlock(Utf8Encoder& e, const uint8_t* in, std::size_t size, uint8_t* out, std::size_t room,
                            std::size_t& produced) {
  const UpperGlyphs& upper = Upper();
  std::size_t i = 0, o = 0;
  while (i < size && room - o >= kUtf8EncodeMax) {
    if (e.state != Utf8Encoder::State::kText) {
      o += Utf8EncodeByte(e, in[i++], out + o);
      continue;
    }
    // Each byte of a run writes one: the k-th still finds kUtf8EncodeMax free
    // while k <= room - o - (kUtf8EncodeMax - 1).
    std::size_t run = PlainRun(in + i, std::min(size - i, room - o - (kUtf8EncodeMax - 1)));
    std::memcpy(out + o, in + i, run);
    i += run;
    o += run;
    while (i < size && in[i] >= 0x80 && room - o >= kUtf8EncodeMax) {
      std::size_t g = in[i++] - 0x80u;
      std::memcpy(out + o, upper.text[g].data(), 4);
      o += upper.size[g];
    }
    if (i < size && in[i] == kEsc && room - o >= kUtf8EncodeMax) o += Utf8EncodeByte(e, in[i++], out + o);
  }
  produced += o;
  return i;
}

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
