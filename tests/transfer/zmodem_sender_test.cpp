// The sender's states against a scripted receiver on the virtual clock:
// whole transfers with either CRC and escaping, the windowed receiver,
// repositioning and block lengths, skip, resume, the receiver's CRC request,
// cancel, an empty mask result, and the handshake timeouts.
#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "tests/transfer/zmodem_rig.h"

namespace {

using zpeer::Frame;

// Adds nothing to the rig; gtest wants one fixture class per suite, so the plain tests get their
// own name beside the parameterised fixture below.
class ZmodemSender : public ZmodemRig {};

TEST_F(ZmodemSender, NoReplyGivesElevenRequestsSixtySecondsApartThen9934) {
  rx.answer = false;
  std::vector<uint32_t> ticks;
  // The rig calls intercept before it looks at answer, so requests are still timed while the
  // receiver stays silent. Returning false leaves the frame to the normal path, which then drops
  // it.
  rx.intercept = [&](const Frame& f, PortRec*) {
    if (f.kind == Frame::kHex && f.type == ZRQINIT) ticks.push_back(ClockTicks());
    return false;
  };
  Write("A.BIN", "x");
  EXPECT_EQ(Send(Path("*.BIN")), kZmNoReceiverInit);
  EXPECT_EQ(rx.dec.raw.substr(0, 3), "rz\r");
  ASSERT_EQ(ticks.size(), 11u);
  // The clock runs at about 18.2 ticks a second, so sixty seconds are 1092.4 ticks; the bounds
  // leave room for rounding to whole ticks.
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    EXPECT_GE(ticks[i] - ticks[i - 1], 1092u) << i;
    EXPECT_LE(ticks[i] - ticks[i - 1], 1094u) << i;
  }
  EXPECT_TRUE(Headers(ZFILE).empty());
  EXPECT_EQ(startingCalls, 1);
  EXPECT_EQ(endingCalls, 1);
}

struct Capabilities {
  uint8_t flags;
  Frame::Kind headerKind;
};

class ZmodemCapabilities : public ZmodemRig, public ::testing::WithParamInterface<Capabilities> {};

TEST_P(ZmodemCapabilities, SendsEveryFileOfTheMaskIntact) {
  rx.flags = GetParam().flags;
  // Five rounds of all 256 values plus the six bytes below make 1286 bytes, so the data runs past
  // one 1024-byte block. The tail puts CR and 0x8D right after "@" and ends with 0x18 and 0x98.
  std::string every;
  for (int round = 0; round < 5; ++round)
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  every += "@\r@\x8d\x18\x98";
  const std::string files[] = {"", Pattern(2 * 8192), every};
  Write("EMPTY.DAT", files[0]);
  Write("EIGHT.DAT", files[1]);
  Write("BYTES.DAT", files[2]);
  EXPECT_EQ(Send(Path("*.DAT")), 0);
  ASSERT_EQ(rx.files.size(), 3u);
  // Files are matched by the name in their info, not by index, because the order in which the mask
  // finds them is not fixed. Names written in upper case arrive in lower case.
  for (const auto& f : rx.files) {
    const std::string name = f.info.substr(0, f.info.find('\0'));
    const std::string want = name == "empty.dat" ? files[0] : name == "eight.dat" ? files[1] : files[2];
    EXPECT_TRUE(f.data == want) << name;
    // name NUL size SP 12 octal digits NUL
    const std::size_t nul = f.info.find('\0');
    EXPECT_EQ(f.info.substr(nul + 1, f.info.find(' ') - nul - 1), std::to_string(want.size()));
    // For the empty file this is 9 for "empty.dat", then NUL, one digit, a space, 12 octal digits
    // and NUL: 25 bytes.
    EXPECT_EQ(f.info.size(), nul + 1 + std::to_string(want.size()).size() + 1 + 12 + 1);
  }
  for (const auto& f : rx.dec.frames) {
    EXPECT_TRUE(f.crcOk);
    if (f.type == ZDATA && f.kind != Frame::kData) {
      EXPECT_EQ(f.kind, GetParam().headerKind);
    }
  }
  // Escaping as the receiver asked: control characters never go out raw
  // under ESCCTL; 0x98 goes raw without it; "@" CR always gets CR escaped.
  std::string dataWire;
  for (const auto& f : rx.dec.frames)
    if (f.kind == Frame::kData) dataWire += f.wire;
  // An escaped byte is sent as 0x18 followed by the byte XOR 0x40, so CR (0x0D) becomes 0x4D, the
  // letter M.
  EXPECT_NE(dataWire.find("@\x18M"), std::string::npos);
  for (std::size_t i = 0; i < dataWire.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(dataWire[i]);
    // 0x18 introduces an escaped byte or a subpacket terminator; both bytes are stepped over so
    // that only raw bytes meet the checks below.
    if (b == 0x18) {
      ++i;
      continue;
    }
    EXPECT_FALSE(b == 0x10 || b == 0x11 || b == 0x13 || b == 0x90 || b == 0x91 || b == 0x93) << i;
    // A byte with bits 5 and 6 both clear is a control character, 0x00 to 0x1F or 0x80 to 0x9F,
    // which is why 0x98 counts as one here.
    if (rx.flags & ESCCTL) {
      EXPECT_NE(b & 0x60, 0) << i;
    }
  }
  if (!(rx.flags & ESCCTL)) {
    EXPECT_NE(dataWire.find('\x98'), std::string::npos);
  }
  // Event 4 opens each file and 5 closes one that was sent; a skipped file closes with 7, as the
  // skip test shows.
  EXPECT_EQ(events, (std::vector<uint8_t>{4, 5, 4, 5, 4, 5}));
  EXPECT_NE(rx.dec.raw.find("OO"), std::string::npos);
  EXPECT_EQ(Headers(ZFIN).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Receivers, ZmodemCapabilities,
                         ::testing::Values(Capabilities{CANFC32, Frame::kBin32}, Capabilities{0, Frame::kBin16},
                                           Capabilities{CANFC32 | ESCCTL, Frame::kBin32}));

// Four 1024-byte blocks fill the 4096-byte buffer, so the fourth and eighth end in ZCRCW and each
// ZACK leads to a new ZDATA header. The tenth block holds the last 784 bytes (10000 - 9216) and
// ends the frame with ZCRCE.
TEST_F(ZmodemSender, WindowedReceiverGetsZcrcwEveryFourthBlockAndAnAckWait) {
  rx.buffer = 4096;
  const std::string data = Pattern(10000);
  Write("WIN.BIN", data);
  EXPECT_EQ(Send(Path("WIN.BIN")), 0);
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_TRUE(rx.files[0].data == data);
  const std::vector<uint8_t> want = {ZCRCG, ZCRCG, ZCRCG, ZCRCW, ZCRCG, ZCRCG, ZCRCG, ZCRCW, ZCRCG, ZCRCE};
  EXPECT_EQ(rx.ends, want);
  EXPECT_EQ(rx.dataHeaderPos, (std::vector<uint32_t>{0, 4096, 8192}));
}

TEST_F(ZmodemSender, RepositionPurgesHalvesTheBlockToNoLessThan256AndRestoresIt) {
  const std::string data = Pattern(20000);
  Write("POS.BIN", data);
  // Each offset is refused once and then removed from the list, so the repeat at the same position
  // is accepted and the transfer can go on.
  rx.faultsAt = {2048, 2560, 2816};
  const int flushesBefore = fakeport::line.flushOutCalls;
  EXPECT_EQ(Send(Path("POS.BIN")), 0);
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_TRUE(rx.files[0].data == data);
  EXPECT_GE(fakeport::line.flushOutCalls - flushesBefore, 3);
  EXPECT_EQ(zm->protocol->totalErrors, 3);
  // Accepted lengths: 1024 twice, a refused 1024 at 2048, 512 refused at
  // 2560 after one good 512, 256 refused at 2816, then 256 x4 and 1024.
  std::vector<std::size_t> want = {1024, 1024, 1024, 512, 512, 256, 256, 256, 256, 256, 256, 1024};
  ASSERT_GE(rx.lens.size(), want.size());
  EXPECT_EQ(std::vector<std::size_t>(rx.lens.begin(), rx.lens.begin() + want.size()), want);
  // After each position request the first subpacket ends in ZCRCW; its ZACK
  // starts a new ZDATA frame after it.
  EXPECT_EQ(rx.dataHeaderPos, (std::vector<uint32_t>{0, 2048, 2560, 2560, 2816, 2816, 3072}));
  EXPECT_EQ(rx.ends[3], ZCRCW);
  EXPECT_EQ(rx.ends[5], ZCRCW);
  EXPECT_EQ(rx.ends[7], ZCRCW);
}

TEST_F(ZmodemSender, SkippedFileIsLoggedAndTheNextOneSent) {
  Write("A1.TXT", "first");
  Write("A2.TXT", "second");
  rx.skipFiles = {0};
  EXPECT_EQ(Send(Path("A?.TXT")), 0);
  ASSERT_EQ(rx.files.size(), 2u);
  EXPECT_EQ(rx.files[0].data, "");
  // Either file may come first from the directory, so only the content of the second arrival is
  // checked, against both.
  EXPECT_TRUE(rx.files[1].data == "first" || rx.files[1].data == "second");
  EXPECT_EQ(events, (std::vector<uint8_t>{4, 7, 4, 5}));
}

TEST_F(ZmodemSender, ResumeStartsAtTheReceiversOffset) {
  const std::string data = Pattern(12345);
  Write("RES.BIN", data);
  // The receiver answers the first file's info with ZRPOS 5000 and starts its copy with this
  // prefix, so the data matches only if exactly the remaining 7345 bytes are appended.
  rx.prefix = data.substr(0, 5000);
  EXPECT_EQ(Send(Path("RES.BIN")), 0);
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_TRUE(rx.files[0].data == data);
  EXPECT_EQ(rx.dataHeaderPos.front(), 5000u);
  EXPECT_EQ(GetInitialOffset(*zm->protocol), 5000);
}

TEST_F(ZmodemSender, AnswersTheReceiversCrcRequestWithTheFileCrc) {
  Write("CRC.BIN", "123456789");
  bool asked = false;
  rx.intercept = [&](const Frame& f, PortRec* port) {
    // Returning true bypasses Data, so its bookkeeping is done here: expectInfo must be cleared,
    // or the first file block would be taken for another info packet, and the file entry must
    // exist before data is appended. ZCRC goes out in place of ZRPOS, which follows once the CRC
    // has come back.
    if (f.kind == Frame::kData && rx.expectInfo && !asked) {
      asked = true;
      rx.expectInfo = false;
      rx.files.push_back({f.data, ""});
      fakeport::Receive(port, zpeer::HexHeader(ZCRC, 0));
      return true;
    }
    if (f.kind == Frame::kHex && f.type == ZCRC) {
      EXPECT_EQ(f.Pos(), 0x340BC6D9u);  // CRC-32 of "123456789" before the final complement
      rx.pos = 0;
      fakeport::Receive(port, zpeer::HexHeader(ZRPOS, 0));
      return true;
    }
    return false;
  };
  EXPECT_EQ(Send(Path("CRC.BIN")), 0);
  EXPECT_TRUE(asked);
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_EQ(rx.files[0].data, "123456789");
}

TEST_F(ZmodemSender, LocalAbortSendsTheCancelStringAndEndsWith9902) {
  // About 196 blocks of 1024 bytes, meant to keep the send busy well past the step at which the
  // abort function starts to answer true.
  Write("BIG.BIN", Pattern(200000));
  abortAfterSteps = 40;
  EXPECT_EQ(Send(Path("BIG.BIN")), kZmCancelled);
  const std::string cancel = std::string(8, '\x18') + std::string(10, '\x08');
  ASSERT_GE(rx.wire.size(), cancel.size());
  // The cancel string, eight CAN and ten backspaces, must be the very last output. Send reads the
  // port once more after the transmit returns, so bytes queued in the final step are in wire too.
  EXPECT_EQ(rx.wire.substr(rx.wire.size() - cancel.size()), cancel);
  EXPECT_EQ(events.back(), kLogFileFailed);
  EXPECT_TRUE(Headers(ZFIN).empty());
}

// Even with no file to offer, the session is closed properly with ZFIN and "OO", so the receiver
// is not left waiting.
TEST_F(ZmodemSender, MaskMatchingNothingExchangesZfinAndEndsWith9906) {
  EXPECT_EQ(Send(Path("*.NONE")), kProtoNoFile);
  EXPECT_TRUE(Headers(ZFILE).empty());
  EXPECT_EQ(Headers(ZFIN).size(), 1u);
  EXPECT_NE(rx.dec.raw.find("OO"), std::string::npos);
}

TEST_F(ZmodemSender, FullPathOptionSendsThePathWithSlashes) {
  Write("PATH.TXT", "p");
  zm->protocol->options = kProtocolFullPath;
  EXPECT_EQ(Send(Path("PATH.TXT")), 0);
  ASSERT_EQ(rx.files.size(), 1u);
  std::string lowered = Path("path.txt");
  // The whole path is lowered, not just the name, because mkdtemp may put capital letters into the
  // directory part.
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(rx.files[0].info.substr(0, rx.files[0].info.find('\0')), lowered);
}

}  // namespace
