// Test fixture for the DOS services: a fresh temporary directory that is the
// process's current directory for the test, with helpers to lay out files.
#pragma once
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_paths.h"
#include "platform/core/machine.h"
#include "platform/dos/record_file.h"

// Isolates tests of the DOS services from one another and from the environment: SetUp resets the
// machine, handle and path state and moves into a new directory, and TearDown undoes this after
// checking for handles left open. A derived fixture that overrides either method must call this
// one as well. The helpers reach files through absolute host paths and host calls, so a test can
// lay out names in exact case and check what the DOS calls did on disk.
class DosTestDir : public ::testing::Test {
 protected:
  void SetUp() override {
    MachineReset();
    DosResetForTest();
    fileMode = kDefaultFileMode;
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    char pattern[] = "/tmp/tessra-dos-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // Drive variables inherited from the shell would map letters to outside directories. They must
    // go before DosPathsResetForTest, because the drives are read only once after it.
    for (char letter = 'A'; letter <= 'Z'; ++letter) unsetenv(DriveVar(letter).c_str());
    DosPathsResetForTest();
  }

  void TearDown() override {
    EXPECT_EQ(DosOpenHandleCount(), 0) << "a test left handles open";
    DosResetForTest();
    for (char letter = 'A'; letter <= 'Z'; ++letter) unsetenv(DriveVar(letter).c_str());
    DosPathsResetForTest();
    if (chdir(oldCwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << oldCwd_;
    // A test may leave read-only entries behind, so write permission comes back before the
    // removal.
    std::string command = "chmod -R u+w '" + dir_ + "' && rm -rf '" + dir_ + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
  }

  static std::string DriveVar(char letter) { return std::string("TESSRA_DRIVE_") + letter; }

  std::string Host(const std::string& rel) const { return dir_ + "/" + rel; }

  void MakeDir(const std::string& rel) const { ASSERT_EQ(mkdir(Host(rel).c_str(), 0777), 0) << rel; }

  void WriteHost(const std::string& rel, const std::string& bytes) const {
    std::ofstream out(Host(rel), std::ios::binary);
    out << bytes;
  }

  std::string ReadHost(const std::string& rel) const {
    std::ifstream in(Host(rel), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  bool HostExists(const std::string& rel) const {
    struct stat st;
    return lstat(Host(rel).c_str(), &st) == 0;
  }

  std::string dir_;
  std::string oldCwd_;
};
