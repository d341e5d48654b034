// Local cursor shapes, the beep, absolute cursor positioning for the status
// bar and the shift-key test: small BIOS-level operations of the local console.
#pragma once
#include <cstdint>

// Letter of the last visible cursor shape set ("B", "H" or "U", either case).
extern char cursorShape;

// Tone 400 Hz for 150 ms, 300 Hz for 100 ms, then silence.
void Beep();
// "B" block 0-7, "H" half 4-7, "U" underline 6-7, "N" none (hidden); lower
// case accepted; any other letter does nothing.
void SetCursorShape(char letter);
void HideCursor();          // SetCursorShape('N')
void RestoreCursorShape();  // SetCursorShape(cursorShape)
// BIOS cursor position on page 0 at column - 1, row - 1 (1-based screen
// positions; the window does not count).
void SetCursorAbsolute(uint8_t column, uint8_t row);
// True while the left or right shift key is held (0040:0017 bits 0 and 1).
bool ShiftPressed();
