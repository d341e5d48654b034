// The local ANSI interpreter: every byte sent to the caller is also fed here
// and drawn in the local console window with PC attributes. Only the console
// primitives (platform/bios/text_console.h) touch the screen.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/pstring.h"

// The digits of one parameter: a PString of capacity 5.
struct AnsiParamText {
  uint8_t length = 0;
  char digits[5] = {};
};

constexpr int kAnsiPendingMax = 10;
constexpr int kAnsiParamMax = 5;

// The interpreter's states, the values of parserState.
constexpr uint8_t kAnsiGround = 0;          // ordinary text
constexpr uint8_t kAnsiAfterEsc = 1;        // an ESC came
constexpr uint8_t kAnsiAfterCsi = 2;        // ESC [ came: a sequence's parameters begin
constexpr uint8_t kAnsiAfterSemicolon = 3;  // a ';' ended a parameter
constexpr uint8_t kAnsiInNumber = 4;        // the digits of a parameter

// The interpreter's single state record (start values as given).
struct AnsiState {
  uint8_t parserState = kAnsiGround;
  uint8_t pendingChars[kAnsiPendingMax] = {};  // sequence so far, without the ESC
  uint8_t pendingCount = 0;
  uint8_t paramIndex = 1;  // parameter being collected, 1..5
  AnsiParamText paramTexts[kAnsiParamMax];
  int16_t paramValues[kAnsiParamMax] = {};
  bool paramDefaulted[kAnsiParamMax] = {};
  bool reverseOn = false, boldOn = false, blinkOn = false;
  uint8_t savedColumn = 1, savedRow = 1;  // ESC [s
  uint16_t ansiScreenWidth = 80;   // width the erase commands use
  uint16_t ansiScreenHeight = 25;  // height of erase to end of screen; never changed
  // Fixed settings of the runtime.
  bool ignoreModeChanges = true;
  bool eraseDefaultIsZero = false;
  bool reverseDropsBlink = false;
  bool noAutoWrap = false;
};

extern AnsiState ansiState;

// LocalWriteChar for each character, first to last.
void LocalWrite(const PString& text);
// The same for a block of any length (file display, benchmarks).
void LocalWriteBlock(std::string_view text);
// One step of the interpreter.
void LocalWriteChar(uint8_t ch);
// Empties the pending characters and parameters and returns to the ground
// state; SGR modes and the saved position stay.
void ResetAnsiParser();
// Clears the window with the current attribute, cursor to its top-left.
void ClearLocalScreen();

// Steps of a command, exposed for tests.
void ExecuteAnsiCommand(uint8_t command);
void AnsiSelectGraphicRendition(int16_t value);
// Blanks from window column c1, row r1 to c2, r2 (row-major) and puts the cursor back.
void ClearRegion(int c1, int r1, int c2, int r2);

// Every field back to its start value (tests).
void AnsiStateReset();
