// The caller's terminal type over telnet and what utf8=auto makes of it: the
// telnet line asks (DO TERMINAL-TYPE, SB SEND) only when told to, takes the
// first name, copes with a refusal; the utf8 line above it holds output until
// the answer and then translates or not.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/line.h"

namespace {

// The tests spell telnet out by hand: IAC starts a command, a verb and an option follow it, and a
// subnegotiation runs from IAC SB to IAC SE.
constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t kTtype = 24, kIs = 0, kSend = 1;

using Bytes = std::vector<uint8_t>;

// Builds the caller's answer as it crosses the wire: "VT100" becomes 4 + 5 + 2 = 11 bytes. The
// name goes in without doubling IAC, so it must not hold a 255.
Bytes TypeIs(const std::string& name) {
  Bytes b = {IAC, SB, kTtype, kIs};
  for (char ch : name) b.push_back(static_cast<uint8_t>(ch));
  b.push_back(IAC);
  b.push_back(SE);
  return b;
}

// Wants the needle as one unbroken run, wherever it stands, so other negotiation sent around it
// does not matter.
bool Contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

struct Stack {
  HostLine telnet{}, top{};
  MemoryLine* wire = nullptr;

  // The telnet line alone, or with utf8=auto above it.
  void Open(bool ask, bool automatic) {
    HostLine raw{};
    wire = LineOpenMemory(raw);
    std::string message;
    ASSERT_TRUE(LineOpenTelnet(raw, telnet, message, ask)) << message;
    // Without utf8 both handles share one context, which is why the destructor closes only top;
    // closing telnet as well would close it twice.
    top = telnet;
    if (automatic) {
      Utf8LineSetup setup;
      setup.automatic = true;
      setup.terminalType = LineTelnetTerminalType;
      // The utf8 line puts its question to the telnet line through this context, so telnet has to
      // be open first.
      setup.terminalTypeContext = telnet.context;
      ASSERT_TRUE(LineOpenUtf8(telnet, setup, top, message)) << message;
    }
  }
  ~Stack() { LineClose(top); }
  // Empties the wire's output as it reads it, so each call shows only what was sent since the last
  // one.
  Bytes Sent() {
    Bytes out = wire->output;
    wire->output.clear();
    return out;
  }
  Bytes Receive(const Bytes& in) {
    wire->input.insert(wire->input.end(), in.begin(), in.end());
    Bytes got;
    uint8_t buf[256];
    // A read that meets nothing but negotiation returns 0 with input still waiting, so 0 ends the
    // loop only once the wire is empty. The bound keeps a stuck line from hanging the test.
    for (int i = 0; i < 1000; ++i) {
      std::size_t n = top.read(top.context, buf, sizeof buf);
      if (n == 0 && wire->input.empty()) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }
  LineTerminalType Type(std::string& name) { return LineTelnetTerminalType(telnet.context, name); }
};

TEST(TerminalType, AskedOnlyWhenToldAndTheFirstNameKept) {
  Stack plain;
  plain.Open(false, false);
  EXPECT_FALSE(Contains(plain.Sent(), {IAC, DO, kTtype}));
  plain.Receive({IAC, WILL, kTtype});
  EXPECT_TRUE(Contains(plain.Sent(), {IAC, DONT, kTtype}));
  std::string name;
  EXPECT_EQ(plain.Type(name), LineTerminalType::kNone);

  Stack asking;
  asking.Open(true, false);
  EXPECT_TRUE(Contains(asking.Sent(), {IAC, DO, kTtype}));
  EXPECT_EQ(asking.Type(name), LineTerminalType::kPending);
  // The offer arrives between two data bytes: both must come through, the negotiation must not,
  // and the name is requested only after this WILL.
  EXPECT_EQ(asking.Receive({'a', IAC, WILL, kTtype, 'b'}), (Bytes{'a', 'b'}));
  EXPECT_TRUE(Contains(asking.Sent(), {IAC, SB, kTtype, kSend, IAC, SE}));
  Bytes answer = TypeIs("XTERM-256COLOR");
  answer.push_back('c');
  EXPECT_EQ(asking.Receive(answer), (Bytes{'c'}));
  EXPECT_EQ(asking.Type(name), LineTerminalType::kKnown);
  EXPECT_EQ(name, "XTERM-256COLOR");
  // Neither a second name nor an overlong one may replace the first.
  asking.Receive(TypeIs("VT100"));
  asking.Receive(TypeIs(std::string(5000, 'x')));
  EXPECT_EQ(asking.Type(name), LineTerminalType::kKnown);
  EXPECT_EQ(name, "XTERM-256COLOR");

  Stack refused;
  refused.Open(true, false);
  refused.Receive({IAC, WONT, kTtype});
  EXPECT_EQ(refused.Type(name), LineTerminalType::kNone);
}

TEST(TerminalType, AutomaticUtf8FollowsTheAnswer) {
  struct Case {
    Bytes answer;
    Bytes boxOut;
  };
  // The double-line corner U+2554 in UTF-8; in code page 437 it is the single byte 0xC9.
  const Bytes box = {0xE2, 0x95, 0x94};
  const Case cases[] = {
      {TypeIs("xterm-256color"), box},
      {TypeIs("ANSI-BBS"), {0xC9}},
      {TypeIs("syncterm"), {0xC9}},
      {{IAC, WONT, kTtype}, {0xC9}},
  };
  for (const Case& c : cases) {
    Stack s;
    s.Open(true, true);
    s.Sent();
    uint8_t ch = 0xC9;
    EXPECT_EQ(s.top.write(s.top.context, &ch, 1), 0u) << "output waits for the type";
    // WILL only promises a name, so the write after it must still take 0 bytes.
    s.Receive({IAC, WILL, kTtype});
    EXPECT_EQ(s.top.write(s.top.context, &ch, 1), 0u);
    s.Receive(c.answer);
    // Drops the negotiation sent so far, leaving only the glyph's bytes to compare.
    s.Sent();
    EXPECT_EQ(s.top.write(s.top.context, &ch, 1), 1u);
    EXPECT_EQ(s.Sent(), c.boxOut);
  }
}

}  // namespace
