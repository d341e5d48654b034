// INT 10h services and the boot state of the screen, read back from the BIOS
// data area and video memory.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/core/cpu.h"
#include "tests/console/screen_probe.h"

namespace {

// Issues INT 10h calls with chosen registers and checks the returned registers, the BIOS data area
// and the cells in video memory. Int10 loads AX to DX, raises the interrupt and hands back the
// registers as the service left them. BIOS positions are 0-based with the row in the high byte,
// whereas CellChar and CellAttr take a 1-based column, then row. Screen state is shared by all
// calls, so tests boot or reset the machine before relying on it.
CpuRegs Int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  CpuRegs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  CpuIntr(0x10, r);
  return r;
}

TEST(VideoBios, BootLeavesAClearedColourScreen) {
  BootScreen();
  EXPECT_EQ(MemReadB(kBdaSeg, kBdaVideoMode), 3);
  EXPECT_EQ(MemReadW(kBdaSeg, kBdaColumns), 80);
  // The data area stores the number of rows less one, so 24 means 25 rows.
  EXPECT_EQ(MemReadB(kBdaSeg, kBdaRows), 24);
  // The page takes 4096 bytes although its 80 x 25 cells use only 4000.
  EXPECT_EQ(MemReadW(kBdaSeg, kBdaPageSize), 0x1000);
  EXPECT_EQ(MemReadW(kBdaSeg, kBdaCursorPos), 0);
  EXPECT_EQ(MemReadB(kBdaSeg, kBdaCursorShape + 1), 6);
  EXPECT_EQ(MemReadB(kBdaSeg, kBdaCursorShape), 7);
  EXPECT_EQ(VideoSegment(), kVideoColourSeg);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(CellChar(c, r), ' ');
      ASSERT_EQ(CellAttr(c, r), 0x07);
    }
  }
  EXPECT_EQ(consoleTextAttr, 0x07);
  EXPECT_EQ(ConsoleWindowRight(), 80);
  EXPECT_EQ(ConsoleWindowBottom(), 25);
}

TEST(VideoBios, MonoBootsInMode7AtB000) {
  BootScreen(VideoAdapter::mono);
  EXPECT_EQ(MemReadB(kBdaSeg, kBdaVideoMode), 7);
  EXPECT_EQ(VideoSegment(), kVideoMonoSeg);
  // Both bits of the initial video mode field set means an 80 x 25 monochrome display.
  EXPECT_EQ(MemReadW(kBdaSeg, kBdaEquipment) & 0x30, 0x30);
  ConsoleWrite("mono");
  EXPECT_EQ(MemReadB(kVideoMonoSeg, 0), 'm');
  EXPECT_EQ(MemReadB(kVideoColourSeg, 0), 0);  // the colour page is untouched
  // A monochrome monitor stays in mode 7 whatever is asked for.
  Int10(0x0003);
  EXPECT_EQ(MemReadB(kBdaSeg, kBdaVideoMode), 7);
}

TEST(VideoBios, SettingChoosesTheAdapter) {
  struct Case {
    const char* value;
    bool ok;
    VideoAdapter adapter;
  };
  // An empty value picks VGA and case does not matter. The adapter in the refused last row is only
  // a filler and is not compared.
  const Case cases[] = {{"", true, VideoAdapter::vga},
                        {"EGA", true, VideoAdapter::ega},
                        {"mono", true, VideoAdapter::mono},
                        {"cga", false, VideoAdapter::vga}};
  for (const Case& c : cases) {
    MachineReset();
    setenv("TESSRA_VIDEO", c.value, 1);
    std::string message;
    EXPECT_EQ(VideoSetup(message), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(videoAdapter, c.adapter) << c.value;
    } else {
      EXPECT_NE(message.find("TESSRA_VIDEO"), std::string::npos);
    }
  }
  // The environment belongs to the whole process, so a leftover value would reach later tests.
  unsetenv("TESSRA_VIDEO");
}

TEST(VideoBios, EgaInformationAnswersPerAdapter) {
  struct Case {
    VideoAdapter adapter;
    uint8_t bh;
  };
  for (Case c : {Case{VideoAdapter::vga, 0}, Case{VideoAdapter::ega, 0}}) {
    BootScreen(c.adapter);
    // CX goes in as 0xFFFF, a value the service does not return, so any change shows that an EGA
    // BIOS answered.
    CpuRegs r = Int10(0x1200, 0x0010, 0xFFFF);
    EXPECT_NE(r.cx, 0xFFFF);
    EXPECT_EQ(RegHi(r.bx), c.bh);
  }
  // The monochrome adapter has no EGA BIOS: CX comes back as preset, and the
  // 8x8 font call keeps its 25 lines.
  BootScreen(VideoAdapter::mono);
  EXPECT_EQ(Int10(0x1200, 0x0010, 0xFFFF).cx, 0xFFFF);
  ConsoleTextMode(kConsoleCo80 + kConsoleFont8x8);
  EXPECT_EQ(VideoRows(), 25);
  // Other AH=12h sub-functions leave CX alone.
  BootScreen();
  EXPECT_EQ(Int10(0x1200, 0x0020, 0xFFFF).cx, 0xFFFF);
}

TEST(VideoBios, EightByEightFontGivesMoreRows) {
  struct Case {
    VideoAdapter adapter;
    int rows;
  };
  // 8-line characters give 400 / 8 = 50 rows on VGA and 350 / 8 = 43 whole rows on EGA.
  for (Case c : {Case{VideoAdapter::vga, 50}, Case{VideoAdapter::ega, 43}}) {
    BootScreen(c.adapter);
    ConsoleTextMode(kConsoleCo80 + kConsoleFont8x8);
    EXPECT_EQ(VideoRows(), c.rows);
    EXPECT_EQ(MemReadB(kBdaSeg, kBdaRows), c.rows - 1);
    EXPECT_EQ(MemReadW(kBdaSeg, kBdaCharHeight), 8);
    // Mode 3 plus the 0x100 font flag; the flag goes again when the plain mode is set below.
    EXPECT_EQ(ConsoleLastMode(), 0x103);
    EXPECT_EQ(ConsoleWindowBottom(), c.rows);
    // Output reaches the last row and scrolls there.
    ConsoleGotoXY(1, c.rows);
    // The LF on the bottom row scrolls, so the word is found one row higher.
    ConsoleWrite("last\r\n");
    EXPECT_EQ(RowText(c.rows - 1), "last");
    ConsoleTextMode(kConsoleCo80);
    EXPECT_EQ(VideoRows(), 25);
    EXPECT_EQ(ConsoleLastMode(), 3);
    EXPECT_EQ(RowText(24), "");  // a mode change clears the screen
  }
}

TEST(VideoBios, ModeSetClearsAndResetsTheConsole) {
  BootScreen();
  FillScreenWithLetters();
  ConsoleWindow(1, 3, 80, 25);
  consoleTextAttr = 0x4E;
  ConsoleTextMode(kConsoleCo40);
  EXPECT_EQ(VideoColumns(), 40);
  EXPECT_EQ(ConsoleWindowRight(), 40);
  EXPECT_EQ(ConsoleWindowTop(), 1);
  EXPECT_EQ(consoleTextAttr, 0x07);
  EXPECT_EQ(CellChar(1, 1), ' ');
  EXPECT_EQ(CellAttr(1, 1), 0x07);
  // Forty characters fill row 1 of the 40-column screen; the 41st goes to column 1 of row 2 and
  // leaves the cursor at column 2.
  ConsoleWrite(std::string(41, 'x'));
  EXPECT_EQ(CursorScreenRow(), 2);
  EXPECT_EQ(CursorScreenCol(), 2);
  // An unknown (graphics) mode changes nothing.
  Int10(0x0013);
  EXPECT_EQ(MemReadB(kBdaSeg, kBdaVideoMode), 1);
}

TEST(VideoBios, CursorShapePositionAndCells) {
  BootScreen();
  Int10(0x0100, 0, 0x2000);
  EXPECT_TRUE(VideoCursorHidden());
  Int10(0x0100, 0, 0x0607);
  EXPECT_FALSE(VideoCursorHidden());
  Int10(0x0200, 0, 0, 0x0A05);  // row 10, column 5 (0-based)
  CpuRegs r = Int10(0x0300);
  EXPECT_EQ(r.dx, 0x0A05);
  EXPECT_EQ(r.cx, 0x0607);
  // AH=09h writes CX copies from the cursor on: 0-based columns 5 to 7, which are 6 to 8 here. The
  // cursor does not move, so the read below finds the first Q.
  Int10(0x0900 | 'Q', 0x001E, 3);
  EXPECT_EQ(CellChar(6, 11), 'Q');
  EXPECT_EQ(CellChar(8, 11), 'Q');
  EXPECT_EQ(CellAttr(8, 11), 0x1E);
  EXPECT_EQ(CellChar(9, 11), ' ');
  EXPECT_EQ(Int10(0x0800).ax, 0x1E00 | 'Q');
  // AH=0Ah takes no attribute in text mode, so the 0x70 in BL is ignored and 0x1E stays.
  Int10(0x0A00 | 'z', 0x0070, 1);  // character only
  EXPECT_EQ(CellChar(6, 11), 'z');
  EXPECT_EQ(CellAttr(6, 11), 0x1E);
  r = Int10(0x0F00);
  EXPECT_EQ(RegLo(r.ax), 3);
  EXPECT_EQ(RegHi(r.ax), 80);
}

TEST(VideoBios, WritesNeverLeaveTheScreen) {
  BootScreen();
  // Offset 4000 is the first byte after the visible cells and would show an overrun.
  uint8_t after = MemReadB(kVideoColourSeg, 4000);
  Int10(0x0200, 0, 0, 0x184E);  // row 24, column 78
  // Only two cells remain from row 24, column 78, so a count of 65535 must stop after them.
  Int10(0x0900 | '#', 0x0007, 0xFFFF);
  EXPECT_EQ(CellChar(79, 25), '#');
  EXPECT_EQ(CellChar(80, 25), '#');
  EXPECT_EQ(MemReadB(kVideoColourSeg, 4000), after);
  // A cursor poked far outside the screen is taken as the screen's edge.
  MemWriteW(kBdaSeg, kBdaCursorPos, 0xFFFF);
  Int10(0x0900 | '@', 0x0007, 1);
  EXPECT_EQ(CellChar(80, 25), '@');
  // Scroll rectangles beyond the screen are clipped.
  Int10(0x0600, 0x0700, 0x0000, 0xFFFF);
  EXPECT_EQ(CellChar(80, 25), ' ');
  EXPECT_EQ(MemReadB(kVideoColourSeg, 4000), after);
}

TEST(VideoBios, ScrollUpAndDownMoveRows) {
  BootScreen();
  FillScreenWithLetters(0x07);
  // The rectangle covers rows 2 to 5 as CellChar counts, holding B, C, D and E. Moving up by two
  // brings D and E to rows 2 and 3 and leaves rows 4 and 5 blank in attribute 0x1E.
  Int10(0x0602, 0x1E00, 0x0100, 0x0409);  // rows 1..4, columns 0..9 up by 2
  EXPECT_EQ(CellChar(1, 2), 'D');
  EXPECT_EQ(CellChar(10, 3), 'E');
  EXPECT_EQ(CellChar(11, 2), 'B');  // outside the rectangle
  EXPECT_EQ(CellChar(1, 4), ' ');
  EXPECT_EQ(CellAttr(1, 5), 0x1E);
  // Column 20 lies outside the first scroll, so it still holds its A, which now drops to row 2.
  Int10(0x0701, 0x2000, 0x0000, 0x024F);  // rows 0..2 down by 1
  EXPECT_EQ(CellChar(20, 1), ' ');
  EXPECT_EQ(CellAttr(20, 1), 0x20);
  EXPECT_EQ(CellChar(20, 2), 'A');
}

// Rows as wide as the screen move as one piece; every rectangle, wide or
// narrow, ends as a cell-by-cell scroll would leave it.
TEST(VideoBios, ScrollsMatchACellByCellScroll) {
  // The cases mix full-width, partial and single-column rectangles with line counts of zero and
  // beyond the height.
  struct Case {
    bool up;
    int lines, top, left, bottom, right;
  } cases[] = {
      {true, 1, 0, 0, 24, 79},  {true, 3, 0, 0, 24, 79},   {true, 0, 0, 0, 24, 79},
      {true, 1, 5, 0, 9, 79},   {true, 2, 3, 10, 20, 40},  {true, 30, 0, 0, 24, 79},
      {false, 1, 0, 0, 24, 79}, {false, 4, 2, 0, 22, 79},  {false, 2, 3, 10, 20, 40},
      {false, 0, 1, 1, 3, 3},   {true, 1, 0, 79, 24, 79},  {false, 5, 0, 0, 24, 79},
  };
  for (const Case& c : cases) {
    BootScreen();
    for (int i = 0; i < 80 * 25; ++i) {
      // The character repeats every 256 cells and the whole cell only every 768, which is no whole
      // number of 80-cell rows. Cells in one column therefore all differ, and a row moved by the
      // wrong distance shows.
      MemWriteB(kVideoColourSeg, static_cast<uint16_t>(2 * i), static_cast<uint8_t>(i * 7));
      MemWriteB(kVideoColourSeg, static_cast<uint16_t>(2 * i + 1), static_cast<uint8_t>(i / 3));
    }
    auto cell = [](int row, int col) {
      return MemReadW(kVideoColourSeg, static_cast<uint16_t>((row * 80 + col) * 2));
    };
    // The expected screen starts as a full copy, so cells outside the rectangle are checked too.
    // Sources are read from the untouched copy, which makes the order of the rows irrelevant.
    uint16_t before[25][80], expected[25][80];
    for (int row = 0; row < 25; ++row)
      for (int col = 0; col < 80; ++col) before[row][col] = expected[row][col] = cell(row, col);
    int height = c.bottom - c.top + 1;
    // Zero lines, or as many as the height or more, blanks the whole rectangle: 30 lines on 25
    // rows counts as 25, and no source row is left inside.
    int lines = c.lines <= 0 || c.lines >= height ? height : c.lines;
    for (int row = c.top; row <= c.bottom; ++row) {
      int from = c.up ? row + lines : row - lines;
      for (int col = c.left; col <= c.right; ++col) {
        // A row whose source lies outside the rectangle is filled with blanks in the attribute
        // passed in BH. Scrolling rows 3 to 20 up by 2, row 18 still takes row 20, but rows 19 and
        // 20 are filled.
        bool inside = from >= c.top && from <= c.bottom;
        expected[row][col] = inside ? before[from][col] : static_cast<uint16_t>(0x1E00 | ' ');
      }
    }
    Int10(static_cast<uint16_t>((c.up ? 0x0600 : 0x0700) | c.lines), 0x1E00,
          static_cast<uint16_t>(c.top << 8 | c.left), static_cast<uint16_t>(c.bottom << 8 | c.right));
    // Mismatches are counted so that a bad scroll gives one message naming its case, not up to
    // 2000.
    int wrong = 0;
    for (int row = 0; row < 25; ++row)
      for (int col = 0; col < 80; ++col) wrong += cell(row, col) != expected[row][col];
    EXPECT_EQ(wrong, 0) << (c.up ? "up " : "down ") << c.lines << " rows " << c.top << ".." << c.bottom
                        << " columns " << c.left << ".." << c.right;
  }
}

TEST(VideoBios, TeletypeKeepsTheCellAttribute) {
  BootScreen();
  // An attribute unlike the default 0x07 shows that teletype output changes the character alone.
  PokeCell(1, 1, ' ', 0x4F);
  Int10(0x0E00 | 'T');
  EXPECT_EQ(CellChar(1, 1), 'T');
  EXPECT_EQ(CellAttr(1, 1), 0x4F);
  EXPECT_EQ(CursorScreenCol(), 2);
  // CR resets only the column and LF moves only the row, so both are needed to reach the start of
  // row 2.
  Int10(0x0E0D);
  Int10(0x0E0A);
  EXPECT_EQ(CursorScreenCol(), 1);
  EXPECT_EQ(CursorScreenRow(), 2);
}

}  // namespace
