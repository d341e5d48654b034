// Cursor shapes, absolute positioning, the shift test and the beep.
#include <gtest/gtest.h>

#include "tests/console/screen_probe.h"

namespace {

uint16_t ShapeWord() { return MemReadW(kBdaSeg, kBdaCursorShape); }  // start high, end low

TEST(Cursor, ShapesByLetter) {
  struct Case {
    char letter;
    uint16_t shape;  // 0 = unchanged
    char remembered;
  };
  // The 'U' remembered in the last four rows is what BootScreen leaves behind: 'N' and 'n' hide
  // the cursor with 2000h without becoming the remembered letter, and unknown letters change
  // nothing.
  const Case cases[] = {
      {'B', 0x0007, 'B'}, {'h', 0x0407, 'h'}, {'U', 0x0607, 'U'}, {'b', 0x0007, 'b'},
      {'N', 0x2000, 'U'}, {'n', 0x2000, 'U'}, {'X', 0, 'U'},      {'\0', 0, 'U'},
  };
  for (const Case& c : cases) {
    BootScreen();
    // A start value that no letter produces, so an untouched shape word can be told from one that
    // was rewritten.
    MemWriteW(kBdaSeg, kBdaCursorShape, 0x0102);
    SetCursorShape(c.letter);
    EXPECT_EQ(ShapeWord(), c.shape == 0 ? 0x0102 : c.shape) << c.letter;
    EXPECT_EQ(cursorShape, c.remembered) << c.letter;
  }
}

TEST(Cursor, HideAndRestore) {
  BootScreen();
  SetCursorShape('b');
  HideCursor();
  EXPECT_TRUE(VideoCursorHidden());
  // Hiding must leave the letter alone, since the restore below gets 0007h back from it.
  EXPECT_EQ(cursorShape, 'b');
  RestoreCursorShape();
  EXPECT_FALSE(VideoCursorHidden());
  EXPECT_EQ(ShapeWord(), 0x0007);
}

TEST(Cursor, AbsolutePositionIgnoresTheWindow) {
  BootScreen();
  // The window starts at row 3, so row 2 can only be reached if both the position and the write
  // after it use screen coordinates.
  ConsoleWindow(1, 3, 80, 25);
  SetCursorAbsolute(5, 2);
  EXPECT_EQ(CursorScreenCol(), 5);
  EXPECT_EQ(CursorScreenRow(), 2);
  ConsoleWrite("S");
  EXPECT_EQ(CellChar(5, 2), 'S');
}

TEST(Cursor, ShiftKeys) {
  BootScreen();
  for (uint8_t flags : {0x01, 0x02, 0x03}) {
    MemWriteB(kBdaSeg, kBdaShiftFlags, flags);
    EXPECT_TRUE(ShiftPressed());
  }
  // FCh sets every flag except the two low bits, which are the ones that count as shift.
  for (uint8_t flags : {0x00, 0x04, 0x08, 0xFC}) {
    MemWriteB(kBdaSeg, kBdaShiftFlags, flags);
    EXPECT_FALSE(ShiftPressed());
  }
}

TEST(Cursor, BeepTakesItsTimeOnTheVirtualClock) {
  BootScreen();
  int rings = 0;
  static int* counter;
  counter = &rings;
  speakerBellHook = [] { ++*counter; };
  uint32_t before = ClockTicks();
  Beep();
  EXPECT_EQ(ClockTicks() - before, 4u);  // 250 ms = 4.55 ticks, remainder carried
  EXPECT_EQ(SpeakerFrequency(), 0);
  EXPECT_EQ(rings, 1);
  // A short click does not ring the bell.
  Sound(200);
  SpeakerDelayMs(5);
  NoSound();
  EXPECT_EQ(rings, 1);
  // The hook writes through a pointer to the local count, so it must be removed before this test
  // returns.
  speakerBellHook = nullptr;
}

}  // namespace
