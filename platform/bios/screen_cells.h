// The text screen as the BIOS data area describes it: segment, columns,
// rows, cursor visibility, and the cell operations shared by the video BIOS
// and the console's direct path. Every cell is clipped to the screen, which
// is bounded to 80 x 50, so nothing lands outside video memory.
#pragma once
#include <cstdint>

constexpr int kVideoMaxColumns = 80;
constexpr int kVideoMaxRows = 50;

uint16_t VideoSegment();   // B000h in mode 7, B800h otherwise
int VideoColumns();        // 40 or 80 (bounded 1..80)
int VideoRows();           // 25, 43 or 50 (bounded 1..50)
bool VideoCursorHidden();  // start line has bit 5 set

// The cell at a 0-based screen position (not clipped).
uint8_t* VideoCellPtr(int row, int col);

// Coordinates are 0-based screen positions and are clipped to the screen;
// 0 lines blanks the whole rectangle.
void VideoScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attr);
void VideoScrollDown(int top, int left, int bottom, int right, int lines, uint8_t attr);
