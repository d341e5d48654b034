// DisplayFile: which file a name resolves to, the bytes the caller receives
// for a file's lines (line ends, empty lines, lone LF, Ctrl-Z), the page
// prompt at each page length, the carrier stop, and the file always closed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/ansi_interpreter.h"
#include "console/shared_text_file.h"
#include "platform/bios/text_console.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/core/clock.h"
#include "platform/dos/dos_files.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/core/program.h"
#include "platform/devices/speaker.h"
#include "platform/bios/video_bios.h"
#include "runtime/display_file.h"
#include "runtime/door_state.h"
#include "runtime/host_records.h"
#include "runtime/output.h"
#include "tests/output/fake_port.h"

namespace fs = std::filesystem;

namespace {

const std::string E = "\x1b";
const std::string kPrompt = E + "[sMore [Y/n] >";
int bells = 0;
void CountBell() { ++bells; }

class DisplayFileTest : public ::testing::Test {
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
    AnsiStateReset();
    SpeakerReset();
    bells = 0;
    speakerBellHook = CountBell;
    InstallFakePort();
    char pattern[] = "/tmp/tessra-display-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    speakerBellHook = nullptr;
    DosCloseAll();
    fs::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Shows a file and returns what the caller received; the file must be closed after.
  std::string Show(const std::string& name, bool paging = false) {
    fakeLine.sent.clear();
    DisplayFile(Path(name), paging);
    EXPECT_EQ(DosOpenHandleCount(), 0) << name;
    return fakeLine.sent;
  }
  static void SetPageLength(uint16_t lines) { RecSetU16(door.doorInfo.bytes, kDiPageLength, lines); }
  static void PushKeys(const std::string& keys) {
    for (char k : keys) BiosKeyboardPush(static_cast<uint8_t>(k));
  }
  static std::string Lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "L" + std::to_string(i) + "\r\n";
    return s;
  }
  fs::path dir_;
};

TEST_F(DisplayFileTest, NameResolution) {
  struct Case {
    bool plain, ans, asc;  // which of MENU, MENU.ANS, MENU.ASC exist
    bool ansi;
    const char* shown;     // the content that reaches the caller, or ""
  } cases[] = {
      {false, true, true, true, "ans"},    {false, true, true, false, "asc"},
      {true, true, true, true, "plain"},   {true, true, true, false, "plain"},
      {false, true, false, false, ""},     // an .ANS file is never chosen without ANSI
      {false, true, false, true, "ans"},   {false, false, true, true, "asc"},
      {false, false, false, true, ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    if (c.plain) Write("MENU", "plain");
    if (c.ans) Write("MENU.ANS", "ans");
    if (c.asc) Write("MENU.ASC", "asc");
    door.ansiEnabled = c.ansi;
    std::string expected = *c.shown ? std::string(c.shown) + "\r\n" : "";
    EXPECT_EQ(Show("MENU"), expected) << c.plain << c.ans << c.asc << " ansi " << c.ansi;
    EXPECT_EQ(Show("menu"), expected) << "lower-case name";
  }
}

TEST_F(DisplayFileTest, ExtensionIsAddedToTheWholeName) {
  Write("WELCOME.TXT.ANS", "twice");
  door.ansiEnabled = true;
  EXPECT_EQ(Show("welcome.txt"), "twice\r\n");
  EXPECT_EQ(Show("missing.txt"), "");
}

TEST_F(DisplayFileTest, LineEndsAndFileEnds) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string sent;
  } cases[] = {
      // The empty line's CR LF goes out raw; the others are DoorNewLine.
      {"empty line", "A\r\n\r\nB\r\n", "A\r\n\r\nB\r\n"},
      {"no last line end", "A\r\nB", "A\r\nB\r\n"},
      {"lone LF is a character", "A\nB\r\n", "A\nB\r\n"},
      {"CR without LF", "A\rB\r\n", "A\r\nB\r\n"},
      {"Ctrl-Z ends the display", "A\r\nB\x1a" "C\r\n", "A\r\nB\r\n"},
      {"Ctrl-Z first", "\x1a" "A\r\n", ""},
      {"empty file", "", ""},
      {"codes stay as written", "|15@X1E@USERNAME@\r\n", "|15@X1E@USERNAME@\r\n"},
  };
  door.ansiEnabled = true;
  for (const Case& c : cases) {
    Write("F.ASC", c.bytes);
    EXPECT_EQ(Show("F.ASC"), c.sent) << c.name;
  }
}

TEST_F(DisplayFileTest, EmptyLinesAreNotCounted) {
  // Page length 3: the prompt comes after two counted line ends, so after B.
  Write("F.ASC", "A\r\n\r\nB\r\nC\r\n");
  SetPageLength(3);
  PushKeys("y");
  EXPECT_EQ(Show("F.ASC", true), "A\r\n\r\nB\r\n" + kPrompt + E + "[uC\r\n");
}

TEST_F(DisplayFileTest, PagePromptAtEachPageLength) {
  Write("F.ASC", Lines(1, 30));
  struct Case {
    uint16_t pageLength;
    const char* keys;
    std::string sent;
  } cases[] = {
      {25, "y", Lines(1, 24) + kPrompt + E + "[u" + Lines(25, 30)},
      {25, "\r", Lines(1, 24) + kPrompt + E + "[u" + Lines(25, 30)},
      {25, "n", Lines(1, 24) + kPrompt + "\r\n"},
      {25, "N", Lines(1, 24) + kPrompt + "\r\n"},
      {10, "yyy", Lines(1, 9) + kPrompt + E + "[u" + Lines(10, 18) + kPrompt + E + "[u" +
                      Lines(19, 27) + kPrompt + E + "[u" + Lines(28, 30)},
      {0, "", Lines(1, 30)},  // 0 - 1 is 65535: never
  };
  door.ansiEnabled = false;  // the prompt's cursor sequences go out anyway
  for (const Case& c : cases) {
    SetPageLength(c.pageLength);
    PushKeys(c.keys);
    EXPECT_EQ(Show("F.ASC", true), c.sent) << c.pageLength << " " << c.keys;
    EXPECT_FALSE(BiosKeyboardHasKey());
  }
  // Without paging no prompt whatever the page length.
  SetPageLength(2);
  EXPECT_EQ(Show("F.ASC", false), Lines(1, 30));
}

TEST_F(DisplayFileTest, PageLengthOneAsksAfterEveryLine) {
  Write("F.ASC", Lines(1, 3));
  SetPageLength(1);
  PushKeys("yyy");
  std::string each = kPrompt + E + "[u";
  EXPECT_EQ(Show("F.ASC", true), "L1\r\n" + each + "L2\r\n" + each + "L3\r\n" + each);
}

TEST_F(DisplayFileTest, LineCountWrapsAt256) {
  Write("F.ASC", Lines(1, 600));
  SetPageLength(300);  // threshold 299 is never reached by an 8-bit count
  EXPECT_EQ(Show("F.ASC", true), Lines(1, 600));
  SetPageLength(256);  // threshold 255 is
  PushKeys("n");
  EXPECT_EQ(Show("F.ASC", true), Lines(1, 255) + kPrompt + "\r\n");
}

TEST_F(DisplayFileTest, AnswerNoFlushesWaitingKeys) {
  Write("F.ASC", Lines(1, 5));
  SetPageLength(2);
  PushKeys("nxyz");
  EXPECT_EQ(Show("F.ASC", true), "L1\r\n" + kPrompt + "\r\n");
  EXPECT_FALSE(BiosKeyboardHasKey());
}

TEST_F(DisplayFileTest, LocalModeShowsOnlyLocally) {
  Write("F.ASC", "Local\r\nscreen\a\r\n");
  door.localMode = true;
  door.carrierCheck = false;
  door.quietMode = true;  // a BEL in a file still reaches the local speaker
  EXPECT_EQ(Show("F.ASC"), "");
  EXPECT_EQ(fakeLine.transReadyCalls, 0);
  std::string row0, row1;
  for (int col = 0; col < 6; ++col) {
    row0 += static_cast<char>(MemReadB(kVideoColourSeg, static_cast<uint16_t>(col * 2)));
    row1 += static_cast<char>(MemReadB(kVideoColourSeg, static_cast<uint16_t>((80 + col) * 2)));
  }
  EXPECT_EQ(row0, "Local ");
  EXPECT_EQ(row1, "screen");
  EXPECT_EQ(bells, 1);
}

TEST_F(DisplayFileTest, CarrierLossStopsQuietlyAndClosesTheFile) {
  const std::string line(300, 'A');
  Write("F.ASC", line + "\r\n");
  fakeLine.carrier = false;
  EXPECT_EQ(Show("F.ASC"), "");
  // Lost after the first test: the display stops before the line is out,
  // sends no line end, and closes the file (Show checks).
  fakeLine.carrier = true;
  fakeLine.carrierPolls = 1;
  std::string sent = Show("F.ASC");
  EXPECT_FALSE(sent.empty());
  EXPECT_LT(sent.size(), line.size());
  EXPECT_EQ(sent, line.substr(0, sent.size()));
}

// A carrier found gone at a line end while output is to go on locally
// (the exit handler's report of a failed write-back): the rest of the file
// is shown on the local screen alone, and the door does not end.
TEST_F(DisplayFileTest, CarrierLossAtALineEndGoesOnLocallyWhenAsked) {
  Write("F.ASC", "A\r\nB\r\n");
  door.carrierLossGoesLocal = true;
  fakeLine.carrierPolls = 1;  // the line end's test finds it gone
  EXPECT_EQ(Show("F.ASC"), "A");
  EXPECT_TRUE(door.localMode);
  EXPECT_FALSE(door.carrierCheck);
  EXPECT_EQ(MemReadB(kVideoColourSeg, 0), 'A');
  EXPECT_EQ(MemReadB(kVideoColourSeg, 160), 'B');
}

// The local screen keeps up with the caller: a batch goes to the port as
// far as the port takes it at once (here, without buffer figures, a stretch
// of 128 bytes at a time) and each piece is drawn locally right after it.
int gMostLinesAhead = 0;
void NoteLinesAhead() {
  int sentLines = static_cast<int>(std::count(fakeLine.sent.begin(), fakeLine.sent.end(), '\n'));
  int drawnLines = MemReadB(kBdaSeg, kBdaCursorPos + 1);  // one line per row, no scrolling
  gMostLinesAhead = std::max(gMostLinesAhead, sentLines - drawnLines);
}

TEST_F(DisplayFileTest, TheLocalScreenKeepsUpWithTheCaller) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += std::string(40, static_cast<char>('a' + i)) + "\r\n";
  Write("F.ASC", text);  // 20 lines of 42 bytes: one batch, no scrolling
  gMostLinesAhead = 0;
  fakeLine.onPut = NoteLinesAhead;
  std::string sent = Show("F.ASC");
  fakeLine.onPut = nullptr;
  EXPECT_EQ(sent, text);
  EXPECT_LE(gMostLinesAhead, 128 / 42 + 1);  // a stretch's worth of lines
  EXPECT_EQ(MemReadB(kBdaSeg, kBdaCursorPos + 1), 20);
}

TEST_F(DisplayFileTest, FileThatWillNotOpenShowsNothing) {
  Write("F.ASC", "locked\r\n");
  DosHandle holder = 0;
  ASSERT_EQ(DosOpen(Path("F.ASC"), kOpenReadWrite | kShareDenyAll, holder), 0);
  fakeLine.sent.clear();
  DisplayFile(Path("F.ASC"), false);
  EXPECT_EQ(fakeLine.sent, "");
  EXPECT_EQ(DosOpenHandleCount(), 1);  // only the holder's
  DosClose(holder);
  EXPECT_EQ(Show("F.ASC"), "locked\r\n");
}

// What the caller and the local screen get, as the screen would show it.
struct Shown {
  std::string sent;
  std::string cells;  // video memory of the 80 x 25 screen
  int column = 0, row = 0;
  uint8_t attr = 0;
  bool operator==(const Shown&) const = default;
};

Shown TakeShown() {
  Shown s;
  s.sent = fakeLine.sent;
  s.cells.assign(reinterpret_cast<const char*>(MemPtr(kVideoColourSeg, 0)), 80 * 25 * 2);
  s.column = ConsoleWhereX();
  s.row = ConsoleWhereY();
  s.attr = consoleTextAttr;
  return s;
}

// The display a character at a time: each character to DoorSendChar (on a
// remote call) and to
// the interpreter, and at a line end (CR, Ctrl-Z or the end next) the CR and
// one LF after it taken and DoorNewLine sent.
void CharacterLoop(const std::string& path) {
  TextFile f;
  AssignShared(f, path, true, true);
  ASSERT_EQ(TextReset(f), 0);
  auto peek = [&](char& next) {
    bool atEnd = false;
    EXPECT_EQ(TextEof(f, atEnd), 0);
    if (atEnd) return false;
    next = static_cast<char>(TextBufferData(f)[f.bufPos]);
    return true;
  };
  char next = 0, ch = 0;
  while (peek(next)) {
    ASSERT_EQ(TextReadChar(f, ch), 0);
    if (!door.localMode) DoorSendChar(static_cast<uint8_t>(ch));
    LocalWriteChar(static_cast<uint8_t>(ch));
    if (peek(next) && next != '\r') continue;
    if (peek(next) && next == '\r') {
      ASSERT_EQ(TextReadChar(f, ch), 0);
      if (peek(next) && next == '\n') {
        ASSERT_EQ(TextReadChar(f, ch), 0);
      }
    }
    DoorNewLine();
  }
  ASSERT_EQ(TextClose(f), 0);
}

// Lines go out in batches and are read in large pieces; the caller and the
// local screen get what the character loop gives them, byte for byte, on
// files whose lines, sequences and line ends cross every boundary.
TEST_F(DisplayFileTest, BatchesMatchTheCharacterLoop) {
  std::string manyLines;
  for (int i = 0; i < 400; ++i) manyLines += E + "[1;3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n";
  std::string longLine;
  while (longLine.size() < 40000) longLine += "word " + E + "[0;36m\xDB\xB2";
  std::string mixedEnds;
  for (int i = 0; i < 3000; ++i) mixedEnds += std::string(i % 7, 'x') + (i % 3 == 0 ? "\r" : i % 3 == 1 ? "\n" : "\r\r\n");
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"many short lines", manyLines},
      {"one line longer than both buffers", longLine + "\r\nend\r\n"},
      {"CR LF across the read buffer's end", std::string(16383, 'a') + "\r\nb\r\n"},
      {"CR at the read buffer's end", std::string(16383, 'a') + "\r" + "\nb"},
      {"lone CR, lone LF, CR CR LF", mixedEnds},
      {"Ctrl-Z after a long stretch", std::string(5000, 'z') + "\r\n" + std::string(300, 'q') + "\x1a" + "rest\r\n"},
      {"sequence split by the carrier stretch", std::string(126, '-') + E + "[1;33mX" + std::string(200, '=')},
      {"empty lines", "\r\n\r\n\r\n" + manyLines + "\r\n"},
  };
  door.ansiEnabled = true;
  for (bool local : {false, true}) {
    door.localMode = local;
    for (const Case& c : cases) {
      Write("F.ASC", c.bytes);
      VideoInstall(VideoAdapter::vga);
      AnsiStateReset();
      fakeLine.sent.clear();
      CharacterLoop(Path("F.ASC"));
      Shown expected = TakeShown();
      VideoInstall(VideoAdapter::vga);
      AnsiStateReset();
      Show("F.ASC");
      Shown got = TakeShown();
      EXPECT_EQ(got.sent, expected.sent) << c.name << (local ? " local" : "");
      EXPECT_TRUE(got == expected) << c.name << (local ? " local" : "");
    }
  }
}

}  // namespace
