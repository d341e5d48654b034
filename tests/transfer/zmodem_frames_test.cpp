// ZModem on the line: hex headers against a real receiver's bytes, binary
// headers with either CRC, the escaping rules byte by byte, and the header
// reader fed whole, split into single characters, damaged and cancelled.
#include <gtest/gtest.h>

#include "comm/crc.h"
#include "tests/transfer/zmodem_rig.h"

namespace {

using zpeer::Frame;

// The ZRINIT lrzsz's rz sends (flags CANFC32|CANOVIO|CANFDX) and with -e.
const std::string kRzInit = "**\x18" "B0100000023be50\r\x8a\x11";
const std::string kRzInitEscaped = "**\x18" "B0100000063f694\r\x8a\x11";

class ZmodemFrames : public ZmodemRig {
 protected:
  void SetUp() override {
    ZmodemRig::SetUp();
    port->reduceCodes = true;
  }
  void Feed(const std::string& bytes) {
    fakeport::Receive(port, bytes);
    ZmodemReceiveHeader(*zm);
  }
};

TEST_F(ZmodemFrames, HexHeadersMatchAReceiversBytes) {
  zm->txHeader[3] = 0x23;
  ZmodemSendHexHeader(*zm, ZRINIT);
  EXPECT_EQ(fakeport::TakeOutput(port), kRzInit);
  zm->txHeader[3] = 0x63;
  ZmodemSendHexHeader(*zm, ZRINIT);
  EXPECT_EQ(fakeport::TakeOutput(port), kRzInitEscaped);
  std::memset(zm->txHeader, 0, 4);
  ZmodemSendHexHeader(*zm, ZFIN);  // no XON after ZFIN and ZACK
  EXPECT_EQ(fakeport::TakeOutput(port), "**\x18" "B0800000000022d\r\x8a");
  EXPECT_EQ(zpeer::HexHeader(ZRINIT, zpeer::ReceiverInit(0x23, 0)), kRzInit);
}

TEST_F(ZmodemFrames, BinaryHeadersCarryTheCrcTheReceiverCanCheck) {
  for (bool crc32 : {true, false}) {
    zm->crc32Capable = crc32;
    ZmodemSetTxPosition(*zm, 0x18131110);  // every byte needs escaping
    ZmodemSendBinaryHeader(*zm, ZDATA);
    zpeer::Decoder d;
    d.Feed(fakeport::TakeOutput(port));
    ASSERT_TRUE(d.Next());
    EXPECT_EQ(d.frames[0].kind, crc32 ? Frame::kBin32 : Frame::kBin16);
    EXPECT_TRUE(d.frames[0].crcOk);
    EXPECT_EQ(d.frames[0].Pos(), 0x18131110u);
    EXPECT_EQ(d.frames[0].wire.substr(0, 3), std::string("*\x18") + (crc32 ? "C" : "A"));
  }
}

TEST_F(ZmodemFrames, EscapingRulesByteByByte) {
  struct Case {
    std::string in;
    bool escapeControls;
    std::string out;
  } cases[] = {
      {"\x18\x11\x13\x10", false, "\x18X\x18Q\x18S\x18P"},
      {"\x98\x91\x93\x90", false, "\x98\x18\xd1\x18\xd3\x18\xd0"},
      {"\x98\x01\x7f\xff", true, "\x18\xd8\x18\x41\x7f\xff"},
      {"@\r", false, "@\x18M"},
      {"@\x8d", false, "@\x18\xcd"},
      {"\xc0\r", false, "\xc0\x18M"},  // "@" with bit 7 counts too
      {"A\r", false, "A\r"},
      {std::string("\0\x1f", 2), false, std::string("\0\x1f", 2)},
  };
  for (const Case& c : cases) {
    zm->escapeControls = c.escapeControls;
    zm->lastSent = 0;
    for (char ch : c.in) ZmodemSendEscaped(*zm, static_cast<uint8_t>(ch));
    EXPECT_EQ(fakeport::TakeOutput(port), c.out);
    // The block routine escapes the same way.
    zm->lastSent = 0;
    std::memcpy(zm->dataBuffer, c.in.data(), c.in.size());
    zm->dataLen = static_cast<uint16_t>(c.in.size());
    ZmodemEscapeBlock(*zm);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(zm->escapeBuffer), zm->escapedLen), c.out);
  }
}

// A full block with every byte value, runs of plain bytes between watched
// ones and "@" before CR, also cut short at and around multiples of 16 and
// with the watched bytes on both sides of such a multiple, and a block of
// watched bytes only (all but its first escaped in its first half, nearly
// the most a block grows): the block routine sends what the byte routine sends, and its CRC
// is the bytewise one, under both escaping rules.
TEST_F(ZmodemFrames, BlockEscapingAndCrcMatchTheBytewiseRoutines) {
  uint8_t data[kZmBlockSize], dense[kZmBlockSize];
  uint32_t x = 12345;
  for (std::size_t i = 0; i < sizeof data; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = i % 97 < 40 ? static_cast<uint8_t>(i) : static_cast<uint8_t>(x >> 16);
    static constexpr uint8_t kWatched[] = {0x18, 0x0D, '@', 0x11, 0x93, 0x8D, 0xC0, 0x10};
    dense[i] = i < sizeof dense / 2 ? 0x18 : kWatched[(x >> 16) % sizeof kWatched];
  }
  dense[0] = '\r';  // escaped or not as the byte sent before says
  std::memcpy(data + 500, "@\r\xc0\x8d\x18@", 6);
  // Watched bytes just before, on and after a multiple of 16, in a stretch
  // of plain bytes.
  std::memset(data + 600, 'a', 100);
  std::memcpy(data + 639, "@\r", 2);
  std::memcpy(data + 655, "\x98\x11\x93", 3);
  std::memcpy(data + 671, "\xc0\x8d\x01", 3);
  for (uint16_t length : {uint16_t{0}, uint16_t{1}, uint16_t{15}, uint16_t{16}, uint16_t{17}, uint16_t{33}, uint16_t{63},
                          uint16_t{64}, uint16_t{80}, uint16_t{127}, uint16_t{128}, uint16_t{191},
                          uint16_t{641}, uint16_t{656}, uint16_t{672}, uint16_t{700}, kZmBlockSize}) {
    for (bool escapeControls : {false, true}) {
      for (uint8_t lastSent : {uint8_t{0}, uint8_t{'@'}}) {
        for (const uint8_t* source : {data, dense}) {
          SCOPED_TRACE(testing::Message() << length << " " << escapeControls << " " << int{lastSent}
                                          << (source == dense ? " dense" : ""));
          const std::size_t offset = length == kZmBlockSize || length < 600 ? 0 : 600 - (length % 16);
          const uint8_t* in = source + (offset + length <= sizeof data ? offset : 0);
          zm->crc32Capable = true;
          zm->escapeControls = escapeControls;
          zm->lastSent = lastSent;
          for (uint16_t i = 0; i < length; ++i) ZmodemSendEscaped(*zm, in[i]);
          const uint8_t lastBytewise = zm->lastSent;
          const std::string bytewise = fakeport::TakeOutput(port);
          zm->lastSent = lastSent;
          std::memcpy(zm->dataBuffer, in, length);
          zm->dataLen = length;
          ZmodemEscapeBlock(*zm);
          EXPECT_EQ(std::string(reinterpret_cast<char*>(zm->escapeBuffer), zm->escapedLen), bytewise);
          EXPECT_EQ(zm->lastSent, lastBytewise);
          uint32_t crc = 0xFFFFFFFF;
          for (uint16_t i = 0; i < length; ++i) crc = UpdateCrc32(in[i], crc);
          EXPECT_EQ(zm->protocol->crcValue, crc);
        }
      }
    }
  }
}

TEST_F(ZmodemFrames, ReaderTakesHeadersWholeOrOneCharacterAtATime) {
  const std::string headers[] = {kRzInit, zpeer::Bin32Header(ZRPOS, 0x11181310),
                                 zpeer::HexHeader(ZACK, 0x01020304)};
  for (const std::string& h : headers) {
    for (bool split : {false, true}) {
      zm->headerState = 0;
      if (split) {
        for (std::size_t i = 0; i + 1 < h.size() && zm->headerState != 6; ++i) {
          Feed(h.substr(i, 1));
          if (zm->headerState != 6) {
            EXPECT_EQ(AsyncStatus, kProtoNoHeaderYet) << i;
          }
        }
        if (zm->headerState != 6) Feed(h.substr(h.size() - 1));
      } else {
        Feed("garbage" + h);
      }
      EXPECT_EQ(AsyncStatus, kProtoHeaderReceived);
      EXPECT_EQ(zm->headerState, 6);
      fakeport::line = fakeport::FakeLine{};
      PortFlushIn(port);
    }
  }
  EXPECT_EQ(zm->rxType, ZACK);
  EXPECT_EQ(ZmodemRxPosition(*zm), 0x01020304);
  zm->headerState = 0;
  Feed(kRzInit);
  ZmodemParseReceiverInit(*zm);
  EXPECT_TRUE(zm->crc32Capable);
  EXPECT_FALSE(zm->escapeControls);
  EXPECT_EQ(zm->receiverBuffer, 0);
}

TEST_F(ZmodemFrames, DamagedHeaderIs9915AndFiveCansCancel) {
  std::string bad = kRzInit;
  bad[10] = '1';
  Feed(bad);
  EXPECT_EQ(AsyncStatus, kZmBadCrc);
  EXPECT_EQ(zm->headerState, 0);
  EXPECT_EQ(zm->protocol->totalErrors, 1);
  PortFlushIn(port);
  Feed("**\x18" "B01" + std::string(5, '\x18'));
  EXPECT_EQ(AsyncStatus, kZmCancelled);
  PortFlushIn(port);
  zm->canCount = 0;
  zm->headerState = 0;
  Feed(std::string(4, '\x18') + "x" + std::string(4, '\x18'));
  EXPECT_EQ(AsyncStatus, kProtoNoHeaderYet);  // never five in a row
}

TEST_F(ZmodemFrames, CreationFailsCleanlyWithoutMemoryOrWithASmallTransmitRing) {
  // Four blocks: the frame record, its buffer, the sender's record, its two buffers.
  for (int successes = 0; successes < 5; ++successes) {
    ZmodemRec* other = nullptr;
    CommAllocFailAfter(successes);
    ZmodemInit(other, port);
    CommAllocFailAfter(-1);
    EXPECT_EQ(other, nullptr) << successes;
    EXPECT_EQ(AsyncStatus, kAsyncNoMemory) << successes;
  }
  PortRec* small = fakeport::OpenFake(1024, 2077);
  ZmodemRec* other = nullptr;
  ZmodemInit(other, small);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(AsyncStatus, kZmBufferTooSmall);
  PortClose(small);
}

}  // namespace
