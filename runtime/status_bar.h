// The local status bar: two lines at the top of the sysop's screen with the
// caller's data and hot-key help, drawn only locally (nothing reaches the
// caller), and the 25 / 43-50 screen-line modes.
#pragma once
#include <cstdint>
#include <string_view>

void SaveLocalCursor();
void RestoreLocalCursor();

// A short text at an absolute screen position (column 1..80, line 1..2),
// mapped to black and white on a monochrome display.
void BarPutText(uint8_t foreground, uint8_t background, int column, int line, std::string_view text);
// A bar text at the cursor: "^" switches between the text and highlight
// colours and is not shown; the rest of the line is cleared.
void BarLine(std::string_view text);
// Draws both lines and narrows the window to start at line 3.
void ShowBar(std::string_view text1, std::string_view text2);
// Clears the bar and gives the window its full height back.
void RemoveBar();
// Pages 1..9 draw that page; 10 removes the bar; anything else does nothing.
void ShowBarPage(int page);

bool EgaVgaPresent();
void SetNormalLines();
void SetExtendedLines();
void ToggleScreenLines();

// Short sound after a sysop change.
void Click();

// Whether text is now drawn in the highlight colour (reset for tests).
extern bool barMarkOn;
