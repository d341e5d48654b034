// vrmdsp sending files with Alt-Z to lrzsz's rz on a TCP (and a telnet)
// line: one file, a mask with an empty file and a multiple of 8192, every
// byte value, 20 MB, skip, resume, escaped controls, a small rz buffer and
// rz's faked CRC errors. Every file is compared byte for byte and by
// modification time, and the door goes on with the call afterwards.
#include <gtest/gtest.h>

#include "runtime/host_records.h"
#include "tests/zmodem/rz_rig.h"

namespace rzrig {
namespace {

constexpr time_t kStamp = 1798134830;  // 2026-12-24 17:53:50 UTC

bool HaveRz() { return std::system("command -v rz >/dev/null 2>&1") == 0; }

class RzCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveRz()) GTEST_SKIP() << "lrzsz's rz is not installed (scripts/deps.sh)";
    ASSERT_TRUE(call.Make());
  }
  // The received file equals the sent one, with its time stamp.
  void ExpectReceived(const std::string& name, const std::string& bytes, time_t mtime = kStamp) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const fs::path got = call.recvDir / lower;
    ASSERT_TRUE(fs::exists(got)) << lower << "\n" << call.rzLog;
    const std::string back = RzCall::Read(got);
    EXPECT_EQ(back.size(), bytes.size()) << lower;
    EXPECT_TRUE(back == bytes) << lower;
    EXPECT_EQ(RzCall::MTime(got), DosRounded(mtime)) << lower;
  }
  RzCall call;
};

std::string EveryByte(int rounds) {
  std::string s;
  for (int r = 0; r < rounds; ++r)
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s + "@\r@\r\xff\xff\x18\x18\x18\x18\x18\x18";
}

TEST_F(RzCaller, OneFileArrivesAndTheDoorGoesOn) {
  const std::string data = Random(300000, 1);
  call.WriteSend("DATA.BIN", data, kStamp);
  ASSERT_TRUE(call.Begin());
  ASSERT_EQ(call.SendWithRz((call.sendDir / "DATA.BIN").string()), 0) << call.rzLog;
  ExpectReceived("DATA.BIN", data);
  EXPECT_EQ(call.End(), 0);
  EXPECT_NE(call.notice.find("[ 1 file sent ]"), std::string::npos) << call.notice;
}

TEST_F(RzCaller, MaskOfSeveralFilesWithAnEmptyOneAndAMultipleOf8192) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"EMPTY.DAT", ""}, {"EIGHT.DAT", Random(3 * 8192, 2)}, {"EVERY.DAT", EveryByte(40)}, {"SMALL.DAT", "x"}};
  for (const auto& [name, bytes] : files) call.WriteSend(name, bytes, kStamp + 10);
  call.WriteSend("OTHER.TXT", "not sent");
  ASSERT_TRUE(call.Begin());
  ASSERT_EQ(call.SendWithRz((call.sendDir / "*.DAT").string()), 0) << call.rzLog;
  for (const auto& [name, bytes] : files) ExpectReceived(name, bytes, kStamp + 10);
  EXPECT_FALSE(fs::exists(call.recvDir / "other.txt"));
  EXPECT_EQ(call.End(), 0);
  EXPECT_NE(call.notice.find("[ 4 files sent ]"), std::string::npos) << call.notice;
}

// A Linux sysop's "*" on a host directory means every file, with an
// extension or without.
TEST_F(RzCaller, StarOnAHostDirectorySendsEveryFile) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"README", "plain"}, {"DATA.BIN", Random(3000, 12)}, {"long.name.tar.gz", Random(2000, 13)}};
  for (const auto& [name, bytes] : files) call.WriteSend(name, bytes, kStamp);
  ASSERT_TRUE(call.Begin());
  ASSERT_EQ(call.SendWithRz((call.sendDir / "*").string()), 0) << call.rzLog;
  for (const auto& [name, bytes] : files) ExpectReceived(name, bytes);
  EXPECT_EQ(call.End(), 0);
  EXPECT_NE(call.notice.find("[ 3 files sent ]"), std::string::npos) << call.notice;
}

// A matching file whose full name a transfer cannot carry is refused before
// anything goes to the caller, and the sysop is told.
TEST_F(RzCaller, NameLongerThanATransferCarriesIsRefusedBeforeSending) {
  // A short base, so that the mask fits the prompt and the full name does not fit a transfer.
  char base[] = "/tmp/tz-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  const fs::path deep = fs::path(base) / std::string(50, 'd');
  fs::create_directory(deep);
  std::ofstream(deep / "A-RATHER-LONG-FILE-NAME.BIN") << "x";
  const std::string mask = (deep / "*.BIN").string();
  ASSERT_TRUE(call.Begin());
  call.door.Press(kAltZ);
  ASSERT_TRUE(call.door.WaitScreen([](const ScreenModel& s) { return s.Line(1).find("Enter path") != std::string::npos; }));
  call.door.Press(mask + "\r");
  EXPECT_TRUE(call.door.WaitScreen([](const ScreenModel& s) { return s.Line(1).find("longer than 79") != std::string::npos; }))
      << call.door.screen.Line(1);
  EXPECT_FALSE(call.CallerReadUntil("rz\r", 3000)) << "the transfer started";
  char k = 'x';
  ASSERT_EQ(::send(call.callerFd, &k, 1, MSG_NOSIGNAL), 1);
  EXPECT_EQ(call.door.Finish(), 0);
  fs::remove_all(base);
}

// ESC in the middle: rz is cancelled and answers with its own cancel; the
// door tells the sysop, gives the screen back and waits at its prompt, as
// if nothing had been typed, until the caller presses a key.
TEST_F(RzCaller, EscapeCancelsAndTheCallGoesOnAtThePrompt) {
  call.WriteSend("BIG.BIN", Random(2 * 1000 * 1000, 14), kStamp);
  ASSERT_TRUE(call.Begin(false, ",baud=115200"));
  std::thread esc([this] {
    const long long deadline = NowMs() + 20000;
    while (NowMs() < deadline && !fs::exists(call.recvDir / "big.bin")) ::poll(nullptr, 0, 20);
    ::poll(nullptr, 0, 500);
    call.door.Press("\x1b");
  });
  const int rz = call.SendWithRz((call.sendDir / "BIG.BIN").string(), {}, 30000);
  esc.join();
  EXPECT_GT(rz, 0) << call.rzLog;
  ASSERT_TRUE(call.Settled()) << call.door.screen.Line(1);
  EXPECT_NE(call.notice.find("Transfer cancelled"), std::string::npos) << call.notice;
  EXPECT_EQ(call.door.Finish(2000), -1) << "the door ended the call by itself";
  char k = 'x';
  ASSERT_EQ(::send(call.callerFd, &k, 1, MSG_NOSIGNAL), 1);
  EXPECT_EQ(call.door.Finish(), 0);
}

TEST_F(RzCaller, TwentyMegabytes) {
  const std::string data = Random(20 * 1000 * 1000, 3);
  call.WriteSend("HUGE.BIN", data, kStamp);
  ASSERT_TRUE(call.Begin());
  ASSERT_EQ(call.SendWithRz((call.sendDir / "HUGE.BIN").string()), 0) << call.rzLog;
  ExpectReceived("HUGE.BIN", data);
  // Long enough for the sysop's terminal to have shown the window.
  EXPECT_NE(call.sawWindow.find(" FileName-: HUGE.BIN"), std::string::npos) << call.sawWindow;
  EXPECT_EQ(call.End(), 0);
}

TEST_F(RzCaller, ProtectedFileIsSkippedAndTheNextOneSent) {
  call.WriteSend("A.DAT", "new contents", kStamp);
  call.WriteSend("B.DAT", Random(5000, 4), kStamp);
  std::ofstream(call.recvDir / "a.dat", std::ios::binary) << "old";
  RzCall::SetTime(call.recvDir / "a.dat", kStamp - 1000);
  ASSERT_TRUE(call.Begin());
  call.SendWithRz((call.sendDir / "*.DAT").string(), {"-p"});
  EXPECT_EQ(RzCall::Read(call.recvDir / "a.dat"), "old") << call.rzLog;
  ExpectReceived("B.DAT", Random(5000, 4));
  EXPECT_EQ(call.End(), 0);
  EXPECT_NE(call.notice.find("[ 1 file sent, 1 skipped by the caller ]"), std::string::npos) << call.notice;
}

TEST_F(RzCaller, ResumeStartsAtTheReceiversOffset) {
  const std::string data = Random(400000, 5);
  call.WriteSend("PART.BIN", data, kStamp);
  // The partial file carries a mark the door's copy does not have: it stays
  // only if the door sends from the receiver's offset, not from the start.
  std::string partial = data.substr(0, 150000);
  partial[10] = static_cast<char>(partial[10] ^ 0x55);
  std::ofstream(call.recvDir / "part.bin", std::ios::binary) << partial;
  RzCall::SetTime(call.recvDir / "part.bin", kStamp - 1000);
  ASSERT_TRUE(call.Begin());
  ASSERT_EQ(call.SendWithRz((call.sendDir / "PART.BIN").string(), {"-r"}), 0) << call.rzLog;
  std::string resumed = data;
  resumed[10] = partial[10];
  ExpectReceived("PART.BIN", resumed);
  EXPECT_EQ(call.End(), 0);
}

struct RzOptions {
  const char* name;
  std::vector<std::string> args;
  std::size_t size;
};

class RzCallerOptions : public RzCaller, public ::testing::WithParamInterface<RzOptions> {};

TEST_P(RzCallerOptions, FileArrivesIntact) {
  const std::string data = Random(GetParam().size, 6) + EveryByte(4);
  call.WriteSend("OPT.BIN", data, kStamp);
  ASSERT_TRUE(call.Begin());
  ASSERT_EQ(call.SendWithRz((call.sendDir / "OPT.BIN").string(), GetParam().args), 0) << call.rzLog;
  ExpectReceived("OPT.BIN", data);
  EXPECT_EQ(call.End(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rz, RzCallerOptions,
                         ::testing::Values(RzOptions{"EscapedControls", {"-e"}, 200000},
                                           RzOptions{"SmallBuffer", {"-B", "4096"}, 200000},
                                           RzOptions{"FakedCrcErrors", {"--errors", "30000"}, 300000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sysop's machine keeps local time; the caller's copy gets the same
// moment, in winter and in summer.
class RzCallerZones : public RzCaller, public ::testing::WithParamInterface<const char*> {};

TEST_P(RzCallerZones, FileTimesArriveAsTheSameMoment) {
  constexpr time_t kSummer = 1782907200;  // 2026-07-01 12:00:00 UTC
  call.WriteSend("WINTER.DAT", "cold", kStamp);
  call.WriteSend("SUMMER.DAT", "warm", kSummer);
  call.env = {std::string("TZ=") + GetParam()};
  ASSERT_TRUE(call.Begin());
  ASSERT_EQ(call.SendWithRz((call.sendDir / "*.DAT").string()), 0) << call.rzLog;
  ExpectReceived("WINTER.DAT", "cold", kStamp);
  ExpectReceived("SUMMER.DAT", "warm", kSummer);
  EXPECT_EQ(call.End(), 0);
}

INSTANTIATE_TEST_SUITE_P(Zones, RzCallerZones,
                         ::testing::Values("EST5EDT,M3.2.0,M11.1.0", "CET-1CEST,M3.5.0,M10.5.0/3", "UTC0"),
                         [](const auto& info) { return std::string(info.index == 0 ? "NewYork" : info.index == 1 ? "Berlin" : "Utc"); });

// A bad line: a 4 KB burst lost once and one byte in 20,000 changed on
// the way to rz. rz asks again for what it missed; duplicates of its requests
// and its ZRINIT after the end never draw a ZNAK, and rz ends well. A burst
// lost deep in a long file comes after the caller has long been silent:
// what is on its way then must not be more than rz will skip.
struct Noise {
  const char* name;
  std::size_t dropAt, dropLen, corruptEvery;
  std::size_t size = 1000 * 1000;
};

class RzCallerNoisyLine : public RzCaller, public ::testing::WithParamInterface<Noise> {};

TEST_P(RzCallerNoisyLine, FileArrivesIdentical) {
  const std::string data = Random(GetParam().size, 15) + EveryByte(4);
  call.WriteSend("NOISY.BIN", data, kStamp);
  call.relay = std::make_unique<NoisyRelay>();
  call.relay->dropAt = GetParam().dropAt;
  call.relay->dropLen = GetParam().dropLen;
  call.relay->corruptEvery = GetParam().corruptEvery;
  ASSERT_TRUE(call.Begin());
  ASSERT_EQ(call.SendWithRz((call.sendDir / "NOISY.BIN").string()), 0) << call.rzLog;
  EXPECT_EQ(call.relay->dropped, GetParam().dropLen);
  if (GetParam().corruptEvery > 0) {
    EXPECT_GT(call.relay->corrupted, 10u);
  }
  ExpectReceived("NOISY.BIN", data);
  EXPECT_EQ(call.End(), 0);
  EXPECT_NE(call.notice.find("[ 1 file sent ]"), std::string::npos) << call.notice;
}

INSTANTIATE_TEST_SUITE_P(Rz, RzCallerNoisyLine,
                         ::testing::Values(Noise{"BurstLostNearTheStart", 60000, 4096, 0},
                                           Noise{"BurstLostNearTheEnd", 990000, 4096, 0},
                                           Noise{"BurstLostAndBytesChanged", 300000, 4096, 20000},
                                           Noise{"BurstLostDeepInALongFile", 30000000, 4096, 0, 32000000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RzCaller, FossilDriverLineSendsIntact) {
  const std::string data = Random(200000, 8) + EveryByte(8);
  call.WriteSend("FOSSIL.BIN", data, kStamp);
  RecSetU8(call.site.drop.bytes, kDiCommDriver, kCommDriverFossil);
  ASSERT_TRUE(call.Begin());
  ASSERT_EQ(call.SendWithRz((call.sendDir / "FOSSIL.BIN").string()), 0) << call.rzLog;
  ExpectReceived("FOSSIL.BIN", data);
  EXPECT_EQ(call.End(), 0);
}

TEST_F(RzCaller, CallerHangingUpDuringTheHandshakeEndsTheDoorAtOnce) {
  call.WriteSend("GONE.BIN", Random(100000, 9), kStamp);
  ASSERT_TRUE(call.Begin());
  ASSERT_TRUE(call.StartSend((call.sendDir / "GONE.BIN").string()));
  ::close(call.tcp);  // no receiver will ever answer
  call.tcp = -1;
  const long long start = NowMs();
  EXPECT_EQ(call.door.Finish(), 99);
  EXPECT_LT(NowMs() - start, 10000);  // not the eleven minutes of unanswered offers
}

TEST_F(RzCaller, TelnetCallerGetsEveryByte) {
  const std::string data = EveryByte(300) + std::string(5000, '\xff') + Random(100000, 7);
  call.WriteSend("TELNET.BIN", data, kStamp);
  ASSERT_TRUE(call.Begin(true));
  ASSERT_EQ(call.SendWithRz((call.sendDir / "TELNET.BIN").string()), 0) << call.rzLog;
  ExpectReceived("TELNET.BIN", data);
  EXPECT_EQ(call.End(), 0);
}

}  // namespace
}  // namespace rzrig
