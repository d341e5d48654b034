// ZModem to lrzsz's rz on a line with the utf8 option (plain and under
// telnet): the sender's opening switches the translation off, so files with
// every byte value, the upper half of CP437 and ESC[2J in them arrive
// identical, and after the session the door's text is UTF-8 again.
#include <gtest/gtest.h>

#include "tests/zmodem/rz_rig.h"

namespace rzrig {
namespace {

bool HaveRz() { return std::system("command -v rz >/dev/null 2>&1") == 0; }

// Data a translating line would change: every byte, clears, box drawing,
// and the bytes the session's recognition looks for.
std::string Awkward() {
  std::string s;
  for (int r = 0; r < 64; ++r)
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  for (int i = 0; i < 500; ++i) s += "\x1b[2J\xC9\xCD\xBB**\x18" "B08OO\x18\x18\x18\x18\x18\xFF";
  return s + Random(200000, 12);
}

struct Utf8RzCase {
  const char* name;
  bool telnet;
};

class Utf8Rz : public ::testing::TestWithParam<Utf8RzCase> {
 protected:
  void SetUp() override {
    if (!HaveRz()) GTEST_SKIP() << "lrzsz's rz is not installed (scripts/deps.sh)";
    ASSERT_TRUE(call.Make());
    // The closing prompt carries a CP437 glyph, to show the translation back.
    call.site.WriteDoorFile("VRM_DSP1.CFG", "1\r\nN\r\nPress a key \xB0\r\n");
  }
  RzCall call;
};

TEST_P(Utf8Rz, FileArrivesIdenticalAndTextIsTranslatedAgainAfterwards) {
  const std::string data = Awkward();
  call.WriteSend("AWKWARD.BIN", data, 1798134830);
  ASSERT_TRUE(call.Begin(GetParam().telnet, ",utf8"));
  ASSERT_TRUE(call.CallerReadUntil("\xE2\x96\x91")) << call.seen;  // the prompt's glyph before the transfer
  ASSERT_EQ(call.SendWithRz((call.sendDir / "AWKWARD.BIN").string()), 0) << call.rzLog;
  const std::string back = RzCall::Read(call.recvDir / "awkward.bin");
  EXPECT_EQ(back.size(), data.size());
  EXPECT_TRUE(back == data);
  EXPECT_EQ(call.End(), 0);
  // The prompt shown once more at the end came after the session.
  std::string rest;
  char buf[4096];
  for (;;) {
    pollfd p{call.callerFd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) break;
    ssize_t n = ::recv(call.callerFd, buf, sizeof buf, 0);
    if (n <= 0) break;
    rest.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_NE(rest.find("Press a key \xE2\x96\x91"), std::string::npos) << rest;
  EXPECT_EQ(rest.find("Press a key \xB0"), std::string::npos) << rest;
}

INSTANTIATE_TEST_SUITE_P(Lines, Utf8Rz,
                         ::testing::Values(Utf8RzCase{"Utf8", false}, Utf8RzCase{"TelnetUtf8", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rzrig
