// The screen painter: turns the emulated text screen (video memory and the
// BIOS data area) into escape sequences for a UTF-8 terminal, sending only
// what changed since the last frame. It builds bytes; it does not write them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The emulated text screen as the painter reads it from the BIOS data area,
// bounded (at most 132 columns and 60 rows) so that a program writing
// nonsense there cannot make a reader of video memory misbehave. The
// attachable console and the call's status file read it so too.
struct RenderScreen {
  uint16_t seg;
  uint16_t pageStart;
  int rows, cols;
  bool mono;
  int cursorRow, cursorCol;
  bool cursorHidden;
};
RenderScreen RenderReadScreen();

struct RenderState {
  int termRows = 24, termCols = 80;  // size of the real terminal
  bool brightAsBold = false;         // bright colours as bold + 30..37 (Linux console)
  bool painted = false;              // the terminal holds a frame of ours
  bool mono = false;
  int rows = 0, cols = 0;            // emulated screen size of the last frame
  std::vector<uint16_t> cells;       // last painted cells: char | attr << 8
  int cursorRow = -1, cursorCol = -1;  // where the terminal's cursor is, -1 unknown
  bool cursorShown = true;
  bool cursorKnown = false;          // cursorShown reflects what the terminal shows
  int sgrAttr = -1;                  // attribute the terminal draws with, -1 unknown
  int paintedRows = 0;               // terminal rows the screen occupies
};

// A fresh state for a terminal of the given size: the first frame clears it
// and paints everything.
void RenderInit(RenderState& state, int termRows, int termCols, bool brightAsBold);
// The terminal changed size or was used by someone else: repaint all.
void RenderResize(RenderState& state, int termRows, int termCols);
void RenderInvalidate(RenderState& state);

// Appends the bytes that bring the terminal up to the emulated screen: the
// changed cells (clipped to the terminal), the cursor position and its
// visibility. Appends nothing when nothing changed.
void RenderFrame(RenderState& state, std::string& out);

// True when RenderFrame would append anything: a cell, the cursor's place or
// its visibility differs from what was last painted. Changes nothing.
bool RenderPending(const RenderState& state);

// Appends what leaves the terminal usable after the last frame: attributes
// reset, cursor shown, cursor on the line below the painted screen.
void RenderLeave(const RenderState& state, std::string& out);

// The SGR sequence for a PC attribute byte. Colour: foreground 30..37 or
// 90..97 (or bold + 30..37), background 40..47, blink bit as 5. Monochrome
// (mode 7): underline, bright, reverse and invisible as the MDA shows them.
void RenderAppendSgr(uint8_t attr, bool mono, bool brightAsBold, std::string& out);
