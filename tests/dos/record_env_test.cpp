// Record files (open with fileMode, record-numbered access, short reads at
// the end) and the environment and program arguments.
#include <cstring>

#include "console/shared_text_file.h"
#include "dos_test_dir.h"
#include "platform/dos/dos_env.h"
#include "platform/dos/record_file.h"

namespace {

class RecordFileTest : public DosTestDir {};

TEST_F(RecordFileTest, RecordsByNumberAndShortRead) {
  RecordFile f;
  RecordAssign(f, "RECS.DAT");
  ASSERT_EQ(RecordRewrite(f, 4), kDosOk);
  ASSERT_EQ(RecordWriteAt(f, 0, "AAAA"), kDosOk);
  ASSERT_EQ(RecordWriteAt(f, 2, "CCCC"), kDosOk);
  ASSERT_EQ(RecordWrite(f, "DD", 0), kDosOk);  // no records: nothing written, nothing cut
  uint32_t records = 0;
  ASSERT_EQ(RecordFileSize(f, records), kDosOk);
  EXPECT_EQ(records, 3u);
  ASSERT_EQ(RecordClose(f), kDosOk);
  EXPECT_EQ(RecordClose(f), kIoFileNotOpen);
  WriteHost("RECS.DAT", ReadHost("RECS.DAT") + "EE");  // a partial last record

  ASSERT_EQ(RecordReset(f, 4), kDosOk);
  char rec[4];
  uint32_t got = 0;
  ASSERT_EQ(RecordReadAt(f, 2, rec, got), kDosOk);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::memcmp(rec, "CCCC", 4), 0);
  uint32_t pos = 0;
  ASSERT_EQ(RecordFilePos(f, pos), kDosOk);
  EXPECT_EQ(pos, 3u);
  std::memset(rec, 0, sizeof rec);
  ASSERT_EQ(RecordRead(f, rec, 1, got), kDosOk);  // short: reported by the count only
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(std::memcmp(rec, "EE\0\0", 4), 0);
  ASSERT_EQ(RecordRead(f, rec, 1, got), kDosOk);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(RecordSeek(f, 1), kDosOk);
  ASSERT_EQ(RecordRead(f, rec, 1, got), kDosOk);
  EXPECT_EQ(rec[0], '\0');  // the gap left by writing record 2 first
  ASSERT_EQ(RecordClose(f), kDosOk);
}

TEST_F(RecordFileTest, ResetUsesFileModeAndRetries) {
  RecordFile f;
  RecordAssign(f, "host.dat");
  EXPECT_EQ(RecordResetTries(f, 1704, 21), kDosFileNotFound);
  EXPECT_FALSE(f.open);
  WriteHost("HOST.DAT", "x");
  SetShareMode(true, false);
  ASSERT_EQ(RecordResetTries(f, 1704, 21), kDosOk);
  DosHandle h = 0;
  ASSERT_EQ(DosOpen("host.dat", kOpenRead | kShareDenyNone, h), kDosOk);  // others may read
  DosClose(h);
  EXPECT_EQ(DosOpen("host.dat", kOpenWrite | kShareDenyNone, h), kDosSharingViolation);
  RecordFile second;
  RecordAssign(second, "HOST.DAT");
  EXPECT_EQ(RecordReset(second, 1704), kDosSharingViolation);  // the same deny-write mode
  ASSERT_EQ(RecordClose(f), kDosOk);
  MakeDir("dir.dat");
  RecordAssign(f, "DIR.DAT");
  EXPECT_EQ(RecordReset(f, 10), kDosAccessDenied);
  uint32_t got = 0;
  char rec[10];
  EXPECT_EQ(RecordReadAt(f, 0, rec, got), kIoFileNotOpen);
}

// A mode given to the open is used instead of fileMode, which stays as it
// was: read access with deny-none sharing lets a writer in beside it, where
// the program's deny-write mode would not.
TEST_F(RecordFileTest, ResetWithItsOwnModeLeavesFileModeAlone) {
  WriteHost("SEND.DAT", "x");
  SetShareMode(true, false);
  const uint8_t before = fileMode;
  RecordFile f;
  RecordAssign(f, "send.dat");
  ASSERT_EQ(RecordReset(f, 1, kOpenRead | kShareDenyNone), kDosOk);
  EXPECT_EQ(fileMode, before);
  DosHandle h = 0;
  ASSERT_EQ(DosOpen("send.dat", kOpenWrite | kShareDenyNone, h), kDosOk);
  DosClose(h);
  ASSERT_EQ(RecordClose(f), kDosOk);
  ASSERT_EQ(RecordResetTries(f, 1, 3, kOpenRead | kShareDenyNone), kDosOk);
  ASSERT_EQ(DosOpen("send.dat", kOpenWrite | kShareDenyNone, h), kDosOk);
  DosClose(h);
  ASSERT_EQ(RecordClose(f), kDosOk);
}

TEST(DosEnvTest, VariablesIgnoreCase) {
  setenv("TESSRA_TEST_HOME", "C:\\HALCYON\\", 1);
  EXPECT_EQ(DosGetEnv("TESSRA_TEST_HOME"), "C:\\HALCYON\\");
  EXPECT_EQ(DosGetEnv("tessra_test_home"), "C:\\HALCYON\\");
  unsetenv("TESSRA_TEST_HOME");
  EXPECT_EQ(DosGetEnv("TESSRA_TEST_HOME"), "");
  EXPECT_EQ(DosGetEnv(""), "");
  EXPECT_EQ(DosGetEnv("A=B"), "");
  setenv("TESSRA_TEST_LONG", std::string(400, 'v').c_str(), 1);
  EXPECT_EQ(DosGetEnv("TESSRA_TEST_LONG").size(), 255u);
  unsetenv("TESSRA_TEST_LONG");
}

TEST(DosEnvTest, ProgramArguments) {
  const char* argv[] = {"/usr/bin/vrmdsp", "-N5", "/L"};
  ProgramSetArgs(3, argv);
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(0), "/usr/bin/vrmdsp");
  EXPECT_EQ(ParamStr(1), "-N5");
  EXPECT_EQ(ParamStr(2), "/L");
  EXPECT_EQ(ParamStr(3), "");
  EXPECT_EQ(ParamStr(-1), "");
  ProgramSetArgs(0, nullptr);
  EXPECT_EQ(ParamCount(), 0);
}

}  // namespace
