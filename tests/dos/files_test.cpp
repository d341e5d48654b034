// DOS file handles: open-mode access and sharing among the program's own
// handles, create variants, read/write/seek, attributes, date/time, names.
#include "dos_test_dir.h"

namespace {

// Runs the DOS file calls against real files and checks the DOS error code, the out parameters and
// what is left on the host's disk. A handle comes from an open or create call, goes through reads,
// writes or seeks, and must be closed before the test ends, or the fixture's TearDown reports it.
// Names are often given in another case than the host's, because lookup ignores case while the
// directory entry keeps its own.
class DosFilesTest : public DosTestDir {};

TEST_F(DosFilesTest, AccessOfTheModeByteIsEnforced) {
  WriteHost("data.bin", "abcdef");
  DosHandle h = 0;
  uint32_t done = 0;
  char buf[8] = {};
  ASSERT_EQ(DosOpen("DATA.BIN", kOpenRead, h), kDosOk);
  // DOS gives the numbers 0 to 4 to the standard devices, so files start at 5; handle 0 is refused
  // further down for the same reason.
  EXPECT_GE(h, 5);
  EXPECT_EQ(DosWrite(h, "x", 1, done), kDosAccessDenied);
  // Asking for 8 bytes of a 6-byte file succeeds with a short count, so callers must look at done
  // and not only at the error code.
  ASSERT_EQ(DosRead(h, buf, 8, done), kDosOk);
  EXPECT_EQ(done, 6u);
  EXPECT_EQ(DosRead(h, buf, 8, done), kDosOk);  // at the end: nothing, no error
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(DosClose(h), kDosOk);
  EXPECT_EQ(DosClose(h), kDosInvalidHandle);

  // Opening for writing does not truncate: two bytes written at the start turn "abcdef" into
  // "XYcdef".
  ASSERT_EQ(DosOpen("data.bin", kOpenWrite, h), kDosOk);
  EXPECT_EQ(DosRead(h, buf, 1, done), kDosAccessDenied);
  ASSERT_EQ(DosWrite(h, "XY", 2, done), kDosOk);
  EXPECT_EQ(done, 2u);
  ASSERT_EQ(DosClose(h), kDosOk);
  EXPECT_EQ(ReadHost("data.bin"), "XYcdef");

  // The file exists, so it is the mode byte itself that is refused here, for values outside the
  // access and sharing modes DOS defines.
  EXPECT_EQ(DosOpen("data.bin", 0x03, h), kDosInvalidAccessCode);
  EXPECT_EQ(DosOpen("data.bin", 0x50, h), kDosInvalidAccessCode);
  EXPECT_EQ(DosOpen("missing.bin", kOpenRead, h), kDosFileNotFound);
  EXPECT_EQ(DosOpen("nodir\\missing.bin", kOpenRead, h), kDosPathNotFound);
  // Open does not expand wildcards: data.bin would fit this pattern, yet the result is a missing
  // file.
  EXPECT_EQ(DosOpen("*.bin", kOpenRead, h), kDosFileNotFound);
  EXPECT_EQ(DosRead(200, buf, 1, done), kDosInvalidHandle);
  EXPECT_EQ(DosRead(0, buf, 1, done), kDosInvalidHandle);
}

TEST_F(DosFilesTest, DirectoriesOpenedAsFilesAreAccessDenied) {
  MakeDir("sub");
  DosHandle h = 0;
  EXPECT_EQ(DosOpen("SUB", kOpenRead, h), kDosAccessDenied);
  EXPECT_EQ(DosOpen("SUB", kOpenReadWrite | kShareDenyNone, h), kDosAccessDenied);
  EXPECT_EQ(DosCreate("SUB", 0, h), kDosAccessDenied);
  EXPECT_EQ(DosDelete("SUB"), kDosAccessDenied);
}

TEST_F(DosFilesTest, SharingAmongOwnHandles) {
  WriteHost("shared.dat", "0123456789");
  // Both directions count: the second open's access must be allowed by the first one's sharing,
  // and the first one's access by the second one's sharing. So a writer that denies nothing still
  // blocks a later reader that denies writing. Compatibility mode goes together only with itself,
  // whichever of the two comes first.
  struct Case {
    uint8_t first, second;
    int expected;
  } cases[] = {
      {kOpenRead | kShareDenyNone, kOpenReadWrite | kShareDenyNone, kDosOk},
      {kOpenRead | kShareDenyWrite, kOpenRead | kShareDenyNone, kDosOk},
      {kOpenRead | kShareDenyWrite, kOpenWrite | kShareDenyNone, kDosSharingViolation},
      {kOpenRead | kShareDenyRead, kOpenRead | kShareDenyNone, kDosSharingViolation},
      {kOpenRead | kShareDenyRead, kOpenWrite | kShareDenyNone, kDosOk},
      {kOpenRead | kShareDenyAll, kOpenRead | kShareDenyNone, kDosSharingViolation},
      {kOpenWrite | kShareDenyNone, kOpenRead | kShareDenyWrite, kDosSharingViolation},
      {kOpenRead | kShareDenyNone, kOpenRead | kShareDenyWrite, kDosOk},
      {kOpenReadWrite | kShareDenyNone, kOpenRead | kShareDenyRead, kDosSharingViolation},
      {kOpenRead | kShareCompat, kOpenReadWrite | kShareCompat, kDosOk},
      {kOpenRead | kShareCompat, kOpenRead | kShareDenyNone, kDosSharingViolation},
      {kOpenRead | kShareDenyNone, kOpenRead | kShareCompat, kDosSharingViolation},
  };
  for (const Case& c : cases) {
    DosHandle a = 0, b = 0;
    ASSERT_EQ(DosOpen("SHARED.DAT", c.first, a), kDosOk);
    EXPECT_EQ(DosOpen("shared.dat", c.second, b), c.expected)
        << std::hex << int(c.first) << " then " << int(c.second);
    // Only a successful second open leaves a handle to close; the first is closed in each round so
    // that it cannot affect the next case.
    if (c.expected == kDosOk) DosClose(b);
    DosClose(a);
  }
  // Create truncates only when the sharing allows it.
  DosHandle a = 0, b = 0;
  ASSERT_EQ(DosOpen("shared.dat", kOpenRead | kShareDenyWrite, a), kDosOk);
  EXPECT_EQ(DosCreate("SHARED.DAT", 0, b), kDosSharingViolation);
  DosClose(a);
  // The old contents prove that sharing is checked before anything is truncated.
  EXPECT_EQ(ReadHost("shared.dat"), "0123456789");
}

TEST_F(DosFilesTest, CreateVariants) {
  DosHandle h = 0;
  uint32_t done = 0;
  WriteHost("old.txt", "old contents");
  ASSERT_EQ(DosCreate("OLD.TXT", 0, h), kDosOk);  // the existing file, truncated
  ASSERT_EQ(DosWrite(h, "new", 3, done), kDosOk);
  DosClose(h);
  EXPECT_EQ(ReadHost("old.txt"), "new");
  // Create reused the entry old.txt; a second file differing only in case would make later lookups
  // ambiguous.
  EXPECT_FALSE(HostExists("OLD.TXT"));

  EXPECT_EQ(DosCreateNew("old.txt", 0, h), kDosFileExists);
  ASSERT_EQ(DosCreateNew("Fresh.Txt", 0, h), kDosOk);
  DosClose(h);
  EXPECT_TRUE(HostExists("Fresh.Txt"));
  EXPECT_EQ(DosCreate("nodir\\x.txt", 0, h), kDosPathNotFound);

  MakeDir("tmp");
  std::string first, second;
  ASSERT_EQ(DosCreateUnique("TMP", 0, h, first), kDosOk);
  DosClose(h);
  // The directory is accepted with or without its trailing backslash, and the name returned
  // includes it, so it can be passed straight to other DOS calls.
  ASSERT_EQ(DosCreateUnique("TMP\\", 0, h, second), kDosOk);
  DosClose(h);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind("TMP\\", 0), 0u) << first;
  DosHostPath path;
  ASSERT_EQ(DosMapPath(second, path), kDosOk);
  EXPECT_TRUE(path.exists);
  EXPECT_EQ(DosCreateUnique("NOTHERE", 0, h, first), kDosPathNotFound);
}

TEST_F(DosFilesTest, SeekSizeAndTruncation) {
  WriteHost("seek.bin", "0123456789");
  DosHandle h = 0;
  uint32_t pos = 0, done = 0, size = 0;
  char c = 0;
  ASSERT_EQ(DosOpen("seek.bin", kOpenReadWrite, h), kDosOk);
  ASSERT_EQ(DosSeek(h, 3, kSeekFromStart, pos), kDosOk);
  EXPECT_EQ(pos, 3u);
  ASSERT_EQ(DosSeek(h, 2, kSeekFromCurrent, pos), kDosOk);
  EXPECT_EQ(pos, 5u);
  ASSERT_EQ(DosRead(h, &c, 1, done), kDosOk);
  EXPECT_EQ(c, '5');
  ASSERT_EQ(DosSeek(h, -1, kSeekFromEnd, pos), kDosOk);
  EXPECT_EQ(pos, 9u);
  // From the end of a 10-byte file, -11 lands at -1, before the start. The INT64_MIN case below
  // checks that an extreme offset is refused as well and does not wrap around to a valid position.
  EXPECT_EQ(DosSeek(h, -11, kSeekFromEnd, pos), kDosSeekError);
  EXPECT_EQ(DosSeek(h, INT64_MIN, kSeekFromCurrent, pos), kDosSeekError);
  EXPECT_EQ(DosSeek(h, 0, 7, pos), kDosInvalidFunction);
  ASSERT_EQ(DosFileSize(h, size), kDosOk);
  EXPECT_EQ(size, 10u);
  // The position sets the new size: the empty write at 4 cuts the file from 10 bytes to 4.
  ASSERT_EQ(DosSeek(h, 4, kSeekFromStart, pos), kDosOk);
  ASSERT_EQ(DosWrite(h, nullptr, 0, done), kDosOk);  // a write of 0 bytes truncates
  ASSERT_EQ(DosFileSize(h, size), kDosOk);
  EXPECT_EQ(size, 4u);
  DosClose(h);
}

TEST_F(DosFilesTest, AttributesAndReadOnly) {
  WriteHost("file.txt", "x");
  WriteHost(".hidden", "x");
  MakeDir("dir");
  uint8_t attr = 0;
  ASSERT_EQ(DosGetFileAttr("FILE.TXT", attr), kDosOk);
  EXPECT_EQ(attr, kAttrArchive);
  ASSERT_EQ(DosGetFileAttr("DIR", attr), kDosOk);
  EXPECT_EQ(attr, kAttrDirectory);
  ASSERT_EQ(DosGetFileAttr(".HIDDEN", attr), kDosOk);
  // The leading dot of the host name is what makes the file hidden; no attribute was set on it.
  EXPECT_EQ(attr, kAttrArchive | kAttrHidden);
  EXPECT_EQ(DosGetFileAttr("none.txt", attr), kDosFileNotFound);
  EXPECT_EQ(DosGetFileAttr("nodir\\none.txt", attr), kDosPathNotFound);

  ASSERT_EQ(DosSetFileAttr("file.txt", kAttrReadOnly | kAttrArchive), kDosOk);
  ASSERT_EQ(DosGetFileAttr("file.txt", attr), kDosOk);
  EXPECT_EQ(attr, kAttrReadOnly | kAttrArchive);
  DosHandle h = 0;
  EXPECT_EQ(DosOpen("file.txt", kOpenWrite, h), kDosAccessDenied);
  // Create would truncate an existing file, so the read-only attribute has to stop it just as it
  // stops a write open and a delete. Opening for reading still works.
  EXPECT_EQ(DosCreate("file.txt", 0, h), kDosAccessDenied);
  EXPECT_EQ(DosDelete("file.txt"), kDosAccessDenied);
  ASSERT_EQ(DosOpen("file.txt", kOpenRead, h), kDosOk);
  DosClose(h);
  ASSERT_EQ(DosSetFileAttr("file.txt", kAttrArchive), kDosOk);
  ASSERT_EQ(DosOpen("file.txt", kOpenWrite, h), kDosOk);
  DosClose(h);
  EXPECT_EQ(DosSetFileAttr("file.txt", kAttrDirectory), kDosAccessDenied);
}

TEST_F(DosFilesTest, PackedDateAndTime) {
  DosHandle h = 0;
  ASSERT_EQ(DosCreate("stamp.dat", 0, h), kDosOk);
  // 1995-03-07 14:25:36
  uint16_t date = static_cast<uint16_t>(((1995 - 1980) << 9) | (3 << 5) | 7);
  // Seconds are stored halved to fit five bits: 36 becomes 18, and the whole word is 28672 + 800 +
  // 18 = 29490. An odd second could not come back unchanged, so the test uses an even one.
  uint16_t time = static_cast<uint16_t>((14 << 11) | (25 << 5) | (36 / 2));
  ASSERT_EQ(DosSetFileTime(h, date, time), kDosOk);
  uint16_t gotDate = 0, gotTime = 0;
  ASSERT_EQ(DosGetFileTime(h, gotDate, gotTime), kDosOk);
  EXPECT_EQ(gotDate, date);
  EXPECT_EQ(gotTime, time);
  DosClose(h);
  EXPECT_EQ(DosGetFileTime(h, gotDate, gotTime), kDosInvalidHandle);
}

TEST_F(DosFilesTest, DeleteRenameAndDirectories) {
  WriteHost("a.txt", "a");
  WriteHost("b.txt", "b");
  EXPECT_EQ(DosRename("A.TXT", "B.TXT"), kDosAccessDenied);  // the new name exists
  ASSERT_EQ(DosRename("A.TXT", "C.TXT"), kDosOk);
  EXPECT_EQ(ReadHost("C.TXT"), "a");
  // Without regard to case the new name finds the source file itself, which must not count as an
  // existing target as B.TXT did above.
  ASSERT_EQ(DosRename("c.txt", "c.TXT"), kDosOk);  // a change of case only
  EXPECT_TRUE(HostExists("c.TXT"));
  EXPECT_FALSE(HostExists("C.TXT"));
  EXPECT_EQ(DosRename("missing", "x"), kDosFileNotFound);
  EXPECT_EQ(DosRename("b.txt", "Q:\\b.txt"), kDosNotSameDevice);

  ASSERT_EQ(DosMakeDir("NewDir"), kDosOk);
  EXPECT_EQ(DosMakeDir("NEWDIR"), kDosAccessDenied);
  EXPECT_EQ(DosMakeDir("no\\such"), kDosPathNotFound);
  // A rename may move a file into another directory as long as the drive stays the same.
  ASSERT_EQ(DosRename("b.txt", "newdir\\b.txt"), kDosOk);
  EXPECT_EQ(ReadHost("NewDir/b.txt"), "b");
  EXPECT_EQ(DosRemoveDir("NEWDIR"), kDosAccessDenied);  // not empty
  ASSERT_EQ(DosDelete("NEWDIR\\B.TXT"), kDosOk);
  EXPECT_EQ(DosDelete("NEWDIR\\B.TXT"), kDosFileNotFound);
  ASSERT_EQ(DosRemoveDir("newdir"), kDosOk);
  EXPECT_FALSE(HostExists("NewDir"));
}

TEST_F(DosFilesTest, TooManyOpenFilesAndCloseAll) {
  WriteHost("many.txt", "x");
  DosHandle h = 0;
  // The bound of 1000 ends the loop if no limit is ever reached; error is then still kDosOk and
  // the check below fails.
  int opened = 0;
  int error = kDosOk;
  while ((error = DosOpen("many.txt", kOpenRead, h)) == kDosOk && opened < 1000) ++opened;
  EXPECT_EQ(error, kDosTooManyOpenFiles);
  // With the five numbers below the first file handle, 250 makes 255.
  EXPECT_EQ(opened, 250);
  EXPECT_EQ(DosOpenHandleCount(), 250);
  // The loop overwrote h on each open, so the handles cannot be closed one by one.
  DosCloseAll();
  EXPECT_EQ(DosOpenHandleCount(), 0);
  ASSERT_EQ(DosOpen("many.txt", kOpenRead, h), kDosOk);
  DosClose(h);
}

}  // namespace
