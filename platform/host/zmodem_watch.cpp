// ZModem session recognition on a line's byte streams.
#include "platform/host/zmodem_watch.h"

#include <cstring>

#include "platform/core/ascii.h"

namespace {

constexpr uint8_t kZpad = '*';
constexpr uint8_t kZdle = 0x18;  // also CAN
constexpr uint8_t kZfin = 8;
// Five CANs in a row cancel a ZModem session; ZDLE is never doubled in a
// frame (a ZDLE in the data goes out as ZDLE 'X'), so they cannot be data.
constexpr uint8_t kCancelCans = 5;

// Bytes of a hex header as senders write it (CR, LF or LF with bit 7, and
// XON end it), of the "OO" after ZFIN and of a cancel.
bool InHexHeader(uint8_t b) {
  return AsciiHexValue(static_cast<char>(b)) >= 0 || b == kZpad || b == kZdle || b == 'B' || b == 'O' || b == '\r' ||
         b == '\n' || b == 0x8A || b == 0x11;
}

void End(ZmodemWatch& w) { w = ZmodemWatch{}; }

void Header(ZmodemWatch& w, uint8_t type, bool hex) {
  if (w.active) {
    w.finSent = type == kZfin;
    if (!hex) w.hexOnly = false;
    if (w.finSent) w.hexOnly = true;
  }
  w.oCount = 0;
}

// The header matcher: ZPAD (ZPAD) ZDLE, the format byte, the type.
void TakeHeaderByte(ZmodemWatch& w, uint8_t byte) {
  using Step = ZmodemWatch::Step;
  switch (w.step) {
    case Step::kHexHigh:
      w.step = Step::kNone;
      if (AsciiHexValue(static_cast<char>(byte)) >= 0) {
        w.hexHigh = static_cast<uint8_t>(AsciiHexValue(static_cast<char>(byte)));
        w.step = Step::kHexLow;
        return;
      }
      break;
    case Step::kHexLow:
      w.step = Step::kNone;
      if (AsciiHexValue(static_cast<char>(byte)) >= 0) {
        Header(w, static_cast<uint8_t>(w.hexHigh * 16 + AsciiHexValue(static_cast<char>(byte))), true);
        return;
      }
      break;
    case Step::kBinaryType:
      w.step = Step::kNone;
      Header(w, byte, false);
      return;
    case Step::kNone:
      break;
  }
  if (byte == kZpad) {
    if (w.pads < 2) ++w.pads;
    w.afterZdle = false;
    return;
  }
  if (byte == kZdle && w.pads > 0) {
    w.padsBeforeZdle = w.pads;
    w.pads = 0;
    w.afterZdle = true;
    return;
  }
  bool opening = false;
  if (w.afterZdle) {
    // Hex headers come with two ZPADs, binary ones (16- and 32-bit CRC) with
    // one. A sender opens with a hex header (ZRQINIT); a binary header alone
    // opens nothing, as the text of a screen cannot be held to the hex rule
    // after it.
    if (byte == 'B' && w.padsBeforeZdle == 2) {
      w.step = Step::kHexHigh;
      opening = true;
    } else if (w.active && (byte == 'A' || byte == 'C')) {
      w.step = Step::kBinaryType;
    }
  }
  w.pads = 0;
  w.afterZdle = false;
  if (opening && !w.active) {
    w.active = true;
    w.traffic = true;
    w.hexOnly = true;
  }
}

}  // namespace

void ZmodemWatchOut(ZmodemWatch& w, uint8_t byte) {
  // Most bytes: no session, no header begun, and none begins here.
  if (!w.active && w.pads == 0 && !w.afterZdle && byte != kZpad) return;
  // The type byte of a binary header is any byte.
  if (w.active && w.hexOnly && w.step != ZmodemWatch::Step::kBinaryType && !InHexHeader(byte)) End(w);
  if (w.active) {
    w.traffic = true;
    w.cansOut = byte == kZdle ? static_cast<uint8_t>(w.cansOut + 1) : 0;
    if (w.cansOut >= kCancelCans) return End(w);
    if (w.finSent && byte == 'O') {
      if (++w.oCount == 2) return End(w);
    } else {
      w.oCount = 0;
    }
  }
  TakeHeaderByte(w, byte);
}

std::size_t ZmodemWatchQuietRun(const ZmodemWatch& w, const uint8_t* data, std::size_t size) {
  if (w.active || w.pads != 0 || w.afterZdle || size == 0) return 0;
  const void* pad = std::memchr(data, kZpad, size);
  return pad == nullptr ? size : static_cast<std::size_t>(static_cast<const uint8_t*>(pad) - data);
}

void ZmodemWatchIn(ZmodemWatch& w, uint8_t byte) {
  if (!w.active) return;
  w.traffic = true;
  w.cansIn = byte == kZdle ? static_cast<uint8_t>(w.cansIn + 1) : 0;
  if (w.cansIn >= kCancelCans) End(w);
}

void ZmodemWatchIdle(ZmodemWatch& w, uint64_t nowNs, uint64_t silenceNs) {
  if (!w.active) return;
  if (w.traffic) {
    w.traffic = false;
    w.lastNs = nowNs;
  } else if (nowNs - w.lastNs >= silenceNs) {
    End(w);
  }
}
