// Shared set-up for the host file tests: a fresh machine and door state, a
// temporary BBS home directory, and helpers to write and read host files.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/dos/dos_files.h"
#include "platform/core/machine.h"
#include "platform/core/program.h"
#include "runtime/door_state.h"

class HostDirTest : public ::testing::Test {
 protected:
  std::filesystem::path dir;

  void SetUp() override {
    MachineReset();
    ProgramReset();
    DoorStateReset();
    ClockUseVirtual(1995, 3, 7, 600000);
    char tmpl[] = "/tmp/tessra-host-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    door.bbsHomeDir = dir.string() + "/";
  }
  void TearDown() override {
    DosCloseAll();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::string PathOf(const std::string& name) const { return (dir / name).string(); }

  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static std::vector<uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  }

  // Runs f; returns the exit code it ended with, or -1 when it returned.
  template <typename F>
  static int ExitCodeOf(F f) {
    try {
      f();
    } catch (const ProgramEnd& end) {
      return end.exitCode;
    }
    return -1;
  }
};
