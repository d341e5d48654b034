// The console primitives on both output paths (direct video and INT 10h):
// every test runs twice and reads the cells back from video memory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/bios/std_output.h"
#include "platform/core/program.h"
#include "platform/host/cp437.h"
#include "tests/console/screen_probe.h"

namespace {

// Drives the console calls and checks the result cell by cell, with their effect on cursor, window
// and attribute. The fixture boots a fresh screen before each run and only then picks the output
// path, an order that a test booting again halfway has to repeat. ConsoleGotoXY and
// ConsoleWhereX/Y count from the window's corner, while CellChar, CellAttr, RowText and
// CursorScreenCol/Row count from the screen's, both starting at 1. The two StdOutput tests at the
// end take no parameter and run once each; they change the global headless flag.
class ConsolePaths : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    BootScreen();
    consoleDirectVideo = GetParam();
  }
};

INSTANTIATE_TEST_SUITE_P(Both, ConsolePaths, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("Direct") : std::string("Bios");
                         });

TEST_P(ConsolePaths, ControlCharactersMoveTheCursor) {
  consoleTextAttr = 0x1E;
  // The backspace moves from column 3 to 2 without erasing, so X replaces b; CR returns to column
  // 1, where Y replaces a. LF goes down but keeps column 2, which puts Z there and leaves the
  // cursor at column 3.
  ConsoleWrite("ab\bX\rY\nZ");
  EXPECT_EQ(RowText(1), "YX");
  EXPECT_EQ(RowText(2), " Z");
  EXPECT_EQ(CellAttr(1, 1), 0x1E);
  EXPECT_EQ(CellAttr(3, 1), 0x07);  // never written
  EXPECT_EQ(ConsoleWhereX(), 3);
  EXPECT_EQ(ConsoleWhereY(), 2);
  ConsoleWrite("\r\b\b");  // backspace stops at the first column
  EXPECT_EQ(ConsoleWhereX(), 1);
}

TEST_P(ConsolePaths, BellBeepsWithoutMovingOrWriting) {
  int rings = 0;
  // A static can be used inside the lambda without a capture, and so gives the hook a way to reach
  // the local count.
  static int* counter = nullptr;
  counter = &rings;
  speakerBellHook = [] { ++*counter; };
  ConsoleWrite("a\a");
  EXPECT_EQ(rings, 1);
  EXPECT_EQ(RowText(1), "a");
  EXPECT_EQ(ConsoleWhereX(), 2);
  // The hook must go before rings leaves scope, or a later bell would write through a dangling
  // pointer.
  speakerBellHook = nullptr;
}

TEST_P(ConsolePaths, WrapsAtTheWindowEdgeAndScrollsTheWindow) {
  FillScreenWithLetters(0x07);
  ConsoleWindow(11, 3, 20, 5);  // 10 x 3
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
  consoleTextAttr = 0x4F;
  ConsoleWrite("0123456789abcdefghij");
  EXPECT_EQ(CellChar(11, 3), '0');
  EXPECT_EQ(CellChar(20, 3), '9');
  EXPECT_EQ(CellChar(11, 4), 'a');
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 3);
  ConsoleWrite("klmnopqrstu");  // fills the last line, wraps, scrolls
  EXPECT_EQ(CellChar(11, 3), 'a');
  EXPECT_EQ(CellChar(11, 4), 'k');
  EXPECT_EQ(CellChar(11, 5), 'u');
  EXPECT_EQ(CellChar(12, 5), ' ');
  EXPECT_EQ(CellAttr(12, 5), 0x4F);  // new line filled with the current attribute
  EXPECT_EQ(CellChar(10, 5), 'E');   // outside the window untouched
  EXPECT_EQ(CellChar(21, 4), 'D');
  EXPECT_EQ(CellChar(11, 2), 'B');
  EXPECT_EQ(CellChar(11, 6), 'F');
  EXPECT_EQ(ConsoleWhereY(), 3);
  // LF on the last line scrolls too, taking the u from row 5 to row 4.
  ConsoleWrite("\n");
  EXPECT_EQ(CellChar(11, 4), 'u');
}

TEST_P(ConsolePaths, RunWriteMatchesCharacterWrites) {
  ConsoleWindow(1, 3, 80, 25);
  std::vector<uint8_t> text;
  for (int i = 0; i < 2100; ++i) text.push_back(static_cast<uint8_t>(i % 251 + 1 == 13 ? 14 : i % 251 + 1));
  // Glyphs only: the run places control bytes as characters.
  ConsoleGotoXY(75, 20);
  ConsoleWriteRun(text.data(), text.size());
  std::vector<uint8_t> viaRun(MemPtr(kVideoColourSeg, 0), MemPtr(kVideoColourSeg, 4000));
  int runX = ConsoleWhereX(), runY = ConsoleWhereY();
  BootScreen();
  consoleDirectVideo = GetParam();
  ConsoleWindow(1, 3, 80, 25);
  ConsoleGotoXY(75, 20);
  // Runs of one byte, not ConsoleWriteChar, so control bytes are still placed as glyphs and only
  // the splitting differs.
  for (uint8_t c : text) ConsoleWriteRun(&c, 1);
  std::vector<uint8_t> viaChars(MemPtr(kVideoColourSeg, 0), MemPtr(kVideoColourSeg, 4000));
  EXPECT_EQ(viaRun, viaChars);
  EXPECT_EQ(runX, ConsoleWhereX());
  EXPECT_EQ(runY, ConsoleWhereY());
}

TEST_P(ConsolePaths, GotoXYOutsideTheWindowIsIgnored) {
  ConsoleWindow(1, 3, 80, 25);  // 80 x 23
  ConsoleGotoXY(5, 10);
  EXPECT_EQ(CursorScreenRow(), 12);
  struct Target {
    int col, row;
  };
  // The first four targets each miss by one on a single edge; the last is negative on both axes. A
  // rejected move leaves both coordinates as they were, with no clamping.
  for (Target t : {Target{0, 1}, Target{1, 0}, Target{81, 1}, Target{1, 24}, Target{-5, -5}}) {
    ConsoleGotoXY(t.col, t.row);
    EXPECT_EQ(ConsoleWhereX(), 5);
    EXPECT_EQ(ConsoleWhereY(), 10);
  }
  ConsoleGotoXY(80, 23);
  EXPECT_EQ(CursorScreenCol(), 80);
  EXPECT_EQ(CursorScreenRow(), 25);
}

TEST_P(ConsolePaths, InvalidWindowsAreIgnored) {
  ConsoleWindow(1, 3, 80, 25);
  // In turn: left below 1, right beyond 80, right before left, bottom before top, bottom beyond
  // 25. The earlier window must survive whole.
  for (auto w : std::vector<std::vector<int>>{{0, 1, 80, 25}, {1, 1, 81, 25}, {5, 1, 4, 25},
                                              {1, 10, 80, 9}, {1, 1, 80, 26}}) {
    ConsoleWindow(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(ConsoleWindowTop(), 3);
    EXPECT_EQ(ConsoleWindowBottom(), 25);
  }
}

TEST_P(ConsolePaths, ClearWindowAndClearToEndOfLine) {
  FillScreenWithLetters(0x07);
  ConsoleWindow(5, 2, 14, 4);
  consoleTextAttr = 0x2A;
  ConsoleGotoXY(4, 2);
  ConsoleClrEol();
  EXPECT_EQ(CellChar(7, 3), 'C');
  EXPECT_EQ(CellChar(8, 3), ' ');
  EXPECT_EQ(CellAttr(14, 3), 0x2A);
  EXPECT_EQ(CellChar(15, 3), 'C');  // stops at the window's right edge
  EXPECT_EQ(ConsoleWhereX(), 4);    // the cursor stays
  // Window columns 1 and 2 are screen columns 5 and 6, on the cursor's line.
  ConsoleBlankColumns(1, 2);
  EXPECT_EQ(CellChar(5, 3), ' ');
  EXPECT_EQ(CellChar(7, 3), 'C');
  ConsoleClrScr();
  for (int r = 2; r <= 4; ++r) {
    for (int c = 5; c <= 14; ++c) {
      EXPECT_EQ(CellChar(c, r), ' ');
      EXPECT_EQ(CellAttr(c, r), 0x2A);
    }
  }
  EXPECT_EQ(CellChar(4, 2), 'B');
  EXPECT_EQ(CellChar(5, 5), 'E');
  EXPECT_EQ(CellChar(5, 1), 'A');
  EXPECT_EQ(CursorScreenCol(), 5);
  EXPECT_EQ(CursorScreenRow(), 2);
}

TEST_P(ConsolePaths, CursorAboveTheWindowWritesWhereItIs) {
  // The status bar writes its lines with the BIOS cursor above a window
  // that starts at line 3.
  ConsoleWindow(1, 3, 80, 25);
  CpuRegs r;
  // AH=02h takes a 0-based screen position in DX and knows nothing of the window. ConsoleGotoXY
  // could not get here, as it ignores targets outside the window. Row 1 then reads back as 1 - 3 +
  // 1 = -1.
  r.ax = 0x0200;
  r.dx = 0x0000;
  CpuIntr(0x10, r);
  ConsoleWrite("bar");
  ConsoleClrEol();
  EXPECT_EQ(RowText(1), "bar");
  EXPECT_EQ(CursorScreenRow(), 1);
  EXPECT_EQ(ConsoleWhereY(), -1);
  std::string line(80, '=');
  // The cursor is still at column 4 after the clear, so 77 characters finish row 1 and the last
  // three land in columns 1 to 3 of row 2.
  ConsoleWrite(line);  // wraps onto line 2, inside the screen
  EXPECT_EQ(CellChar(3, 2), '=');
  EXPECT_EQ(CursorScreenRow(), 2);
}

TEST_P(ConsolePaths, TextColourAndBackground) {
  consoleTextAttr = 0x07;
  ConsoleTextColor(14);
  EXPECT_EQ(consoleTextAttr, 0x0E);
  // 9 & 7 is 1, giving 0x10 beside the kept foreground 0x0E.
  ConsoleTextBackground(9);  // only the low three bits count
  EXPECT_EQ(consoleTextAttr, 0x1E);
  // 138 is 128 + 10: the blink bit and colour 10, while background 1 stays.
  ConsoleTextColor(138);  // blinking bright green
  EXPECT_EQ(consoleTextAttr, 0x9A);
}

TEST_P(ConsolePaths, RandomOperationsStayInsideVideoMemory) {
  // Fixed seeds make a failing sequence repeatable, with a different one for each path.
  std::mt19937 rng(GetParam() ? 11 : 12);
  std::vector<uint8_t> before(gMemory, gMemory + kMemorySize);
  auto videoByte = [](uint32_t a) { return a >= 0xB8000 && a < 0xB8000 + 4000; };
  for (int step = 0; step < 3000; ++step) {
    switch (rng() % 8) {
      case 0:
        // The ranges reach past the screen on purpose, so many calls are invalid and must be
        // ignored.
        ConsoleWindow(static_cast<int>(rng() % 90) - 5, static_cast<int>(rng() % 30) - 2,
                      static_cast<int>(rng() % 90), static_cast<int>(rng() % 30));
        break;
      case 1:
        ConsoleGotoXY(static_cast<int>(rng() % 100) - 10, static_cast<int>(rng() % 40) - 5);
        break;
      case 2: ConsoleClrEol(); break;
      case 3: if (rng() % 20 == 0) ConsoleClrScr(); break;
      case 4: ConsoleBlankColumns(static_cast<int>(rng() % 100) - 10, static_cast<int>(rng() % 100)); break;
      // Four of the eight draws end here, so about half the steps write up to 199 random bytes,
      // control codes included, or none at all.
      default: {
        uint8_t buf[200];
        std::size_t n = rng() % sizeof buf;
        for (std::size_t i = 0; i < n; ++i) buf[i] = static_cast<uint8_t>(rng());
        if (rng() % 2) ConsoleWriteRun(buf, n);
        else for (std::size_t i = 0; i < n; ++i) ConsoleWriteChar(buf[i]);
      }
    }
    // Checked after every step, so a failure stops at the operation that let the cursor out of the
    // window.
    ASSERT_GE(CursorScreenCol(), ConsoleWindowLeft());
    ASSERT_LE(CursorScreenCol(), ConsoleWindowRight());
    ASSERT_GE(CursorScreenRow(), ConsoleWindowTop());
    ASSERT_LE(CursorScreenRow(), ConsoleWindowBottom());
  }
  for (uint32_t a = 0; a < kMemorySize; ++a) {
    // 0x450 and 0x451 hold the BIOS cursor column and row, which change rightly; every other byte
    // outside the 4000 of the text page must match the snapshot.
    if (videoByte(a) || a == 0x450 || a == 0x451) continue;
    ASSERT_EQ(gMemory[a], before[a]) << "address " << std::hex << a;
  }
}

TEST(StdOutput, GoesToTheScreenWithoutAnsi) {
  BootScreen();
  MachineSetHeadless(false);
  // The escape sequence must appear as plain cells, not clear the screen.
  StdOutWriteLn("No carrier\x1b[2J");
  StdOutWrite("x");
  EXPECT_EQ(RowText(1), "No carrier\x1b[2J");
  EXPECT_EQ(RowText(2), "x");
  MachineSetHeadless(true);
}

TEST(StdOutput, HeadlessAlsoCopiesToStderr) {
  BootScreen();
  MachineSetHeadless(true);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Keeps the real stderr open so that it can be put back once the output is captured.
  int savedErr = dup(2);
  dup2(fds[1], 2);
  // On stderr as log text: UTF-8, LF line ends, no bell.
  StdOutSetGlyphs(Cp437ToUtf8);
  StdOutWriteLn(" \xC4\xC4 No carrier\a");
  HeadlessNote("  I/O ERROR: \xB3 only on stderr\r");
  StdOutSetGlyphs(nullptr);
  dup2(savedErr, 2);
  close(savedErr);
  // With descriptor 2 restored and this end closed, no writer is left here, so the read below
  // meets end of file rather than waiting if nothing was written.
  close(fds[1]);
  char buf[128] = {};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0),
            " \u2500\u2500 No carrier\n  I/O ERROR: \u2502 only on stderr\n");
  EXPECT_EQ(RowText(1), " \xC4\xC4 No carrier");
  EXPECT_EQ(RowText(2), "");
}

}  // namespace
