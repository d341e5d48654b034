// Fixture for command execution and swapping: a fresh machine with the DOS
// arena, a short temporary directory as the current one (DOS names are 8.3),
// TMP inside it, host programs written as small shell scripts, and a
// snapshot of every block the door owns.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bios/bios_setup.h"
#include "platform/bios/ems_driver.h"
#include "platform/bios/xms_driver.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/dos/dos_exec.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/dos_paths.h"
#include "shell/env_table.h"
#include "shell/exec_program.h"
#include "shell/program_search.h"

namespace fs = std::filesystem;

// Every block the door owns, MCB included, by MCB segment.
inline std::map<uint16_t, std::string> DoorBlocks() {
  std::map<uint16_t, std::string> blocks;
  const uint16_t psp = DosPspSeg();
  uint16_t seg = kFirstMcbSeg;
  while (true) {
    const char sig = static_cast<char>(MemReadB(seg, 0));
    const uint16_t size = MemReadW(seg, kMcbSize);
    if (MemReadW(seg, kMcbOwner) == psp) {
      blocks[seg] = std::string(reinterpret_cast<const char*>(MemPtr(seg, 0)), (size + 1u) * 16u);
    }
    if (sig != 'M') break;
    seg = static_cast<uint16_t>(seg + 1 + size);
  }
  return blocks;
}

// Where two snapshots differ first (empty when equal).
inline std::string BlocksDiff(const std::map<uint16_t, std::string>& a,
                              const std::map<uint16_t, std::string>& b) {
  if (a.size() != b.size()) return "block count " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
  for (const auto& [seg, bytes] : a) {
    auto it = b.find(seg);
    if (it == b.end()) return "block " + std::to_string(seg) + " missing";
    if (it->second.size() != bytes.size()) return "block " + std::to_string(seg) + " size";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != it->second[i]) {
        return "block " + std::to_string(seg) + " offset " + std::to_string(i) + ": " +
               std::to_string(static_cast<uint8_t>(bytes[i])) + " vs " + std::to_string(static_cast<uint8_t>(it->second[i]));
      }
    }
  }
  return {};
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MachineReset();
    BiosSetup();
    DosResetForTest();
    EnvTableReset();
    CommandProcessorReset();
    oldCwd_ = fs::current_path();
    oldPath_ = getenv("PATH") != nullptr ? getenv("PATH") : "";
    char pattern[] = "/tmp/tsXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
    fs::create_directory(dir_ / "tmp");
    setenv("TMP", (dir_ / "tmp").c_str(), 1);
    unsetenv("TEMP");
    unsetenv("COMSPEC");
    // The platform's COMMAND.COM beside the test program, through a drive
    // of its own so that its DOS name is short wherever the tree lives.
    setenv("TESSRA_DRIVE_Y", TESSRA_BINARY_DIR, 1);
    DosPathsResetForTest();  // drives are read once, as at boot
    setenv("COMSPEC", "Y:\\COMMAND.COM", 1);
    setenv("PATH", "/usr/bin:/bin", 1);
    DosArenaReset();
    FindCommandProcessor();  // its strings stay on the heap from the first run on
  }

  void TearDown() override {
    EXPECT_EQ(DosOpenHandleCount(), 0) << "a test left handles open";
    DosResetForTest();
    EnvTableReset();
    CommandProcessorReset();
    DosExecSetChildHook(nullptr);
    EmsInstall(0);
    XmsInstall(0);
    fs::current_path(oldCwd_);
    setenv("PATH", oldPath_.c_str(), 1);
    for (const char* v : {"TMP", "TEMP", "COMSPEC", "TESSRA_DRIVE_Y"}) unsetenv(v);
    DosPathsResetForTest();
    fs::remove_all(dir_);
  }

  // A host program: an executable shell script.
  void Script(const std::string& name, const std::string& body) const {
    std::ofstream(dir_ / name) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(dir_ / name, fs::perms::owner_all);
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> TmpFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "tmp")) names.push_back(e.path().filename());
    return names;
  }

  fs::path dir_;
  fs::path oldCwd_;
  std::string oldPath_;
};
