// The test's side of a ZModem line: a decoder of everything the sender puts
// out (hex and binary headers, data subpackets, the bytes between frames)
// with CRCs computed bit by bit, independently of the sender's tables, and
// the encoder of the headers a receiver answers with. Header only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zpeer {

constexpr uint8_t kZdle = 0x18;

inline uint16_t Crc16(const std::string& bytes) {
  uint16_t crc = 0;
  for (unsigned char b : bytes) {
    crc ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

inline uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

inline std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

struct Frame {
  enum Kind { kHex, kBin16, kBin32, kData } kind = kHex;
  uint8_t type = 0;     // headers
  uint8_t hdr[4] = {};  // headers: ZP0..ZP3
  std::string data;     // subpackets: the unescaped data
  uint8_t end = 0;      // subpackets: the terminator
  bool crcOk = false;
  std::string wire;     // the frame's bytes as sent
  uint32_t Pos() const {
    return hdr[0] | hdr[1] << 8 | hdr[2] << 16 | static_cast<uint32_t>(hdr[3]) << 24;
  }
};

// Feed it the sender's output in any pieces and take frames with Next; they
// also stay in `frames`, bytes outside frames go to `raw`.
struct Decoder {
  std::vector<Frame> frames;
  std::string raw;
  std::string pending;
  bool inData = false;
  bool data32 = false;

  void Feed(const std::string& bytes) { pending += bytes; }

  // Decodes up to the next whole frame; false when none is complete yet.
  // Between calls the reader may change `inData` (a receiver that has asked
  // for a new position hunts for the next header).
  bool Next() {
    const std::size_t before = frames.size();
    for (;;) {
      std::size_t used = inData ? TakeSubpacket() : TakeHeaderOrRaw();
      if (used == 0) return false;
      pending.erase(0, used);
      if (frames.size() > before) return true;
    }
  }

 private:
  // Unescapes one byte at `at`; false when it has not all arrived. `end`
  // gets a subpacket terminator instead of a byte.
  bool Unescape(std::size_t& at, uint8_t& byte, int& end) const {
    end = -1;
    if (at >= pending.size()) return false;
    uint8_t c = static_cast<uint8_t>(pending[at]);
    if (c != kZdle) {
      byte = c;
      ++at;
      return true;
    }
    if (at + 1 >= pending.size()) return false;
    uint8_t d = static_cast<uint8_t>(pending[at + 1]);
    at += 2;
    if (d >= 0x68 && d <= 0x6B) end = d;
    else if (d == 'l') byte = 0x7F;
    else if (d == 'm') byte = 0xFF;
    else byte = d ^ 0x40;
    return true;
  }

  std::size_t TakeSubpacket() {
    std::size_t at = 0;
    Frame f;
    f.kind = Frame::kData;
    for (;;) {
      uint8_t b;
      int end;
      if (!Unescape(at, b, end)) return 0;
      if (end >= 0) {
        f.end = static_cast<uint8_t>(end);
        break;
      }
      f.data.push_back(static_cast<char>(b));
    }
    std::string crc;
    for (int i = 0; i < (data32 ? 4 : 2); ++i) {
      uint8_t b = 0;
      int end;
      if (!Unescape(at, b, end)) return 0;
      crc.push_back(static_cast<char>(b));
    }
    std::string covered = f.data + static_cast<char>(f.end);
    if (data32) {
      f.crcOk = crc == Le32(Crc32(covered));
    } else {
      uint16_t c = Crc16(covered);
      f.crcOk = crc == std::string{static_cast<char>(c >> 8), static_cast<char>(c)};
    }
    f.wire = pending.substr(0, at);
    frames.push_back(f);
    if (f.end == 0x68 || f.end == 0x6B) inData = false;
    return at;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  std::size_t TakeHeaderOrRaw() {
    if (pending.empty()) return 0;
    if (pending.size() >= 4 && pending.compare(0, 4, "**\x18" "B") == 0) {
      if (pending.size() < 4 + 14 + 2) return 0;
      std::string bytes;
      for (int i = 0; i < 7; ++i) {
        int hi = HexDigit(pending[4 + 2 * i]), lo = HexDigit(pending[5 + 2 * i]);
        bytes.push_back(static_cast<char>((hi < 0 || lo < 0) ? 0 : hi << 4 | lo));
      }
      Frame f;
      f.kind = Frame::kHex;
      f.type = static_cast<uint8_t>(bytes[0]);
      for (int i = 0; i < 4; ++i) f.hdr[i] = static_cast<uint8_t>(bytes[1 + i]);
      uint16_t c = Crc16(bytes.substr(0, 5));
      f.crcOk = static_cast<uint8_t>(bytes[5]) == (c >> 8) && static_cast<uint8_t>(bytes[6]) == (c & 0xFF);
      std::size_t used = 18;
      if (pending.compare(used, 2, "\r\x8a") == 0) used += 2;
      if (used < pending.size() && pending[used] == 0x11) ++used;
      f.wire = pending.substr(0, used);
      frames.push_back(f);
      return used;
    }
    if (pending.size() >= 3 && pending[0] == '*' && pending[1] == kZdle && (pending[2] == 'A' || pending[2] == 'C')) {
      const bool c32 = pending[2] == 'C';
      std::size_t at = 3;
      std::string bytes;
      for (int i = 0; i < (c32 ? 9 : 7); ++i) {
        uint8_t b = 0;
        int end;
        if (!Unescape(at, b, end)) return 0;
        bytes.push_back(static_cast<char>(b));
      }
      Frame f;
      f.kind = c32 ? Frame::kBin32 : Frame::kBin16;
      f.type = static_cast<uint8_t>(bytes[0]);
      for (int i = 0; i < 4; ++i) f.hdr[i] = static_cast<uint8_t>(bytes[1 + i]);
      if (c32) {
        f.crcOk = bytes.substr(5) == Le32(Crc32(bytes.substr(0, 5)));
      } else {
        uint16_t c = Crc16(bytes.substr(0, 5));
        f.crcOk = static_cast<uint8_t>(bytes[5]) == (c >> 8) && static_cast<uint8_t>(bytes[6]) == (c & 0xFF);
      }
      f.wire = pending.substr(0, at);
      frames.push_back(f);
      if (f.type == 4 || f.type == 10) {  // ZFILE, ZDATA: subpackets follow
        inData = true;
        data32 = c32;
      }
      return at;
    }
    // A possible start of a header waits for more bytes.
    if ((pending == "*" || pending == "**" || pending == "**\x18" || pending == "*\x18")) return 0;
    raw.push_back(pending[0]);
    return 1;
  }
};

// A hex header as a receiver sends it.
inline std::string HexHeader(uint8_t type, uint32_t data) {
  std::string bytes = std::string(1, static_cast<char>(type)) + Le32(data);
  uint16_t c = Crc16(bytes);
  bytes += static_cast<char>(c >> 8);
  bytes += static_cast<char>(c);
  static const char kHex[] = "0123456789abcdef";
  std::string out = "**\x18" "B";
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out + "\r\x8a\x11";
}

// A binary CRC-32 header, escaped as a receiver would.
inline std::string Bin32Header(uint8_t type, uint32_t data) {
  std::string bytes = std::string(1, static_cast<char>(type)) + Le32(data);
  bytes += Le32(Crc32(bytes));
  std::string out = "*\x18" "C";
  for (unsigned char b : bytes) {
    if (b == 0x18 || b == 0x10 || b == 0x11 || b == 0x13 || b == 0x90 || b == 0x91 || b == 0x93) {
      out += static_cast<char>(kZdle);
      out += static_cast<char>(b ^ 0x40);
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

// ZRINIT flags in ZF0 (the fourth data byte) and a buffer size in ZP0/ZP1.
inline uint32_t ReceiverInit(uint8_t flags, uint16_t buffer) {
  return buffer | static_cast<uint32_t>(flags) << 24;
}

}  // namespace zpeer
