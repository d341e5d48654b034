// Test helpers that read the emulated text screen back from video memory:
// a fresh VGA machine on the virtual clock, and cell, row and cursor probes.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "console/ansi_interpreter.h"
#include "console/cursor.h"
#include "platform/core/clock.h"
#include "platform/core/cpu.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/devices/speaker.h"
#include "platform/bios/text_console.h"
#include "platform/bios/video_bios.h"

// Boots a machine with only the video BIOS and the console.
inline void BootScreen(VideoAdapter adapter = VideoAdapter::vga) {
  MachineReset();
  ClockUseVirtual(1995, 3, 7, 0);
  SpeakerReset();
  speakerBellHook = nullptr;
  VideoInstall(adapter);
  AnsiStateReset();
  cursorShape = 'U';
}

// 1-based screen positions.
inline uint8_t CellChar(int col, int row) {
  return MemReadB(VideoSegment(), static_cast<uint16_t>(((row - 1) * VideoColumns() + col - 1) * 2));
}
inline uint8_t CellAttr(int col, int row) {
  return MemReadB(VideoSegment(),
                  static_cast<uint16_t>(((row - 1) * VideoColumns() + col - 1) * 2 + 1));
}
inline void PokeCell(int col, int row, uint8_t ch, uint8_t attr) {
  uint16_t off = static_cast<uint16_t>(((row - 1) * VideoColumns() + col - 1) * 2);
  MemWriteB(VideoSegment(), off, ch);
  MemWriteB(VideoSegment(), static_cast<uint16_t>(off + 1), attr);
}

// The characters of a screen row with trailing blanks removed.
inline std::string RowText(int row) {
  std::string s;
  for (int c = 1; c <= VideoColumns(); ++c) s += static_cast<char>(CellChar(c, row));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Writes a distinct letter into every cell so that clears and scrolls show.
inline void FillScreenWithLetters(uint8_t attr = 0x1F) {
  for (int r = 1; r <= VideoRows(); ++r) {
    for (int c = 1; c <= VideoColumns(); ++c) {
      PokeCell(c, r, static_cast<uint8_t>('A' + (r - 1) % 26), attr);
    }
  }
}

// The BIOS cursor as 1-based screen column and row.
inline int CursorScreenCol() { return MemReadB(kBdaSeg, kBdaCursorPos) + 1; }
inline int CursorScreenRow() { return MemReadB(kBdaSeg, kBdaCursorPos + 1) + 1; }
