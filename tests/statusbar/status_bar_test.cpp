// The status bar on the local screen: page texts and their colours read back
// from video memory, markers, window narrowing, removal and line modes.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/clock.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/bios/text_console.h"
#include "platform/bios/video_bios.h"
#include "runtime/door_state.h"
#include "runtime/host_records.h"
#include "runtime/status_bar.h"

namespace {

// Each test starts on a freshly booted simulated machine with a VGA adapter, sets fields of the
// door records, shows a page and reads the cells back from video memory. The checks thus see what
// was really drawn, including characters and colours that a console call would not return. A test
// may call Boot again for another adapter.
class StatusBar : public ::testing::Test {
 protected:
  void SetUp() override { Boot(VideoAdapter::vga); }

  void Boot(VideoAdapter adapter) {
    MachineReset();
    // A virtual clock keeps the drawn pages from depending on the time of the test run.
    ClockUseVirtual(2026, 12, 22, 0);
    VideoInstall(adapter);
    DoorStateReset();
    // This flag lives outside the door record, so it is cleared separately from DoorStateReset.
    barMarkOn = false;
    // The display settings must follow DoorStateReset, which would otherwise wipe them.
    door.monoDisplay = adapter == VideoAdapter::mono;
    if (door.monoDisplay) {
      door.barTextColour = 0;
      door.barHighlightColour = 0;
    }
  }

  static uint16_t Seg() { return VideoSegment(); }
  static uint8_t Char(int column, int line) {
    return MemReadB(Seg(), static_cast<uint16_t>(((line - 1) * 80 + column - 1) * 2));
  }
  static uint8_t Attr(int column, int line) {
    return MemReadB(Seg(), static_cast<uint16_t>(((line - 1) * 80 + column - 1) * 2 + 1));
  }
  // Both ends are inclusive, and the bytes are returned as CP437 codes without conversion.
  static std::string Line(int line, int from = 1, int to = 80) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(Char(c, line));
    return s;
  }
};

TEST_F(StatusBar, PageOnePadsAndCutsNamesAndColoursTheFields) {
  // The name has 35 characters and its box 30, so it ends at "1234"; the location is filled with
  // blanks to the same width.
  RecSetPString(door.doorInfo.bytes, kDiUserName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789");
  RecSetPString(door.doorInfo.bytes, kDiLocation, "Paris");
  ShowBarPage(1);
  EXPECT_EQ(Line(1, 1, 79),
            " User [ABCDEFGHIJKLMNOPQRSTUVWXYZ1234][Paris                         ]  Vip [ ]");
  // Text colour black (0) on light grey, fields in red (4) on light grey.
  EXPECT_EQ(Attr(2, 1), 0x70);
  // The label " User [" takes seven columns, so column 8 is the first character of the name.
  EXPECT_EQ(Attr(8, 1), 0x74);
  EXPECT_EQ(Attr(38, 1), 0x70);  // the "]" after the name
  EXPECT_EQ(Line(2, 1, 79),
            " Comment [                                             ]  Help F5-F8   Chat [ ]");
  EXPECT_EQ(door.barPage, 1);
  EXPECT_TRUE(door.barShown);
  EXPECT_FALSE(barMarkOn);
  EXPECT_EQ(ConsoleWindowTop(), 3);
}

TEST_F(StatusBar, MarkersSitInsideTheBoxes) {
  RecSetU8(door.doorInfo.bytes, kDiVipFlag, 1);
  RecSetU8(door.doorInfo.bytes, kDiChatFlag, 1);
  RecSetU8(door.doorInfo.bytes, kDiKillFlag, 1);
  ShowBarPage(1);
  EXPECT_EQ(Char(78, 1), 4);
  EXPECT_EQ(Attr(78, 1), 0xFA);  // blinking light green on light grey
  EXPECT_EQ(Char(78, 2), 4);
  // FCh is the blink bit 80h, background 7 (70h) and colour 0Ch, light red, so the chat marker
  // differs from the VIP marker only in colour.
  EXPECT_EQ(Attr(78, 2), 0xFC);
  ShowBarPage(2);
  EXPECT_EQ(Char(62, 2), 4);
  EXPECT_EQ(Line(2, 56, 63), "User [\x04]");
}

TEST_F(StatusBar, PageTwoShowsLevelMinutesAndMegabytes) {
  RecSetU16(door.doorInfo.bytes, kDiSecurityLevel, 1000);
  // 12999999 bytes appear as 12: the fraction is dropped and the number is right-aligned in five
  // columns.
  RecSetI32(door.doorInfo.bytes, kDiUploadBytes, 12999999);
  door.minutesAllowed = 45;
  ShowBarPage(2);
  EXPECT_EQ(Line(1, 1, 40), " LvL [1000] UL(#/Mb) [    0/   12] Poste");
  EXPECT_EQ(Line(2, 1, 12), " Min [ 45] D");
}

TEST_F(StatusBar, MonochromeBarIsBlackOnGreyAndMarkersBlinkWhite) {
  // Replaces the VGA machine from SetUp. Boot also sets the text and highlight colours to 0, which
  // is why label and field both read 70h below.
  Boot(VideoAdapter::mono);
  RecSetU8(door.doorInfo.bytes, kDiVipFlag, 1);
  door.barBackColour = 15;
  ShowBarPage(1);
  EXPECT_EQ(Attr(2, 1), 0x70);
  EXPECT_EQ(Attr(8, 1), 0x70);
  // Marker 138 on background 15 (not 7): background 0, colour 143.
  EXPECT_EQ(Attr(78, 1), 0x8F);
}

TEST_F(StatusBar, RemovingTwiceIsRemovingOnceAndGivesTheWindowBack) {
  ConsoleGotoXY(5, 10);
  ShowBarPage(5);
  EXPECT_EQ(ConsoleWhereY(), 8);  // same screen line, window starts at 3
  ShowBarPage(10);
  EXPECT_EQ(ConsoleWindowTop(), 1);
  EXPECT_EQ(ConsoleWhereX(), 5);
  EXPECT_EQ(ConsoleWhereY(), 10);
  EXPECT_EQ(Line(1), std::string(80, ' '));
  ShowBarPage(10);
  EXPECT_EQ(ConsoleWhereY(), 10);
  // Page 10 only removes the bar; barPage still holds the last page that was shown.
  EXPECT_EQ(door.barPage, 5);
}

TEST_F(StatusBar, CursorOnTheBarLinesEndsAtTheWindowCorner) {
  ConsoleGotoXY(7, 2);
  ShowBarPage(8);
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
}

TEST_F(StatusBar, PageSixShowsArrowGlyphsAsCharacters) {
  ShowBarPage(6);
  // Codes 18h to 1Bh are the CP437 arrows up, down, right and left. 1Bh is also ESC, so the page
  // must put these bytes into the cells without having them interpreted as control codes.
  EXPECT_EQ(Char(10, 1), 0x18);
  EXPECT_EQ(Char(32, 1), 0x1A);
  EXPECT_EQ(Char(10, 2), 0x19);
  EXPECT_EQ(Char(32, 2), 0x1B);
}

TEST_F(StatusBar, ToggleLinesKeepsTheBarAndEndsTheWindowOnTheNewLastLine) {
  ShowBarPage(5);
  ToggleScreenLines();
  EXPECT_TRUE(door.extendedLines);
  EXPECT_EQ(ConsoleRows(), 50);
  EXPECT_EQ(ConsoleWindowTop(), 3);
  // The window's lower end follows the new number of rows while its top stays below the bar.
  EXPECT_EQ(ConsoleWindowBottom(), 50);
  EXPECT_EQ(Line(1, 1, 10), " Alt: [C]h");
  ToggleScreenLines();
  EXPECT_FALSE(door.extendedLines);
  EXPECT_EQ(ConsoleRows(), 25);
  EXPECT_EQ(ConsoleWindowBottom(), 25);
}

TEST_F(StatusBar, ToggleLinesKeepsTheTextAttributeBothWays) {
  // The mode change itself resets the attribute to 07h.
  consoleTextAttr = 0x1E;
  ToggleScreenLines();
  ASSERT_TRUE(door.extendedLines);
  EXPECT_EQ(consoleTextAttr, 0x1E);
  // A second, different value, so the check after switching back cannot pass on an attribute left
  // from the first toggle.
  consoleTextAttr = 0x4F;
  ToggleScreenLines();
  ASSERT_FALSE(door.extendedLines);
  EXPECT_EQ(consoleTextAttr, 0x4F);
}

TEST_F(StatusBar, WithoutEgaTheToggleAlwaysSetsTwentyFiveLines) {
  Boot(VideoAdapter::mono);
  ToggleScreenLines();
  EXPECT_EQ(ConsoleRows(), 25);
}

TEST_F(StatusBar, LongFieldsStopAtTheRightEdgeAndLeaveTheWindowAlone) {
  ConsoleGotoXY(1, 3);
  ConsoleWrite("door output on line 3");
  ConsoleGotoXY(1, 4);
  ConsoleWrite("and on line 4");
  const std::string line3 = Line(3), line4 = Line(4);
  RecSetI32(door.doorInfo.bytes, kDiLockedRate, 115200);
  RecSetPString(door.doorInfo.bytes, kDiLastCallTime, "21:00:00");
  // A ten-character birth date makes line 2 81 columns long.
  RecSetPString(door.doorInfo.bytes, kDiBirthDate, "12/31/1999");
  for (int pass = 0; pass < 2; ++pass) {  // first shown, then redrawn in the narrowed window
    ShowBarPage(4);
    EXPECT_EQ(Line(2, 57, 80), "] Birthdate  [12/31/1999");
    EXPECT_EQ(Line(3), line3);
    EXPECT_EQ(Line(4), line4);
  }
  // A title far wider than the screen neither reaches line 2 nor the window.
  door.aboutTitle = std::string(200, 'T');
  ShowBarPage(9);
  EXPECT_EQ(Line(1), std::string(80, 'T'));
  EXPECT_EQ(Line(2, 1, 3), "\xC4\xC4[");
  EXPECT_EQ(Line(3), line3);
  EXPECT_FALSE(barMarkOn);
}

TEST_F(StatusBar, BarPutTextIgnoresPositionsOffTheBar) {
  std::string line1 = Line(1), line3 = Line(3);
  BarPutText(15, 1, 1, 3, "X");
  BarPutText(15, 1, 81, 1, "X");
  BarPutText(15, 1, 0, 1, "X");
  EXPECT_EQ(Line(1), line1);
  EXPECT_EQ(Line(3), line3);
}

}  // namespace
