// The local ANSI interpreter, fed byte streams and checked against the
// cells, attributes and cursor it leaves in video memory.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/console/screen_probe.h"

namespace {

class Ansi : public ::testing::Test {
 protected:
  void SetUp() override { BootScreen(); }
  static void Feed(const std::string& s) { LocalWriteBlock(s); }
  static void FeedByChar(const std::string& s) {
    for (char c : s) LocalWriteChar(static_cast<uint8_t>(c));
  }
};

TEST_F(Ansi, SgrAttributes) {
  struct Case {
    const char* stream;
    uint8_t attr;
  };
  const Case cases[] = {
      {"\x1b[1;33m\x1b[44m", 0x1E},
      {"\x1b[m", 0x0F},  // an empty parameter is 1: bold
      {"\x1b[0m", 0x07},
      {"\x1b[1m\x1b[00m", 0x07},
      {"\x1b[5m", 0x87},
      {"\x1b[5m\x1b[0m", 0x07},
      {"\x1b[0m\x1b[7m", 0x70},
      {"\x1b[0m\x1b[7m\x1b[27m", 0x07},
      {"\x1b[1;33;44m\x1b[7m", 0xE9},
      {"\x1b[1;33;44m\x1b[7m\x1b[27m", 0x9E},
      {"\x1b[4m", 0x0F},
      {"\x1b[8m", 0x00},
      {"\x1b[31;42m", 0x24},
      {"\x1b[1;37;40m\x1b[32m", 0x0A},  // bold survives a colour change
      {"\x1b[45;5m\x1b[46m", 0xB7},     // blink survives a background change
      {"\x1b[99m", 0x07},
      {"\x1b[34;7m", 0x10},  // reverse of blue on black
  };
  for (const Case& c : cases) {
    BootScreen();
    Feed(c.stream);
    EXPECT_EQ(consoleTextAttr, c.attr) << c.stream + 1;
    EXPECT_EQ(RowText(1), "") << "nothing shown for " << c.stream + 1;
  }
}

TEST_F(Ansi, SgrModesLastAcrossCalls) {
  Feed("\x1b[1m");
  Feed("\x1b[34m");
  EXPECT_EQ(consoleTextAttr, 0x09);
  Feed("\x1b[0");  // split across two writes
  EXPECT_EQ(ansiState.parserState, 4);
  Feed("m");
  EXPECT_EQ(consoleTextAttr, 0x07);
  EXPECT_FALSE(ansiState.boldOn);
}

TEST_F(Ansi, ReverseDropsBlinkOption) {
  ansiState.reverseDropsBlink = true;
  Feed("\x1b[0;44;5m\x1b[7m");  // 97h reversed is 79h, blink then set again by blinkOn
  EXPECT_EQ(consoleTextAttr, 0xF9);
  ansiState.reverseDropsBlink = false;
}

TEST_F(Ansi, CursorPositioning) {
  ConsoleWindow(1, 3, 80, 25);  // 80 x 23 as with the status bar
  struct Case {
    const char* stream;
    int x, y;
  };
  const Case cases[] = {
      {"\x1b[10;5H", 5, 10},   {"\x1b[0;0H", 1, 1},      {"\x1b[H", 1, 1},
      {"\x1b[;7f", 7, 1},      {"\x1b[10;5H\x1b[99;99H", 5, 10},
      {"\x1b[10;5H\x1b[2A", 5, 8}, {"\x1b[10;5H\x1b[0A", 5, 9}, {"\x1b[10;5H\x1b[50A", 5, 1},
      {"\x1b[10;5H\x1b[B", 5, 11}, {"\x1b[10;5H\x1b[20B", 5, 10}, {"\x1b[10;5H\x1b[3D", 2, 10},
      {"\x1b[10;5H\x1b[9D", 1, 10}, {"\x1b[10;5H\x1b[2C", 7, 10},
      {"\x1b[1;79H\x1b[3C", 79, 1}, {"\x1b[1;79H\x1b[1C", 80, 1},
      {"\x1b[5;5H\x1b[32767A", 5, 1}, {"\x1b[5;5H\x1b[99999C", 6, 5},  // out of range counts as 1
      {"\x1b[23;80H", 80, 23},
  };
  for (const Case& c : cases) {
    ConsoleGotoXY(1, 1);
    Feed(c.stream);
    EXPECT_EQ(ConsoleWhereX(), c.x) << c.stream + 1;
    EXPECT_EQ(ConsoleWhereY(), c.y) << c.stream + 1;
  }
  EXPECT_EQ(RowText(3), "");
}

TEST_F(Ansi, SaveAndRestorePosition) {
  Feed("\x1b[5;7Habc\x1b[u");
  EXPECT_EQ(ConsoleWhereX(), 1);  // nothing saved yet: (1, 1)
  EXPECT_EQ(ConsoleWhereY(), 1);
  Feed("\x1b[4;9H\x1b[s\r\nsome text\x1b[u");
  EXPECT_EQ(ConsoleWhereX(), 9);
  EXPECT_EQ(ConsoleWhereY(), 4);
}

TEST_F(Ansi, EraseCommands) {
  // Cursor at column 10 of row 5 on a screen of letters (row 1 A, 5 E, 6 F, 25 Y).
  struct Case {
    std::string stream;
    std::string row1, row5, row6, row25;
  };
  const std::string a(80, 'A'), e(80, 'E'), f(80, 'F'), y(80, 'Y');
  const std::string head = std::string(9, 'E'), tail = std::string(10, ' ') + std::string(70, 'E');
  const Case cases[] = {
      {"\x1b[2J", "", "", "", ""},
      {"\x1b[J", "", "", "", ""},  // no parameter means 2
      {"\x1b[0J", a, head, "", ""},
      {"\x1b[1J", "", tail, f, y},
      {"\x1b[K", a, "", f, y},  // no parameter: the whole line
      {"\x1b[2K", a, "", f, y},
      {"\x1b[0K", a, head, f, y},
      {"\x1b[1K", a, tail, f, y},
      {"\x1b[3K", a, e, f, y},
      {"\x1b[3J", a, e, f, y},
  };
  for (const Case& c : cases) {
    BootScreen();
    FillScreenWithLetters(0x07);
    consoleTextAttr = 0x1F;
    ConsoleGotoXY(10, 5);
    Feed(c.stream);
    const char* name = c.stream.c_str() + 1;
    EXPECT_EQ(RowText(1), c.row1) << name;
    EXPECT_EQ(RowText(5), c.row5) << name;
    EXPECT_EQ(RowText(6), c.row6) << name;
    EXPECT_EQ(RowText(25), c.row25) << name;
    bool homes = c.stream == "\x1b[2J" || c.stream == "\x1b[J";
    EXPECT_EQ(ConsoleWhereX(), homes ? 1 : 10) << name;
    EXPECT_EQ(ConsoleWhereY(), homes ? 1 : 5) << name;
  }
  // Blanked cells carry the current attribute.
  BootScreen();
  consoleTextAttr = 0x1F;
  Feed("\x1b[1K");
  EXPECT_EQ(CellAttr(1, 1), 0x1F);
}

TEST_F(Ansi, EraseDefaultIsZeroOption) {
  FillScreenWithLetters(0x07);
  ansiState.eraseDefaultIsZero = true;
  ConsoleGotoXY(10, 5);
  Feed("\x1b[K");
  EXPECT_EQ(RowText(5), "EEEEEEEEE");
  ansiState.eraseDefaultIsZero = false;
}

TEST_F(Ansi, EraseToEndOfScreenStopsAtRow25InFiftyLineMode) {
  ConsoleTextMode(kConsoleCo80 + kConsoleFont8x8);
  ASSERT_EQ(VideoRows(), 50);
  FillScreenWithLetters(0x07);
  ConsoleGotoXY(1, 20);
  Feed("\x1b[0J");
  EXPECT_EQ(RowText(19), std::string(80, 'S'));
  EXPECT_EQ(RowText(20), "");
  EXPECT_EQ(RowText(25), "");
  EXPECT_EQ(RowText(26), std::string(80, 'Z'));
  EXPECT_EQ(RowText(50), std::string(80, 'X'));
}

TEST_F(Ansi, EraseInANarrowedWindow) {
  // With the status bar the window is lines 3..25; rows 24 and 25 of the
  // erase lie outside it and nothing outside the window changes.
  FillScreenWithLetters(0x07);
  ConsoleWindow(1, 3, 80, 25);
  ConsoleGotoXY(1, 22);
  Feed("\x1b[0J");
  EXPECT_EQ(RowText(23), std::string(80, 'W'));
  EXPECT_EQ(RowText(24), "");
  EXPECT_EQ(RowText(25), "");
  EXPECT_EQ(RowText(2), std::string(80, 'B'));
  Feed("\x1b[1J");
  EXPECT_EQ(RowText(2), std::string(80, 'B'));
  EXPECT_EQ(RowText(3), "");
  EXPECT_EQ(ConsoleWhereY(), 22);
}

TEST_F(Ansi, EraseToEndOfScreenNeverLandsAboveTheCursor) {
  // The status bar's window (rows 3..25), cursor on its last row: the rows
  // the erase would walk below the window must not become the cursor's row.
  ConsoleWindow(1, 3, 80, 25);
  Feed("\x1b[23;1H" + std::string(20, 'A') + "\x1b[23;11H\x1b[0J");
  EXPECT_EQ(RowText(25), std::string(10, 'A'));
  EXPECT_EQ(ConsoleWhereX(), 11);
  EXPECT_EQ(ConsoleWhereY(), 23);

  // 80 x 50: the cursor below row 25 erases the rest of its own line only.
  BootScreen();
  ConsoleTextMode(kConsoleCo80 + kConsoleFont8x8);
  FillScreenWithLetters(0x07);
  Feed("\x1b[25;1HBBBB\x1b[30;11H\x1b[0J");
  EXPECT_EQ(RowText(25), "BBBB" + std::string(76, 'Y'));
  EXPECT_EQ(RowText(30), std::string(10, 'D'));
  EXPECT_EQ(RowText(31), std::string(80, 'E'));
  EXPECT_EQ(ConsoleWhereX(), 11);
  EXPECT_EQ(ConsoleWhereY(), 30);
}

TEST_F(Ansi, EraseToTheCursorInTheLastColumnDoesNotScroll) {
  // On a 40-column screen the erase width stays 80, so ESC [1K blanks columns
  // 1..40 without the clear-to-end path; the blank must not wrap and scroll.
  ConsoleTextMode(kConsoleCo40);
  FillScreenWithLetters(0x07);
  ConsoleGotoXY(40, 25);
  Feed("\x1b[1K");
  EXPECT_EQ(RowText(25), "");
  EXPECT_EQ(RowText(24), std::string(40, 'X'));
  EXPECT_EQ(ConsoleWhereX(), 40);
  EXPECT_EQ(ConsoleWhereY(), 25);
}

TEST_F(Ansi, MalformedSequencesShowAsText) {
  struct Case {
    const char* stream;
    const char* shown;
  };
  const Case cases[] = {
      {"\x1bx", "x"},
      {"\x1b[1;;2H", "[1;;2H"},
      {"\x1b[1;2;3;4;5;6m", "[1;2;3;4;56m"},
      {"\x1b[5x", "[5x"},
      {"\x1b[?7h", ""},
      {"\x1b[=3l", ""},
      {"\x1b\x1b[0m", "\x1b[0m"},
      {"\x1b[1234567890123z", "[123456789"},
      {"\x1b[12345678901;2;3z", "[123456789"},
      {"a\x1b", "a"},
  };
  for (const Case& c : cases) {
    BootScreen();
    FeedByChar(c.stream);
    EXPECT_EQ(RowText(1), c.shown) << c.stream + 1;
    EXPECT_EQ(consoleTextAttr, 0x07) << c.stream + 1;
  }
}

TEST_F(Ansi, FiveParametersAtMost) {
  Feed("\x1b[1;2;3;4;5;6m");
  EXPECT_EQ(ansiState.parserState, 0);
  EXPECT_EQ(ansiState.pendingCount, 0);
  EXPECT_EQ(ansiState.paramIndex, 1);
  EXPECT_EQ(consoleTextAttr, 0x07);
  Feed("\x1b[1;2;3;4;44m");  // five are fine
  EXPECT_EQ(consoleTextAttr, 0x1F);
}

TEST_F(Ansi, UnknownCommandReplaysFormFeedAndBell) {
  int rings = 0;
  static int* counter;
  counter = &rings;
  speakerBellHook = [] { ++*counter; };
  FillScreenWithLetters(0x07);
  ConsoleGotoXY(1, 1);
  Feed("\x1b[\a");  // the command byte is a BEL: "[" then a beep
  EXPECT_EQ(rings, 1);
  EXPECT_EQ(CellChar(1, 1), '[');
  Feed("\x1b[\f");  // "[" then the window is cleared
  EXPECT_EQ(RowText(1), "");
  EXPECT_EQ(RowText(25), "");
  speakerBellHook = nullptr;
}

TEST_F(Ansi, GroundStateControls) {
  int rings = 0;
  static int* counter;
  counter = &rings;
  speakerBellHook = [] { ++*counter; };
  Feed("ab\a");
  EXPECT_EQ(rings, 1);
  Feed("\bX\r\nline2\f");
  EXPECT_EQ(RowText(1), "");
  EXPECT_EQ(ConsoleWhereX(), 1);
  Feed("one\r\ntwo");
  EXPECT_EQ(RowText(1), "one");
  EXPECT_EQ(RowText(2), "two");
  Feed("\x01\x02\x1a\xdb\xc4");  // other control bytes and CP437 glyphs are placed
  EXPECT_EQ(RowText(2), "two\x01\x02\x1a\xdb\xc4");
  speakerBellHook = nullptr;
}

TEST_F(Ansi, LineFeedAtTheBottomScrollsInABlackBackground) {
  Feed("\x1b[44;37m");
  ConsoleGotoXY(1, 25);
  Feed("blue\n");
  EXPECT_EQ(CellAttr(1, 24), 0x17);
  EXPECT_EQ(CellAttr(1, 25), 0x07);
  EXPECT_EQ(CellAttr(80, 25), 0x07);
  EXPECT_EQ(consoleTextAttr, 0x17);
  EXPECT_EQ(RowText(24), "blue");
}

TEST_F(Ansi, WrapAtTheLastColumn) {
  Feed(std::string(80, '*') + "+");
  EXPECT_EQ(CellChar(1, 2), '+');
  EXPECT_EQ(ConsoleWhereX(), 2);
  // With the no-auto-wrap option the cursor stays on the line written.
  BootScreen();
  ansiState.noAutoWrap = true;
  Feed(std::string(80, '*') + "+");
  EXPECT_EQ(CellChar(80, 1), '+');
  EXPECT_EQ(ConsoleWhereX(), 80);
  EXPECT_EQ(ConsoleWhereY(), 1);
  Feed("\r");
  EXPECT_EQ(ConsoleWhereX(), 1);
  ConsoleGotoXY(80, 25);
  Feed("#");
  EXPECT_EQ(CellChar(80, 24), '#');  // the window scrolled; the cursor follows the line
  EXPECT_EQ(ConsoleWhereY(), 24);
  ansiState.noAutoWrap = false;
}

TEST_F(Ansi, ModeChangesWhenAllowed) {
  ansiState.ignoreModeChanges = false;
  Feed("\x1b[=1h");
  EXPECT_EQ(VideoColumns(), 40);
  EXPECT_EQ(ansiState.ansiScreenWidth, 40);
  Feed("\x1b[7h");  // no such mode
  EXPECT_EQ(VideoColumns(), 40);
  Feed("\x1b[3l");
  EXPECT_EQ(VideoColumns(), 80);
  EXPECT_EQ(ansiState.ansiScreenWidth, 80);
  ansiState.ignoreModeChanges = true;
}

TEST_F(Ansi, ResetKeepsModesAndSavedPosition) {
  Feed("\x1b[1;5m\x1b[3;4H\x1b[s\x1b[12;");
  ResetAnsiParser();
  EXPECT_EQ(ansiState.parserState, 0);
  EXPECT_EQ(ansiState.paramIndex, 1);
  EXPECT_EQ(ansiState.paramTexts[0].length, 0);
  EXPECT_TRUE(ansiState.boldOn);
  EXPECT_EQ(ansiState.savedRow, 3);
  Feed("x");
  EXPECT_EQ(CellChar(4, 3), 'x');
}

TEST_F(Ansi, BlockAndCharacterFeedsAgree) {
  std::mt19937 rng(5);
  const char* pieces[] = {"\x1b[", "1;", "33m", "\x1b[0m", "\r\n", "\xdb\xb1", "text ", "\x1b[5C",
                          "\x1b[s", "\x1b[u", "\x1b[2J", "\x1b[K", ";", "9", "H", "\x1b", "\b", "\n"};
  std::string stream;
  for (int i = 0; i < 20000; ++i) stream += pieces[rng() % std::size(pieces)];
  for (bool direct : {true, false}) {
    BootScreen();
    consoleDirectVideo = direct;
    ConsoleWindow(1, 3, 80, 25);
    Feed(stream);
    std::vector<uint8_t> block(MemPtr(kVideoColourSeg, 0), MemPtr(kVideoColourSeg, 4000));
    uint16_t blockCursor = MemReadW(kBdaSeg, kBdaCursorPos);
    uint8_t blockAttr = consoleTextAttr;
    BootScreen();
    ConsoleWindow(1, 3, 80, 25);
    FeedByChar(stream);
    std::vector<uint8_t> chars(MemPtr(kVideoColourSeg, 0), MemPtr(kVideoColourSeg, 4000));
    EXPECT_EQ(block, chars);
    EXPECT_EQ(blockCursor, MemReadW(kBdaSeg, kBdaCursorPos));
    EXPECT_EQ(blockAttr, consoleTextAttr);
  }
}

// Whole sequences found in a block are taken at once, the rest a byte at a
// time: every form, cut at every place between two blocks, leaves the
// screen, the cursor, the attribute and the parser where the byte-by-byte
// feed leaves them.
TEST_F(Ansi, SequencesInBlocksMatchTheByteByByteFeed) {
  const char* cases[] = {
      "\x1b[1;33mA",          "\x1b[mB",              "\x1b[0;1;4;5;7mC",    "\x1b[1;2;3;4;5;6mD",
      "\x1b[123456mE",        "\x1b[99999;1HF",       "\x1b[;5HG",           "\x1b[5;HH",
      "\x1b[?7hI",            "\x1b[=3hJ",            "\x1b[1;33XK",         "\x1b[2J\x1b[12;40HL",
      "\x1b[1K\x1b[2KM",      "\x1b[s\x1b[5;5Hx\x1b[uN", "\x1b[10C\x1b[3D\x1b[2A\x1b[BO", "\x1b\x1b[1mP",
      "\x1b[1;\x1b[2mQ",      "\x1b[3hR",             "\x1b[1;1fS",          "\x1b[K\x1b[0JT",
      "\x1b[7;44;31mU\x1b[27mV", "\x1b[00032m\x1b[5;37;41mW", "\x1b[1;1;1;1;1HX", "\x1b[2;\x0c" "Y\a",
      "\x1b[11111;22222;33333;44444;40000mZ", "\x1b[1;2;3;4;123456ma", "\x1b[32767mb", "\x1b[0;32768mb", "\x1b[1;mc",
      "\x1b[;1md", "\x1b[5;7;1;45;33me\x1b[8;7mf\x1b[0;7;5mg", "\x1b[1;2;3;4;5Hh", "\x1b[44;1;7;1;44mi",
  };
  auto snapshot = [] {
    std::vector<uint8_t> v(MemPtr(kVideoColourSeg, 0), MemPtr(kVideoColourSeg, 4000));
    v.push_back(MemReadB(kBdaSeg, kBdaCursorPos));
    v.push_back(MemReadB(kBdaSeg, kBdaCursorPos + 1));
    const AnsiState& a = ansiState;
    for (uint8_t b : {consoleTextAttr, a.parserState, a.pendingCount, a.paramIndex, a.savedColumn, a.savedRow,
                      static_cast<uint8_t>(a.reverseOn), static_cast<uint8_t>(a.boldOn), static_cast<uint8_t>(a.blinkOn)})
      v.push_back(b);
    v.insert(v.end(), a.pendingChars, a.pendingChars + a.pendingCount);
    return v;
  };
  // With reverse dropping blink or not; the block path reads a sequence
  // with the block's end in sight or beyond it (the text after).
  for (bool dropsBlink : {false, true}) {
    for (const char* c : cases) {
      // Text before and after, and the form twice, so that it meets itself.
      std::string stream = std::string("ab\r\n") + c + c + "cd\r\n" + std::string(40, 'e');
      auto start = [&] {
        BootScreen();
        ansiState.reverseDropsBlink = dropsBlink;
        consoleTextAttr = 0x9C;  // blink and a background for reverse to move
      };
      start();
      FeedByChar(stream);
      const std::vector<uint8_t> expected = snapshot();
      for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        start();
        Feed(stream.substr(0, cut));
        Feed(stream.substr(cut));
        ASSERT_EQ(snapshot(), expected) << "case " << testing::PrintToString(std::string(c)) << " cut at " << cut
                                        << (dropsBlink ? " reverse drops blink" : "");
      }
    }
  }
}

// Colour changes met again are taken from what they did before: the same
// sequences after every mix of modes, with reverse dropping blink or not
// from one write to the next, leave the cells and the rendition the
// byte-by-byte feed leaves after every write.
TEST_F(Ansi, RepeatedColourChangesMatchTheByteByByteFeed) {
  const char* colours[] = {"\x1b[7m",  "\x1b[5m",    "\x1b[1m",      "\x1b[27m", "\x1b[44m", "\x1b[1;33m",
                           "\x1b[0m",  "\x1b[0;7;5m", "\x1b[8m",      "\x1b[m",   "\x1b[37;41m", "\x1b[99m",
                           "\x1b[45;7m", "\x1b[0;1;5;7;46m"};
  std::mt19937 rng(7);
  std::vector<std::string> writes(60);
  for (std::string& w : writes) {
    for (int i = 0; i < 40; ++i) w += std::string(colours[rng() % std::size(colours)]) + static_cast<char>('a' + i % 26);
    w += std::string(40, '.');  // every sequence with the write's end far away
  }
  std::vector<std::vector<uint8_t>> seen[2];
  for (bool block : {false, true}) {
    BootScreen();
    for (std::size_t i = 0; i < writes.size(); ++i) {
      ansiState.reverseDropsBlink = i % 3 == 1;
      if (block) Feed(writes[i]);
      else FeedByChar(writes[i]);
      std::vector<uint8_t> v(MemPtr(kVideoColourSeg, 0), MemPtr(kVideoColourSeg, 4000));
      for (bool b : {ansiState.reverseOn, ansiState.boldOn, ansiState.blinkOn}) v.push_back(b);
      v.push_back(consoleTextAttr);
      seen[block].push_back(v);
    }
  }
  for (std::size_t i = 0; i < writes.size(); ++i) ASSERT_EQ(seen[1][i], seen[0][i]) << "after write " << i;
}

// Plain text is drawn a run at a time: runs of every length against the
// right margin and the bottom row, line controls, control bytes shown as
// glyphs and colour changes amid them, fed as two blocks cut at every place,
// leave video memory, the cursor, the attribute and the parser as the
// byte-by-byte feed leaves them, in the whole screen and in windows, with the
// cursor put outside the window, on both output paths.
TEST_F(Ansi, TextInBlocksMatchesTheByteByByteFeed) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&()*+,-./<>";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"runs across the margin", "\x1b[24;70H" + letters.substr(0, 40) + "\x1b[25;1H" + letters.substr(0, 79) + "|" +
                                     letters.substr(0, 17) + "\r\n" + letters.substr(0, 33)},
      {"glyphs below 20h", std::string("ab\0\t\x1f\x0b\x0e", 7) + letters.substr(0, 20) + std::string("\x01\x1c\x1d\x1e", 4) +
                               letters.substr(0, 30) + std::string("\x1a\x19", 2) + "end"},
      {"line feeds at the bottom", "\x1b[44;33m\x1b[25;75Habcdefgh\n\n\rxy\b\bz\n\x1b[1;5;7mline\r\n\r\n" + letters + "\n"},
      {"colours amid runs", letters.substr(0, 30) + "\x1b[1;31m" + letters.substr(0, 30) + "\x1b[0m\x1b[7m" +
                                letters.substr(0, 5) + "\x1b[99999m\x1b[123456m\x1b[m\x1b[5;44m" + letters.substr(0, 50) +
                                "\x1b[27;32m\r\n"},
      {"controls and moves between runs", "\b\b" + letters.substr(0, 18) + "\x1b[3D\x1b[s" + letters.substr(0, 16) +
                                              "\x1b[u\x1b[K" + letters.substr(0, 15) + "\r\b" + letters.substr(0, 64) +
                                              "\x1b[2A\x1b[1;3" "3mx\x1b[;m" + letters},
  };
  struct Window {
    int l, t, r, b;
  };
  const Window windows[] = {{1, 1, 80, 25}, {1, 3, 80, 25}, {10, 5, 30, 12}, {80, 25, 80, 25}};
  auto snapshot = [] {
    std::vector<uint8_t> v(MemPtr(kVideoColourSeg, 0), MemPtr(kVideoColourSeg, 4000));
    const AnsiState& a = ansiState;
    for (uint8_t b : {MemReadB(kBdaSeg, kBdaCursorPos), MemReadB(kBdaSeg, kBdaCursorPos + 1), consoleTextAttr,
                      a.parserState, a.pendingCount, a.paramIndex, a.savedColumn, a.savedRow,
                      static_cast<uint8_t>(a.reverseOn), static_cast<uint8_t>(a.boldOn), static_cast<uint8_t>(a.blinkOn)})
      v.push_back(b);
    v.insert(v.end(), a.pendingChars, a.pendingChars + a.pendingCount);
    return v;
  };
  for (bool direct : {true, false}) {
    for (const Window& w : windows) {
      // The cursor where the window was set, or right of it (the BIOS may put it anywhere).
      for (bool outside : {false, true}) {
        auto start = [&] {
          BootScreen();
          consoleDirectVideo = direct;
          FillScreenWithLetters(0x07);
          ConsoleWindow(w.l, w.t, w.r, w.b);
          if (outside) SetCursorAbsolute(static_cast<uint8_t>(w.r < 80 ? w.r + 1 : 80), static_cast<uint8_t>(w.b));
        };
        for (const Case& c : cases) {
          SCOPED_TRACE(testing::Message() << c.name << (direct ? " direct" : " bios") << " window " << w.l << ","
                                          << w.t << "-" << w.r << "," << w.b << (outside ? " cursor outside" : ""));
          start();
          FeedByChar(c.text);
          const std::vector<uint8_t> expected = snapshot();
          for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            start();
            Feed(c.text.substr(0, cut));
            Feed(c.text.substr(cut));
            ASSERT_EQ(snapshot(), expected) << "cut at " << cut;
          }
        }
      }
    }
  }
}

// Any number of scrolls in one block, from none to twice round the window's
// rows, leaves every row where the byte-by-byte feed leaves it.
TEST_F(Ansi, ScrollsInABlockLeaveTheRowsInOrder) {
  struct Window {
    int l, t, r, b;
  };
  for (const Window& w : {Window{1, 1, 80, 25}, Window{1, 3, 80, 25}, Window{1, 1, 80, 2}, Window{10, 5, 30, 12}}) {
    const int rows = w.b - w.t + 1;
    for (int scrolls = 0; scrolls <= 2 * rows + 1; ++scrolls) {
      std::string stream = "\x1b[" + std::to_string(rows) + ";1H";
      for (int i = 0; i < scrolls; ++i) stream += "\x1b[" + std::to_string(41 + i % 7) + "mrow " + std::to_string(i) + "\r\n";
      std::vector<uint8_t> seen[2];
      for (bool block : {false, true}) {
        BootScreen();
        FillScreenWithLetters();
        ConsoleWindow(w.l, w.t, w.r, w.b);
        if (block) Feed(stream);
        else FeedByChar(stream);
        seen[block].assign(MemPtr(kVideoColourSeg, 0), MemPtr(kVideoColourSeg, 4000));
        seen[block].push_back(MemReadB(kBdaSeg, kBdaCursorPos + 1));
      }
      ASSERT_EQ(seen[1], seen[0]) << "window " << w.l << "," << w.t << "-" << w.r << "," << w.b << ", " << scrolls << " scrolls";
    }
  }
}

// A long block is drawn as one console batch, its scrolls turning a ring of
// rows; in every window, with clears, erases, wraps and a mode change in the
// middle, video memory ends as drawing each byte straight into it leaves it.
TEST_F(Ansi, BatchedBlocksMatchDirectDrawing) {
  struct Window {
    int l, t, r, b;
  };
  const Window windows[] = {{1, 1, 80, 25}, {1, 3, 80, 25}, {1, 1, 80, 23}, {10, 5, 30, 12}, {80, 25, 80, 25}, {1, 25, 80, 25}};
  std::mt19937 rng(21);
  const char* pieces[] = {"line of text ", "\r\n", "\r\n", "\x1b[K", "\x1b[1K", "\x1b[2K", "\x1b[0J", "\x1b[1J",
                          "\x1b[s\x1b[1;1Hcorner\x1b[u", "\xdb\xb2\xb1", "\x1b[0;1;33m", "\n", "\b\b",
                          "\x1b[44m", "\x1b[80C", "wrapping past the right edge of a narrow window "};
  std::string halves[2];
  for (std::string& half : halves) {
    for (int i = 0; i < 1500; ++i) {
      // A clear or a jump up now and then, with many lines scrolled between.
      unsigned rare = rng() % 400;
      half += rare == 0 ? "\x1b[2J" : rare == 1 ? "\x1b[12;5H" : pieces[rng() % std::size(pieces)];
    }
  }
  for (bool modeChange : {false, true}) {
    // The mode change clears the screen: little is drawn after it.
    std::string s2 = halves[0] + (modeChange ? "\x1b[=3hafter the mode change\r\n" + std::string(1100, '.') : halves[1]);
    for (const Window& w : windows) {
      SCOPED_TRACE(testing::Message() << "window " << w.l << "," << w.t << "-" << w.r << "," << w.b << (modeChange ? " mode change" : ""));
      auto run = [&](bool block) {
        BootScreen();
        ansiState.ignoreModeChanges = !modeChange;
        ConsoleWindow(w.l, w.t, w.r, w.b);
        if (block) Feed(s2);
        else FeedByChar(s2);
        std::vector<uint8_t> v(MemPtr(kVideoColourSeg, 0), MemPtr(kVideoColourSeg, 8000));
        v.push_back(MemReadB(kBdaSeg, kBdaCursorPos));
        v.push_back(MemReadB(kBdaSeg, kBdaCursorPos + 1));
        v.push_back(consoleTextAttr);
        return v;
      };
      const std::vector<uint8_t> direct = run(false);
      EXPECT_EQ(run(true), direct);
    }
  }
}

// A bell in a batched block rings with the screen as drawn up to it: the
// bell's hooks (an attached console sends the screen with the bell) see
// video memory as the byte-by-byte feed leaves it at that point.
std::vector<std::vector<uint8_t>> gScreensAtBell;
void SnapshotAtBell() {
  gScreensAtBell.emplace_back(MemPtr(kVideoColourSeg, 0), MemPtr(kVideoColourSeg, 4000));
}

TEST_F(Ansi, BellsInBatchedBlocksSeeTheScreenSoFar) {
  std::string stream;
  for (int i = 0; i < 60; ++i) stream += "line " + std::to_string(i) + " of a block\r\n";
  stream += "\a";                        // a bell in the ground state
  for (int i = 60; i < 90; ++i) stream += "line " + std::to_string(i) + "\r\n";
  stream += "\x1b[1;2;3;4;5;6;7\a";     // a bell replayed from a broken sequence
  for (int i = 90; i < 120; ++i) stream += "line " + std::to_string(i) + "\r\n";
  stream += "\x1b\a";                   // a bell the console rings itself
  for (int i = 120; i < 150; ++i) stream += "line " + std::to_string(i) + "\r\n";
  ASSERT_GE(stream.size(), 1024u);
  std::vector<std::vector<uint8_t>> seen[2];
  for (bool block : {false, true}) {
    BootScreen();
    gScreensAtBell.clear();
    speakerBellHook = SnapshotAtBell;
    if (block) Feed(stream);
    else FeedByChar(stream);
    speakerBellHook = nullptr;
    seen[block] = gScreensAtBell;
  }
  ASSERT_EQ(seen[0].size(), 3u);
  EXPECT_TRUE(seen[1] == seen[0]);
}

TEST_F(Ansi, RandomBytesStayInsideVideoMemoryAndTheWindow) {
  std::mt19937 rng(99);
  struct Window {
    int l, t, r, b;
  };
  for (Window w : {Window{1, 1, 80, 25}, Window{1, 3, 80, 25}, Window{10, 5, 30, 12}, Window{80, 25, 80, 25}}) {
    for (bool direct : {true, false}) {
      BootScreen();
      consoleDirectVideo = direct;
      ConsoleWindow(w.l, w.t, w.r, w.b);
      std::vector<uint8_t> before(gMemory, gMemory + kMemorySize);
      for (int chunk = 0; chunk < 300; ++chunk) {
        std::string bytes(rng() % 600, '\0');
        // Bias towards the bytes that drive the state machine.
        const char special[] = "\x1b[;0123456789?=HfABCDJKmsuhl\r\n\b\a\f";
        for (char& c : bytes) c = rng() % 3 ? special[rng() % (sizeof special - 1)] : static_cast<char>(rng());
        if (chunk % 2) LocalWriteBlock(bytes);
        else for (char c : bytes) LocalWriteChar(static_cast<uint8_t>(c));
        ASSERT_GE(CursorScreenCol(), w.l);
        ASSERT_LE(CursorScreenCol(), w.r);
        ASSERT_GE(CursorScreenRow(), w.t);
        ASSERT_LE(CursorScreenRow(), w.b);
        ASSERT_LE(ansiState.pendingCount, kAnsiPendingMax);
        ASSERT_GE(ansiState.paramIndex, 1);
        ASSERT_LE(ansiState.paramIndex, kAnsiParamMax);
      }
      for (uint32_t a = 0; a < kMemorySize; ++a) {
        bool video = a >= 0xB8000 && a < 0xB8000 + 4000;
        if (video || a == 0x450 || a == 0x451) continue;
        ASSERT_EQ(gMemory[a], before[a]) << "address " << std::hex << a;
      }
      // Outside the window nothing was touched either.
      for (int r = 1; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c) {
          if (c >= w.l && c <= w.r && r >= w.t && r <= w.b) continue;
          ASSERT_EQ(CellChar(c, r), ' ');
          ASSERT_EQ(CellAttr(c, r), 0x07);
        }
      }
    }
  }
}

}  // namespace
