// The protocol frame: the wildcard file list and its codes, the read-ahead
// window at the file's end and after a step back, the transferred-bytes
// correction, the status path, the file CRC and the time conversions.
#include <gtest/gtest.h>

#include "console/shared_text_file.h"
#include "tests/transfer/zmodem_rig.h"

namespace {

class ProtocolFrame : public ZmodemRig {
 protected:
  ProtocolRec& P() { return *zm->protocol; }
  // Opens a file as the sender would.
  void Open(const std::string& name) {
    P().fileName = Path(name);
    OpenInputFile(P());
    ASSERT_EQ(AsyncStatus, 0);
    P().fileOffset = 0;
  }
  // Reads blocks of `len` until the end; the lengths and end flags seen.
  std::vector<std::pair<uint16_t, bool>> ReadAll(uint16_t len, std::string& got) {
    std::vector<std::pair<uint16_t, bool>> seen;
    uint8_t block[1024];
    for (int i = 0; i < 1000; ++i) {
      uint16_t n = len;
      bool end = ReadProtocolBlock(P(), block, n);
      got.append(reinterpret_cast<char*>(block), n);
      P().fileOffset += n;
      seen.push_back({n, end});
      if (end) break;
    }
    return seen;
  }
};

TEST_F(ProtocolFrame, FileListFromMaskAndItsCodes) {
  Write("ONE.TXT", "1");
  Write("TWO.TXT", "2");
  PString name;
  SetFileMask(P(), Path("*.TXT"));
  P().findFirstPending = true;
  std::vector<std::string> names;
  while (NextFileFromMask(P(), name)) names.push_back(name);
  EXPECT_EQ(AsyncStatus, 0);  // the end of a list that had files is no error
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{Path("ONE.TXT"), Path("TWO.TXT")}));

  struct Case {
    std::string mask;
    uint16_t status;
  } cases[] = {{Path("*.NONE"), kProtoNoFile}, {Path("NODIR/*.*"), kProtoPathNotFound}, {"", kProtoEmptyMask}};
  for (const Case& c : cases) {
    SetFileMask(P(), c.mask);
    P().findFirstPending = true;
    EXPECT_FALSE(NextFileFromMask(P(), name)) << c.mask;
    EXPECT_EQ(AsyncStatus, c.status) << c.mask;
    EXPECT_EQ(name, "");
  }
  // A DOS-style mask keeps its directory part with a backslash.
  SetFileMask(P(), "C:*.TXT");
  EXPECT_EQ(P().fileMask, "C:*.TXT");
  SetFileMask(P(), std::string(100, 'A'));
  EXPECT_EQ(P().fileMask.size(), 79u);
}

TEST_F(ProtocolFrame, ReadAheadWindowAtTheEndOfFiles) {
  struct Case {
    std::size_t size;
    std::vector<std::pair<uint16_t, bool>> blocks;
  };
  const Case cases[] = {
      {0, {{0, true}}},
      {2048, {{1024, false}, {1024, true}}},
      {16384, {}},  // sixteen full blocks, then one more read gives 0 and the end
      {1500, {{1024, false}, {476, true}}},
  };
  for (const Case& c : cases) {
    const std::string data = Pattern(c.size, static_cast<uint32_t>(c.size));
    Write("F.BIN", data);
    Open("F.BIN");
    EXPECT_EQ(P().fileSize, static_cast<int32_t>(c.size));
    std::string got;
    auto seen = ReadAll(1024, got);
    EXPECT_TRUE(got == data) << c.size;
    if (c.size == 16384) {
      ASSERT_EQ(seen.size(), 17u);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(seen[i], (std::pair<uint16_t, bool>{1024, false}));
      EXPECT_EQ(seen[16], (std::pair<uint16_t, bool>{0, true}));
    } else {
      EXPECT_EQ(seen, c.blocks) << c.size;
    }
    EXPECT_EQ(CloseInputFile(P()), 0);
  }
}

TEST_F(ProtocolFrame, StepBackRereadsTheFileNotTheFill) {
  const std::string data = Pattern(9000);
  Write("B.BIN", data);
  Open("B.BIN");
  std::string got;
  ReadAll(1024, got);
  uint8_t block[1024];
  for (int32_t offset : {8500, 100, 8191, 0, 7000}) {
    P().fileOffset = offset;
    uint16_t n = 1024;
    bool end = ReadProtocolBlock(P(), block, n);
    const std::size_t want = std::min<std::size_t>(1024, data.size() - offset);
    EXPECT_EQ(n, want) << offset;
    EXPECT_EQ(end, offset + 1024 >= 9000) << offset;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), n), data.substr(offset, n)) << offset;
  }
  CloseInputFile(P());
}

TEST_F(ProtocolFrame, TransferredBytesAllowForTheQueueAndNeverGoNegative) {
  P().blockLen = 1024;
  P().blockOverhead = 20;
  P().bytesTransferred = 5000;
  fakeport::Receive(port, "");
  std::string queued(1000, 'x');
  uint16_t written = 0;
  PortPutBlockDirect(port, reinterpret_cast<const uint8_t*>(queued.data()), 1000, written);
  EXPECT_EQ(GetBytesTransferred(P()), 5000);  // less than one block queued
  PortPutBlockDirect(port, reinterpret_cast<const uint8_t*>(queued.data()), 1000, written);
  EXPECT_EQ(GetBytesTransferred(P()), 5000 - (2000 - 20));
  P().bytesTransferred = 100;
  EXPECT_EQ(GetBytesTransferred(P()), 0);
  P().fileSize = 50;
  EXPECT_EQ(GetBytesRemaining(P()), 50);
  fakeport::TakeOutput(port);
}

TEST_F(ProtocolFrame, StatusSeesInternalCodesAsZeroAndNestsOnce) {
  static uint16_t seenStatus;
  SetStatusHook(P(), [](ProtocolRec&, bool starting, bool ending) {
    seenStatus = AsyncStatus;
    ++current->statusCalls;
    current->startingCalls += starting;
    current->endingCalls += ending;
  });
  for (uint16_t code : {kProtoHeaderReceived, kProtoNoHeaderYet, uint16_t{2923}}) {
    AsyncStatus = code;
    CallStatus(P(), false, false);
    EXPECT_EQ(seenStatus, code == 2923 ? 2923 : 0);
    EXPECT_EQ(AsyncStatus, code);
  }
  ShowFirstStatus(P());
  ShowFirstStatus(P());
  ShowLastStatus(P());
  ShowLastStatus(P());
  ShowLastStatus(P());
  EXPECT_EQ(startingCalls, 1);
  EXPECT_EQ(endingCalls, 1);
}

// The file to send is opened for reading with deny-none sharing whatever
// the program's open mode is (here deny-all, read/write), and that mode stays
// as it was: a writer may still open the file beside the transfer.
TEST_F(ProtocolFrame, TheFileIsSentWithTheTransferModeAndFileModeStays) {
  Write("A.TXT", "abc");
  SetShareMode(false, false);
  const uint8_t before = fileMode;
  Open("A.TXT");
  EXPECT_EQ(fileMode, before);
  DosHandle h = 0;
  EXPECT_EQ(DosOpen(Path("A.TXT"), kOpenWrite | kShareDenyNone, h), kDosOk);
  DosClose(h);
  CloseInputFile(P());
  FileCrc32(P(), Path("A.TXT"), 0);
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_EQ(fileMode, before);
  fileMode = kDefaultFileMode;
}

TEST_F(ProtocolFrame, FileCrcAndItsLimit) {
  Write("C.TXT", "123456789");
  EXPECT_EQ(FileCrc32(P(), Path("C.TXT"), 0), 0x340BC6D9u);
  EXPECT_EQ(FileCrc32(P(), Path("C.TXT"), 1), ~zpeer::Crc32("1"));
  port->reduceCodes = true;
  FileCrc32(P(), Path("MISSING.TXT"), 0);
  EXPECT_EQ(AsyncStatus, 2);  // 10002 reduced
  port->reduceCodes = false;
}

// Runs with TZ set to `zone` and puts the process's zone back afterwards.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    const char* was = std::getenv("TZ");
    had_ = was != nullptr;
    if (had_) saved_ = was;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string saved_;
};

constexpr int32_t Packed(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second) {
  return static_cast<int32_t>(((year - 1980) << 9 | month << 5 | day) << 16 | (hour << 11 | minute << 5 | second / 2));
}

struct ZoneCase {
  const char* zone;
  int32_t local;  // the DOS stamp, in the zone's local time
  int32_t utc;    // the same moment in seconds since 1970 UTC
};

// The DOS stamp is the machine's local time; ZModem's field is UTC, winter
// and summer alike.
TEST_F(ProtocolFrame, TimeConversionsFollowTheMachinesZone) {
  constexpr int32_t kWinter = 1798134830;  // 2026-12-24 17:53:50 UTC
  constexpr int32_t kSummer = 1782907200;  // 2026-07-01 12:00:00 UTC
  const ZoneCase cases[] = {
      {"UTC0", Packed(2026, 12, 24, 17, 53, 50), kWinter},
      {"UTC0", Packed(1980, 1, 1, 0, 0, 0), 315532800},
      {"UTC0", Packed(2026, 7, 1, 12, 0, 0), kSummer},
      {"EST5EDT,M3.2.0,M11.1.0", Packed(2026, 12, 24, 12, 53, 50), kWinter},
      {"EST5EDT,M3.2.0,M11.1.0", Packed(2026, 7, 1, 8, 0, 0), kSummer},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Packed(2026, 12, 24, 18, 53, 50), kWinter},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Packed(2026, 7, 1, 14, 0, 0), kSummer},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.utc));
    ScopedZone zone(c.zone);
    EXPECT_EQ(DosTimeToUnix(c.local), c.utc);
    EXPECT_EQ(UnixTimeToPacked(c.utc), c.local);
  }
}

TEST_F(ProtocolFrame, OctalIsTwelveDigits) {
  EXPECT_EQ(OctalString(0), "000000000000");
  EXPECT_EQ(OctalString(8), "000000000010");
  EXPECT_EQ(OctalString(-1), "037777777777");
}

}  // namespace
