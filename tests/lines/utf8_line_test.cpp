// The utf8 wrapper over an in-memory line: CP437 out as UTF-8 and ESC[2J
// homed (also split across writes), UTF-8 in as CP437 with every malformed
// form dropped and the bytes around it kept, a held inner line that must not
// lose or repeat output, ZModem sessions passing unchanged until their end,
// and the automatic choice by terminal type.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/host/cp437.h"
#include "platform/host/line.h"

namespace {

using namespace std::string_literals;

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

uint64_t gNowNs = 0;
uint64_t FakeNow() { return gNowNs; }

LineTerminalType gType = LineTerminalType::kPending;
std::string gTypeName;
LineTerminalType FakeType(void*, std::string& name) {
  name = gTypeName;
  return gType;
}

class Utf8LineTest : public ::testing::Test {
 protected:
  HostLine line{};
  MemoryLine* inner = nullptr;

  void Open(Utf8LineSetup setup = {}) {
    LineClose(line);
    HostLine raw{};
    inner = LineOpenMemory(raw);
    setup.nowNs = FakeNow;
    std::string message;
    ASSERT_TRUE(LineOpenUtf8(raw, setup, line, message)) << message;
  }
  void SetUp() override {
    gNowNs = 1'000'000'000;
    Open();
  }
  void TearDown() override { LineClose(line); }

  // Writes all of `data`, one call per `piece` bytes; returns what came out.
  Bytes Send(const Bytes& data, std::size_t piece = 1 << 20) {
    for (std::size_t off = 0; off < data.size(); off += piece) {
      std::size_t n = std::min(piece, data.size() - off);
      EXPECT_EQ(line.write(line.context, data.data() + off, n), n);
    }
    Bytes out = inner->output;
    inner->output.clear();
    return out;
  }
  Bytes Receive(const Bytes& wire, std::size_t room = 512) {
    inner->input.insert(inner->input.end(), wire.begin(), wire.end());
    Bytes got;
    std::vector<uint8_t> buf(room);
    for (int i = 0; i < 1000000; ++i) {
      std::size_t n = line.read(line.context, buf.data(), buf.size());
      if (n == 0 && inner->input.empty()) break;
      got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return got;
  }
};

Bytes UpperHalfAsUtf8() {
  std::string s;
  for (int ch = 0x80; ch <= 0xFF; ++ch) s += Cp437ToUtf8(static_cast<uint8_t>(ch));
  return B(s);
}

Bytes UpperHalf() {
  Bytes b;
  for (int ch = 0x80; ch <= 0xFF; ++ch) b.push_back(static_cast<uint8_t>(ch));
  return b;
}

TEST_F(Utf8LineTest, UpperHalfLeavesAsUtf8AndTheRestUnchanged) {
  EXPECT_EQ(Send({0xC9, 0xB0, 0xFF}), B("\u2554\u2591\u00A0"));
  EXPECT_EQ(Send(UpperHalf()), UpperHalfAsUtf8());
  EXPECT_EQ(Send(UpperHalf(), 1), UpperHalfAsUtf8());
  Bytes plain;
  for (int ch = 0; ch < 0x80; ++ch) plain.push_back(static_cast<uint8_t>(ch));
  EXPECT_EQ(Send(plain), plain);
  const Bytes sequences = B("\x1b[0;1;33;44m\x1b[12;40H\x1b[K\x1b[s\x1b[u\x1b" "7\x1b[?25l\x07\r\n");
  EXPECT_EQ(Send(sequences), sequences);
  // A glyph inside an unfinished sequence ends it and is still a glyph.
  EXPECT_EQ(Send(B("\x1b[1\xDB")), B("\x1b[1\u2588"));
}

TEST_F(Utf8LineTest, ClearScreenAlsoHomesEvenWhenSplit) {
  struct Case {
    std::string out, expected;
  };
  const Case cases[] = {
      {"\x1b[2J", "\x1b[2J\x1b[H"},
      {"a\x1b[02Jb", "a\x1b[02J\x1b[Hb"},
      {"\x1b[0;37m\x1b[2J\xC9", "\x1b[0;37m\x1b[2J\x1b[H\u2554"},
      {"\x1b[J\x1b[0J\x1b[1J\x1b[22J\x1b[?2J\x1b[2;1J\x1b[2K", "\x1b[J\x1b[0J\x1b[1J\x1b[22J\x1b[?2J\x1b[2;1J\x1b[2K"},
      {"\x1b\x1b[2J", "\x1b\x1b[2J\x1b[H"},
      {"\x1b[2\x18J", "\x1b[2\x18J"},  // CAN cancels the sequence
      {"\x1b[2\rJ", "\x1b[2\rJ\x1b[H"},  // a control inside acts and the sequence goes on
      {"[2J\x1b[1m2J", "[2J\x1b[1m2J"},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{100}}) {
      EXPECT_EQ(Send(B(c.out), piece), B(c.expected)) << c.out << " in pieces of " << piece;
    }
  }
}

TEST_F(Utf8LineTest, CallerUtf8ArrivesAsCp437) {
  struct Case {
    std::string in;
    Bytes expected;
  };
  const Case cases[] = {
      {"abc\r\x1b[A\x7f", B("abc\r\x1b[A\x7f")},
      {"\u00e9t\u00e9", {0x82, 't', 0x82}},
      {"\u2554\u2550\u2557\u2591\u00a0\u00c7\u03b1\u00df\u03b2", {0xC9, 0xCD, 0xBB, 0xB0, 0xFF, 0x80, 0xE0, 0xE1, 0xE1}},
      // Characters without an upper-half byte, and the PC glyphs of control
      // bytes (a typed smiley is no Ctrl-A).
      {"x\u20ac\u263a\u2302\U0001F600\xC2\x85\U0010FFFFy", B("xy")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Receive(B(c.in)), c.expected) << c.in;
    EXPECT_EQ(Receive(B(c.in), 1), c.expected) << c.in << " one byte at a time";
  }
  // The whole upper half comes back as itself.
  EXPECT_EQ(Receive(UpperHalfAsUtf8()), UpperHalf());
}

TEST_F(Utf8LineTest, MalformedUtf8IsDroppedAndTheBytesAroundItKept) {
  const std::string pieces[] = {
      "\x80", "\xBF", "\x80\x80\x80",                   // stray continuation bytes
      "\xC3", "\xE2\x95", "\xF0\x9F\x98",               // cut short
      "\xC0\x80", "\xC1\xBF", "\xE0\x80\xAF", "\xE0\x9F\xBF", "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF",  // overlong
      "\xED\xA0\x80", "\xED\xBF\xBF", "\xED\xB2\x80",   // surrogates
      "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80",
      "\xFE", "\xFF", "\xC3\xC3", "\xE2\xC3",
  };
  for (const std::string& p : pieces) {
    EXPECT_EQ(Receive(B("[" + p + "]")), B("[]")) << "piece of " << p.size();
    // A character right after a broken one still arrives.
    EXPECT_EQ(Receive(B(p + "\u00e9")), (Bytes{0x82})) << "piece of " << p.size();
  }
}

TEST_F(Utf8LineTest, HeldInnerLineNeitherLosesNorRepeats) {
  // Upper half, clear screens and ASCII, many times over.
  Bytes data;
  for (int i = 0; i < 300; ++i) {
    for (uint8_t b : UpperHalf()) data.push_back(b);
    for (uint8_t b : B("\x1b[2J ok \x1b[0m")) data.push_back(b);
  }
  Bytes expected = Send(data);
  inner->outputLimit = 0;
  std::size_t sent = 0;
  for (int round = 0; round < 200000 && sent < data.size(); ++round) {
    std::size_t n = line.write(line.context, data.data() + sent, std::min<std::size_t>(data.size() - sent, 777));
    sent += n;
    // The caller takes a little now and then, never the whole backlog.
    if (round % 3 == 0) inner->outputLimit = inner->output.size() + 5;
    if (n == 0) line.pump(line.context);
  }
  ASSERT_EQ(sent, data.size());
  inner->outputLimit = 1 << 24;
  line.pump(line.context);
  EXPECT_EQ(inner->output, expected);
}

// A ZModem sender's opening, a data frame with every byte value, its end.
const std::string kRz = "rz\r";
const std::string kZrqinit = "**\x18" "B0000000000000000\r\x8a\x11";
const std::string kZfileBinary = "*\x18" "A\x04\x00\x00\x00\x00\x12\x34"s;
const std::string kZfin = "**\x18" "B0800000000022d\r\x8a";

Bytes EveryByte() {
  Bytes b;
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<uint8_t>(i));
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(Utf8LineTest, ZmodemSessionPassesUnchangedUntilOo) {
  for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
    Open();
    const Bytes session = Cat({B(kRz + kZrqinit), B(kZfileBinary), EveryByte(), B("\x1b[2J\xC9"), B(kZfin)});
    EXPECT_EQ(Send(session, piece), session) << "pieces of " << piece;
    // The receiver's answers and its data pass raw too.
    const Bytes answer = Cat({B("**\x18" "B0100000023be50\r\x8a\x11"), {0xC3, 0xA9, 0xFF}, B(kZfin)});
    EXPECT_EQ(Receive(answer), answer);
    // "OO" ends it: the next screen is translated again.
    EXPECT_EQ(Send(B("OO\x1b[2J\xC9"), piece), B("OO\x1b[2J\x1b[H\u2554"));
    EXPECT_EQ(Receive(B("\u00e9")), (Bytes{0x82}));
  }
  // "OO" before any ZFIN is data of the session.
  const Bytes early = Cat({B(kZrqinit), B(kZfileBinary), B("OO\xC9")});
  EXPECT_EQ(Send(early), early);
}

// While the sender can only be sending hex headers (before its first binary
// header, after its ZFIN) a byte no hex header holds is the program's text
// again: a transfer that never got going, a ZFIN nobody answered.
TEST_F(Utf8LineTest, ZmodemSessionEndsAtTextWhereOnlyHexHeadersCanCome) {
  EXPECT_EQ(Send(B(kRz + kZrqinit + kZrqinit + "\r\nNo \xC9")), B(kRz + kZrqinit + kZrqinit + "\r\nNo \u2554"));
  const Bytes unanswered = Cat({B(kZrqinit), B(kZfileBinary), EveryByte(), B(kZfin + kZfin)});
  EXPECT_EQ(Send(unanswered), unanswered);
  EXPECT_EQ(Send(B("\x1b[2J\xB0")), B("\x1b[2J\x1b[H\u2591"));
  // A binary header with no session is text like any other.
  EXPECT_EQ(Send(Cat({B(kZfileBinary), {0xB0}})), Cat({B(kZfileBinary), B("\u2591")}));
}

TEST_F(Utf8LineTest, ZmodemSessionEndsOnCancelEitherWayAndOnSilence) {
  const Bytes cancel = Cat({Bytes(8, 0x18), Bytes(8, 0x08)});
  const Bytes opening = Cat({B(kZrqinit), B(kZfileBinary)});
  EXPECT_EQ(Send(Cat({opening, EveryByte(), cancel})), Cat({opening, EveryByte(), cancel}));
  EXPECT_EQ(Send({0xB0}), B("\u2591"));

  EXPECT_EQ(Send(Cat({opening, {0xB0}})), Cat({opening, {0xB0}}));
  EXPECT_EQ(Receive(Bytes(5, 0x18)), Bytes(5, 0x18));  // the receiver cancels
  EXPECT_EQ(Send({0xB0}), B("\u2591"));
  // Four CANs are no cancel (and never occur in a frame either way).
  EXPECT_EQ(Send(Cat({opening, Bytes(4, 0x18), {0xB0}})), Cat({opening, Bytes(4, 0x18), {0xB0}}));

  // Silence: after ten quiet seconds the line translates again; traffic in
  // either direction keeps the session alive. The line looks at the clock
  // when it is pumped (as the UART does before it moves bytes).
  line.pump(line.context);
  gNowNs += 9'000'000'000;
  line.pump(line.context);
  const Bytes zrpos = B("**\x18" "B0900000000a87c\r\x8a");
  EXPECT_EQ(Receive(zrpos), zrpos);
  line.pump(line.context);
  gNowNs += 9'000'000'000;
  line.pump(line.context);
  EXPECT_EQ(Send({0xB0}), (Bytes{0xB0}));
  line.pump(line.context);
  gNowNs += 9'999'000'000;
  line.pump(line.context);
  EXPECT_EQ(Send({0xB0}), (Bytes{0xB0}));
  line.pump(line.context);
  gNowNs += 10'000'000'000;
  line.pump(line.context);
  EXPECT_EQ(Send({0xB0}), B("\u2591"));
}

TEST_F(Utf8LineTest, AutomaticChoiceByTerminalType) {
  struct Case {
    LineTerminalType type;
    const char* name;
    bool translated;
  };
  const Case cases[] = {
      {LineTerminalType::kKnown, "XTERM-256COLOR", true},
      {LineTerminalType::kKnown, "tmux-256color", true},
      {LineTerminalType::kKnown, "VT100", true},
      {LineTerminalType::kKnown, "ANSI", false},
      {LineTerminalType::kKnown, "ansi-bbs", false},
      {LineTerminalType::kKnown, "SyncTERM", false},
      {LineTerminalType::kKnown, "PCANSI", false},
      {LineTerminalType::kNone, "", false},
  };
  Utf8LineSetup setup;
  setup.automatic = true;
  setup.terminalType = FakeType;
  for (const Case& c : cases) {
    gType = LineTerminalType::kPending;
    Open(setup);
    uint8_t box = 0xC9;
    EXPECT_EQ(line.write(line.context, &box, 1), 0u) << "held until the type is known";
    gType = c.type;
    gTypeName = c.name;
    EXPECT_EQ(Send({0xC9}), c.translated ? B("\u2554") : Bytes{0xC9}) << c.name;
    EXPECT_EQ(Receive(B("\u00e9")), c.translated ? Bytes{0x82} : B("\u00e9")) << c.name;
  }
  // No answer within the wait: code page 437, as on a plain line.
  gType = LineTerminalType::kPending;
  Open(setup);
  gNowNs += 1'900'000'000;
  uint8_t box = 0xC9;
  EXPECT_EQ(line.write(line.context, &box, 1), 0u);
  gNowNs += 200'000'000;
  EXPECT_EQ(Send({0xC9}), (Bytes{0xC9}));
  // Without a way to learn the type, automatic cannot be asked for.
  HostLine raw{};
  LineOpenMemory(raw);
  Utf8LineSetup blind;
  blind.automatic = true;
  HostLine wrapped{};
  std::string message;
  EXPECT_FALSE(LineOpenUtf8(raw, blind, wrapped, message));
  EXPECT_NE(message.find("telnet"), std::string::npos);
}

TEST_F(Utf8LineTest, HostileInputNeitherCrashesNorHangs) {
  std::mt19937 random(99);
  Bytes noise(10 * 1024 * 1024);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random() | 0x80);  // no ASCII at all
  std::size_t got = 0;
  for (std::size_t off = 0; off < noise.size(); off += 65536) {
    Bytes chunk(noise.begin() + static_cast<std::ptrdiff_t>(off),
                noise.begin() + static_cast<std::ptrdiff_t>(std::min(noise.size(), off + 65536)));
    for (uint8_t b : Receive(chunk)) {
      EXPECT_GE(b, 0x80);  // only characters of the upper half come out of it
      ++got;
    }
  }
  EXPECT_LT(got, noise.size() / 10);
  EXPECT_EQ(Receive(B("\x80ok")), B("ok"));
}

}  // namespace
