// Shared data files of the front header and the DOS region locks under them:
// made when missing, read and replaced whole, held against a second open in
// the door and against another process, the wait that gives up, and the
// messages of what fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_locks.h"
#include "tessra/door.h"
#include "tests/input/door_rig.h"

namespace {

namespace fs = std::filesystem;

class SharedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    BootDoorRig();
    char pattern[] = "/tmp/tessra-shared-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    wall = (dir / "WALL.TXT").string();
  }
  void TearDown() override {
    SetStdOutWriter(nullptr);
    EXPECT_EQ(DosOpenHandleCount(), 0) << "a test left handles open";
    DosResetForTest();
    fs::remove_all(dir);
  }
  // A lock as another node's door takes it: its own open of the file.
  int LockFromOutside() const {
    const int fd = open(wall.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 0;  // to the end and beyond
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) ADD_FAILURE() << "cannot lock " << wall;
    return fd;
  }

  fs::path dir;
  std::string wall;
  std::string error;
};

TEST_F(SharedFiles, MadeWhenMissingReadAndReplacedWhole) {
  tessra::SharedFile file;
  ASSERT_TRUE(tessra::OpenShared(wall, file, error)) << error;
  EXPECT_TRUE(fs::exists(wall));
  std::string contents = "x";
  ASSERT_TRUE(tessra::ReadShared(file, contents, error)) << error;
  EXPECT_EQ(contents, "");
  ASSERT_TRUE(tessra::WriteShared(file, "first line\r\nsecond line\r\n", error)) << error;
  ASSERT_TRUE(tessra::WriteShared(file, "short\r\n", error)) << error;
  ASSERT_TRUE(tessra::ReadShared(file, contents, error)) << error;
  EXPECT_EQ(contents, "short\r\n");
  tessra::CloseShared(file);
  tessra::CloseShared(file);  // a second close does nothing
  EXPECT_EQ(file.handle, 0);
  std::ifstream in(wall, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "short\r\n");
  EXPECT_FALSE(tessra::ReadShared(file, contents, error));
  EXPECT_NE(error.find("is not open"), std::string::npos) << error;
}

TEST_F(SharedFiles, ASecondOpenWaitsForTheFirstAndGivesUp) {
  tessra::SharedFile first, second;
  ASSERT_TRUE(tessra::OpenShared(wall, first, error)) << error;
  const int32_t before = SecondsSinceEvening();
  EXPECT_FALSE(tessra::OpenShared(wall, second, error, 3));
  const int32_t waited = SecondsSinceEvening() - before;
  EXPECT_GE(waited, 3);
  EXPECT_LE(waited, 4);
  EXPECT_EQ(error, wall + " stayed locked by another node for 3 seconds");
  EXPECT_EQ(second.handle, 0);
  tessra::CloseShared(first);
  ASSERT_TRUE(tessra::OpenShared(wall, second, error, 0)) << error;
  tessra::CloseShared(second);
}

TEST_F(SharedFiles, AnotherProcessesLockHoldsTheDoorOff) {
  const int outside = LockFromOutside();
  tessra::SharedFile file;
  EXPECT_FALSE(tessra::OpenShared(wall, file, error, 1));
  close(outside);
  ASSERT_TRUE(tessra::OpenShared(wall, file, error, 1)) << error;
  // Held by the door, the region is refused to the outside too.
  const int fd = open(wall.c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  EXPECT_NE(fcntl(fd, F_OFD_SETLK, &lock), 0);
  tessra::CloseShared(file);
  EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  close(fd);
}

TEST_F(SharedFiles, RegionLocks) {
  std::ofstream(wall) << "data";
  DosHandle a = 0, b = 0;
  ASSERT_EQ(DosOpen(wall, kOpenReadWrite | kShareDenyNone, a), kDosOk);
  ASSERT_EQ(DosOpen(wall, kOpenReadWrite | kShareDenyNone, b), kDosOk);
  EXPECT_EQ(DosLockRegion(a, 0, 10), kDosOk);
  EXPECT_EQ(DosLockRegion(b, 5, 10), kDosLockViolation);
  EXPECT_EQ(DosLockRegion(b, 10, 100), kDosOk);  // past the end of the file, beside a's
  EXPECT_EQ(DosLockRegion(a, 0, 0), kDosInvalidFunction);
  EXPECT_EQ(DosUnlockRegion(a, 0, 10), kDosOk);
  EXPECT_EQ(DosLockRegion(b, 5, 5), kDosOk);
  EXPECT_EQ(DosLockRegion(99, 0, 1), kDosInvalidHandle);
  DosClose(b);  // closing unlocks what the handle held
  EXPECT_EQ(DosLockRegion(a, 0, 200), kDosOk);
  DosClose(a);
}

TEST_F(SharedFiles, FailuresAreSaid) {
  tessra::SharedFile file;
  const std::string nowhere = (dir / "no" / "WALL.TXT").string();
  EXPECT_FALSE(tessra::OpenShared(nowhere, file, error));
  EXPECT_EQ(error, "cannot open " + nowhere + ": Path not found (DOS error 3)");
  EXPECT_FALSE(tessra::WriteShared(file, "x", error));
  EXPECT_NE(error.find("is not open"), std::string::npos) << error;
}

}  // namespace
