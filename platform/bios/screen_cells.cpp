// Screen geometry from the BIOS data area and the clipped cell operations.
#include "platform/bios/screen_cells.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/core/memory.h"

namespace {

void ClipRect(int& top, int& left, int& bottom, int& right) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, VideoRows() - 1);
  right = std::min(right, VideoColumns() - 1);
}

// The cells of a rectangle as rows of one stretch of memory each.
struct Rows {
  uint8_t* base;       // row 0, column `left`
  std::size_t stride;  // bytes from one screen row to the next
  std::size_t span;    // bytes of one rectangle row
};

Rows RowsOf(int left, int right) {
  const int cols = VideoColumns();
  return Rows{MemPtr(VideoSegment(), static_cast<uint16_t>(left * 2)), static_cast<std::size_t>(cols) * 2,
              static_cast<std::size_t>(right - left + 1) * 2};
}

void FillRows(const Rows& r, int from, int to, uint8_t attr) {
  // Four blank cells per store.
  const uint8_t cell[8] = {' ', attr, ' ', attr, ' ', attr, ' ', attr};
  uint64_t four;
  std::memcpy(&four, cell, sizeof four);
  for (int row = from; row <= to; ++row) {
    uint8_t* p = r.base + row * r.stride;
    std::size_t i = 0;
    for (; i + sizeof four <= r.span; i += sizeof four) std::memcpy(p + i, &four, sizeof four);
    for (; i < r.span; i += 2) {
      p[i] = ' ';
      p[i + 1] = attr;
    }
  }
}

// Moves `count` rows from row `from` to row `to`. Rows as wide as the screen
// lie back to back, so they move as one piece.
void MoveRows(const Rows& r, int to, int from, int count) {
  if (count <= 0) return;
  if (r.span == r.stride) {
    std::memmove(r.base + to * r.stride, r.base + from * r.stride, count * r.stride);
    return;
  }
  if (to < from) {
    for (int i = 0; i < count; ++i) std::memmove(r.base + (to + i) * r.stride, r.base + (from + i) * r.stride, r.span);
  } else {
    for (int i = count; i-- > 0;) std::memmove(r.base + (to + i) * r.stride, r.base + (from + i) * r.stride, r.span);
  }
}

}  // namespace

uint8_t* VideoCellPtr(int row, int col) {
  int offset = (row * VideoColumns() + col) * 2;
  return MemPtr(VideoSegment(), static_cast<uint16_t>(offset));
}

bool VideoCursorHidden() { return (MemReadB(kBdaSeg, kBdaCursorShape + 1) & 0x20) != 0; }

void VideoScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attr) {
  ClipRect(top, left, bottom, right);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;  // 0 blanks the whole rectangle
  const Rows r = RowsOf(left, right);
  MoveRows(r, top, top + lines, height - lines);
  FillRows(r, bottom - lines + 1, bottom, attr);
}

void VideoScrollDown(int top, int left, int bottom, int right, int lines, uint8_t attr) {
  ClipRect(top, left, bottom, right);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  const Rows r = RowsOf(left, right);
  MoveRows(r, top + lines, top, height - lines);
  FillRows(r, top, top + lines - 1, attr);
}
