// ZModem on the line: ZDLE escaping a byte at a time, hex and binary headers
// with CRC-16 and CRC-32, data subpackets, the ZFILE information, the
// attention string and the incremental reader of the receiver's headers.
// A data block's CRC and escaping are in zmodem_block.cpp, the states that
// use them in zmodem_sender.cpp.
#include <cstring>

#include "comm/crc.h"
#include "comm/port.h"
#include "transfer/zmodem.h"
#include "transfer/zmodem_escape.h"

namespace {

// Puts headers, subpackets and the attention string on the port, and assembles the receiver's
// headers from what arrives. On the way out, queuedTotal counts the bytes the port took and
// lastSent carries the escaping context from one escaped byte to the next. On the way in,
// ZmodemReceiveHeader hands each character to the framing, hex or binary reader that headerState
// selects; they gather bytes in rxBytes until FinishHeader checks the CRC. That progress lives in
// the record, so a header may arrive over several calls, and AsyncStatus tells the caller how each
// one ended.
constexpr char kHexDigits[] = "0123456789abcdef";
// What the CRC-32 register holds after data followed by its own complemented CRC, least
// significant byte first, whatever the data was.
constexpr uint32_t kCrc32Residue = 0xDEBB20E3;
// Characters a single call of the header reader takes at most, so that a
// receiver flooding the line cannot keep the sender from its timers.
constexpr int kReadLimit = 4096;

void Put(ZmodemRec& zm, uint8_t byte) {
  PortPutChar(zm.protocol->port, byte);
  // Only bytes the port accepted count, because packetEnds marks positions in this total.
  if (AsyncStatus == kAsyncOk) ++zm.queuedTotal;
}

void PutHexByte(ZmodemRec& zm, uint8_t byte) {
  Put(zm, static_cast<uint8_t>(kHexDigits[byte >> 4]));
  Put(zm, static_cast<uint8_t>(kHexDigits[byte & 0x0F]));
}

// Two zero bytes push the last data bits through the register before it is sent. A register
// already at zero stays there, which is what FinishHeader tests for.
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
  // ZDLE has the same value as CAN, so a header's own ZDLE counts as one; the character after it
  // clears the count. Below five the caller goes on to treat the character normally.
  if (++zm.canCount < 5) return false;
  PortError(zm.protocol->port, kZmCancelled);
  AsyncStatus = kZmCancelled;
  return true;
}

// The header's bytes are all in: check the CRC.
void FinishHeader(ZmodemRec& zm, bool crc32, uint8_t count) {
  // `count` includes the CRC bytes: type and four data bytes, then two for CRC-16 (7) or four for
  // CRC-32 (9).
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
  // A damaged header is dropped whole, and the search for a pad character starts again.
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
      // Further pads keep this state, so the two that open a hex header and the single one of a
      // binary header both lead on to ZDLE.
      if (ch == ZDLE) zm.headerState = kHsZdle;
      else if (ch != ZPAD) zm.headerState = kHsIdle;
      break;
    default:  // kHsZdle
      // Cleared for each new header, so that one broken off halfway leaves no index or half-read
      // byte behind.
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
  // Bare flow control characters can come from the line itself and are no data; as data they
  // arrive escaped.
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
  // The character after ZDLE is decoded here: 0x58 becomes 0x18, while 'l' and 'm' stand for 0x7F
  // and 0xFF. A subpacket end is not stored but reported in AsyncStatus, which also stops the loop
  // in ZmodemReceiveHeader.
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
  // strchr would find the string's closing zero for a zero character and give digit 16, hence the
  // test. The high digit comes first: '1' then '8' gives 0x18.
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
  // Kept as sent, after the XOR, because the rule for CR looks at the "@" that is really on the
  // line.
  zm.lastSent = byte;
}

void ZmodemSendHexHeader(ZmodemRec& zm, uint8_t type) {
  PortRec* port = zm.protocol->port;
  PortPutString(port, PString{static_cast<char>(ZPAD), static_cast<char>(ZPAD), static_cast<char>(ZDLE),
                              static_cast<char>(ZHEX)});
  // The prefix bypasses Put, so its four bytes are counted here. With 14 hex digits, CR, LF and
  // XON a whole header comes to 21 bytes, or 20 for ZFIN and ZACK.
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
  // Settled before the first byte, since the format character tells the receiver which CRC
  // follows, and CrcStart, CrcUpdate and SendCrcEscaped all go by this flag.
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
  // The string ends at a zero or after all 32 bytes. 0xDD sends a break and 0xDE pauses about a
  // second; other bytes go out unescaped.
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

void ZmodemSendDataSubpacket(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  // The end of the subpacket (ZDLE, terminator, CRC escaped, XON after
  // ZCRCW) follows the data in the same block: the same bytes as sent one
  // by one, in one hand-over to the port.
  uint8_t* out = zm.escapeBuffer + zm.escapedLen;
  *out++ = ZDLE;
  *out++ = zm.terminator;
  // ZmodemEscapeBlock must have run for this block: it leaves the data's CRC register in crcValue
  // and the length in escapedLen. The terminator is part of the CRC, the ZDLE before it is not.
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
  // At worst the tail takes 2 bytes, 8 for four escaped CRC bytes and 1 for XON: 11, within the 16
  // of kZmPacketTailRoom.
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
  // With all 32 marks in use the oldest is dropped, so the latest subpacket ends stay known, in
  // rising order.
  if (zm.packetEndCount == kZmPacketMarks) {
    std::memmove(zm.packetEnds, zm.packetEnds + 1, sizeof zm.packetEnds - sizeof zm.packetEnds[0]);
    --zm.packetEndCount;
  }
  zm.packetEnds[zm.packetEndCount++] = zm.queuedTotal;
  // The file figures move by the raw length, not by the escaped bytes that went to the port.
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
  // Names go out in lower case with forward slashes, the Unix form: "DL\A.ZIP" becomes "dl/a.zip".
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    else if (c == '\\') c = '/';
  }
  std::string info = name;
  // A zero byte ends the name; the size follows in decimal and, if the time is known, a space and
  // the Unix time in octal.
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
  // Stands if the input runs out first. After a complete header the caller must set headerState
  // back to 0 before reading the next one, or characters would go to the binary reader.
  AsyncStatus = kProtoNoHeaderYet;
  PortRec* port = zm.protocol->port;
  for (int taken = 0; taken < kReadLimit; ++taken) {
    if (!PortCharReady(port)) break;
    uint8_t ch = 0;
    PortGetChar(port, ch);
    if (AsyncStatus != kAsyncOk && AsyncStatus != kProtoNoHeaderYet) break;
    AsyncStatus = kProtoNoHeaderYet;
    // Relies on the order of the state numbers: idle, pad and ZDLE are the framing states and come
    // first.
    if (zm.headerState <= kHsZdle) TakeFramingChar(zm, ch);
    else if (zm.headerState == kHsHex) TakeHexChar(zm, ch);
    else TakeBinaryChar(zm, ch);
    if (zm.headerState == kHsDone || AsyncStatus != kProtoNoHeaderYet) break;
  }
}

void ZmodemParseReceiverInit(ZmodemRec& zm) {
  // Low byte first: 0x00, 0x04 gives 1024. The capability bits are in the last header byte, where
  // 0x60 sets both, and they govern the CRC and escaping of what is sent next.
  zm.receiverBuffer = static_cast<uint16_t>(zm.rxHeader[0] | zm.rxHeader[1] << 8);
  zm.crc32Capable = (zm.rxHeader[3] & CANFC32) != 0;
  zm.escapeControls = (zm.rxHeader[3] & ESCCTL) != 0;
}

int32_t ZmodemRxPosition(const ZmodemRec& zm) {
  // The top byte is widened to unsigned before the shift, as 0x80 or more moved up 24 bits does
  // not fit an int.
  return static_cast<int32_t>(static_cast<uint32_t>(zm.rxHeader[0]) | zm.rxHeader[1] << 8 |
                              zm.rxHeader[2] << 16 | static_cast<uint32_t>(zm.rxHeader[3]) << 24);
}

void ZmodemSetTxPosition(ZmodemRec& zm, int32_t position) {
  const uint32_t v = static_cast<uint32_t>(position);
  for (int i = 0; i < 4; ++i) zm.txHeader[i] = static_cast<uint8_t>(v >> (8 * i));
}
