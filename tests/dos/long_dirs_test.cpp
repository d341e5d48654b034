// Long host directories in HALCYONBB, TMP and TEMP: a drive letter of their
// own with the variable set to its root, shared when two name one directory,
// and a long HALCYONBB that names nothing refused.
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

}  // namespace
