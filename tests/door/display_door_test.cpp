// The display door's sequence in process: what a caller receives for the
// settings and list files (clear flag, counts in every form, the prompt with
// its cursor sequences, missing lines), the cap of ten screens, and missing
// files as run-time I/O error 2.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/ansi_interpreter.h"
#include "door/display_door.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/core/clock.h"
#include "platform/dos/dos_files.h"
#include "platform/core/machine.h"
#include "platform/core/program.h"
#include "platform/bios/video_bios.h"
#include "runtime/door_startup.h"
#include "runtime/door_state.h"
#include "tests/output/fake_port.h"

namespace fs = std::filesystem;

namespace {

const std::string E = "\x1b";

class DisplayDoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MachineReset();
    ProgramReset();
    DoorStateReset();
    // No call time: at the virtual midnight the idle loop would find 0 minutes left.
    door.timeLimitOn = false;
    ClockUseVirtual(2026, 1, 5, 0);
    VideoInstall(VideoAdapter::vga);
    KeyboardSetup();
    emptyRoom_ = BiosKeyboardRoom();
    AnsiStateReset();
    InstallFakePort();
    door.ansiEnabled = true;
    displaySettings = DisplaySettings{};
    oldDir_ = fs::current_path();
    char pattern[] = "/tmp/tessra-door-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
    Write("ONE.ASC", "one\r\n");
    Write("TWO.ANS", "two\r\n");
    Write("THREE.ASC", "three\r\n");
  }
  void TearDown() override {
    DosCloseAll();
    fs::current_path(oldDir_);
    fs::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // The door's sequence after start-up, with keys waiting; returns what the
  // caller received.
  std::string RunDoor(const std::string& settings, const std::string& list, const std::string& keys) {
    Write("VRM_DSP1.CFG", settings);
    Write("VRM_DSP2.CFG", list);
    for (char k : keys) BiosKeyboardPush(static_cast<uint8_t>(k));
    fakeLine.sent.clear();
    ReadDisplaySettings();
    ReadScreenList();
    ShowScreens();
    ShowClosingPrompt();
    EXPECT_EQ(DosOpenHandleCount(), 0);
    return fakeLine.sent;
  }
  int Keys() const { return emptyRoom_ - BiosKeyboardRoom(); }  // keys still waiting
  fs::path oldDir_, dir_;
  int emptyRoom_ = 0;
};

const std::string kPrompt = E + "[0;1;37mGo" + E + "[0;37m";
const std::string kAfter = E + "[s" + E + "[u" + kPrompt;  // after each screen
const std::string kLast = E + "[u" + kPrompt;               // once more at the end

TEST_F(DisplayDoorTest, ThreeScreensClearedWithPromptAndKeyEach) {
  std::string sent = RunDoor("3\r\nY\r\n|15Go|07\r\n", "one\r\ntwo\r\nThree\r\n", "abc");
  EXPECT_EQ(sent, E + "[2Jone\r\n" + kAfter + E + "[2Jtwo\r\n" + kAfter + E + "[2Jthree\r\n" +
                      kAfter + kLast);
  EXPECT_FALSE(BiosKeyboardHasKey());  // one key per screen
}

TEST_F(DisplayDoorTest, OnlyAnUpperCaseYAloneClears) {
  struct {
    const char* line;
    bool clears;
  } cases[] = {{"Y", true}, {"y", false}, {"Yes", false}, {"Y ", false}, {"", false}, {"N", false}};
  for (const auto& c : cases) {
    std::string sent = RunDoor(std::string("1\r\n") + c.line + "\r\n|15Go|07\r\n", "one\r\n", "k");
    EXPECT_EQ(displaySettings.clearBetweenScreens, c.clears) << '"' << c.line << '"';
    EXPECT_EQ(sent.find(E + "[2J") != std::string::npos, c.clears) << '"' << c.line << '"';
  }
}

TEST_F(DisplayDoorTest, CountsThatShowNoScreen) {
  for (const char* count : {"0", "-1", "abc", "2 ", "", "1x"}) {
    std::string sent = RunDoor(std::string(count) + "\r\nY\r\n|15Go|07\r\n", "one\r\ntwo\r\n", "k");
    EXPECT_EQ(sent, kLast) << '"' << count << '"';
    EXPECT_TRUE(BiosKeyboardHasKey()) << "no key is awaited for count " << count;
    KeyboardSetup();
  }
}

TEST_F(DisplayDoorTest, CountsInOtherForms) {
  std::string list;
  for (int i = 0; i < 10; ++i) list += "one\r\n";
  std::string sent = RunDoor(" 2\r\nN\r\n|15Go|07\r\n", list, "kk");
  EXPECT_EQ(sent, "one\r\n" + kAfter + "one\r\n" + kAfter + kLast);
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "one\r\n" + kAfter;
  EXPECT_EQ(RunDoor("$A\r\nN\r\n|15Go|07\r\n", list, "kkkkkkkkkk"), ten + kLast);
}

TEST_F(DisplayDoorTest, CountAboveTenShowsTheFirstTen) {
  std::string list;
  for (int i = 0; i < 10; ++i) list += "one\r\n";
  list += "two\r\nthree\r\n";
  std::string sent = RunDoor("12\r\nN\r\n|15Go|07\r\n", list, "kkkkkkkkkkxy");
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "one\r\n" + kAfter;
  EXPECT_EQ(sent, ten + kLast);
  EXPECT_EQ(Keys(), 2);  // the last two keys were never awaited
}

TEST_F(DisplayDoorTest, MissingLinesAreEmpty) {
  // More screens than names: empty names show nothing but still prompt and wait.
  EXPECT_EQ(RunDoor("3\r\nN\r\n|15Go|07\r\n", "one\r\n", "abc"), "one\r\n" + kAfter + kAfter + kAfter + kLast);
  EXPECT_FALSE(BiosKeyboardHasKey());
  // No prompt line: only the cursor sequences.
  EXPECT_EQ(RunDoor("1\r\nN\r\n", "one\r\n", "a"), "one\r\n" + E + "[s" + E + "[u" + E + "[u");
  // A settings file of one line: no clearing, empty prompt.
  EXPECT_EQ(RunDoor("1", "two", "a"), "two\r\n" + E + "[s" + E + "[u" + E + "[u");
}

TEST_F(DisplayDoorTest, CursorSequencesGoOutWithoutAnsi) {
  door.ansiEnabled = false;
  EXPECT_EQ(RunDoor("1\r\nY\r\n|15Go|07\r\n", "one\r\n", "a"),
            E + "[2Jone\r\n" + E + "[s" + E + "[uGo" + E + "[uGo");
}

TEST_F(DisplayDoorTest, MissingFilesAreRunTimeError2) {
  auto endCode = [](void (*step)()) {
    try {
      step();
    } catch (const ProgramEnd& end) {
      return end.exitCode;
    }
    return -1;
  };
  EXPECT_EQ(endCode(ReadDisplaySettings), 2);
  EXPECT_EQ(DosOpenHandleCount(), 0);
  ProgramReset();
  Write("VRM_DSP1.CFG", "1\r\nY\r\nGo\r\n");
  ReadDisplaySettings();
  EXPECT_EQ(endCode(ReadScreenList), 2);
  // The list file is opened even when the count reads no line.
  ProgramReset();
  Write("VRM_DSP1.CFG", "0\r\nY\r\nGo\r\n");
  ReadDisplaySettings();
  EXPECT_EQ(endCode(ReadScreenList), 2);
}

// Enter from a terminal that ends lines with CR LF is one key: the line
// feed does not also dismiss the next screen.
TEST_F(DisplayDoorTest, EnterAsCrLfIsOneKey) {
  const std::string sent = RunDoor("2\r\nN\r\n|15Go|07\r\n", "one\r\ntwo\r\n", "\r\nk");
  EXPECT_EQ(sent, "one\r\n" + kAfter + "two\r\n" + kAfter + kLast);
  EXPECT_EQ(Keys(), 0);  // the k went to the second screen
}

TEST_F(DisplayDoorTest, WholeDoorRunsLocallyAndEndsWithZero) {
  Write("VRM_DSP1.CFG", "2\r\nY\r\n|15Go|07\r\n");
  Write("VRM_DSP2.CFG", "one\r\nThree\r\n");
  BiosKeyboardPush('a');
  BiosKeyboardPush('b');
  // Start-up, then the door's main sequence, as RunDoor runs them.
  int code = -1;
  try {
    DoorStartup();
    code = DisplayDoorMain(0, nullptr);
  } catch (const ProgramEnd& end) {
    code = 1000 + end.exitCode;
  }
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(BiosKeyboardHasKey());
}

}  // namespace
