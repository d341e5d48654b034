// The screen painter without a terminal: the CP437 glyph table, the SGR form
// of PC attributes, and diff painting (a frame, then only changed cells),
// clipping to a small terminal and the bytes that leave the terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/host/cp437.h"
#include "platform/host/terminal_render.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"

namespace {

TEST(Cp437, GlyphSample) {
  struct Glyph {
    uint8_t ch;
    const char* utf8;
  };
  const Glyph glyphs[] = {
      {0x00, " "},  {0x01, "☺"}, {0x03, "♥"}, {0x10, "►"}, {0x18, "↑"}, {0x1B, "←"},
      {0x41, "A"},  {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x9B, "¢"}, {0xB0, "░"},
      {0xB1, "▒"},  {0xB2, "▓"}, {0xB3, "│"}, {0xBA, "║"}, {0xC4, "─"}, {0xC9, "╔"},
      {0xCD, "═"},  {0xDB, "█"}, {0xDC, "▄"}, {0xDF, "▀"}, {0xE1, "ß"}, {0xE3, "π"},
      {0xF9, "∙"},  {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Glyph& g : glyphs) EXPECT_STREQ(Cp437ToUtf8(g.ch), g.utf8) << int(g.ch);
}

TEST(Cp437, HighHalfMapsBackFromUnicode) {
  for (int ch = 0x80; ch <= 0xFF; ++ch) {
    EXPECT_EQ(Cp437HighFromUnicode(Cp437ToUnicode(static_cast<uint8_t>(ch))), ch);
  }
  EXPECT_EQ(Cp437HighFromUnicode('A'), -1);
  EXPECT_EQ(Cp437HighFromUnicode(0x20AC), -1);  // euro sign
}

TEST(RenderSgr, PcAttributes) {
  struct SgrCase {
    uint8_t attr;
    bool mono, bold;
    const char* sgr;
  };
  const SgrCase cases[] = {
      {0x07, false, false, "\x1b[0;37;40m"},   // light grey on black
      {0x1F, false, false, "\x1b[0;97;44m"},   // white on blue
      {0x4E, false, false, "\x1b[0;93;41m"},   // yellow on red
      {0x30, false, false, "\x1b[0;30;46m"},   // black on cyan
      {0x8C, false, false, "\x1b[0;91;40;5m"}, // blinking light red
      {0x0E, false, true, "\x1b[0;1;33;40m"},  // yellow as bold brown
      {0x07, true, false, "\x1b[0m"},          // mono normal
      {0x0F, true, false, "\x1b[0;1m"},        // mono bright
      {0x01, true, false, "\x1b[0;4m"},        // mono underline
      {0x70, true, false, "\x1b[0;7m"},        // mono reverse
      {0x00, true, false, "\x1b[0;30;40m"},    // mono invisible
      {0x87, true, false, "\x1b[0;5m"},        // mono blinking
  };
  for (const SgrCase& c : cases) {
    std::string out;
    RenderAppendSgr(c.attr, c.mono, c.bold, out);
    EXPECT_EQ(out, c.sgr) << std::hex << int(c.attr);
  }
}

// The printable text in painter output, escape sequences removed.
std::string TextOf(const std::string& out) {
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b') {
      ++i;
      if (i < out.size() && out[i] == '[') {
        while (i + 1 < out.size() && !(out[i + 1] >= 0x40 && out[i + 1] <= 0x7E)) ++i;
        ++i;
      }
      continue;
    }
    if (static_cast<unsigned char>(out[i]) >= 0x20) text += out[i];
  }
  return text;
}

class Painter : public ::testing::Test {
 protected:
  void SetUp() override {
    MachineReset();
    MemWriteB(kBdaSeg, kBdaVideoMode, 3);
    MemWriteW(kBdaSeg, kBdaColumns, 80);
    MemWriteB(kBdaSeg, kBdaRows, 24);
    MemWriteW(kBdaSeg, kBdaCursorShape, 0x0607);
    Fill(kVideoColourSeg, '.', 0x07);
  }
  static void Fill(uint16_t seg, uint8_t ch, uint8_t attr) {
    for (int i = 0; i < 80 * 50; ++i) {
      MemWriteB(seg, static_cast<uint16_t>(2 * i), ch);
      MemWriteB(seg, static_cast<uint16_t>(2 * i + 1), attr);
    }
  }
  static void Put(int row, int col, uint8_t ch, uint8_t attr, uint16_t seg = kVideoColourSeg) {
    uint16_t off = static_cast<uint16_t>(2 * (row * 80 + col));
    MemWriteB(seg, off, ch);
    MemWriteB(seg, static_cast<uint16_t>(off + 1), attr);
  }
  static void Cursor(int row, int col) {
    MemWriteW(kBdaSeg, kBdaCursorPos, static_cast<uint16_t>((row << 8) | col));
  }
  RenderState state;
};

TEST_F(Painter, FirstFrameIsWholeThenOnlyChangedCells) {
  RenderInit(state, 30, 100, false);
  std::string out;
  RenderFrame(state, out);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(TextOf(out), std::string(80 * 25, '.'));

  out.clear();
  RenderFrame(state, out);
  EXPECT_EQ(out, "") << "nothing changed, nothing sent";

  Put(0, 5, 'A', 0x07);
  Put(10, 79, 0xC9, 0x1F);
  out.clear();
  RenderFrame(state, out);
  EXPECT_EQ(TextOf(out), "A╔");
  EXPECT_NE(out.find("\x1b[5CA"), std::string::npos);
  EXPECT_NE(out.find("\x1b[11;80H\x1b[0;97;44m╔"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[0;37;40m"), std::string::npos) << "attribute already in force";
}

TEST_F(Painter, ShortMovesOnOneRow) {
  RenderInit(state, 30, 100, false);
  std::string out;
  RenderFrame(state, out);
  Put(3, 10, 'x', 0x07);
  Put(3, 11, 'y', 0x07);
  Put(3, 15, 'z', 0x07);   // three unchanged cells between: sent again
  Put(3, 30, 'w', 0x07);   // fourteen between: skipped with a move
  Put(3, 32, 'v', 0x1E);   // one between, in the attribute in force: sent again
  Put(3, 34, 'u', 0x1E);   // one between, not in the attribute in force: skipped
  Cursor(3, 16);
  out.clear();
  RenderFrame(state, out);
  EXPECT_EQ(out, "\x1b[?25l\x1b[4;11Hxy...z\x1b[14Cw.\x1b[0;93;44mv\x1b[Cu\x1b[4;17H\x1b[?25h");
}

TEST_F(Painter, CursorFollowsTheBiosAndHides) {
  RenderInit(state, 30, 100, false);
  Cursor(5, 7);
  std::string out;
  RenderFrame(state, out);
  EXPECT_NE(out.find("\x1b[6;8H\x1b[?25h"), std::string::npos);
  MemWriteW(kBdaSeg, kBdaCursorShape, 0x2000);  // start line bit 5: hidden
  out.clear();
  RenderFrame(state, out);
  EXPECT_EQ(out, "\x1b[?25l");
}

TEST_F(Painter, SmallTerminalClipsAndLeaveGoesBelowThePaintedRows) {
  RenderInit(state, 10, 40, false);
  Put(9, 39, 'E', 0x07);
  Put(10, 0, 'X', 0x07);   // below the terminal
  Put(0, 40, 'X', 0x07);   // right of the terminal
  Cursor(20, 0);           // off the visible part: hidden
  std::string out;
  RenderFrame(state, out);
  std::string text = TextOf(out);
  EXPECT_EQ(text.size(), 400u);
  EXPECT_EQ(text.find('X'), std::string::npos);
  EXPECT_EQ(text.back(), 'E');
  EXPECT_EQ(out.substr(out.size() - 6), "\x1b[?25l");
  std::string leave;
  RenderLeave(state, leave);
  EXPECT_EQ(leave, "\x1b[0m\x1b[?25h\x1b[10H\n");
}

TEST_F(Painter, FiftyLineModeAndMonochromeSegment) {
  RenderInit(state, 60, 80, false);
  MemWriteB(kBdaSeg, kBdaRows, 49);
  std::string out;
  RenderFrame(state, out);
  EXPECT_EQ(TextOf(out).size(), 80u * 50u);
  std::string leave;
  RenderLeave(state, leave);
  EXPECT_EQ(leave, "\x1b[0m\x1b[?25h\x1b[50H\n");

  MemWriteB(kBdaSeg, kBdaVideoMode, 7);
  MemWriteB(kBdaSeg, kBdaRows, 24);
  Fill(kVideoMonoSeg, 'm', 0x70);
  out.clear();
  RenderFrame(state, out);  // a mode change repaints everything
  EXPECT_EQ(TextOf(out), std::string(80 * 25, 'm'));
  EXPECT_NE(out.find("\x1b[0;7m"), std::string::npos);
}

TEST_F(Painter, NothingPaintedLeavesNothing) {
  RenderInit(state, 25, 80, false);
  std::string leave;
  RenderLeave(state, leave);
  EXPECT_EQ(leave, "");
}

}  // namespace
