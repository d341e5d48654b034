// The telnet wrapper over an in-memory line: the opening offer, IAC doubling
// out, IAC stripping and answers in (also split across reads), CR NUL / CR LF
// from an NVT client, and hostile input that must neither crash nor hang.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/host/line.h"

namespace {

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24;

using Bytes = std::vector<uint8_t>;

class TelnetLineTest : public ::testing::Test {
 protected:
  HostLine line{};
  MemoryLine* inner = nullptr;

  void SetUp() override {
    HostLine raw{};
    inner = LineOpenMemory(raw);
    std::string message;
    ASSERT_TRUE(LineOpenTelnet(raw, line, message)) << message;
  }
  void TearDown() override { LineClose(line); }

  Bytes TakeInnerOutput() {
    Bytes out = inner->output;
    inner->output.clear();
    return out;
  }
  Bytes Receive(const Bytes& wire) {
    inner->input.insert(inner->input.end(), wire.begin(), wire.end());
    Bytes got;
    uint8_t buf[512];
    for (int i = 0; i < 100000; ++i) {
      std::size_t n = line.read(line.context, buf, sizeof(buf));
      if (n == 0 && inner->input.empty()) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }
  static bool Contains(const Bytes& hay, const Bytes& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
  }
};

TEST_F(TelnetLineTest, OffersEchoSgaAndBinary) {
  Bytes offer = TakeInnerOutput();
  EXPECT_TRUE(Contains(offer, {IAC, WILL, kEcho}));
  EXPECT_TRUE(Contains(offer, {IAC, WILL, kSga}));
  EXPECT_TRUE(Contains(offer, {IAC, WILL, kBinary}));
  EXPECT_TRUE(Contains(offer, {IAC, DO, kBinary}));
}

TEST_F(TelnetLineTest, DoublesIacGoingOut) {
  TakeInnerOutput();
  Bytes data = {'a', 0xFF, 'b', 0xFF, 0xFF};
  EXPECT_EQ(line.write(line.context, data.data(), data.size()), data.size());
  EXPECT_EQ(TakeInnerOutput(), (Bytes{'a', 0xFF, 0xFF, 'b', 0xFF, 0xFF, 0xFF, 0xFF}));
  const Bytes cases[] = {{0xFF}, {0xFF, 'x'}, {'x', 0xFF}, {'x', 'y', 'z'}, Bytes(3000, 'q'), Bytes(7, 0xFF)};
  for (const Bytes& c : cases) {
    Bytes want;
    for (uint8_t b : c) {
      want.push_back(b);
      if (b == 0xFF) want.push_back(0xFF);
    }
    EXPECT_EQ(line.write(line.context, c.data(), c.size()), c.size());
    EXPECT_EQ(TakeInnerOutput(), want);
  }
}

TEST_F(TelnetLineTest, StripsAndAnswersCommandsEvenWhenSplit) {
  TakeInnerOutput();
  EXPECT_EQ(Receive({'a', IAC}), (Bytes{'a'}));
  EXPECT_EQ(Receive({DO}), Bytes{});
  EXPECT_EQ(Receive({kTtype, 'b', IAC, IAC, 'c'}), (Bytes{'b', 0xFF, 'c'}));
  EXPECT_TRUE(Contains(TakeInnerOutput(), {IAC, WONT, kTtype}));  // refused
  EXPECT_EQ(Receive({IAC, SB, kTtype, 0, 'x', 'y', IAC, SE, 'd'}), (Bytes{'d'}));
  EXPECT_EQ(Receive({IAC, WILL, 31, 'e'}), (Bytes{'e'}));  // NAWS offered: refused
  EXPECT_TRUE(Contains(TakeInnerOutput(), {IAC, DONT, 31}));
}

TEST_F(TelnetLineTest, NvtEnterArrivesAsCr) {
  EXPECT_EQ(Receive({'x', '\r', 0, 'y', '\r', '\n', 'z', '\r'}), (Bytes{'x', '\r', 'y', '\r', 'z', '\r'}));
  EXPECT_EQ(Receive({0}), Bytes{});  // the pair split across reads
  EXPECT_EQ(Receive({'\r'}), (Bytes{'\r'}));
  EXPECT_EQ(Receive({'\n', 'w', '\n'}), (Bytes{'w', '\n'}));
  // A client sending binary: CR LF is data (a file being uploaded).
  Receive({IAC, WILL, kBinary});
  EXPECT_EQ(Receive({'\r', '\n', '\r', 0}), (Bytes{'\r', '\n', '\r', 0}));
}

TEST_F(TelnetLineTest, BoundedOutputHoldsTheWriter) {
  inner->outputLimit = 0;  // the caller takes nothing
  Bytes data(100000, 0xFF);
  std::size_t taken = 0;
  for (int i = 0; i < 100; ++i) taken += line.write(line.context, data.data(), data.size());
  EXPECT_GT(taken, 0u);
  EXPECT_LT(taken, 100000u);  // held, not dropped and not buffered without end
  inner->outputLimit = 1 << 24;
  line.pump(line.context);
  EXPECT_EQ(inner->output.size() % 2, 0u);
}

TEST_F(TelnetLineTest, HostileInputNeitherCrashesNorHangs) {
  std::mt19937 random(1234);
  Bytes noise(10 * 1024 * 1024);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  std::size_t got = 0;
  for (std::size_t off = 0; off < noise.size(); off += 65536) {
    Bytes chunk(noise.begin() + static_cast<std::ptrdiff_t>(off),
                noise.begin() + static_cast<std::ptrdiff_t>(std::min(noise.size(), off + 65536)));
    got += Receive(chunk).size();
    inner->output.clear();
  }
  EXPECT_LT(got, noise.size());
  // Floods: negotiation requests, an endless sub-negotiation, lone IACs.
  Bytes flood;
  for (int i = 0; i < 200000; ++i) flood.insert(flood.end(), {IAC, DO, static_cast<uint8_t>(i % 256)});
  Receive(flood);
  inner->output.clear();
  Bytes sb = {IAC, SB, kTtype};
  sb.insert(sb.end(), 1 << 20, 'q');
  Receive(sb);
  Receive(Bytes(1 << 20, IAC));
  inner->output.clear();
  // Still a working line afterwards.
  Receive({IAC, SE});
  EXPECT_EQ(Receive({'o', 'k'}), (Bytes{'o', 'k'}));
}

// Data put in the telnet line's window goes out as write sends it: IAC
// doubled, in order with the answers to what is read meanwhile, and held
// by a full line below as write is held. Two lines get the same steps, one
// through the window wherever the data fits and one through write alone.
TEST(TelnetWindow, TakesAndEncodesWhatWriteWould) {
  struct Case {
    const char* name;
    std::size_t piece;
    int iacEvery;            // every n-th byte is IAC; 0: none
    int readEvery;           // a DO NAWS arrives every n pieces (answered); 0: never
    std::size_t innerLimit;  // what the line below takes before it is drained
  };
  const Case cases[] = {
      {"FIFO loads", 16, 0, 0, 1 << 24},
      {"IAC in the data", 16, 5, 0, 1 << 24},
      {"all IAC", 16, 1, 0, 1 << 24},
      {"answers between loads", 16, 7, 3, 1 << 24},
      {"odd pieces, full below", 13, 3, 11, 20000},
      {"single bytes", 1, 2, 17, 1 << 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostLine lines[2];
    MemoryLine* inners[2];
    for (int k = 0; k < 2; ++k) {
      HostLine raw{};
      inners[k] = LineOpenMemory(raw);
      std::string message;
      ASSERT_TRUE(LineOpenTelnet(raw, lines[k], message)) << message;
      inners[k]->outputLimit = c.innerLimit;
    }
    ASSERT_NE(lines[1].window, nullptr);
    std::size_t viaWindow = 0;
    for (int i = 0; i < 4000; ++i) {
      Bytes piece(c.piece);
      for (std::size_t b = 0; b < piece.size(); ++b) {
        const std::size_t n = static_cast<std::size_t>(i) * c.piece + b;
        piece[b] = c.iacEvery > 0 && n % static_cast<std::size_t>(c.iacEvery) == 0 ? IAC : static_cast<uint8_t>('a' + n % 26);
      }
      const std::size_t byWrite = lines[0].write(lines[0].context, piece.data(), piece.size());
      std::size_t taken;
      if (LineWindowTake(lines[1], piece.data(), piece.size())) {
        taken = piece.size();
        ++viaWindow;
      } else {
        taken = lines[1].write(lines[1].context, piece.data(), piece.size());
      }
      ASSERT_EQ(taken, byWrite) << "piece " << i;
      for (int k = 0; k < 2; ++k) {
        if (c.readEvery > 0 && i % c.readEvery == 0) {
          inners[k]->input.insert(inners[k]->input.end(), {IAC, DO, 31, 'k'});  // refused: WONT
          uint8_t buf[16];
          EXPECT_EQ(lines[k].read(lines[k].context, buf, sizeof buf), 1u);
        }
        if (i % 500 == 499) {
          inners[k]->outputLimit = 1 << 24;
          lines[k].pump(lines[k].context);
          inners[k]->outputLimit = inners[k]->output.size() + c.innerLimit;
        }
      }
    }
    EXPECT_GT(viaWindow, 0u);
    for (int k = 0; k < 2; ++k) {
      inners[k]->outputLimit = 1 << 24;
      lines[k].pump(lines[k].context);
    }
    EXPECT_EQ(inners[1]->output.size(), inners[0]->output.size());
    EXPECT_TRUE(inners[1]->output == inners[0]->output);
    for (HostLine& l : lines) LineClose(l);
  }
}

}  // namespace
