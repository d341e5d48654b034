// The pipe and @X colour-code translations, table by table: each code as the
// caller's terminal receives it, with ANSI on and off, malformed codes left
// alone and the 255-character cut.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/machine.h"
#include "platform/core/program.h"
#include "runtime/door_state.h"
#include "runtime/host_records.h"
#include "runtime/output.h"

namespace {

const std::string E = "\x1b";

class TranslateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MachineReset();
    ProgramReset();
    DoorStateReset();
    door.ansiEnabled = true;
    // The board's four colour strings, as start-up fills them without a
    // board configuration (colours 7, 9, 15, 1), but distinct enough to tell
    // apart.
    SetColourString(1, E + "[0;37m");
    SetColourString(2, E + "[0;1;34m");
    SetColourString(3, E + "[0;1;37m");
    SetColourString(4, E + "[0;34m");
  }
  static void SetColourString(int index, const std::string& s) {
    std::size_t off = 1920 + static_cast<std::size_t>(index - 1) * 11;
    door.boardConfig.bytes[off] = static_cast<uint8_t>(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) door.boardConfig.bytes[off + 1 + i] = static_cast<uint8_t>(s[i]);
  }
  static std::string Pipe(std::string s) {
    TranslatePipeCodes(s);
    return s;
  }
  static std::string AtX(std::string s) {
    TranslateAtColourCodes(s);
    return s;
  }
};

struct Case {
  const char* in;
  std::string out;
};

TEST_F(TranslateTest, PipeCodesWithAnsi) {
  const Case cases[] = {
      {"|04Hi|15!", E + "[0;31mHi" + E + "[0;1;37m!"},
      {"|00", E + "[0;30m"},
      {"|07", E + "[0;37m"},
      {"|08", E + "[0;1;30m"},
      {"|14", E + "[0;1;33m"},
      {"|20", E + "[5;30m"},           // blinking black
      {"|27", E + "[5;37m"},
      {"|35", E + "[5;1;37m"},
      {"|40", E + "[40m"},
      {"|41", E + "[44m"},             // PC blue is ANSI 4
      {"|47", E + "[47m"},
      {"|51", E + "[0;37m"},           // colour strings as stored
      {"|52", E + "[0;1;34m"},
      {"|53", E + "[0;1;37m"},
      {"|54", E + "[0;34m"},
      {"a|16b|19c|36d|39e|48f|50g|55h|59i", "abcdefghi"},  // codes without meaning vanish
      {"|17", ""},
      // Not codes: stay exactly as written.
      {"|9", "|9"},
      {"|60", "|60"},
      {"|x1", "|x1"},
      {"end|", "end|"},
      {"|0", "|0"},
      {"||07", "|" + E + "[0;37m"},    // the first bar is plain, the second starts a code
      {"|1|07", "|1" + E + "[0;37m"},
      {"no codes", "no codes"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Pipe(c.in), c.out) << c.in;
}

TEST_F(TranslateTest, PipeCodesWithoutAnsiAreDropped) {
  door.ansiEnabled = false;
  EXPECT_EQ(Pipe("|04Hi|15!"), "Hi!");
  EXPECT_EQ(Pipe("|51x|54"), "x");
  EXPECT_EQ(Pipe("|9 |60 end|"), "|9 |60 end|");
}

TEST_F(TranslateTest, AtColourCodesWithAnsi) {
  const Case cases[] = {
      {"@X07", E + "[0m" + E + "[0;37m"},
      {"@X0E", E + "[0m" + E + "[1;33m"},
      {"@X0F", E + "[0m" + E + "[1;37m"},
      {"@X00", E + "[0m" + E + "[0;30m"},
      {"@x0F", E + "[0m" + E + "[1;37m"},  // the X may be lower case
      {"@X1E", E + "[1;33;44m"},
      {"@X47", E + "[0;37;41m"},
      {"@X10", E + "[0;30;44m"},
      {"@X79", E + "[1;34;47m"},
      {"@X1F", E + "[0;1;44m"},           // no foreground digit
      {"@X7F", E + "[0;1;47m"},
      {"@X80", E + "[0;30m" + E + "[5m"},
      {"@X87", E + "[0;37m" + E + "[5m"},
      {"@X88", E + "[1;30m" + E + "[5m"},
      {"@X89", E + "[0;34m" + E + "[5m"},  // like 81, not bright
      {"@X8F", E + "[0;37m" + E + "[5m"},
      {"@X90", E + "[00m"},
      {"@X91", E + "[0;37m"},
      {"@X94", E + "[0;34m"},
      // Codes without a row are removed.
      {"a@X95b", "ab"},
      {"a@X9Fb", "ab"},
      {"a@x1ab", "ab"},                   // lower-case hex letter: no row
      {"@X0e", ""},
      // Not codes.
      {"@XA0", "@XA0"},
      {"@X1", "@X1"},
      {"@X1G", "@X1G"},
      {"@Y10", "@Y10"},
      {"mail@@X07", "mail@" + E + "[0m" + E + "[0;37m"},
      {"@", "@"},
  };
  for (const Case& c : cases) EXPECT_EQ(AtX(c.in), c.out) << c.in;
}

// Every one of the 149 rows gives a sequence, and nothing outside them does.
TEST_F(TranslateTest, AtColourTableHasItsRows) {
  const char* lows = "0123456789ABCDEF";
  int rows = 0;
  for (char h = '0'; h <= '9'; ++h) {
    for (const char* l = lows; *l; ++l) {
      std::string code = std::string("@X") + h + *l;
      std::string out = AtX(code);
      ASSERT_NE(out, code);
      if (!out.empty()) ++rows;
    }
  }
  EXPECT_EQ(rows, 149);
}

TEST_F(TranslateTest, AtColourCodesWithoutAnsiAreDropped) {
  door.ansiEnabled = false;
  EXPECT_EQ(AtX("x@X1Ey@X95z"), "xyz");
  EXPECT_EQ(AtX("@XA0"), "@XA0");
}

TEST_F(TranslateTest, GrowthIsCutAt255) {
  std::string many;
  for (int i = 0; i < 60; ++i) many += "|15";  // 180 characters, each code 9 long
  std::string out = Pipe(many);
  EXPECT_EQ(out.size(), 255u);
  std::string at;
  for (int i = 0; i < 60; ++i) at += "@X0F";   // 240 characters, each code 11 long
  EXPECT_EQ(AtX(at).size(), 255u);
}

}  // namespace
