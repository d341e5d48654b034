// Cursor shape and position through INT 10h, the two-tone beep on the
// speaker, and the shift-key test on the BIOS keyboard flags.
#include "console/cursor.h"

#include "platform/core/cpu.h"
#include "platform/core/memory.h"
#include "platform/bios/text_console.h"
#include "platform/devices/speaker.h"

char cursorShape = 'U';

void Beep() {
  ConsoleSyncBatch();  // the bell's hooks may show the screen
  Sound(400);
  SpeakerDelayMs(150);
  Sound(300);
  SpeakerDelayMs(100);
  NoSound();
}

void SetCursorShape(char letter) {
  uint8_t start, end;
  switch (letter) {
    case 'B': case 'b': start = 0; end = 7; break;
    case 'H': case 'h': start = 4; end = 7; break;
    case 'U': case 'u': start = 6; end = 7; break;
    case 'N': case 'n': start = 0x20; end = 0; break;  // bit 5 of the start line hides it
    default: return;
  }
  CpuRegs r;
  r.ax = 0x0100;
  r.cx = RegPair(start, end);
  CpuIntr(0x10, r);
  if (start != 0x20) cursorShape = letter;
}

void HideCursor() { SetCursorShape('N'); }

void RestoreCursorShape() { SetCursorShape(cursorShape); }

void SetCursorAbsolute(uint8_t column, uint8_t row) {
  CpuRegs r;
  r.ax = 0x0200;
  r.bx = 0;
  r.dx = RegPair(static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1));
  CpuIntr(0x10, r);
}

bool ShiftPressed() { return (MemReadB(kBdaSeg, kBdaShiftFlags) & 0x03) != 0; }
