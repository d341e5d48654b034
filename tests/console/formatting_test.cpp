// The formatting routines, case by case.
#include "console/formatting.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/core/clock.h"
#include "platform/core/machine.h"

namespace {

TEST(Formatting, AnsiForeground) {
  struct Case {
    uint8_t attr;
    const char* text;
  };
  // Bit 7 picks the prefix 5 instead of 0, bit 3 adds 1, and the low three bits index
  // ansiColourDigits. So 14 is bold plus colour 6, whose digit is 3, giving 0;1;33. The background
  // bits are ignored: 200 (C8h) reads the same as 136 (88h).
  const Case cases[] = {{7, "\x1b[0;37"},     {14, "\x1b[0;1;33"},  {128, "\x1b[5;30"},
                        {143, "\x1b[5;1;37"}, {0, "\x1b[0;30"},     {1, "\x1b[0;34"},
                        {12, "\x1b[0;1;31"},  {136, "\x1b[5;1;30"}, {200, "\x1b[5;1;30"}};
  for (const Case& c : cases) EXPECT_EQ(AnsiForeground(c.attr), c.text) << int(c.attr);
}

TEST(Formatting, AnsiBackground) {
  // With true the text continues an open sequence, with false it starts its own. Neither form adds
  // the closing m, which the caller appends.
  EXPECT_EQ(AnsiBackground(1, true), ";44");
  EXPECT_EQ(AnsiBackground(6, false), "\x1b[43");
  EXPECT_EQ(AnsiBackground(0, false), "\x1b[40");
  EXPECT_EQ(AnsiForeground(14) + AnsiBackground(1, true) + "m", "\x1b[0;1;33;44m");
  EXPECT_STREQ(ansiColourDigits, "04261537");
}

TEST(Formatting, StrToInt) {
  struct Case {
    const char* text;
    int16_t value;
  };
  // Leading blanks are skipped, but a tab, a trailing blank or a blank after the sign makes the
  // whole text 0. Hex may use all 16 bits, so $FFFF wraps to -1, while decimal 32768 is out of
  // range and gives 0.
  const Case cases[] = {
      {"", 0},           {"-", 0},        {"+", 0},          {"12 ", 0},       {"1a2", 0},
      {"  42", 42},      {"-17", -17},    {"+5", 5},         {"$1F", 31},      {"$ff", 255},
      {"-$10", -16},     {"$FFFF", -1},   {"$", 0},          {"$10000", 0},    {"32767", 32767},
      {"-32768", -32768}, {"32768", 0},   {"99999999999", 0}, {" - 5", 0},     {"007", 7},
      {"\t7", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(Formatting, NumbersToText) {
  EXPECT_EQ(IntToStr(42, 5), "   42");
  EXPECT_EQ(IntToStr(-42, 0), "-42");
  EXPECT_EQ(IntToStr(123456, 3), "123456");  // never cut
  // The lowest 32-bit value is built by subtraction because 2147483648 itself does not fit an int.
  EXPECT_EQ(IntToStr(-2147483647 - 1, 0), "-2147483648");
  EXPECT_EQ(IntToStr(1, 255).size(), 255u);
  EXPECT_EQ(RealToStr(3.14159, 0, 2), "3.14");
  EXPECT_EQ(RealToStr(2.5, 6, 1), "   2.5");
  EXPECT_EQ(RealToStr(7.6, 0, 0), "8");
  EXPECT_EQ(RealToStr(-1.25, 8, 3), "  -1.250");
  EXPECT_EQ(RealToStr(1e300, 0, 255).size(), 255u);  // cut to a PString
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(12), "12");
  EXPECT_EQ(TwoDigits(123), "123");
}

TEST(Formatting, PadCentreLeftUpper) {
  EXPECT_EQ(PadRight("0123456789", 4, '.'), "0123");
  EXPECT_EQ(PadRight("ab", 5, '.'), "ab...");
  EXPECT_EQ(PadRight("", 0, '.'), "");
  // Five fill characters are shared out as two on the left and three on the right; an odd one goes
  // right.
  EXPECT_EQ(CentreText("abc", 8, '-'), "--abc---");
  EXPECT_EQ(CentreText("abcd", 8, '-'), "--abcd--");
  // Text that is too long loses its ends: (8 - 4) / 2 = 2 characters are skipped here, and (7 - 4)
  // / 2 = 1 in the next case.
  EXPECT_EQ(CentreText("abcdefgh", 4, '-'), "cdef");
  EXPECT_EQ(CentreText("abcdefg", 4, '-'), "bcde");
  EXPECT_EQ(CentreText("", 3, '*'), "***");
  EXPECT_EQ(LeftStr("hello", 3), "hel");
  EXPECT_EQ(LeftStr("hi", 3), "hi");
  // The brace and the backquote are the neighbours of a..z in ASCII, so they catch a range that is
  // one too wide; bytes above 7Fh stay as they are.
  EXPECT_EQ(UpperStr("abz{`AZ\x81"), "ABZ{`AZ\x81");
  EXPECT_EQ(UpperStr(std::string(300, 'a')).size(), 255u);
}

struct ClockCase {
  uint8_t h, m, s;
  const char* twelve;
  const char* twentyFour;
};

TEST(Formatting, TimeStr) {
  // Only the afternoon hours 1 to 9 are padded with a blank, morning ones are not, and midnight
  // stays hour 0 in the twelve-hour form too.
  const ClockCase cases[] = {
      {9, 5, 7, "9:05:07 a.m.", "9:05:07"},    {13, 5, 7, " 1:05:07 p.m.", "13:05:07"},
      {12, 30, 0, "12:30:00 p.m.", "12:30:00"}, {0, 15, 0, "0:15:00 a.m.", "0:15:00"},
      {23, 59, 59, "11:59:59 p.m.", "23:59:59"}, {10, 0, 9, "10:00:09 a.m.", "10:00:09"},
      {22, 1, 2, "10:01:02 p.m.", "22:01:02"},
  };
  for (const ClockCase& c : cases) {
    uint32_t seconds = c.h * 3600u + c.m * 60u + c.s;
    // The first tick at or after the second (ticks are 92/1675 s).
    uint32_t tick = static_cast<uint32_t>((static_cast<uint64_t>(seconds) * 1675 + 91) / 92);
    // Adding 91 before dividing by 92 rounds up. For 9:05:07, 32707 s gives tick 595481; tick
    // 595480 would still fall within 9:05:06.
    ClockUseVirtual(1995, 3, 7, tick);
    EXPECT_EQ(TimeStr('U'), c.twelve);
    EXPECT_EQ(TimeStr('u'), c.twelve);
    EXPECT_EQ(TimeStr('x'), c.twentyFour);
  }
}

TEST(Formatting, DateStr) {
  ClockUseVirtual(1995, 3, 7, 0);  // a Tuesday
  EXPECT_EQ(DateStr('L'), "Tuesday March 7, 1995");
  EXPECT_EQ(DateStr('m'), "Tue 1995-03-07");
  EXPECT_EQ(DateStr('U'), "03/07/95");
  EXPECT_EQ(DateStr('x'), "95-03-07");
  ClockUseVirtual(2000, 12, 31, 0);
  EXPECT_EQ(DateStr(' '), "00-12-31");
  EXPECT_EQ(DateStr('l'), "Sunday December 31, 2000");
  // Days count from 0 at Sunday, but months from 1, so December is at index 12.
  EXPECT_EQ(dayNames[0], "Sunday");
  EXPECT_EQ(monthNames[12], "December");
}

TEST(Formatting, FileExists) {
  MachineReset();
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/tessra-format-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  // mkdtemp has replaced the X's in place, so the array now holds the real directory name.
  fs::path dir = pattern;
  fs::create_directories(dir / "SUBDIR");
  std::FILE* f = std::fopen((dir / "THERE.TXT").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // Host absolute paths are DOS paths on drive C.
  EXPECT_TRUE(FileExists((dir / "THERE.TXT").string()));
  EXPECT_FALSE(FileExists((dir / "MISSING.TXT").string()));
  EXPECT_FALSE(FileExists((dir / "SUBDIR").string()));
  EXPECT_FALSE(FileExists(""));
  // Only the first 79 characters of the name count.
  std::string longName = (dir / "THERE.TXT").string() + std::string(100, 'x');
  // The expectation follows the length of the path. Here it has 35 characters, so the 79 that
  // count still include 44 of the added x's, no such file exists and the result must be false.
  EXPECT_EQ(FileExists(longName), (dir / "THERE.TXT").string().size() >= 79 &&
                                      FileExists(longName.substr(0, 79)));
  fs::remove_all(dir);
}

}  // namespace
