// A data subpacket's block on the way to the line: its CRC-32 (folded with
// carry-less multiplication where the processor has it, sixteen bytes at a
// time with tables elsewhere) and its ZDLE escaping, which sends what the
// byte routine of zmodem_frames.cpp sends for each of its bytes.
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "comm/crc.h"
#include "transfer/zmodem.h"
#include "transfer/zmodem_escape.h"

namespace {

// Per receiver rule: 1 always escaped, 3 escaped after "@", 0 never.
constexpr std::array<uint8_t, 256> MakeWatch(bool escapeControls) {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    const uint8_t c = kEscapeClass[b];
    t[b] = c == 1 || (c == 2 && escapeControls) || (c == 3 && escapeControls) ? 1 : c == 3 ? 3 : 0;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kWatchPlain = MakeWatch(false);
constexpr std::array<uint8_t, 256> kWatchEscCtl = MakeWatch(true);

#if defined(__SSE2__)
// The bytes of v escaped whatever is sent before them: under ESCCTL every
// control character (bits 6 and 5 clear); otherwise DLE, XON and XOFF with
// either value of bit 7, and ZDLE only without it. `low` is v without bit 7.
inline __m128i AlwaysEscaped(__m128i v, __m128i low, bool escapeControls) {
  if (escapeControls) return _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(0x60)), _mm_setzero_si128());
  return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(low, _mm_set1_epi8(0x10)), _mm_cmpeq_epi8(low, _mm_set1_epi8(0x11))),
                      _mm_or_si128(_mm_cmpeq_epi8(low, _mm_set1_epi8(0x13)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x18))));
}
#endif

// Copies the bytes from `in` on that no rule watches to `out`, up to the
// first watched one or `end`, and moves both pointers past them. With SSE2,
// sixteen are tested and stored at once: under ESCCTL every control
// character (bits 6 and 5 clear) is watched, otherwise ZDLE, DLE, XON, XOFF
// with either value of bit 7 (ZDLE only without it) and CR with either. The
// same sets as kWatchEscCtl and kWatchPlain. A store may put up to fifteen
// bytes past the run into `out`; they are written over after it, and `out`
// has room for them while at most two bytes go out for each one in.
static_assert(2 * kZmBlockSize <= kZmEscapeSize, "a block escaped, and a store past its end, fit");
inline void CopyPlainRun(const uint8_t*& in, const uint8_t* end, uint8_t*& out, bool escapeControls,
                         const std::array<uint8_t, 256>& watch) {
#if defined(__SSE2__)
  while (end - in >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i low = _mm_and_si128(v, _mm_set1_epi8(0x7F));
    // CR is watched with either value of bit 7 (a control already under ESCCTL).
    const __m128i hit = _mm_or_si128(AlwaysEscaped(v, low, escapeControls), _mm_cmpeq_epi8(low, _mm_set1_epi8(0x0D)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) {
      const auto run = static_cast<std::size_t>(std::countr_zero(mask));
      in += run;
      out += run;
      return;
    }
    in += 16;
    out += 16;
  }
#else
  (void)escapeControls;
#endif
  while (in < end && watch[*in] == 0) *out++ = *in++;
}

// CRC-32 sixteen bytes at a time ("slicing by 16"): table k holds the
// register change of a byte followed by k zero bytes. Same result as the
// bytewise update with the shared table.
struct Crc32Slices {
  uint32_t t[16][256];
};
const Crc32Slices& Slices() {
  static const Crc32Slices slices = [] {
    Crc32Slices s{};
    for (int b = 0; b < 256; ++b) s.t[0][b] = crc32Table[b];
    for (int k = 1; k < 16; ++k)
      for (int b = 0; b < 256; ++b) s.t[k][b] = (s.t[k - 1][b] >> 8) ^ crc32Table[s.t[k - 1][b] & 0xFF];
    return s;
  }();
  return slices;
}

#if defined(__x86_64__) && defined(__GNUC__)
// CRC-32 by folding with carry-less multiplication: four 16-byte lanes are
// folded 64 bytes at a time, then into one lane, and the last 128 bits are
// reduced with Barrett's method. The constants are powers of x modulo the
// bit-reflected polynomial: x^(512+32), x^(512-32) for the four-lane fold,
// x^(128+32), x^(128-32) for one lane, x^64 for 64 bits, then the polynomial
// and its quotient. `n` is at least 64 and a multiple of 16; the register
// goes in and comes out as the bytewise update keeps it.
#define TESSRA_CLMUL __attribute__((target("pclmul,sse4.1")))
TESSRA_CLMUL inline __m128i Load16(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
// One lane `x` carried 16 (or 64) bytes on and added to the bytes there.
TESSRA_CLMUL inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

TESSRA_CLMUL uint32_t Crc32Fold(const uint8_t* p, std::size_t n, uint32_t crc) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  __m128i x1 = _mm_xor_si128(Load16(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load16(p + 16), x3 = Load16(p + 32), x4 = Load16(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x1 = Fold(x1, k1k2, Load16(p));
    x2 = Fold(x2, k1k2, Load16(p + 16));
    x3 = Fold(x3, k1k2, Load16(p + 32));
    x4 = Fold(x4, k1k2, Load16(p + 48));
  }
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  for (; n >= 16; p += 16, n -= 16) x1 = Fold(x1, k3k4, Load16(p));
  // 128 bits to 64, then Barrett's reduction to 32.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), _mm_srli_si128(x1, 4));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#undef TESSRA_CLMUL
#endif

uint32_t Crc32Run(const uint8_t* p, std::size_t n, uint32_t crc) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (n >= 64 && HasCarrylessMultiply()) {
    const std::size_t whole = n & ~static_cast<std::size_t>(15);
    crc = Crc32Fold(p, whole, crc);
    p += whole;
    n -= whole;
  }
#endif
  const Crc32Slices& s = Slices();
  while (n >= 16) {
    const uint32_t lo = crc ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
    crc = s.t[15][lo & 0xFF] ^ s.t[14][(lo >> 8) & 0xFF] ^ s.t[13][(lo >> 16) & 0xFF] ^
          s.t[12][lo >> 24] ^ s.t[11][p[4]] ^ s.t[10][p[5]] ^ s.t[9][p[6]] ^ s.t[8][p[7]] ^
          s.t[7][p[8]] ^ s.t[6][p[9]] ^ s.t[5][p[10]] ^ s.t[4][p[11]] ^ s.t[3][p[12]] ^
          s.t[2][p[13]] ^ s.t[1][p[14]] ^ s.t[0][p[15]];
    p += 16;
    n -= 16;
  }
  while (n-- > 0) crc = UpdateCrc32(*p++, crc);
  return crc;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Escaping sixteen bytes at a time without a branch on what they hold. Each
// half of eight is spread by a shuffle over 8 + (escaped bytes) places, a
// ZDLE before each escaped one, which is sent XORed with 0x40. Which bytes
// are escaped follows kEscapeClass: under ESCCTL every control character;
// otherwise ZDLE, DLE, XON, XOFF with either value of bit 7 (ZDLE only
// without it), and CR with either after "@" with either: the byte before it
// is sent as it is then, as an escaped byte never reads "@" here.
#define TESSRA_SHUFFLE __attribute__((target("ssse3,popcnt")))

// For each pattern of escaped bytes among eight: the shuffle (0x80 leaves a
// zero) and the ZDLEs that fill the zeros.
struct EscapeSpreads {
  alignas(16) uint8_t shuffle[256][16];
  alignas(16) uint8_t zdle[256][16];
};
constexpr EscapeSpreads MakeSpreads() {
  EscapeSpreads t{};
  for (int m = 0; m < 256; ++m) {
    int at = 0;
    for (int j = 0; j < 8; ++j) {
      if ((m >> j & 1) != 0) {
        t.shuffle[m][at] = 0x80;
        t.zdle[m][at++] = ZDLE;
      }
      t.shuffle[m][at++] = static_cast<uint8_t>(j);
    }
    for (; at < 16; ++at) t.shuffle[m][at] = 0x80;
  }
  return t;
}
constexpr EscapeSpreads kSpreads = MakeSpreads();

TESSRA_SHUFFLE inline uint8_t* SpreadHalf(uint8_t* out, __m128i sent, unsigned escaped) {
  const __m128i spread = _mm_shuffle_epi8(sent, _mm_load_si128(reinterpret_cast<const __m128i*>(kSpreads.shuffle[escaped])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_or_si128(spread, _mm_load_si128(reinterpret_cast<const __m128i*>(kSpreads.zdle[escaped]))));
  return out + 8 + std::popcount(escaped);
}

// Escapes whole sixteens from `in` on into `out`; moves both on and leaves
// `last` the last byte sent. A half's store may put up to eight bytes past
// what it sends; `out` has room while at most two go out for each one in.
TESSRA_SHUFFLE void EscapeSixteens(const uint8_t*& in, const uint8_t* end, uint8_t*& out, bool escapeControls,
                                   uint8_t& last) {
  if (end - in < 16) return;
  __m128i atBefore = _mm_set1_epi8(static_cast<char>((last & 0x7F) == '@' ? 0xFF : 0));
  unsigned mask = 0;
  for (; end - in >= 16; in += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i low = _mm_and_si128(v, _mm_set1_epi8(0x7F));
    __m128i escape = AlwaysEscaped(v, low, escapeControls);
    if (!escapeControls) {
      const __m128i at = _mm_cmpeq_epi8(low, _mm_set1_epi8('@'));
      // Byte i gets the "@" test of byte i - 1; the first, of the byte before.
      const __m128i afterAt = _mm_alignr_epi8(at, atBefore, 15);
      escape = _mm_or_si128(escape, _mm_and_si128(_mm_cmpeq_epi8(low, _mm_set1_epi8(0x0D)), afterAt));
      atBefore = at;
    }
    const __m128i sent = _mm_xor_si128(v, _mm_and_si128(escape, _mm_set1_epi8(0x40)));
    mask = static_cast<unsigned>(_mm_movemask_epi8(escape));
    out = SpreadHalf(out, sent, mask & 0xFF);
    out = SpreadHalf(out, _mm_srli_si128(sent, 8), mask >> 8);
  }
  last = static_cast<uint8_t>(in[-1] ^ ((mask >> 15) != 0 ? 0x40 : 0));
}

bool HasShuffle() {
  static const bool has = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
  return has;
}
#undef TESSRA_SHUFFLE
#endif

}  // namespace

void ZmodemEscapeBlock(ZmodemRec& zm) {
  zm.useCrc32 = zm.crc32Capable;
  const uint16_t n = zm.dataLen <= kZmBlockSize ? zm.dataLen : kZmBlockSize;
  const uint8_t* in = zm.dataBuffer;
  if (zm.useCrc32) {
    zm.protocol->crcValue = Crc32Run(in, n, 0xFFFFFFFF);
  } else {
    uint16_t crc = 0;
    for (uint16_t i = 0; i < n; ++i) crc = UpdateCrc16(in[i], crc);
    zm.protocol->crcValue = crc;
  }
  uint8_t* out = zm.escapeBuffer;
  uint8_t last = zm.lastSent;
  // Bytes that may need escaping under this receiver's rules; all others
  // are copied as they are.
  const std::array<uint8_t, 256>& watch = zm.escapeControls ? kWatchEscCtl : kWatchPlain;
  const uint8_t* end = in + n;
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasShuffle()) EscapeSixteens(in, end, out, zm.escapeControls, last);
#endif
  for (;;) {
    const uint8_t* runStart = in;
    CopyPlainRun(in, end, out, zm.escapeControls, watch);
    if (in != runStart) last = in[-1];
    if (in == end) break;
    uint8_t b = *in++;
    if (watch[b] == 1 || (last & 0x7F) == '@') {
      *out++ = ZDLE;
      b ^= 0x40;
    }
    *out++ = b;
    last = b;
  }
  zm.lastSent = last;
  zm.escapedLen = static_cast<uint16_t>(out - zm.escapeBuffer);
}

