// DoorStartup from the command line and the host files, and the exit
// handler's write-back: switches, node numbers, home directory forms, local
// fall-backs, byte-exact round trips, damaged and odd files, error exits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "tests/host/host_test_support.h"
#include "comm/comm_init.h"
#include "comm/port.h"
#include "platform/dos/dos_env.h"
#include "platform/bios/text_console.h"
#include "platform/bios/video_bios.h"
#include "runtime/door_startup.h"
#include "runtime/error_report.h"
#include "runtime/exit_handler.h"
#include "tests/output/fake_port.h"

namespace {

// Collects the text that reaches Capture. Tests search it with find instead of comparing it whole,
// so text around the expected part does not matter. SetUp and Restart empty it, which keeps one
// run's messages from satisfying a later check.
std::string gOut;
void Capture(std::string_view text) { gOut += text; }

// Each test runs in a directory that HALCYONBB names, so DoorStartup finds there the host files
// the test wrote. Start runs start-up and leaves the door state in place for inspection, End then
// halts and so runs the exit chain, and Restart must come between two runs in one test.
class Startup : public HostDirTest {
 protected:
  void SetUp() override {
    HostDirTest::SetUp();
    // PassOneFlagsAndMessages expects -D to turn this off, which proves something only if it is on
    // beforehand.
    consoleDirectVideo = true;
    CommInit();
    gOut.clear();
    SetStdOutWriter(Capture);
    ::setenv("HALCYONBB", dir.c_str(), 1);
  }
  void TearDown() override {
    SetStdOutWriter(nullptr);
    ::unsetenv("HALCYONBB");
    HostDirTest::TearDown();
  }
  // Starts the door with these parameters; -1 when DoorStartup returned.
  int Start(std::vector<const char*> params) {
    // The program name takes the argv[0] place, so the first entry of params is the first real
    // argument. The vector is a copy, so the caller's table keeps its own params[0] for the
    // failure message.
    params.insert(params.begin(), "vrmdsp");
    ProgramSetArgs(static_cast<int>(params.size()), params.data());
    return ExitCodeOf(DoorStartup);
  }
  // A fresh start: door state, exit chain and comm layer as at program start.
  static void Restart() {
    // Host files from the run before stay in the directory. A test that restarts therefore
    // overwrites them, removes them or moves to another node number.
    DoorStateReset();
    ProgramReset();
    CommInit();
    gOut.clear();
  }
  // Returns the code the process would end with, which need not be the code passed in: a failed
  // write-back turns Halt(0) into 2 or 101 in the tests below.
  static int End(int code = 0) { return ExitCodeOf([code] { Halt(code); }); }

  // Builds a full-size record that is zero except for the fields start-up decisions depend on
  // here. Tests that need another value change the returned bytes before writing them.
  static std::vector<uint8_t> DropFile(bool ansi, bool local, int16_t minutes) {
    std::vector<uint8_t> b(kDoorInfoSize, 0);
    b[kDiAnsiFlag] = ansi;
    b[kDiLocalFlag] = local;
    // The 16-bit value is stored low byte first: 30 becomes 1Eh 00h, and 300 (012Ch) would become
    // 2Ch 01h.
    b[kDiMinutesLeft] = static_cast<uint8_t>(minutes);
    b[kDiMinutesLeft + 1] = static_cast<uint8_t>(minutes >> 8);
    // A number within 1 to 8, so a start that is not local gets as far as opening the port.
    b[kDiComPortNumber] = 1;
    return b;
  }
};

// Both "-" and "/" introduce a switch and letter case does not matter. An unknown letter is
// ignored, while a word without a switch character, or a lone "-", ends with 1. -N takes exactly
// one character after it: "-N", "-N12" and "-N:5" end with 2, and "-NA" passes but leaves node 0.
// Arguments are taken in order, so "-? X" ends with 0 and "X -?" with 1.
TEST_F(Startup, SwitchTable) {
  struct Case {
    std::vector<const char*> params;
    int exitCode;  // -1: start-up returned
    int node;
  } cases[] = {
      {{}, -1, 0},           {{"/N5"}, -1, 5},      {{"-n5"}, -1, 5},    {{"-NA"}, -1, 0},
      {{"-N"}, 2, 0},        {{"-N12"}, 2, 0},      {{"-N:5"}, 2, 0},    {{"-X"}, -1, 0},
      {{"X"}, 1, 0},         {{"-"}, 1, 0},         {{"/?"}, 0, 0},      {{"-?", "X"}, 0, 0},
      {{"X", "-?"}, 1, 0},   {{"-n9", "-q"}, -1, 9}, {{"-Xtra", "/d"}, -1, 0},
  };
  for (const Case& c : cases) {
    Restart();
    EXPECT_EQ(Start(c.params), c.exitCode) << (c.params.empty() ? "(none)" : c.params[0]);
    // The node is compared only when start-up returned; for the other rows the 0 in the table is
    // just a filler.
    if (c.exitCode == -1) {
      EXPECT_EQ(door.nodeNumber, c.node);
    }
  }
}

TEST_F(Startup, PassOneFlagsAndMessages) {
  EXPECT_EQ(Start({"-D", "-q"}), -1);
  EXPECT_FALSE(door.directVideo);
  EXPECT_FALSE(consoleDirectVideo);  // the local screen now goes through the BIOS
  EXPECT_TRUE(door.quietMode);
  // Neither -L nor -C was given. With no host files in the directory, start-up falls back to a
  // local run, and that also turns the carrier check off.
  EXPECT_TRUE(door.localMode);
  EXPECT_FALSE(door.carrierCheck);

  Restart();
  EXPECT_EQ(Start({"-N12"}), 2);
  EXPECT_NE(gOut.find("Tessra 2.66: Abnormal termination.\r\nERROR #2 Invalid or missing value "
                      "in -N:x. \"x\" should be 0..9\r\n\r\nUse /? or -? for help"),
            std::string::npos)
      << gOut;
  Restart();
  EXPECT_EQ(Start({"Z"}), 1);
  EXPECT_NE(gOut.find("ERROR #1 Unknown or incorrect argument on command line.\r\n"),
            std::string::npos);
  Restart();
  EXPECT_EQ(Start({"-?"}), 0);
  EXPECT_NE(gOut.find(" -N  Node number switch\r\n"), std::string::npos);
  EXPECT_NE(gOut.find(" Valid command line switches for all doors written with Tessra Version 2.66"),
            std::string::npos);
}

// A backslash is added unless the value already ends in "\" or "/", even after a path with forward
// slashes. An empty value stays empty, which makes the file name relative to the current
// directory.
TEST_F(Startup, HomeDirectoryForms) {
  struct Case {
    const char* value;
    const char* dropFile;
  } cases[] = {
      {"C:\\BBS", "C:\\BBS\\HCYDOOR.DA0"},
      {"C:\\BBS\\", "C:\\BBS\\HCYDOOR.DA0"},
      {"/srv/bbs", "/srv/bbs\\HCYDOOR.DA0"},
      {"/srv/bbs/", "/srv/bbs/HCYDOOR.DA0"},
      {"", "HCYDOOR.DA0"},
  };
  for (const Case& c : cases) {
    ::setenv("HALCYONBB", c.value, 1);
    SetBbsHomeDir();
    EXPECT_EQ(DropFileName(), c.dropFile);
  }
  ::setenv("HALCYONBB", std::string(100, 'D').c_str(), 1);
  SetBbsHomeDir();
  // The 100 characters are cut to 79. No separator follows at that length, so the file name below
  // is joined directly to the last "D".
  EXPECT_EQ(door.bbsHomeDir.size(), 79u);
  // The node number becomes the last character of the extension, here CF3.
  door.nodeNumber = 3;
  EXPECT_EQ(BoardConfigFileName(), std::string(79, 'D') + "HALCYON.CF3");
}

TEST_F(Startup, DropFileWithoutBoardConfigForcesLocalWithColourStrings) {
  // The record says the call is not local, so the local mode expected below can come only from the
  // missing board configuration.
  WriteFile("HCYDOOR.DA0", DropFile(true, false, 30));
  EXPECT_EQ(Start({}), -1);
  EXPECT_TRUE(door.doorInfoLoaded);
  EXPECT_FALSE(door.boardConfigLoaded);
  EXPECT_TRUE(door.ansiEnabled);
  EXPECT_EQ(door.minutesAllowed, 30);
  EXPECT_TRUE(door.localMode);
  EXPECT_FALSE(door.carrierCheck);
  EXPECT_EQ(door.comPort, nullptr);
  // The record is filled with default colour strings although boardConfigLoaded is false, so code
  // that reads the colours needs no check of that flag.
  const auto& bc = door.boardConfig.bytes;
  EXPECT_EQ(RecPString(bc, kBcColourString1), "\x1b[0;37m");
  EXPECT_EQ(RecPString(bc, kBcColourString2), "\x1b[0;1;34m");
  EXPECT_EQ(RecPString(bc, kBcColourString3), "\x1b[0;1;37m");
  EXPECT_EQ(RecPString(bc, kBcColourString4), "\x1b[0;34m");
  EXPECT_EQ(RecPString(bc, kBcSysopChatColour), "\x1b[0;1;33m");
  EXPECT_EQ(RecPString(bc, kBcUserChatColour), "\x1b[0;1;36m");
}

TEST_F(Startup, LocalFlagsAndSwitchesKeepThePortClosed) {
  WriteFile("HCYDOOR.DA0", DropFile(false, true, 10));
  // A full-size record counts as loaded even when it is all zeros. That leaves the drop file's
  // local flag as the reason for local mode.
  WriteFile("HALCYON.CF0", std::vector<uint8_t>(kBoardConfigSize, 0));
  EXPECT_EQ(Start({}), -1);
  EXPECT_TRUE(door.localMode);
  EXPECT_FALSE(door.ansiEnabled);
  EXPECT_EQ(door.comPort, nullptr);

  Restart();
  // Now the record asks for a remote call with ANSI, and HALCYON.CF0 is still there from the first
  // half, so the results below come from the switches overriding the host files.
  WriteFile("HCYDOOR.DA0", DropFile(true, false, 10));
  EXPECT_EQ(Start({"-L", "-A", "-T", "-C"}), -1);
  EXPECT_TRUE(door.localMode);
  EXPECT_FALSE(door.ansiEnabled);
  EXPECT_FALSE(door.timeLimitOn);
  EXPECT_FALSE(door.carrierCheck);
  EXPECT_EQ(door.comPort, nullptr);
}

TEST_F(Startup, NodeSwitchPicksTheFiles) {
  // Only node 5's file exists, so a start that ignored the switch would load nothing.
  WriteFile("HCYDOOR.DA5", DropFile(true, true, 10));
  EXPECT_EQ(Start({"/n5"}), -1);
  EXPECT_TRUE(door.doorInfoLoaded);
  // The stored name keeps the DOS backslash after the host's own path. Since doorInfoLoaded is
  // true, the file was opened under this mixed form.
  EXPECT_EQ(door.doorInfoFile, dir.string() + "\\HCYDOOR.DA5");
}

TEST_F(Startup, OddHostFilesNeverCrash) {
  // A directory, an empty file, a short file, a file of 255s.
  std::filesystem::create_directory(dir / "HCYDOOR.DA0");
  EXPECT_EQ(Start({}), -1);
  EXPECT_FALSE(door.doorInfoLoaded);

  Restart();
  WriteFile("HCYDOOR.DA1", {});
  EXPECT_EQ(Start({"-N1"}), -1);
  EXPECT_FALSE(door.doorInfoLoaded);  // less than a record is not used
  // The record must still equal a default one, so no partial read is left in it.
  EXPECT_EQ(door.doorInfo.bytes, DoorInfo{}.bytes);

  Restart();
  WriteFile("HCYDOOR.DA2", std::vector<uint8_t>(kDoorInfoSize, 0xFF));
  WriteFile("HALCYON.CF2", std::vector<uint8_t>(kBoardConfigSize, 0xFF));
  EXPECT_EQ(Start({"-N2", "-L"}), -1);
  // The length byte is 255 in both strings, but a read stops at the field's capacity: 30
  // characters for the user name, 255 for the location.
  EXPECT_EQ(RecPString(door.doorInfo.bytes, kDiUserName).size(), 30u);
  EXPECT_EQ(RecPString(door.boardConfig.bytes, kBcBbsLocation).size(), 255u);
  EXPECT_EQ(End(), 0);
}

TEST_F(Startup, RoundTripChangesOnlyMinutesLeft) {
  // The 300 extra bytes show that the write-back replaces only the record and neither truncates
  // the file nor touches what follows.
  const std::vector<uint8_t> drop = RandomBytes(kDoorInfoSize + 300, 1);  // longer than a record
  const std::vector<uint8_t> board = RandomBytes(kBoardConfigSize, 2);
  WriteFile("HCYDOOR.DA0", drop);
  WriteFile("HALCYON.CF0", board);
  // The random records may hold any local flag and port number; -L keeps the run off the port
  // whatever they say.
  ASSERT_EQ(Start({"-L"}), -1);
  // Set after Start, because start-up takes minutesAllowed from the record, where it is random
  // here. The exit handler then stores 25 as 19h 00h.
  door.minutesAllowed = 25;
  EXPECT_EQ(End(), 0);
  std::vector<uint8_t> expected = drop;
  const int16_t left = 25;  // the virtual clock has not moved since the read
  expected[kDiMinutesLeft] = static_cast<uint8_t>(left);
  expected[kDiMinutesLeft + 1] = static_cast<uint8_t>(left >> 8);
  EXPECT_EQ(ReadFile("HCYDOOR.DA0"), expected);
  EXPECT_EQ(ReadFile("HALCYON.CF0"), board);
}

TEST_F(Startup, TimeLimitOffWritesTheDropFileBackUnchanged) {
  const std::vector<uint8_t> drop = RandomBytes(kDoorInfoSize, 3);
  WriteFile("HCYDOOR.DA0", drop);
  WriteFile("HALCYON.CF0", RandomBytes(kBoardConfigSize, 4));
  // With -T the minutes field is not updated either, so the whole file must match, unlike in the
  // round trip above.
  ASSERT_EQ(Start({"-L", "-T"}), -1);
  EXPECT_EQ(End(), 0);
  EXPECT_EQ(ReadFile("HCYDOOR.DA0"), drop);
}

TEST_F(Startup, ShortFilesAreNotUsedAndLeftAsTheyWere) {
  // Less than one record (empty too): not used, so never written back.
  const std::vector<uint8_t> drop = RandomBytes(100, 5);
  WriteFile("HCYDOOR.DA0", drop);
  WriteFile("HALCYON.CF0", {});
  ASSERT_EQ(Start({"-T"}), -1);
  EXPECT_FALSE(door.doorInfoLoaded);
  EXPECT_FALSE(door.boardConfigLoaded);
  EXPECT_TRUE(door.localMode);
  EXPECT_EQ(End(), 0);
  // Writing back a whole record would have made the 100-byte file longer, so comparing all the
  // bytes also catches that.
  EXPECT_EQ(ReadFile("HCYDOOR.DA0"), drop);
  EXPECT_EQ(ReadFile("HALCYON.CF0"), std::vector<uint8_t>{});
}

TEST_F(Startup, VanishedFileIsNotWrittenAndLocalRunWritesNothing) {
  WriteFile("HCYDOOR.DA0", DropFile(false, true, 5));
  ASSERT_EQ(Start({}), -1);
  // The file was loaded, so the exit handler still has a write-back to do when it finds the name
  // gone.
  std::filesystem::remove(dir / "HCYDOOR.DA0");
  // Not created again; the lost write-back is a run-time error 2.
  EXPECT_EQ(End(), 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "HCYDOOR.DA0"));

  Restart();
  ASSERT_EQ(Start({}), -1);  // no host files at all
  EXPECT_EQ(End(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(Startup, FailingWriteIsAFailedWriteBackAndTheHandlerGoesOn) {
  ASSERT_EQ(Start({}), -1);
  // No host file was loaded, so the flag and the name are set by hand to aim the write-back at
  // /dev/full, a Linux device that can be opened but fails writes with "no space left".
  door.doorInfoLoaded = true;
  door.doorInfoFile = "/dev/full";
  // The saved and current attributes are made different, so finding 1Eh at the end proves the
  // handler went on past the failed write.
  door.savedTextAttr = 0x1E;
  consoleTextAttr = 0x07;
  const int code = End();
  EXPECT_EQ(code, 101);
  EXPECT_NE(gOut.find("Cannot write /dev/full back: I/O ERROR: Disk write error"), std::string::npos) << gOut;
  EXPECT_EQ(consoleTextAttr, 0x1E);  // the rest of the handler ran
}

TEST_F(Startup, RunTimeErrorIsReportedAndEndsWithZero) {
  ASSERT_EQ(Start({}), -1);
  // The handler reports the error itself and clears the pending state. The run time then has
  // nothing to print, and 200 ends as exit code 0.
  EXPECT_EQ(ExitCodeOf([] { RunError(200); }), 0);
  EXPECT_FALSE(runtimeErrorPending);
  EXPECT_EQ(gOut.find("Runtime error"), std::string::npos);

  Restart();
  // This must follow Restart, which resets the door state. With the report off, the error number
  // stays the exit code and the run time prints its own message.
  door.reportRuntimeErrors = false;
  ASSERT_EQ(Start({}), -1);
  EXPECT_EQ(ExitCodeOf([] { RunError(2); }), 2);
  EXPECT_NE(gOut.find("Runtime error 2"), std::string::npos);
}

TEST_F(Startup, CarrierLostDuringTheReportEndsWith99AndNoSecondReport) {
  ASSERT_EQ(Start({}), -1);
  // Attached only after the local start, so that the report has a caller's line whose carrier can
  // drop.
  InstallFakePort();
  fakeLine.carrierPolls = 3;  // the carrier goes a few lines into the report
  // A report that runs to its end gives 0, as in the test above; losing the carrier on the way
  // replaces that with 99.
  EXPECT_EQ(ExitCodeOf([] { RunError(200); }), 99);
  EXPECT_NE(gOut.find("No carrier..., Exiting with error level 99.\r\n"), std::string::npos) << gOut;
  // The error was being reported: the run time adds no message of its own.
  EXPECT_EQ(gOut.find("Runtime error"), std::string::npos) << gOut;
  EXPECT_FALSE(runtimeErrorPending);
}

TEST_F(Startup, VideoModeAndAttributeAreRestored) {
  std::string message;
  ASSERT_TRUE(VideoSetup(message)) << message;
  ConsoleTextMode(kConsoleCo80);
  consoleTextAttr = 0x1F;
  ASSERT_EQ(Start({}), -1);
  EXPECT_EQ(door.savedVideoMode, kConsoleCo80);
  // The door leaves the screen in another mode and colour than it found, so both values below must
  // come from what Start saved.
  ConsoleTextMode(kConsoleCo80 + kConsoleFont8x8);
  consoleTextAttr = 0x4E;
  EXPECT_EQ(End(), 0);
  EXPECT_EQ(ConsoleLastMode(), kConsoleCo80);
  // A mode change resets the attribute to 07h, so the handler has to restore the attribute after
  // the mode, not before.
  EXPECT_EQ(consoleTextAttr, 0x1F);
}

TEST_F(Startup, PortThatCannotBeOpenedEndsWithTheStatusLowByte) {
  // No UART on the bus: the open fails with 8906, exit code 202.
  WriteFile("HCYDOOR.DA0", DropFile(true, false, 30));
  // Without a usable board configuration the run would be forced local and the port never tried.
  WriteFile("HALCYON.CF0", std::vector<uint8_t>(kBoardConfigSize, 0));
  // An exit code holds one byte: 8906 is 22CAh, and its low byte CAh is 202.
  EXPECT_EQ(Start({}), 202);
  EXPECT_NE(gOut.find("Failed to open port...\a\r\nError code: 202\r\n"), std::string::npos)
      << gOut;
  // The host files were read, so they were written back.
  EXPECT_EQ(ReadFile("HCYDOOR.DA0").size(), kDoorInfoSize);
}

TEST_F(Startup, ComNumberOutsideOneToEightFailsLikeAnUnopenablePort) {
  std::vector<uint8_t> drop = DropFile(true, false, 30);
  // The first number above the range. The record is otherwise one that leads to an attempt to open
  // the port.
  drop[kDiComPortNumber] = 9;
  WriteFile("HCYDOOR.DA0", drop);
  WriteFile("HALCYON.CF0", std::vector<uint8_t>(kBoardConfigSize, 0));
  EXPECT_EQ(Start({}), kAsyncBadArgument & 0xFF);
  EXPECT_EQ(door.comPort, nullptr);
}

// The rows sit on the edges of the ranges: 99 is still a DOS error and 100 an I/O error, 149 and
// 150 part I/O from critical, and 249 and 250 part fatal from unknown. A number inside a range but
// without a text of its own, such as 18, keeps its category and gets the fallback text.
TEST(ErrorTexts, CategoriesAndTexts) {
  struct Case {
    uint8_t number;
    const char* category;
    const char* text;
  } cases[] = {
      {0, "UNKNOWN ERROR", "Unkown."},         {2, "DOS ERROR", "File not found"},
      {18, "DOS ERROR", "Unkown."},            {99, "DOS ERROR", "Unkown."},
      {100, "I/O ERROR", "Disk read error, read past eof on Typed File"},
      {149, "I/O ERROR", "Unkown."},           {150, "CRITICAL ERROR", "Disk is write-protected"},
      {162, "CRITICAL ERROR", "Hardware failure"}, {200, "FATAL ERROR", "Division by zero"},
      {203, "FATAL ERROR", "Heap overflow (Not enough memory to run)"},
      {249, "FATAL ERROR", "Unkown."},         {250, "UNKNOWN ERROR", "Unkown."},
      {255, "UNKNOWN ERROR", "Unkown."},
  };
  for (const Case& c : cases) {
    // Without the cast the uint8_t would be printed as a character instead of a number.
    EXPECT_EQ(ErrorCategoryText(c.number), c.category) << int(c.number);
    EXPECT_EQ(ErrorNumberText(c.number), c.text) << int(c.number);
  }
}

}  // namespace
