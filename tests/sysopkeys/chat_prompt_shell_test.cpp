// The longer sysop actions: the chat seen from both sides, the file-name
// prompt on the bar (keys, cells and colours, the page put back), typing and
// sending a file, the jump to DOS around the port, and the environment table
// behind the shell's PROMPT.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/formatting.h"
#include "platform/core/cpu.h"
#include "runtime/input.h"
#include "runtime/sysop_keys.h"
#include "shell/env_table.h"
#include "shell/exec_program.h"
#include "tests/input/door_rig.h"

namespace fs = std::filesystem;

namespace {

const std::string E = "\x1b";
const std::string kUserColour = E + "[0;1;36m";
const std::string kSysopColour = E + "[0;1;33m";
const std::string kDots(76, '\xFA');

class SysopActions : public ::testing::Test {
 protected:
  void SetUp() override {
    BootDoorRig();
    EnvTableReset();
    char pattern[] = "/tmp/tessra-sysop-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    RecSetPString(door.boardConfig.bytes, kBcDisplayFileDir, dir_.string() + "/");
    RecSetPString(door.boardConfig.bytes, kBcUserChatColour, kUserColour);
    RecSetPString(door.boardConfig.bytes, kBcSysopChatColour, kSysopColour);
    RecSetU16(door.doorInfo.bytes, kDiPageLength, 24);
  }
  void TearDown() override {
    SetStdOutWriter(nullptr);
    EnvTableReset();
    fs::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static bool Press(uint8_t key) { return HandleSysopKey(key); }
  fs::path dir_;
};

TEST_F(SysopActions, ChatEchoesEachSideInItsColour) {
  Write("CHATSTART.ANS", "Chat on\r\n");
  Write("CHATEND.ANS", "Chat off\r\n");
  // The sysop types first (the local keyboard is read first), then the
  // caller, whose ESC ends the chat.
  PushLocalKeys("y\b\r");
  callerKeys.typed = "hi\x1b";
  uint8_t key = kKeyAltC;
  EXPECT_TRUE(HandleSysopKey(key));
  EXPECT_EQ(key, kKeyEsc);
  EXPECT_EQ(fakeLine.sent, "Chat on\r\n" + kSysopColour + "y" + E + "[1D " + kSysopColour + "\b" +
                               "\r\n" + kSysopColour + "\r" + kUserColour + "h" + kUserColour + "i" +
                               "Chat off\r\n");
  // The local screen shows the same, in the two colours.
  // The sysop's "y" was blanked by the backspace; the caller's "hi" is on
  // the next line.
  EXPECT_EQ(ScreenLine(2, 1, 2), "  ");
  EXPECT_EQ(ScreenLine(3, 1, 2), "hi");
  EXPECT_EQ(ScreenAttr(1, 3), 0x0B);
}

TEST_F(SysopActions, ChatTakesACursorSequenceAsAKeyAndALocalEscEndsIt) {
  callerKeys.typed = "\x1b[A";
  callerKeys.localKeyWord = 27;
  callerKeys.localKeyAtSecs = 5;
  EXPECT_TRUE(Press(kKeyAltC));
  // The Esc that ends the chat is not echoed.
  EXPECT_EQ(fakeLine.sent, kUserColour + "\xC8");
}

// A caller's unfinished ESC "[" does not take the sysop's Esc: it ends the
// chat at once, and neither screen gets an escape character from it.
TEST_F(SysopActions, CallersUnfinishedSequenceLeavesTheSysopsEscAlone) {
  Write("CHATEND.ANS", "Chat off\r\n");
  callerKeys.typed = "\x1b[";
  callerKeys.localKeyWord = 27;
  callerKeys.localKeyAtSecs = 5;
  uint8_t key = kKeyAltC;
  EXPECT_TRUE(HandleSysopKey(key));
  EXPECT_EQ(fakeLine.sent, "Chat off\r\n");
  EXPECT_EQ(ScreenLine(1, 1, 8), "Chat off");
}

TEST_F(SysopActions, PromptReadsANameOnTheBarAndPutsThePageBack) {
  Press(kKeyF1);
  PushLocalKeys("abc\bd");
  PushScanKey(75);  // Left: scan code 75 is the letter K
  PushLocalKeys("\r");
  callerKeys.typed = "z";  // the caller's input is not read
  EXPECT_EQ(PromptFileName(kTypeFilePrompt), "abdK");
  EXPECT_EQ(callerKeys.typed, "z");
  EXPECT_EQ(ScreenLine(1, 1, 7), " User [");
  EXPECT_EQ(door.barPage, 1);
  EXPECT_EQ(fakeLine.sent, "");
}

// The screen as the prompt shows it, taken each time it reads a key (so at
// the end as it was when the last key came).
struct PromptSnapshot {
  FarPtr keyboard{};
  bool taken = false;
  std::string line1, line2;
  uint8_t attrs[4] = {};
};
PromptSnapshot snapshot;

void SnapshotThenReadKey(CpuRegs& r, void*);

// PromptFileName with `keys` typed (through the terminal when `typed`, for
// more than the BIOS buffer holds), watched by the snapshot.
PString Prompted(std::string_view prompt, const std::string& keys, bool typed = false,
                 bool giveRowsBack = false) {
  snapshot = PromptSnapshot{};
  snapshot.keyboard = CpuGetVector(0x16);
  CpuSetVector(0x16, CpuRegisterHandler(SnapshotThenReadKey, nullptr));
  if (typed) {
    TypeLocally(keys);
  } else {
    PushLocalKeys(keys);
  }
  PString name = PromptFileName(prompt, giveRowsBack);
  CpuSetVector(0x16, snapshot.keyboard);
  return name;
}

void SnapshotThenReadKey(CpuRegs& r, void*) {
  {
    snapshot.taken = true;
    snapshot.line1 = ScreenLine(1);
    snapshot.line2 = ScreenLine(2);
    snapshot.attrs[0] = ScreenAttr(2, 1);
    snapshot.attrs[1] = ScreenAttr(3, 2);
    snapshot.attrs[2] = ScreenAttr(10, 2);
    snapshot.attrs[3] = ScreenAttr(79, 2);
  }
  const FarPtr mine = CpuGetVector(0x16);
  CpuSetVector(0x16, snapshot.keyboard);
  CpuIntr(0x16, r);
  CpuSetVector(0x16, mine);
}

TEST_F(SysopActions, PromptLinesAndColoursWhenNoPageWasShown) {
  ConsoleGotoXY(5, 10);
  PushLocalKeys("ab\r");
  EXPECT_EQ(PromptFileName(kSendFilePrompt), "ab");
  // No page to put back: the prompt stays on the bar.
  std::string line1 = " " + CentreText(kSendFilePrompt, 80, '\xC4');
  std::erase(line1, '^');
  EXPECT_EQ(ScreenLine(1), line1 + " ");
  EXPECT_EQ(ScreenLine(2), " [ab" + kDots.substr(2) + "] ");
  EXPECT_EQ(ScreenAttr(2, 1), 0x70);
  EXPECT_EQ(ScreenAttr(3, 2), 0x74);
  EXPECT_EQ(ScreenAttr(10, 2), 0x74);
  EXPECT_EQ(ScreenAttr(79, 2), 0x70);
  EXPECT_TRUE(door.barShown);
  // The door's cursor is back on the same screen line, in the narrowed window.
  EXPECT_EQ(ConsoleWindowTop(), 3);
  EXPECT_EQ(ConsoleWhereX(), 5);
  EXPECT_EQ(ConsoleWhereY() + 2, 10);
}

TEST_F(SysopActions, PromptThatGivesRowsBackDrawsTheSameLines) {
  // What the caller's screen shows on rows 1 and 2 locally.
  ConsoleGotoXY(1, 1);
  ConsoleWrite("top row of the caller's screen\r\nsecond row");
  ConsoleGotoXY(5, 10);
  const std::string row1 = ScreenLine(1), row2 = ScreenLine(2);
  EXPECT_EQ(Prompted(kSendFilePrompt, "ab\r", false, true), "ab");
  ASSERT_TRUE(snapshot.taken);
  std::string line1 = " " + CentreText(kSendFilePrompt, 80, '\xC4');
  std::erase(line1, '^');
  EXPECT_EQ(snapshot.line1, line1 + " ");
  EXPECT_EQ(snapshot.line2, " [ab" + kDots.substr(2) + "] ");
  EXPECT_EQ(snapshot.attrs[0], 0x70);
  EXPECT_EQ(snapshot.attrs[1], 0x74);
  EXPECT_EQ(snapshot.attrs[2], 0x74);
  EXPECT_EQ(snapshot.attrs[3], 0x70);
  // The bar was off: it goes again, rows 1 and 2 are as they were, and the
  // door's cursor is back where it was in the whole-screen window.
  EXPECT_FALSE(door.barShown);
  EXPECT_EQ(ScreenLine(1), row1);
  EXPECT_EQ(ScreenLine(2), row2);
  EXPECT_EQ(ConsoleWindowTop(), 1);
  EXPECT_EQ(ConsoleWhereX(), 5);
  EXPECT_EQ(ConsoleWhereY(), 10);
}

TEST_F(SysopActions, TypeFileWithTheBarOffLeavesRowsOneAndTwoAsTheyWere) {
  Write("NEWS.TXT", "Line one\r\n");
  ConsoleGotoXY(1, 1);
  ConsoleWrite("caller row one\r\ncaller row two");
  const std::string row1 = ScreenLine(1), row2 = ScreenLine(2);
  for (const std::string& typed : {std::string("\x1b"), Path("NONE.TXT") + "\r"}) {
    TypeLocally(typed);
    EXPECT_TRUE(Press(kKeyAltT));
    EXPECT_FALSE(door.barShown) << typed;
    EXPECT_EQ(ScreenLine(1), row1) << typed;
    EXPECT_EQ(ScreenLine(2), row2) << typed;
    EXPECT_EQ(ConsoleWindowTop(), 1) << typed;
  }
  // A file that is there is shown in the whole window.
  TypeLocally(Path("NEWS.TXT") + "\r");
  EXPECT_TRUE(Press(kKeyAltT));
  EXPECT_FALSE(door.barShown);
  EXPECT_EQ(ScreenLine(1), row1);
  EXPECT_EQ(ConsoleWindowTop(), 1);
}

TEST_F(SysopActions, PromptEditingLimits) {
  // ESC empties the name; a backspace on an empty name changes nothing.
  EXPECT_EQ(Prompted(kTypeFilePrompt, "\bxy\x1b"), "");
  EXPECT_EQ(snapshot.line2.substr(0, 5), " [xy\xFA");
  // At most 76 characters; control characters and 155.. are ignored.
  EXPECT_EQ(Prompted(kTypeFilePrompt, std::string(80, 'n') + "\x01\x9B\r", true), std::string(76, 'n'));
  EXPECT_EQ(snapshot.line2.substr(77, 3), "n] ");
  // A backspace blanks the place with a dot again.
  EXPECT_EQ(Prompted(kTypeFilePrompt, "ab\b\r"), "a");
  EXPECT_EQ(snapshot.line2.substr(0, 5), " [a\xFA\xFA");
}

TEST_F(SysopActions, TypeFileShowsAnExistingFileToTheCaller) {
  Write("NEWS.TXT", "Line one\r\nLine two\r\n");
  TypeLocally(Path("NEWS.TXT") + "\r");
  EXPECT_TRUE(Press(kKeyAltT));
  EXPECT_EQ(fakeLine.sent, "\r\nLine one\r\nLine two\r\n");
  fakeLine.sent.clear();
  for (const std::string& typed : {Path("NONE.TXT") + "\r", std::string("\x1b")}) {
    TypeLocally(typed);
    EXPECT_TRUE(Press(kKeyAltT));
    EXPECT_EQ(fakeLine.sent, "");
  }
}

TEST_F(SysopActions, SendFileWithoutAMatchOrWithAFailedTransferGoesOn) {
  Write("FILE.ZIP", "data");
  for (const std::string& typed : {Path("FILE.ZIP") + "\r", Path("*.ZIP") + "\r", Path("NO.ZIP") + "\r",
                                   std::string("\r"), std::string("\x1b")}) {
    TypeLocally(typed);
    uint8_t key = kKeyAltZ;
    fakeLine.sent.clear();
    EXPECT_TRUE(HandleSysopKey(key)) << typed;
    EXPECT_EQ(key, kKeyAltZ);
    // A name that matches starts a transfer (here to a caller who never
    // answers, so it fails); anything else sends nothing.
    const bool matches = typed.find("FILE.ZIP") != std::string::npos || typed.find("*.ZIP") != std::string::npos;
    EXPECT_EQ(fakeLine.sent.substr(0, 3), matches ? "rz\r" : "") << typed;
  }
  EXPECT_FALSE(BiosKeyboardHasKey());
}

TEST_F(SysopActions, JumpToDosHandsThePortOverAndDropsTheInputMeanwhile) {
  PushLocalKeys("x");  // typed during the shell
  callerKeys.typed = "y";
  EXPECT_TRUE(Press(kKeyAltJ));
  EXPECT_EQ(fakeLine.sent, "SysOp has left the building...Thnx for waiting.");
  EXPECT_EQ(GetEnvVar("prompt"), "Type \"EXIT\" to return to Tessra Version 2.66$_$p$g");
  EXPECT_EQ(fakeLine.calls, (std::vector<std::string>{"save", "deactivate(restore)", "restore",
                                                       "activate(install)"}));
  EXPECT_EQ(callerKeys.inputFlushes, 1);
  EXPECT_FALSE(BiosKeyboardHasKey());
  EXPECT_EQ(callerKeys.typed, "");
}

TEST_F(SysopActions, RunDosCommandAnswersWithExecProgramsWord) {
  // No interpreter anywhere: COMSPEC names a missing file, and neither the
  // current directory nor PATH holds a COMMAND.COM.
  const std::string oldPath = getenv("PATH") != nullptr ? getenv("PATH") : "";
  const fs::path oldCwd = fs::current_path();
  fs::current_path(dir_);
  setenv("COMSPEC", (dir_ / "NONE" / "COMMAND.COM").c_str(), 1);
  setenv("PATH", dir_.c_str(), 1);
  EXPECT_EQ(RunDosCommand("DIR"), kExecNoInterpreter);
  EXPECT_EQ(fakeLine.calls.size(), 4u);  // suspended and resumed around it
  door.localMode = true;  // no port to hand over
  fakeLine.calls.clear();
  EXPECT_EQ(RunDosCommand(""), kExecNoInterpreter);
  EXPECT_TRUE(fakeLine.calls.empty());
  fs::current_path(oldCwd);
  setenv("PATH", oldPath.c_str(), 1);
  unsetenv("COMSPEC");
}

struct FailureCase {
  uint16_t result;
  const char* text;  // "" for a child that ran
};

TEST_F(SysopActions, ShellResultsInWordsForTheSysop) {
  setenv("COMSPEC", "C:\\NONE\\COMMAND.COM", 1);
  setenv("TMP", "/srv/node1/TMP", 1);
  const char* hadShell = getenv("SHELL");
  const std::string savedShell = hadShell != nullptr ? hadShell : "";
  unsetenv("SHELL");
  for (const FailureCase& c : {
           FailureCase{0x0000, ""},
           FailureCase{0x0003, ""},   // the shell's own exit code
           FailureCase{0x0100, ""},   // ended by Ctrl-C
           FailureCase{0x0101, "Not enough room to swap the door out (TMP=/srv/node1/TMP)"},
           FailureCase{0x0207, "No command interpreter: COMMAND.COM not found (COMSPEC=C:\\NONE\\COMMAND.COM)"},
           FailureCase{0x0205, "Command interpreter not found: its directory is longer than DOS takes (COMSPEC=C:\\NONE\\COMMAND.COM)"},
           FailureCase{0x0302, "EXEC refused: File not found (DOS error 2, COMSPEC=C:\\NONE\\COMMAND.COM)"},
           FailureCase{0x030B, "EXEC refused: Not a program (bad format) (DOS error 11, COMSPEC=C:\\NONE\\COMMAND.COM)"},
           FailureCase{0x0400, "No memory for the shell's environment"},
           FailureCase{0x0502, "Swapping the door out failed: the swap image could not be written (TMP=/srv/node1/TMP)"},
           FailureCase{0x0605, "A redirection file could not be opened: File access denied (DOS error 5)"},
       }) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(ShellFailureText(c.result), c.text);
  }
  // The host shell the platform's COMMAND.COM starts is named when set.
  setenv("SHELL", "/bin/nosuch", 1);
  EXPECT_EQ(ShellFailureText(0x0302),
            "EXEC refused: File not found (DOS error 2, COMSPEC=C:\\NONE\\COMMAND.COM, SHELL=/bin/nosuch)");
  if (hadShell != nullptr) setenv("SHELL", savedShell.c_str(), 1);
  else unsetenv("SHELL");
  unsetenv("COMSPEC");
  unsetenv("TMP");
}

TEST_F(SysopActions, EnvironmentTableSetsReplacesAndDeletes) {
  setenv("TESSRA_KEYS_VAR", "from host", 1);
  // Before the table exists reads go to the DOS environment.
  EXPECT_EQ(GetEnvVar("tessra_keys_var"), "from host");
  EXPECT_FALSE(envTable.created);
  SetEnvVar("prompt=$p$g");
  EXPECT_TRUE(envTable.created);
  EXPECT_EQ(GetEnvVar("PROMPT"), "$p$g");
  EXPECT_EQ(EnvTableEntry(envTable.envCount - 1), "PROMPT=$p$g");
  // The copy no longer follows the host environment.
  setenv("TESSRA_KEYS_VAR", "changed", 1);
  EXPECT_EQ(GetEnvVar("TESSRA_KEYS_VAR"), "from host");
  const uint16_t count = envTable.envCount;
  SetEnvVar("Prompt=$g");
  EXPECT_EQ(envTable.envCount, count);  // replaced in place
  EXPECT_EQ(GetEnvVar("prompt"), "$g");
  SetEnvVar("PROMPT=");
  EXPECT_EQ(GetEnvVar("Prompt"), "");
  SetEnvVar("NOEQUALSIGN");
  SetEnvVar("EMPTY=");
  EXPECT_EQ(envTable.envCount, count);
  // A name is not matched by a longer one that starts with it.
  SetEnvVar("PROMPTX=1");
  EXPECT_EQ(GetEnvVar("PROMPT"), "");
  EXPECT_EQ(GetEnvVar("PROMPTX"), "1");
  unsetenv("TESSRA_KEYS_VAR");
}

}  // namespace
