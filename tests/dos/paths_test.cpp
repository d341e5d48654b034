// Path mapping: separators, case-insensitive components, drives, host
// absolute paths, "..", and the drive settings check.
#include <cstdlib>

#include "dos_test_dir.h"

namespace {

class DosPathsTest : public DosTestDir {};

TEST_F(DosPathsTest, FindsEveryComponentIgnoringCase) {
  MakeDir("Bbs");
  MakeDir("Bbs/screens");
  WriteHost("Bbs/screens/menu.ans", "x");
  struct Case {
    const char* dosPath;
  } cases[] = {
      {"BBS\\SCREENS\\MENU.ANS"}, {"bbs/Screens/Menu.Ans"}, {".\\BBS\\screens\\MENU.ANS"},
      {"bbs/screens\\menu.ans"},  {"BBS\\\\SCREENS\\.\\MENU.ANS"},
      {"BBS\\SCREENS\\..\\SCREENS\\MENU.ANS"},
  };
  for (const Case& c : cases) {
    DosHostPath path;
    ASSERT_EQ(DosMapPath(c.dosPath, path), kDosOk) << c.dosPath;
    EXPECT_TRUE(path.exists) << c.dosPath;
    EXPECT_EQ(path.host, Host("Bbs/screens/menu.ans")) << c.dosPath;
  }
}

TEST_F(DosPathsTest, ExactNameWinsOverOtherCases) {
  WriteHost("hcydoor.da0", "lower");
  WriteHost("HCYDOOR.DA0", "upper");
  WriteHost("HcyDoor.Da0", "mixed");
  DosHostPath path;
  ASSERT_EQ(DosMapPath("HcyDoor.Da0", path), kDosOk);
  EXPECT_EQ(path.host, Host("HcyDoor.Da0"));
  ASSERT_EQ(DosMapPath("hcydoor.da0", path), kDosOk);
  EXPECT_EQ(path.host, Host("hcydoor.da0"));
  // No exact match: the first in byte order, every time.
  ASSERT_EQ(DosMapPath("hCYDOOR.DA0", path), kDosOk);
  EXPECT_EQ(path.host, Host("HCYDOOR.DA0"));
}

TEST_F(DosPathsTest, MissingLastComponentIsKeptAsWritten) {
  MakeDir("data");
  DosHostPath path;
  ASSERT_EQ(DosMapPath("DATA\\New.Txt", path), kDosOk);
  EXPECT_FALSE(path.exists);
  EXPECT_EQ(path.host, Host("data/New.Txt"));
}

TEST_F(DosPathsTest, ErrorsForMissingDirectoriesAndDrives) {
  WriteHost("file", "x");
  DosHostPath path;
  EXPECT_EQ(DosMapPath("NODIR\\X.TXT", path), kDosPathNotFound);
  EXPECT_EQ(DosMapPath("FILE\\X.TXT", path), kDosPathNotFound);  // a file on the way
  EXPECT_EQ(DosMapPath("Q:\\X.TXT", path), kDosInvalidDrive);
  EXPECT_EQ(DosMapPath("", path), kDosFileNotFound);
}

TEST_F(DosPathsTest, DriveLettersMapToHostDirectories) {
  MakeDir("d");
  MakeDir("d/Sub");
  WriteHost("d/Sub/file.txt", "x");
  setenv("TESSRA_DRIVE_D", Host("d").c_str(), 1);
  DosPathsResetForTest();  // drives are read once, as at boot
  DosHostPath path;
  ASSERT_EQ(DosMapPath("D:\\SUB\\FILE.TXT", path), kDosOk);
  EXPECT_EQ(path.host, Host("d/Sub/file.txt"));
  ASSERT_EQ(DosMapPath("d:sub/file.txt", path), kDosOk);  // relative to D's root
  EXPECT_EQ(path.host, Host("d/Sub/file.txt"));
  // ".." cannot leave the drive's directory.
  EXPECT_EQ(DosMapPath("D:\\..\\d\\SUB\\FILE.TXT", path), kDosPathNotFound);
  // C is the host's root unless set.
  ASSERT_EQ(DosMapPath(("C:" + dir_ + "/d/SUB/FILE.TXT").c_str(), path), kDosOk);
  EXPECT_EQ(path.host, Host("d/Sub/file.txt"));
  setenv("TESSRA_DRIVE_C", Host("d").c_str(), 1);
  DosPathsResetForTest();  // drives are read once, as at boot
  ASSERT_EQ(DosMapPath("C:\\SUB\\FILE.TXT", path), kDosOk);
  EXPECT_EQ(path.host, Host("d/Sub/file.txt"));
  ASSERT_EQ(DosMapPath("\\SUB\\FILE.TXT", path), kDosOk);  // root of the default drive
  EXPECT_EQ(path.host, Host("d/Sub/file.txt"));
}

TEST_F(DosPathsTest, HostAbsolutePathsAreTakenAsTheyAre) {
  MakeDir("srv");
  WriteHost("srv/HCYDOOR.DA0", "x");
  setenv("TESSRA_DRIVE_C", Host("srv").c_str(), 1);  // does not apply to host paths
  DosPathsResetForTest();  // drives are read once, as at boot
  DosHostPath path;
  ASSERT_EQ(DosMapPath(dir_ + "/srv/HCYDOOR.DA0", path), kDosOk);
  EXPECT_EQ(path.host, Host("srv/HCYDOOR.DA0"));
  ASSERT_EQ(DosMapPath(dir_ + "/SRV/hcydoor.da0", path), kDosOk);
  EXPECT_EQ(path.host, Host("srv/HCYDOOR.DA0"));
}

TEST_F(DosPathsTest, NameEndsAtNulAndWildcardsAreNotExpanded) {
  WriteHost("menu.ans", "x");
  DosHostPath path;
  ASSERT_EQ(DosMapPath(std::string("MENU.ANS\0/../../etc", 19), path), kDosOk);
  EXPECT_EQ(path.host, Host("menu.ans"));
  ASSERT_EQ(DosMapPath("*.ANS", path), kDosOk);
  EXPECT_FALSE(path.exists);
}

TEST_F(DosPathsTest, SetupChecksDriveSettings) {
  std::string message;
  EXPECT_TRUE(DosSetup(message));
  setenv("TESSRA_DRIVE_E", Host("missing").c_str(), 1);
  EXPECT_FALSE(DosSetup(message));
  EXPECT_NE(message.find("TESSRA_DRIVE_E"), std::string::npos) << message;
  WriteHost("plain", "x");
  setenv("TESSRA_DRIVE_E", Host("plain").c_str(), 1);
  EXPECT_FALSE(DosSetup(message));
  MakeDir("e");
  setenv("TESSRA_DRIVE_E", Host("e").c_str(), 1);
  EXPECT_TRUE(DosSetup(message));
}

// The drives are what the settings said when they were read: a setting
// changed later moves no drive, and a relative one stays where it pointed
// from the directory the program started in.
TEST_F(DosPathsTest, DriveSettingsAreReadOnce) {
  MakeDir("d");
  MakeDir("e");
  setenv("TESSRA_DRIVE_D", Host("d").c_str(), 1);
  setenv("TESSRA_DRIVE_E", "e", 1);
  std::string message;
  ASSERT_TRUE(DosSetup(message)) << message;
  setenv("TESSRA_DRIVE_D", Host("e").c_str(), 1);
  unsetenv("TESSRA_DRIVE_E");
  ASSERT_EQ(chdir("d"), 0);
  char expectedE[PATH_MAX];
  ASSERT_NE(realpath(Host("e").c_str(), expectedE), nullptr);
  std::string root;
  ASSERT_TRUE(DosDriveRoot('D', root));
  EXPECT_EQ(root, Host("d"));
  ASSERT_TRUE(DosDriveRoot('e', root));
  EXPECT_EQ(root, std::string(expectedE));
}

TEST_F(DosPathsTest, CurrentDirectoryOfDrives) {
  MakeDir("Work");
  MakeDir("d");
  MakeDir("d/Inner");
  WriteHost("d/Inner/x.txt", "x");
  setenv("TESSRA_DRIVE_C", dir_.c_str(), 1);
  setenv("TESSRA_DRIVE_D", Host("d").c_str(), 1);
  DosPathsResetForTest();  // drives are read once, as at boot
  std::string cur;
  ASSERT_EQ(DosGetCurrentDir(0, cur), kDosOk);
  EXPECT_EQ(cur, "");
  ASSERT_EQ(DosSetCurrentDir("WORK"), kDosOk);
  ASSERT_EQ(DosGetCurrentDir(3, cur), kDosOk);
  EXPECT_EQ(cur, "Work");
  ASSERT_EQ(DosSetCurrentDir("D:\\INNER"), kDosOk);  // another drive: the process stays
  ASSERT_EQ(DosGetCurrentDir(4, cur), kDosOk);
  EXPECT_EQ(cur, "Inner");
  DosHostPath path;
  ASSERT_EQ(DosMapPath("D:X.TXT", path), kDosOk);
  EXPECT_EQ(path.host, Host("d/Inner/x.txt"));
  EXPECT_EQ(DosSetCurrentDir("NOWHERE"), kDosPathNotFound);
  EXPECT_EQ(DosGetCurrentDir(17, cur), kDosInvalidDrive);
}

}  // namespace

namespace {

TEST(DosShutdownTest, MachineShutdownClosesHandlesLeftOpen) {
  MachineReset();
  DosResetForTest();
  DosFilesSetup();
  DosHandle h = 0;
  ASSERT_EQ(DosOpen(TESSRA_SOURCE_DIR "/CMakeLists.txt", kOpenRead, h), kDosOk);
  EXPECT_EQ(DosOpenHandleCount(), 1);
  MachineShutdown();
  EXPECT_EQ(DosOpenHandleCount(), 0);
  MachineReset();
}

}  // namespace
