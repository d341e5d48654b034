// Screen geometry from the BIOS data area and the clipped cell operations.
#include "platform/bios/screen_cells.h"

#include <algorithm>

#include "platform/core/memory.h"

namespace {

void ClipRect(int& top, int& left, int& bottom, int& right) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, VideoRows() - 1);
  right = std::min(right, VideoColumns() - 1);
}

void FillRow(int row, int left, int right, uint8_t attr) {
  uint8_t* p = VideoCellPtr(row, left);
  for (int c = left; c <= right; ++c) {
    *p++ = ' ';
    *p++ = attr;
  }
}

void CopyRow(int toRow, int fromRow, int left, int right) {
  std::copy(VideoCellPtr(fromRow, left), VideoCellPtr(fromRow, right) + 2, VideoCellPtr(toRow, left));
}

}  // namespace

uint8_t* VideoCellPtr(int row, int col) {
  int offset = (row * VideoColumns() + col) * 2;
  return MemPtr(VideoSegment(), static_cast<uint16_t>(offset));
}

uint16_t VideoSegment() {
  return MemReadB(kBdaSeg, kBdaVideoMode) == 7 ? kVideoMonoSeg : kVideoColourSeg;
}

int VideoColumns() {
  int cols = MemReadW(kBdaSeg, kBdaColumns);
  return cols == 0 ? 80 : std::min(cols, kVideoMaxColumns);
}

int VideoRows() {
  // Early BIOSes left the rows byte at 0 for 25 lines.
  int rowsLess1 = MemReadB(kBdaSeg, kBdaRows);
  return rowsLess1 == 0 ? 25 : std::min(rowsLess1 + 1, kVideoMaxRows);
}

bool VideoCursorHidden() { return (MemReadB(kBdaSeg, kBdaCursorShape + 1) & 0x20) != 0; }

void VideoScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attr) {
  ClipRect(top, left, bottom, right);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;  // 0 blanks the whole rectangle
  for (int row = top; row + lines <= bottom; ++row) CopyRow(row, row + lines, left, right);
  for (int row = bottom - lines + 1; row <= bottom; ++row) FillRow(row, left, right, attr);
}

void VideoScrollDown(int top, int left, int bottom, int right, int lines, uint8_t attr) {
  ClipRect(top, left, bottom, right);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  for (int row = bottom; row - lines >= top; --row) CopyRow(row, row - lines, left, right);
  for (int row = top; row < top + lines; ++row) FillRow(row, left, right, attr);
}
