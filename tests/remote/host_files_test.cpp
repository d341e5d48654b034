// A bound caller's line without usable host files: the door names the file
// on stderr and ends with exit code 1 before it takes the caller on, instead
// of running a silent local call. A drop file the door may read but not
// write ends, after the call, with the run-time error of the write-back.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/remote/remote_door.h"

namespace remote {
namespace {

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.Make());
    site.WriteSettings("1", "N", "Bye");
    site.WriteList({"none"});
    port = FreeTcpPort();
    ASSERT_GT(port, 0);
  }
  std::string Listen() const { return "TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(port) + ",telnet"; }
  // Runs the door and returns its exit code. While the door runs, a caller
  // keeps trying to reach it; one that got through must not have received a
  // single byte (an accepted telnet caller would get the option negotiation
  // at once). The attempts end with the door, so a door that ends at once
  // is not kept waiting on a connect timeout.
  int RunRefused(const std::vector<std::string>& env, const std::vector<std::string>& args = {}) {
    DoorProcess door;
    if (!door.Start(site, env, {}, args)) return -2;
    Caller caller;
    const long long deadline = NowMs() + 10000;
    while (door.Running() && NowMs() < deadline) {
      if (caller.ConnectTcp(port, 20)) {
        caller.ReadToEnd(5000);
        EXPECT_EQ(caller.received, "") << "the caller was taken on";
        break;
      }
    }
    return door.Wait(5000);
  }
  DoorSite site;
  int port = -1;
};

TEST_F(HostFiles, BoundLineWithoutADropFileEndsBeforeAnyCaller) {
  struct Case {
    const char* what;
    void (*prepare)(const DoorSite&);
    std::vector<std::string> args;
    std::string said;
  };
  const Case cases[] = {
      {"no drop file", [](const DoorSite& s) { fs::remove(s.bbs / "HCYDOOR.DA0"); }, {}, "HCYDOOR.DA0 was not found"},
      {"node 1 with only node 0's files", [](const DoorSite&) {}, {"-N1"}, "HCYDOOR.DA1 was not found"},
      {"a directory", [](const DoorSite& s) {
         fs::remove(s.bbs / "HCYDOOR.DA0");
         fs::create_directory(s.bbs / "HCYDOOR.DA0");
       }, {}, "HCYDOOR.DA0"},
      {"no board configuration", [](const DoorSite& s) { fs::remove(s.bbs / "HALCYON.CF0"); }, {}, "HALCYON.CF0 was not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(site.Make());
    c.prepare(site);
    port = FreeTcpPort();
    EXPECT_EQ(RunRefused({Listen()}, c.args), 1) << site.Stderr();
    const std::string err = site.Stderr();
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_NE(err.find("TESSRA_COM1 is set"), std::string::npos) << err;
  }
}

// COM5..8 have no word in the BIOS data area; a caller's line there is
// seen all the same.
TEST_F(HostFiles, BoundLineBeyondTheFourBiosPortsWithoutADropFileEndsToo) {
  fs::remove(site.bbs / "HCYDOOR.DA0");
  EXPECT_EQ(RunRefused({"TESSRA_COM5=tcp-listen:127.0.0.1:" + std::to_string(port) + ",telnet"}), 1)
      << site.Stderr();
  const std::string err = site.Stderr();
  EXPECT_NE(err.find("HCYDOOR.DA0 was not found"), std::string::npos) << err;
  EXPECT_NE(err.find("TESSRA_COM5 is set"), std::string::npos) << err;
}

TEST_F(HostFiles, DropFileNamingAPortWithoutALineNamesTheSetting) {
  // COM2 in the drop file, only COM1 bound: the caller on COM1 is never
  // taken on, and the sysop reads which setting is missing.
  RecSetU8(site.drop.bytes, kDiComPortNumber, 2);
  std::ofstream(site.bbs / "HCYDOOR.DA0", std::ios::binary) << site.OriginalDrop();
  const int code = RunRefused({Listen()});
  const std::string err = site.Stderr();
  EXPECT_NE(err.find("TESSRA_COM2 is not set"), std::string::npos) << err;
  EXPECT_NE(err.find("Failed to open port..."), std::string::npos) << err;
  EXPECT_EQ(code, 202) << err;
  EXPECT_EQ(site.DropFileDifference(60, 60), "");

  // The same through the FOSSIL, which reaches no register of the port.
  RecSetU8(site.drop.bytes, kDiCommDriver, kCommDriverFossil);
  std::ofstream(site.bbs / "HCYDOOR.DA0", std::ios::binary) << site.OriginalDrop();
  port = FreeTcpPort();
  const int fossilCode = RunRefused({Listen()});
  const std::string fossilErr = site.Stderr();
  EXPECT_NE(fossilErr.find("TESSRA_COM2 is not set"), std::string::npos) << fossilErr;
  EXPECT_NE(fossilErr.find("Failed to open port..."), std::string::npos) << fossilErr;
  EXPECT_NE(fossilCode, 0) << fossilErr;
}

TEST_F(HostFiles, CallerIsTakenOnWhenTheFossilOpensThePort) {
  // The FOSSIL reaches the UART through the same registers: its port open
  // takes the waiting caller on too.
  RecSetU8(site.drop.bytes, kDiCommDriver, kCommDriverFossil);
  std::ofstream(site.bbs / "HCYDOOR.DA0", std::ios::binary) << site.OriginalDrop();
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {Listen()}));
  Caller caller;
  ASSERT_TRUE(caller.ConnectTcp(port));
  ASSERT_TRUE(caller.ReadUntil("Bye")) << site.Stderr();
  ASSERT_TRUE(caller.Send("x"));
  caller.ReadToEnd();
  EXPECT_EQ(door.Wait(), 0) << site.Stderr();
}

TEST_F(HostFiles, LocalSwitchStillRunsWithoutHostFiles) {
  fs::remove(site.bbs / "HCYDOOR.DA0");
  site.WriteSettings("0", "N", "Bye");  // no screen: no key to wait for
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {Listen()}, {}, {"-L"}));
  EXPECT_EQ(door.Wait(), 0) << site.Stderr();
}

TEST_F(HostFiles, ReadOnlyDropFileIsReadWithoutWriteAccess) {
  // Readable but not writable: the call runs, as the read takes no write
  // access (the write-back then fails, which the next test shows).
  if (::geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
  ASSERT_EQ(::chmod((site.bbs / "HCYDOOR.DA0").c_str(), 0444), 0);
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {Listen()}));
  Caller caller;
  ASSERT_TRUE(caller.ConnectTcp(port));
  ASSERT_TRUE(caller.ReadUntil("Bye")) << site.Stderr();
  ASSERT_TRUE(caller.Send("x"));
  caller.ReadToEnd();
  EXPECT_EQ(door.Wait(), 5) << site.Stderr();
  EXPECT_EQ(site.DropFileNow(), site.OriginalDrop());
}

TEST_F(HostFiles, WriteBackThatCannotOpenItsFileIsARunTimeError) {
  // The drop file gives way to a directory during the call: the write-back
  // cannot open it. That is reported, on stderr when headless, and its
  // number is the exit code.
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {Listen()}));
  Caller caller;
  ASSERT_TRUE(caller.ConnectTcp(port));
  ASSERT_TRUE(caller.ReadUntil("Bye")) << site.Stderr();
  fs::remove(site.bbs / "HCYDOOR.DA0");
  fs::create_directory(site.bbs / "HCYDOOR.DA0");
  ASSERT_TRUE(caller.Send("x"));
  caller.ReadToEnd();
  EXPECT_EQ(door.Wait(), 5) << site.Stderr();
  const std::string err = site.Stderr();
  EXPECT_NE(err.find("Tessra has intercepted a run-time error!"), std::string::npos) << err;
  EXPECT_NE(err.find("DOS ERROR: File access denied"), std::string::npos) << err;
}

// Modification time of a file in nanoseconds (0 when it cannot be read).
long long MTimeNs(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
}

TEST_F(HostFiles, WriteThatFailsNamesTheFileAndTheOtherStillGoesBack) {
  // A drop file on a full disk (/dev/full reads as zeros and takes no
  // byte): its write-back fails. The message names it and the reason, the
  // board configuration is still written back, and the exit code is the
  // write's error.
  fs::remove(site.bbs / "HCYDOOR.DA0");
  fs::create_symlink("/dev/full", site.bbs / "HCYDOOR.DA0");
  site.WriteSettings("0", "N", "Bye");  // no screen: the door ends at once
  const long long before = MTimeNs(site.bbs / "HALCYON.CF0");
  ::poll(nullptr, 0, 20);  // a rewrite gets a later time stamp
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {}, {}, {"-L"}));
  EXPECT_EQ(door.Wait(), 101) << site.Stderr();
  const std::string err = site.Stderr();
  EXPECT_NE(err.find("HCYDOOR.DA0 back: I/O ERROR: Disk write error"), std::string::npos) << err;
  EXPECT_NE(err.find("Tessra has intercepted a run-time error!"), std::string::npos) << err;
  EXPECT_GT(MTimeNs(site.bbs / "HALCYON.CF0"), before) << "the board configuration was not written back";
  EXPECT_EQ(site.ConfigNow(), site.OriginalConfig());
}

// Another user who may write in the BBS's directory puts something in the
// place of a host file during the call: the write-back never goes through
// it, the file it points at keeps its bytes, and the refusal names the file.
TEST_F(HostFiles, WriteBackNeverGoesToAFilePutInPlaceOfTheOneRead) {
  struct Case {
    const char* what;
    const char* file;
    void (*plant)(const fs::path& at, const fs::path& victim);
  };
  const Case cases[] = {
      {"drop file: a link", "HCYDOOR.DA0", [](const fs::path& at, const fs::path& v) { fs::create_symlink(v, at); }},
      {"drop file: a hard link", "HCYDOOR.DA0", [](const fs::path& at, const fs::path& v) { fs::create_hard_link(v, at); }},
      {"drop file: renamed over", "HCYDOOR.DA0",
       [](const fs::path& at, const fs::path& v) {
         fs::copy_file(v, at.string() + ".tmp");
         fs::rename(at.string() + ".tmp", at);
       }},
      {"board configuration: a link", "HALCYON.CF0",
       [](const fs::path& at, const fs::path& v) { fs::create_symlink(v, at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(site.Make());
    site.WriteSettings("1", "N", "Bye");
    site.WriteList({"none"});
    const fs::path victim = site.root / "victim";
    const std::string precious(20000, 'P');
    std::ofstream(victim, std::ios::binary | std::ios::trunc) << precious;
    port = FreeTcpPort();
    DoorProcess door;
    ASSERT_TRUE(door.Start(site, {Listen()}));
    Caller caller;
    ASSERT_TRUE(caller.ConnectTcp(port));
    ASSERT_TRUE(caller.ReadUntil("Bye")) << site.Stderr();
    const fs::path at = site.bbs / c.file;
    fs::remove(at);
    c.plant(at, victim);
    ASSERT_TRUE(caller.Send("x"));
    caller.ReadToEnd();
    EXPECT_EQ(door.Wait(), 5) << site.Stderr();
    EXPECT_TRUE(site.ReadFile(victim) == precious) << "written through what was planted";
    const std::string err = site.Stderr();
    EXPECT_NE(err.find(std::string(c.file) + " is not the file the door read"), std::string::npos) << err;
    EXPECT_NE(err.find(std::string(c.file) + " back: DOS ERROR: File access denied"), std::string::npos) << err;
  }
}

// The door ends the call itself (inactivity, the caller's time) or the
// caller hangs up, and then the drop file cannot be written back: the exit
// code is the write-back's error, so the BBS learns that its drop file was
// not updated, not 99.
TEST_F(HostFiles, FailedWriteBackWinsOverTheCallsOwnEnd) {
  struct Case {
    const char* what;
    int minutesLeft;
    bool callerHangsUp;
  };
  const Case cases[] = {
      {"inactivity", 60, false},
      {"time limit", 1, false},
      {"caller hung up", 60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(site.Make(c.minutesLeft));
    site.WriteSettings("1", "N", "Bye");
    site.WriteList({"none"});
    port = FreeTcpPort();
    DoorProcess door;
    // 180 s of inactivity and a minute of the caller's time pass in well
    // under two seconds.
    ASSERT_TRUE(door.Start(site, {Listen(), "TESSRA_CLOCK_RATE=120"}));
    Caller caller;
    ASSERT_TRUE(caller.ConnectTcp(port));
    ASSERT_TRUE(caller.ReadUntil("Bye")) << site.Stderr();
    fs::remove(site.bbs / "HCYDOOR.DA0");
    fs::create_directory(site.bbs / "HCYDOOR.DA0");
    if (c.callerHangsUp) caller.Close();
    else caller.ReadToEnd();
    EXPECT_EQ(door.Wait(), 5) << site.Stderr();
    const std::string err = site.Stderr();
    EXPECT_NE(err.find("HCYDOOR.DA0 back: DOS ERROR: File access denied"), std::string::npos) << err;
    EXPECT_NE(err.find("DOS ERROR: File access denied"), std::string::npos) << err;
    fs::remove(site.bbs / "HCYDOOR.DA0");
  }
}

}  // namespace
}  // namespace remote
