// Long host directories in HALCYONBB, TMP and TEMP: a drive letter of their
// own with the variable set to its root, shared when two name one directory,
// and a long HALCYONBB that names nothing refused; the platform's
// COMMAND.COM found beside the program or in the install's data directory,
// and named by the default COMSPEC through a drive of its own when its
// directory has no DOS name.
#include <unistd.h>

#include <cstdlib>

#include "dos_test_dir.h"
#include "platform/dos/dos_long_dirs.h"

namespace {

class DosLongDirsTest : public DosTestDir {
 protected:
  void SetUp() override {
    DosTestDir::SetUp();
    for (int i = 0; i < 3; ++i) {
      const char* v = std::getenv(kVars[i]);
      saved_[i] = v != nullptr ? v : "";
      unsetenv(kVars[i]);
    }
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) {
      if (saved_[i].empty()) unsetenv(kVars[i]);
      else setenv(kVars[i], saved_[i].c_str(), 1);
    }
    DosTestDir::TearDown();
  }
  static std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "(unset)";
  }
  // A directory 150 characters from the root.
  std::string LongDir(const std::string& leaf) {
    std::string rel = std::string(70, 'a') + "/" + std::string(70 - leaf.size(), 'b') + leaf;
    std::string first = Host(std::string(70, 'a'));
    mkdir(first.c_str(), 0777);
    MakeDir(rel);
    return Host(rel);
  }
  static constexpr const char* kVars[] = {"HALCYONBB", "TMP", "TEMP"};
  std::string saved_[3];
};

TEST_F(DosLongDirsTest, LongDirectoriesGetDrivesOfTheirOwn) {
  std::string home = LongDir("home");
  std::string tmp = LongDir("tmp");
  WriteHost(home.substr(dir_.size() + 1) + "/HCYDOOR.DA3", "x");
  setenv("HALCYONBB", (home + "/").c_str(), 1);
  setenv("TMP", tmp.c_str(), 1);
  setenv("TEMP", tmp.c_str(), 1);
  setenv("TESSRA_DRIVE_Z", dir_.c_str(), 1);  // taken: the next letter down serves
  DosPathsResetForTest();  // drives are read once, as at boot
  std::string message;
  ASSERT_TRUE(DosGiveLongDirsDrives(message)) << message;
  EXPECT_EQ(Env("HALCYONBB"), "Y:\\");
  EXPECT_EQ(Env("TESSRA_DRIVE_Y"), home);
  EXPECT_EQ(Env("TMP"), "X:\\");
  EXPECT_EQ(Env("TEMP"), "X:\\");
  EXPECT_EQ(Env("TESSRA_DRIVE_X"), tmp);
  DosHostPath path;
  ASSERT_EQ(DosMapPath("Y:\\HCYDOOR.DA3", path), kDosOk);
  EXPECT_TRUE(path.exists);
  EXPECT_EQ(path.host, home + "/HCYDOOR.DA3");
  // A second boot finds the short names and changes nothing.
  ASSERT_TRUE(DosGiveLongDirsDrives(message)) << message;
  EXPECT_EQ(Env("HALCYONBB"), "Y:\\");
}

TEST_F(DosLongDirsTest, ShortAndUnusableValues) {
  setenv("HALCYONBB", dir_.c_str(), 1);
  std::string longMissing = "/" + std::string(100, 'q');
  setenv("TMP", longMissing.c_str(), 1);
  std::string message;
  ASSERT_TRUE(DosGiveLongDirsDrives(message)) << message;
  EXPECT_EQ(Env("HALCYONBB"), dir_);     // short: as it was
  EXPECT_EQ(Env("TMP"), longMissing);    // no directory: as it was
  setenv("HALCYONBB", longMissing.c_str(), 1);
  EXPECT_FALSE(DosGiveLongDirsDrives(message));
  EXPECT_EQ(message, "HALCYONBB=" + longMissing +
                         ": 101 characters, longer than a DOS path holds (64), and no existing "
                         "directory that could get a drive letter of its own");
}

struct ShortNameCase {
  const char* hostRel;  // under the test directory, which drive Y is rooted at
  const char* dosName;  // "" when DOS has no name for it
};

TEST_F(DosLongDirsTest, ShortNamesOnlyWhereEveryNameIsADosName) {
  setenv("TESSRA_DRIVE_Y", dir_.c_str(), 1);
  DosPathsResetForTest();  // drives are read once, as at boot
  for (const ShortNameCase& c : {
           ShortNameCase{"COMMAND.COM", "Y:\\COMMAND.COM"},
           ShortNameCase{"bin/COMMAND.COM", "Y:\\bin\\COMMAND.COM"},
           ShortNameCase{"share/tessra/COMMAND.COM", "Y:\\share\\tessra\\COMMAND.COM"},
           ShortNameCase{"a.b/COMMAND.COM", "Y:\\a.b\\COMMAND.COM"},
           ShortNameCase{"build-release/COMMAND.COM", ""},  // 13 characters
           ShortNameCase{"tessra door/COMMAND.COM", ""},    // a blank ends a name in COMSPEC
           ShortNameCase{"a=b/COMMAND.COM", ""},
           ShortNameCase{"a.long/COMMAND.COM", ""},         // 4 after the dot
           ShortNameCase{"a.b.c/COMMAND.COM", ""},
           ShortNameCase{".hidden/COMMAND.COM", ""},
       }) {
    SCOPED_TRACE(c.hostRel);
    EXPECT_EQ(DosShortNameOf(Host(c.hostRel)), c.dosName);
  }
  // A directory part longer than DOS keeps, each name short.
  std::string deep;
  for (int i = 0; i < 8; ++i) deep += "dirname" + std::to_string(i) + "/";
  EXPECT_EQ(DosShortNameOf(Host(deep + "COMMAND.COM")), "");
  // Outside every drive but C, C names it when the whole path is short.
  unsetenv("TESSRA_DRIVE_Y");
  DosPathsResetForTest();  // drives are read once, as at boot
  EXPECT_EQ(DosShortNameOf("/usr/lib/COMMAND.COM"), "C:\\usr\\lib\\COMMAND.COM");
}

TEST_F(DosLongDirsTest, PlatformInterpreterBesideTheProgramThenInTheInstallsDataDirectory) {
  MakeDir("prefix");
  MakeDir("prefix/bin");
  MakeDir("prefix/share");
  MakeDir("prefix/share/tessra");
  const std::string exe = Host("prefix/bin/vrmdsp");
  EXPECT_EQ(DosFindPlatformInterpreter(exe), "");
  WriteHost("prefix/share/tessra/COMMAND.COM", "x");
  EXPECT_EQ(DosFindPlatformInterpreter(exe), Host("prefix/share/tessra/COMMAND.COM"));
  WriteHost("prefix/bin/COMMAND.COM", "x");
  EXPECT_EQ(DosFindPlatformInterpreter(exe), Host("prefix/bin/COMMAND.COM"));
}

TEST_F(DosLongDirsTest, DefaultComspecNamesThePlatformsInterpreterBesideTheProgram) {
  const char* had = std::getenv("COMSPEC");
  const std::string saved = had != nullptr ? had : "";
  std::string message;
  // A sysop's own COMSPEC stays.
  setenv("COMSPEC", "C:\\DOS\\COMMAND.COM /E:1024", 1);
  ASSERT_TRUE(DosSetDefaultComspec(message)) << message;
  EXPECT_EQ(Env("COMSPEC"), "C:\\DOS\\COMMAND.COM /E:1024");
  // None: the COMMAND.COM beside this test program, by a DOS name that maps
  // back to it, with or without a drive of its own (wherever the tree lives).
  unsetenv("COMSPEC");
  ASSERT_TRUE(DosSetDefaultComspec(message)) << message;
  const std::string comspec = Env("COMSPEC");
  DosHostPath path;
  ASSERT_EQ(DosMapPath(comspec, path), kDosOk) << comspec;
  EXPECT_TRUE(path.exists) << comspec;
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  const std::string exePath(exe, static_cast<std::size_t>(n));
  EXPECT_EQ(path.host, exePath.substr(0, exePath.find_last_of('/') + 1) + "COMMAND.COM");
  EXPECT_EQ(DosShortNameOf(path.host), comspec);
  if (saved.empty()) unsetenv("COMSPEC");
  else setenv("COMSPEC", saved.c_str(), 1);
}

}  // namespace
