// The utf8 line's block path against the byte-by-byte one: every case cut
// at every place and written in pieces of several sizes, through the line
// and through the encoder with little room, must give the bytes that
// ZmodemWatchOut and Utf8EncodeByte give one byte at a time. What the caller
// sends back is checked untouched by the screen's blocks.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/line.h"
#include "platform/host/utf8_codec.h"
#include "platform/host/zmodem_watch.h"

namespace {

using namespace std::string_literals;
using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The reference: one byte at a time, as the line translates with no
// transfer running and passes a transfer's bytes as they are.
Bytes ByteByByte(const Bytes& in) {
  Utf8Encoder e;
  ZmodemWatch w;
  Bytes out;
  for (uint8_t b : in) {
    ZmodemWatchOut(w, b);
    if (w.active) {
      e = Utf8Encoder{};
      out.push_back(b);
      continue;
    }
    uint8_t form[kUtf8EncodeMax];
    std::size_t n = Utf8EncodeByte(e, b, form);
    out.insert(out.end(), form, form + n);
  }
  return out;
}

Bytes Repeat(const std::string& s, int times) {
  Bytes b;
  for (int i = 0; i < times; ++i) b.insert(b.end(), s.begin(), s.end());
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const std::string kZrqinit = "**\x18" "B0000000000000000\r\x8a\x11";
const std::string kZfin = "**\x18" "B0800000000022d\r\x8a";

std::vector<Bytes> Cases() {
  Bytes every;
  for (int i = 0; i < 256; ++i) every.push_back(static_cast<uint8_t>(i));
  Bytes screen = Repeat("\x1b[1;33m\xC9\xCD\xCD\xBB 000123 the quick brown fox \x1b[0m.....\r\n", 120);
  Bytes longRun = Repeat("abcdefghijklmnopqrstuvwxyz0123456789", 150);  // past the line's staging
  longRun.push_back(0xDB);
  return {
      B("fifteen bytes.."), B("sixteen bytes..."), B("seventeen bytes.."),
      B("0123456789abcde\xC9" "0123456789abcdef\xB0\xB1" "0123456789abcdefg\x1b[2Jtail"),
      B("\x1b[2J\x1b[02J\x1b[?2J\x1b[2;1J\x1b\x1b[2J\x1b[2\x18J\x1b[2\rJ\x1b[1\xDB"),
      B("\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB\x7F\x01\x1b"),
      every,
      B("a*b**c*\x18" "A x **\x18" "C y **\x18" "Bz *\x18" "B00 \xC9"),  // ZPADs that open nothing
      Cat({B("\xC9\xCD Starting the transfer, please wait\r\nrz\r" + kZrqinit + "*\x18" "A\x04\x00\x00\x00\x00\x12\x34"s), every, B("\x1b[2J\xC9" + kZfin + "OO\x1b[2J\xC9 text")}),
      B("rz\r" + kZrqinit + "\r\nNo \xC9 transfer\x1b[2J"),
      screen, longRun,
  };
}

class Utf8BlockTest : public ::testing::Test {
 protected:
  HostLine line{};
  MemoryLine* inner = nullptr;

  void SetUp() override { Reopen(); }
  void Reopen() {
    LineClose(line);
    HostLine raw{};
    inner = LineOpenMemory(raw);
    std::string message;
    ASSERT_TRUE(LineOpenUtf8(raw, Utf8LineSetup{}, line, message)) << message;
  }
  void TearDown() override { LineClose(line); }

  // Writes `data` from `from` to `to` in pieces of `piece`, all taken; with
  // `window`, as the UART does: into the line's window where they fit.
  void Write(const Bytes& data, std::size_t from, std::size_t to, std::size_t piece, bool window = false) {
    while (from < to) {
      std::size_t n = std::min(piece, to - from);
      if (window && LineWindowTake(line, data.data() + from, n)) {
        from += n;
        continue;
      }
      std::size_t took = line.write(line.context, data.data() + from, n);
      if (took == 0) line.pump(line.context);
      from += took;
    }
  }
  Bytes TakeOutput() {
    line.pump(line.context);
    Bytes out = inner->output;
    inner->output.clear();
    return out;
  }
};

TEST_F(Utf8BlockTest, LineGivesTheBytesOfTheByteByBytePathWhereverTheWritesAreCut) {
  for (const Bytes& c : Cases()) {
    const Bytes expected = ByteByByte(c);
    const std::size_t step = c.size() > 600 ? 97 : 1;
    for (std::size_t cut = 0; cut <= c.size(); cut += step) {
      Reopen();
      Write(c, 0, cut, c.size());
      Write(c, cut, c.size(), c.size());
      ASSERT_EQ(TakeOutput(), expected) << "case of " << c.size() << " bytes cut at " << cut;
    }
    for (std::size_t piece : {1, 3, 16, 17, 4095, 4096, 4097}) {
      for (bool window : {false, true}) {
        Reopen();
        Write(c, 0, c.size(), piece, window);
        ASSERT_EQ(TakeOutput(), expected) << "case of " << c.size() << " bytes in pieces of " << piece
                                          << (window ? " through the window" : "");
        // A caller that takes a few bytes at a time holds the writer back.
        inner->outputLimit = 0;
        for (std::size_t from = 0; from < c.size();) {
          std::size_t n = std::min(piece, c.size() - from);
          from += window && LineWindowTake(line, c.data() + from, n) ? n : line.write(line.context, c.data() + from, n);
          inner->outputLimit = inner->output.size() + 7;
          line.pump(line.context);
        }
        inner->outputLimit = 1 << 24;
        ASSERT_EQ(TakeOutput(), expected) << "held, case of " << c.size() << " bytes in pieces of " << piece
                                          << (window ? " through the window" : "");
      }
    }
  }
}

// The encoder alone: with `room` bytes free it takes a byte exactly while
// kUtf8EncodeMax are free for it, as a byte-by-byte caller does.
TEST(Utf8EncodeBlock, TakesWhatTheByteByBytePathTakesInEveryRoom) {
  for (const Bytes& c : Cases()) {
    Bytes plain = c;  // no transfer: every byte through the encoder
    for (uint8_t& b : plain) {
      if (b == '*') b = '+';
    }
    const Bytes expected = ByteByByte(plain);
    for (std::size_t room : {4, 5, 6, 7, 15, 16, 17, 19, 20, 64}) {
      Utf8Encoder e, reference;
      Bytes out;
      for (std::size_t from = 0; from < plain.size();) {
        Bytes buf(room, 0xEE);
        std::size_t produced = 0;
        std::size_t took = Utf8EncodeBlock(e, plain.data() + from, plain.size() - from, buf.data(), room, produced);
        std::size_t refTook = 0, refProduced = 0;
        uint8_t form[kUtf8EncodeMax];
        while (from + refTook < plain.size() && room - refProduced >= kUtf8EncodeMax) {
          refProduced += Utf8EncodeByte(reference, plain[from + refTook++], form);
        }
        ASSERT_EQ(took, refTook) << "room " << room << " at " << from;
        ASSERT_EQ(produced, refProduced) << "room " << room << " at " << from;
        ASSERT_LE(produced, room);
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(produced));
        from += took;
      }
      ASSERT_EQ(out, expected) << "room " << room;
    }
  }
}

TEST_F(Utf8BlockTest, CallerBytesArriveUntouchedByTheScreenBetweenThem) {
  const Bytes typed = B("y\r\x1b[A\x7f\xC3\xA9\xE2\x95\x94**\x18" "B\x18\x18");
  const Bytes expected = {'y', '\r', 0x1B, '[', 'A', 0x7F, 0x82, 0xC9, '*', '*', 0x18, 'B', 0x18, 0x18};
  for (const Bytes& c : Cases()) {
    Reopen();
    Write(c, 0, c.size(), 16, true);
    inner->input.insert(inner->input.end(), typed.begin(), typed.end());
    Bytes got(64);
    std::size_t n = line.read(line.context, got.data(), got.size());
    got.resize(n);
    EXPECT_EQ(got, expected) << "after a case of " << c.size() << " bytes";
  }
  // Bytes of a session left in the window go out raw though the caller
  // cancels the session before the line's next call.
  Reopen();
  const Bytes opening = B(kZrqinit + "*\x18" "A\x04\x00\x00\x00\x00\x12\x34"s);
  Write(opening, 0, opening.size(), opening.size());
  const Bytes data = {0xC9, 0xCD, 0x1B, '[', '2', 'J'};
  ASSERT_TRUE(LineWindowTake(line, data.data(), data.size()));
  inner->input.assign(5, 0x18);
  uint8_t got[8];
  EXPECT_EQ(line.read(line.context, got, sizeof got), 5u);
  EXPECT_EQ(TakeOutput(), Cat({opening, data}));
  ASSERT_TRUE(LineWindowTake(line, data.data(), data.size()));
  EXPECT_EQ(TakeOutput(), B("\u2554\u2550\x1b[2J\x1b[H"));
}

}  // namespace
