// The local text console on emulated video memory: a window, the cursor (kept
// in the BIOS data area for page 0), the current attribute, character output
// with wrap and scroll, clears and text modes. It knows nothing of ANSI.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Direct writes into video memory (true) or through the INT 10h services.
// Both give the same cells. The runtime sets it from its D switch.
extern bool consoleDirectVideo;
// Current text attribute: foreground bits 0-3, background 4-6, blink 7.
extern uint8_t consoleTextAttr;

// Keeps the text attribute for a scope: at the scope's end it is put back,
// whatever the scope did to it (a text mode change resets it to 07h).
struct ConsoleAttrKept {
  uint8_t attr = consoleTextAttr;
  ConsoleAttrKept() = default;
  ConsoleAttrKept(const ConsoleAttrKept&) = delete;
  ConsoleAttrKept& operator=(const ConsoleAttrKept&) = delete;
  ~ConsoleAttrKept() { consoleTextAttr = attr; }
};

// Text modes as the console names them; kConsoleFont8x8 added to an 80-column
// colour mode selects the 8x8 font (43 lines on EGA, 50 on VGA).
constexpr uint16_t kConsoleBw40 = 0;
constexpr uint16_t kConsoleCo40 = 1;
constexpr uint16_t kConsoleBw80 = 2;
constexpr uint16_t kConsoleCo80 = 3;
constexpr uint16_t kConsoleMono = 7;
constexpr uint16_t kConsoleFont8x8 = 0x100;

// Takes the screen as the BIOS left it: window = whole screen, attribute 07h,
// current mode from the BIOS data area. Run by the video set-up at boot.
void ConsoleInit();

// One character at the cursor with the current attribute. CR: first column
// of the window; LF: one line down; BS: one left unless in the first column;
// BEL: the speaker's beep; anything else is placed and the cursor advances,
// wrapping at the window's right edge. Past the window's bottom the window
// scrolls up and the new line gets the current attribute.
void ConsoleWriteChar(uint8_t ch);
// Every byte placed as a glyph (no control meaning), as ConsoleWriteChar
// places an ordinary character: the fast path for plain text runs.
void ConsoleWriteRun(const uint8_t* text, std::size_t length);
// What ConsoleWriteText does with each of the bytes 00h..1Fh (bytes from 20h
// on are always glyphs).
constexpr uint8_t kConsoleGlyph = 0;           // placed as ConsoleWriteRun places it
constexpr uint8_t kConsoleCarriageReturn = 1;  // ConsoleWriteChar(13)
constexpr uint8_t kConsoleLineFeed = 2;        // ConsoleWriteChar(10), its scroll as the rules say
constexpr uint8_t kConsoleBackspace = 3;       // ConsoleWriteChar(8)
constexpr uint8_t kConsoleStop = 4;            // ends the text, unless takeStop takes it
using ConsoleControlKinds = std::array<uint8_t, 32>;
struct ConsoleTextRules {
  const ConsoleControlKinds* kinds;
  // A line feed that scrolls gives the new line the current attribute with
  // only these bits kept.
  uint8_t lineFeedAttrMask;
  // Called at a stop byte (at, with the text's end) when not null: it may
  // take bytes there that change the current attribute and nothing else, and
  // returns how many; 0 ends the text at the stop byte.
  std::size_t (*takeStop)(const uint8_t* at, const uint8_t* end);
};
// Text of glyphs, carriage returns, line feeds and backspaces as the calls
// above draw them, piece after piece, up to the first stop byte not taken or
// the end. Returns the number of bytes drawn or taken. On the direct path the
// window and the cursor are taken once for the whole text.
std::size_t ConsoleWriteText(const uint8_t* text, std::size_t length, const ConsoleTextRules& rules);
// ConsoleWriteChar for each byte.
void ConsoleWrite(std::string_view text);

// Brackets a stretch of output on the direct path: its scrolls turn the
// window's rows as a ring in video memory instead of moving them, and the
// rows are put in order at the end, so that video memory shows the stretch
// as drawn only then. Nothing may read or write video memory in between
// except through the console. Pairs nest; without direct video they do
// nothing.
void ConsoleBeginBatch();
void ConsoleEndBatch();
// Puts the rows in order now, for a step that lets others look at the
// screen (a bell, a mode change); the rest of the batch scrolls by moving
// rows.
void ConsoleSyncBatch();

// Cursor column and row relative to the window (1-based). A cursor put outside
// the window by the BIOS gives values outside 1..width / 1..height.
int ConsoleWhereX();
int ConsoleWhereY();
// Moves the cursor to a window position; a position outside the window is ignored.
void ConsoleGotoXY(int column, int row);

// Sets the window in 1-based screen coordinates and puts the cursor at its
// top-left corner; coordinates that do not make a window on the screen are ignored.
void ConsoleWindow(int left, int top, int right, int bottom);
int ConsoleWindowLeft();    // 1-based screen column
int ConsoleWindowTop();     // 1-based screen row
int ConsoleWindowRight();   // 1-based screen column
int ConsoleWindowBottom();  // 1-based screen row

// Clears the window with the current attribute, cursor to its top-left corner.
void ConsoleClrScr();
// Clears from the cursor to the window's right edge on the cursor's line.
void ConsoleClrEol();
// Blanks window columns fromColumn..toColumn of the cursor's line with the
// current attribute, clipped to the window; the cursor does not move.
void ConsoleBlankColumns(int fromColumn, int toColumn);

// Sets a text mode (kConsole* values); the window becomes the whole new screen
// and the attribute goes back to 07h. The screen is cleared.
void ConsoleTextMode(uint16_t mode);
// The current text mode, with kConsoleFont8x8 added when more than 25 rows show.
uint16_t ConsoleLastMode();

// Attribute helpers: colour 0..15 (128 added: blink) and background 0..7
// (only the low three bits count).
void ConsoleTextColor(uint8_t colour);
void ConsoleTextBackground(uint8_t colour);

// Screen size as the BIOS data area states it (bounded to 80 x 50).
int ConsoleColumns();
int ConsoleRows();
