// The text screen as the BIOS data area describes it: segment, columns,
// rows, cursor visibility, and the cell operations shared by the video BIOS
// and the console's direct path. Every cell is clipped to the screen, which
// is bounded to 80 x 50, so nothing lands outside video memory.
#pragma once
#include <algorithm>
#include <cstdint>

#include "platform/core/memory.h"

constexpr int kVideoMaxColumns = 80;
constexpr int kVideoMaxRows = 50;

// Read from the BIOS data area at every call (inline: the console asks for
// them several times per character it draws).
// B000h in mode 7, B800h otherwise.
inline uint16_t VideoSegment() {
  return MemReadB(kBdaSeg, kBdaVideoMode) == 7 ? kVideoMonoSeg : kVideoColourSeg;
}
// 40 or 80 (bounded 1..80).
inline int VideoColumns() {
  int cols = MemReadW(kBdaSeg, kBdaColumns);
  return cols == 0 ? 80 : std::min(cols, kVideoMaxColumns);
}
// 25, 43 or 50 (bounded 1..50). Early BIOSes left the rows byte at 0 for 25 lines.
inline int VideoRows() {
  int rowsLess1 = MemReadB(kBdaSeg, kBdaRows);
  return rowsLess1 == 0 ? 25 : std::min(rowsLess1 + 1, kVideoMaxRows);
}
bool VideoCursorHidden();  // start line has bit 5 set

// The cell at a 0-based screen position (not clipped).
uint8_t* VideoCellPtr(int row, int col);

// Coordinates are 0-based screen positions and are clipped to the screen;
// 0 lines blanks the whole rectangle.
void VideoScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attr);
void VideoScrollDown(int top, int left, int bottom, int right, int lines, uint8_t attr);
