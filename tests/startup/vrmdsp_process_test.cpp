// The door as a process: switch help, the exit codes of the command line,
// and a local call with host files in HALCYONBB whose drop file comes back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/host_records.h"

namespace {

class VrmdspProcess : public ::testing::Test {
 protected:
  std::filesystem::path dir;

  void SetUp() override {
    char tmpl[] = "/tmp/tessra-vrmdsp-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // No screens: the door shows only the prompt and needs no key.
    Write("VRM_DSP1.CFG", "0\r\nN\r\nBye @USERNAME@\r\n");
    Write("VRM_DSP2.CFG", "");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Runs vrmdsp in the temporary directory; its stdout and stderr go to OUT.
  int Run(const std::string& args, const std::string& env = "") {
    const std::string cmd = "cd '" + dir.string() + "' && env TESSRA_CONSOLE=none " + env +
                            " timeout 20 '" TESSRA_BINARY_DIR "/vrmdsp' " + args +
                            " </dev/null >OUT 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(VrmdspProcess, HelpAndCommandLineExitCodes) {
  EXPECT_EQ(Run("-?"), 0);
  EXPECT_NE(Read("OUT").find(" -T  Time limit override switch"), std::string::npos);
  EXPECT_EQ(Run("X"), 1);
  EXPECT_NE(Read("OUT").find("Unknown or incorrect argument on command line."), std::string::npos);
  EXPECT_EQ(Run("-N12"), 2);
  EXPECT_NE(Read("OUT").find("Invalid or missing value in -N:x."), std::string::npos);
  EXPECT_EQ(Run("-L"), 0);
}

TEST_F(VrmdspProcess, HeadlessTextsReachStderrAsUtf8Lines) {
  // The switch help: its rule of box-drawing characters in UTF-8, LF line
  // ends, no CP437 bytes, no CR, no bell.
  EXPECT_EQ(Run("-?"), 0);
  std::string out = Read("OUT");
  EXPECT_NE(out.find(" \u2500\u2500\u2500"), std::string::npos) << out;
  EXPECT_EQ(out.find('\xC4'), std::string::npos);
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.find('\a'), std::string::npos);
  // The run-time error report for a missing VRM_DSP1.CFG, which before only
  // the caller's screen showed.
  std::filesystem::remove(dir / "VRM_DSP1.CFG");
  EXPECT_EQ(Run(""), 0);
  out = Read("OUT");
  EXPECT_NE(out.find("  Tessra has intercepted a run-time error!\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  DOS ERROR: File not found\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  \u2500\u2500\u2500\u2500\u2500\u2500\u2500[ ERROR INFORMATION ]"), std::string::npos) << out;
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

// A door started where its settings are not: the report names only the
// error, so one line on stderr says which file and which directory, last.
TEST_F(VrmdspProcess, MissingSettingsFileIsNamedWithItsDirectory) {
  const std::string here = std::filesystem::canonical(dir).string();
  struct Case {
    const char* missing;
    std::string line;
  } cases[] = {
      {"VRM_DSP1.CFG", "vrmdsp: VRM_DSP1.CFG: file not found in " + here + "\n"},
      {"VRM_DSP2.CFG", "vrmdsp: VRM_DSP2.CFG: file not found in " + here + "\n"},
  };
  for (const Case& k : cases) {
    const std::string kept = Read(k.missing);
    std::filesystem::remove(dir / k.missing);
    EXPECT_EQ(Run(""), 0) << k.missing;
    std::string out = Read("OUT");
    EXPECT_NE(out.find("  DOS ERROR: File not found\n"), std::string::npos) << out;
    ASSERT_GE(out.size(), k.line.size()) << out;
    EXPECT_EQ(out.substr(out.size() - k.line.size()), k.line) << out;
    Write(k.missing, kept);
  }
}

TEST_F(VrmdspProcess, LocalCallWritesTheDropFileBack) {
  std::filesystem::create_directory(dir / "bbs");
  std::string drop(kDoorInfoSize, '\x5A');
  drop[kDiUserName.offset] = 4;
  drop.replace(1, 4, "JOHN");
  drop[kDiLocalFlag] = 1;
  std::string config(kBoardConfigSize, '\x33');
  Write("bbs/HCYDOOR.DA3", drop);
  Write("bbs/HALCYON.CF3", config);
  EXPECT_EQ(Run("-N3", "HALCYONBB=" + (dir / "bbs").string()), 0);
  std::string back = Read("bbs/HCYDOOR.DA3");
  ASSERT_EQ(back.size(), kDoorInfoSize);
  // Unchanged but for minutesLeft, which a minute boundary during the run
  // may have moved.
  back[kDiMinutesLeft] = drop[kDiMinutesLeft];
  back[kDiMinutesLeft + 1] = drop[kDiMinutesLeft + 1];
  EXPECT_EQ(back, drop);
  EXPECT_EQ(Read("bbs/HALCYON.CF3"), config);
}

TEST_F(VrmdspProcess, ShortHostFilesAreLeftAsTheyWereAndSaidOnStderr) {
  std::filesystem::create_directory(dir / "bbs");
  const std::string drop(100, '\x41');
  Write("bbs/HCYDOOR.DA0", drop);
  Write("bbs/HALCYON.CF0", "");
  const std::string env = "HALCYONBB=" + (dir / "bbs").string();
  // Headless without a line: the door runs locally and says why.
  EXPECT_EQ(Run("", env), 0);
  EXPECT_EQ(Read("bbs/HCYDOOR.DA0"), drop);
  EXPECT_EQ(Read("bbs/HALCYON.CF0"), "");
  const std::string out = Read("OUT");
  EXPECT_NE(out.find("HCYDOOR.DA0 holds 100 bytes, less than one record of 1704"), std::string::npos) << out;
  EXPECT_NE(out.find("HALCYON.CF0 holds 0 bytes"), std::string::npos) << out;
  // With a caller's line bound it does not run at all.
  EXPECT_EQ(Run("", env + " TESSRA_COM1=fd:0"), 1);
  EXPECT_EQ(Read("bbs/HCYDOOR.DA0"), drop);
  EXPECT_NE(Read("OUT").find("HCYDOOR.DA0 holds 100 bytes"), std::string::npos);
}

}  // namespace
