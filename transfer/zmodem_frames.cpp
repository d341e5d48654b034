// ZModem on the line: ZDLE escaping, hex and binary headers with CRC-16 and
// CRC-32, data subpackets, the ZFILE information, the attention string and
// the incremental reader of the receiver's headers. The states that use
// them are in zmodem_sender.cpp.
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
#include "comm/port.h"
#include "transfer/zmodem.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr uint32_t kCrc32Residue = 0xDEBB20E3;
// Characters a single call of the header reader takes at most, so that a
// receiver flooding the line cannot keep the sender from its timers.
constexpr int kReadLimit = 4096;

// Escape classes of a byte: 0 sent as is, 1 always escaped, 2 escaped only
// under ESCCTL, 3 CR (escaped after "@").
constexpr std::array<uint8_t, 256> MakeEscapeClasses() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    if ((b & 0x60) == 0) t[b] = 2;
  }
  for (int b : {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93}) t[b] = 1;
  t[0x0D] = t[0x8D] = 3;
  return t;
}
constexpr std::array<uint8_t, 256> kEscapeClass = MakeEscapeClasses();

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
  const __m128i zero = _mm_setzero_si128();
  while (end - in >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i hit;
    if (escapeControls) {
      hit = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(0x60)), zero);
    } else {
      const __m128i low = _mm_and_si128(v, _mm_set1_epi8(0x7F));
      hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(low, _mm_set1_epi8(0x10)), _mm_cmpeq_epi8(low, _mm_set1_epi8(0x11))),
                         _mm_or_si128(_mm_cmpeq_epi8(low, _mm_set1_epi8(0x13)), _mm_cmpeq_epi8(low, _mm_set1_epi8(0x0D))));
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x18)));
    }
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

inline bool MustEscape(uint8_t byte, bool escapeControls, uint8_t lastSent) {
  switch (kEscapeClass[byte]) {
    case 1:
      return true;
    case 2:
      return escapeControls;
    case 3:
      return escapeControls || (lastSent & 0x7F) == '@';
    default:
      return false;
  }
}

void Put(ZmodemRec& zm, uint8_t byte) {
  PortPutChar(zm.protocol->port, byte);
  if (AsyncStatus == kAsyncOk) ++zm.queuedTotal;
}

void PutHexByte(ZmodemRec& zm, uint8_t byte) {
  Put(zm, static_cast<uint8_t>(kHexDigits[byte >> 4]));
  Put(zm, static_cast<uint8_t>(kHexDigits[byte & 0x0F]));
}

uint16_t Crc16Finish(uint16_t crc) { return UpdateCrc16(0, UpdateCrc16(0, crc)); }

// The CRC after the bytes, sent escaped: CRC-16 high byte first, CRC-32
// complemented, least significant byte first.
void SendCrcEscaped(ZmodemRec& zm, uint32_t crc) {
  if (zm.useCrc32) {
    crc = ~crc;
    for (int i = 0; i < 4; ++i) ZmodemSendEscaped(zm, static_cast<uint8_t>(crc >> (8 * i)));
  } else {
    uint16_t c = Crc16Finish(static_cast<uint16_t>(crc));
    ZmodemSendEscaped(zm, static_cast<uint8_t>(c >> 8));
    ZmodemSendEscaped(zm, static_cast<uint8_t>(c & 0xFF));
  }
}

uint32_t CrcStart(const ZmodemRec& zm) { return zm.useCrc32 ? 0xFFFFFFFF : 0; }

uint32_t CrcUpdate(const ZmodemRec& zm, uint8_t byte, uint32_t crc) {
  return zm.useCrc32 ? UpdateCrc32(byte, crc) : UpdateCrc16(byte, static_cast<uint16_t>(crc));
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

// ---------------------------------------------------------------------------
// Header reception.
constexpr uint8_t kHsIdle = 0, kHsPad = 1, kHsZdle = 2, kHsBin16 = 3, kHsBin32 = 4, kHsHex = 5,
                  kHsDone = 6;

// Counts CANs; the fifth in a row cancels. True when it did.
bool CountCan(ZmodemRec& zm, uint8_t ch) {
  if (ch != kCan) {
    zm.canCount = 0;
    return false;
  }
  if (++zm.canCount < 5) return false;
  PortError(zm.protocol->port, kZmCancelled);
  AsyncStatus = kZmCancelled;
  return true;
}

// The header's bytes are all in: check the CRC.
void FinishHeader(ZmodemRec& zm, bool crc32, uint8_t count) {
  bool good;
  if (crc32) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t i = 0; i < count; ++i) crc = UpdateCrc32(zm.rxBytes[i], crc);
    good = crc == kCrc32Residue;
  } else {
    uint16_t crc = 0;
    for (uint8_t i = 0; i < count; ++i) crc = UpdateCrc16(zm.rxBytes[i], crc);
    good = Crc16Finish(crc) == 0;
  }
  if (good) {
    zm.rxType = zm.rxBytes[0];
    std::memcpy(zm.rxHeader, zm.rxBytes + 1, 4);
    zm.headerState = kHsDone;
    AsyncStatus = kProtoHeaderReceived;
    return;
  }
  zm.headerState = kHsIdle;
  ++zm.protocol->totalErrors;
  PortError(zm.protocol->port, kZmBadCrc + kAsyncReported);
}

void TakeFramingChar(ZmodemRec& zm, uint8_t ch) {
  if (ch == XON || ch == XOFF) return;
  ch &= 0x7F;
  if (CountCan(zm, ch)) return;
  switch (zm.headerState) {
    case kHsIdle:
      if (ch == ZPAD) zm.headerState = kHsPad;
      break;
    case kHsPad:
      if (ch == ZDLE) zm.headerState = kHsZdle;
      else if (ch != ZPAD) zm.headerState = kHsIdle;
      break;
    default:  // kHsZdle
      zm.hexIndex = zm.binIndex = 0;
      zm.hexPending = zm.escapePending = false;
      if (ch == ZBIN) zm.headerState = kHsBin16;
      else if (ch == ZBIN32) zm.headerState = kHsBin32;
      else if (ch == ZHEX) zm.headerState = kHsHex;
      else zm.headerState = kHsIdle;
      break;
  }
}

void TakeBinaryChar(ZmodemRec& zm, uint8_t ch) {
  if (ch == XON || ch == XOFF || ch == (XON | 0x80) || ch == (XOFF | 0x80)) {
    zm.charIgnored = true;
    return;
  }
  zm.charIgnored = false;
  if (CountCan(zm, ch)) return;
  if (ch == ZDLE) {
    zm.escapePending = true;
    return;
  }
  if (zm.escapePending) {
    zm.escapePending = false;
    switch (ch) {
      case 'l': ch = 0x7F; break;
      case 'm': ch = 0xFF; break;
      case ZCRCE: AsyncStatus = kZmGotCrcE; return;
      case ZCRCG: AsyncStatus = kZmGotCrcG; return;
      case ZCRCQ: AsyncStatus = kZmGotCrcQ; return;
      case ZCRCW: AsyncStatus = kZmGotCrcW; return;
      default: ch ^= 0x40; break;
    }
  }
  const bool crc32 = zm.headerState == kHsBin32;
  const uint8_t count = crc32 ? 9 : 7;
  zm.rxBytes[zm.binIndex++] = ch;
  if (zm.binIndex >= count) FinishHeader(zm, crc32, count);
}

void TakeHexChar(ZmodemRec& zm, uint8_t ch) {
  if (CountCan(zm, ch)) return;
  const char* at = ch != 0 ? std::strchr(kHexDigits, ch) : nullptr;
  const uint8_t digit = at != nullptr ? static_cast<uint8_t>(at - kHexDigits) : 0;
  if (!zm.hexPending) {
    zm.hexValue = static_cast<uint8_t>(digit << 4);
    zm.hexPending = true;
    return;
  }
  zm.hexPending = false;
  zm.rxBytes[zm.hexIndex++] = static_cast<uint8_t>(zm.hexValue | digit);
  if (zm.hexIndex >= 7) FinishHeader(zm, false, 7);
}

}  // namespace

void ZmodemSendEscaped(ZmodemRec& zm, uint8_t byte) {
  if (MustEscape(byte, zm.escapeControls, zm.lastSent)) {
    Put(zm, ZDLE);
    byte ^= 0x40;
  }
  Put(zm, byte);
  zm.lastSent = byte;
}

void ZmodemSendHexHeader(ZmodemRec& zm, uint8_t type) {
  PortRec* port = zm.protocol->port;
  PortPutString(port, PString{static_cast<char>(ZPAD), static_cast<char>(ZPAD), static_cast<char>(ZDLE),
                              static_cast<char>(ZHEX)});
  if (AsyncStatus == kAsyncOk) zm.queuedTotal += 4;
  uint16_t crc = UpdateCrc16(type, 0);
  PutHexByte(zm, type);
  for (uint8_t b : zm.txHeader) {
    crc = UpdateCrc16(b, crc);
    PutHexByte(zm, b);
  }
  crc = Crc16Finish(crc);
  PutHexByte(zm, static_cast<uint8_t>(crc >> 8));
  PutHexByte(zm, static_cast<uint8_t>(crc & 0xFF));
  Put(zm, 0x0D);
  Put(zm, 0x8A);
  if (type != ZFIN && type != ZACK) Put(zm, XON);
}

void ZmodemSendBinaryHeader(ZmodemRec& zm, uint8_t type) {
  zm.useCrc32 = zm.crc32Capable;
  Put(zm, ZPAD);
  Put(zm, ZDLE);
  Put(zm, zm.useCrc32 ? ZBIN32 : ZBIN);
  uint32_t crc = CrcUpdate(zm, type, CrcStart(zm));
  ZmodemSendEscaped(zm, type);
  for (uint8_t b : zm.txHeader) {
    crc = CrcUpdate(zm, b, crc);
    ZmodemSendEscaped(zm, b);
  }
  SendCrcEscaped(zm, crc);
}

void ZmodemSendAttention(ZmodemRec& zm) {
  for (uint8_t b : zm.attention) {
    if (b == 0) break;
    if (b == 0xDD) {
      PortSendBreak(zm.protocol->port);
    } else if (b == 0xDE) {
      DelayTicks(18);
    } else {
      Put(zm, b);
      if (AsyncStatus != kAsyncOk) break;
    }
  }
}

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

void ZmodemSendDataSubpacket(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  // The end of the subpacket (ZDLE, terminator, CRC escaped, XON after
  // ZCRCW) follows the data in the same block: the same bytes as sent one
  // by one, in one hand-over to the port.
  uint8_t* out = zm.escapeBuffer + zm.escapedLen;
  *out++ = ZDLE;
  *out++ = zm.terminator;
  uint32_t crc = CrcUpdate(zm, zm.terminator, p.crcValue);
  uint8_t crcBytes[4];
  int crcLen;
  if (zm.useCrc32) {
    crc = ~crc;
    for (int i = 0; i < 4; ++i) crcBytes[i] = static_cast<uint8_t>(crc >> (8 * i));
    crcLen = 4;
  } else {
    const uint16_t c = Crc16Finish(static_cast<uint16_t>(crc));
    crcBytes[0] = static_cast<uint8_t>(c >> 8);
    crcBytes[1] = static_cast<uint8_t>(c & 0xFF);
    crcLen = 2;
  }
  for (int i = 0; i < crcLen; ++i) {
    uint8_t b = crcBytes[i];
    if (MustEscape(b, zm.escapeControls, zm.lastSent)) {
      *out++ = ZDLE;
      b ^= 0x40;
    }
    *out++ = b;
    zm.lastSent = b;
  }
  if (zm.terminator == ZCRCW) *out++ = XON;
  const uint16_t total = static_cast<uint16_t>(out - zm.escapeBuffer);
  uint16_t written = 0;
  PortPutBlockDirect(p.port, zm.escapeBuffer, total, written);
  zm.queuedTotal += written;
  if (zm.packetEndCount == kZmPacketMarks) {
    std::memmove(zm.packetEnds, zm.packetEnds + 1, sizeof zm.packetEnds - sizeof zm.packetEnds[0]);
    --zm.packetEndCount;
  }
  zm.packetEnds[zm.packetEndCount++] = zm.queuedTotal;
  p.fileOffset += zm.dataLen;
  p.bytesTransferred += zm.dataLen;
  p.bytesRemaining -= zm.dataLen;
  if (zm.terminator == ZCRCG) zm.progressUnshown = true;
  else p.forceStatus = true;
}

void ZmodemBuildFileInfo(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  std::memset(zm.dataBuffer, 0, kZmBlockSize);
  PString name = p.fileName;
  if (!(p.options & kProtocolFullPath)) {
    std::size_t cut = name.find_last_of("\\/:");
    if (cut != PString::npos) name = name.substr(cut + 1);
  }
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    else if (c == '\\') c = '/';
  }
  std::string info = name;
  info += '\0';
  info += std::to_string(p.fileSize);
  if (p.fileTime != 0) {
    info += ' ';
    info += OctalString(DosTimeToUnix(p.fileTime));
    info += '\0';
  }
  // A name is at most 79 characters, so the information always fits.
  std::memcpy(zm.dataBuffer, info.data(), info.size());
  zm.dataLen = static_cast<uint16_t>(info.size());
  p.bytesRemaining = p.fileSize;
  p.bytesTransferred = 0;
  p.forceStatus = true;
}

void ZmodemReceiveHeader(ZmodemRec& zm) {
  AsyncStatus = kProtoNoHeaderYet;
  PortRec* port = zm.protocol->port;
  for (int taken = 0; taken < kReadLimit; ++taken) {
    if (!PortCharReady(port)) break;
    uint8_t ch = 0;
    PortGetChar(port, ch);
    if (AsyncStatus != kAsyncOk && AsyncStatus != kProtoNoHeaderYet) break;
    AsyncStatus = kProtoNoHeaderYet;
    if (zm.headerState <= kHsZdle) TakeFramingChar(zm, ch);
    else if (zm.headerState == kHsHex) TakeHexChar(zm, ch);
    else TakeBinaryChar(zm, ch);
    if (zm.headerState == kHsDone || AsyncStatus != kProtoNoHeaderYet) break;
  }
}

void ZmodemParseReceiverInit(ZmodemRec& zm) {
  zm.receiverBuffer = static_cast<uint16_t>(zm.rxHeader[0] | zm.rxHeader[1] << 8);
  zm.crc32Capable = (zm.rxHeader[3] & CANFC32) != 0;
  zm.escapeControls = (zm.rxHeader[3] & ESCCTL) != 0;
}

int32_t ZmodemRxPosition(const ZmodemRec& zm) {
  return static_cast<int32_t>(static_cast<uint32_t>(zm.rxHeader[0]) | zm.rxHeader[1] << 8 |
                              zm.rxHeader[2] << 16 | static_cast<uint32_t>(zm.rxHeader[3]) << 24);
}

void ZmodemSetTxPosition(ZmodemRec& zm, int32_t position) {
  const uint32_t v = static_cast<uint32_t>(position);
  for (int i = 0; i < 4; ++i) zm.txHeader[i] = static_cast<uint8_t>(v >> (8 * i));
}
