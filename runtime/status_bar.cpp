// Bar pages, markup, markers and screen-line modes. The bar is written with
// the console's plain character output, not the ANSI interpreter, so PC
// glyphs such as the left arrow (27) show as themselves.
#include "runtime/status_bar.h"

#include <string>

#include "comm/timers.h"
#include "console/cursor.h"
#include "console/formatting.h"
#include "platform/core/cpu.h"
#include "platform/devices/speaker.h"
#include "platform/bios/text_console.h"
#include "runtime/door_state.h"
#include "runtime/host_records.h"
#include "runtime/time_left.h"

// Paints the sysop's two-line bar and switches the screen-line mode. ShowBarPage builds two
// marked-up texts, ShowBar paints them through BarLine, and DrawMarkers then lays the flag
// diamonds over the blanks left in the brackets. While the bar is up the console window starts at
// row 3, so the saved cursor row is moved by two whenever the bar comes or goes. The saved cursor
// and attribute are one slot in `door`, so save and restore pairs must not nest. The highlight
// state below carries over from one line to the next, so each text needs an even number of "^"
// marks.
bool barMarkOn = false;

namespace {

constexpr char kDiamond = '\x04';
constexpr uint8_t kVipMarkerColour = 138;   // blinking light green
constexpr uint8_t kRedMarkerColour = 140;   // blinking light red

std::string Num(int32_t value, uint8_t width) { return IntToStr(value, width); }
std::string Pad(std::string_view text, uint8_t width) { return PadRight(text, width, ' '); }
// Whole millions of bytes, rounded toward zero: 2,999,999 shows as 2.
int32_t Mb(std::size_t offset) { return RecI32(door.doorInfo.bytes, offset) / 1000000; }
int32_t DiU16(std::size_t offset) { return RecU16(door.doorInfo.bytes, offset); }
int32_t DiI32(std::size_t offset) { return RecI32(door.doorInfo.bytes, offset); }
std::string DiText(PStrField field) { return RecPString(door.doorInfo.bytes, field); }

const std::string kRule2 = "\xC4\xC4";

void PageTexts(int page, std::string& line1, std::string& line2) {
  switch (page) {
    case 1:
      // The widths fix the marker places: 7 characters, 30, "][", 30 and "]  Vip [" put the blank
      // at column 78, where DrawMarkers and the toggle in sysop_keys.cpp write. The "^" marks take
      // no column.
      line1 = " User [^" + Pad(DiText(kDiUserName), 30) + "^][^" + Pad(DiText(kDiLocation), 30) +
              "^]  Vip [ ]";
      line2 = " Comment [^" + Pad(DiText(kDiComment), 45) + "^]  Help F5-F8   Chat [ ]";
      break;
    case 2:
      // The level starts at column 7, as the minutes do on the second line; sysop_keys.cpp
      // overwrites both there without redrawing the page. The blank after "Kill User [" falls on
      // column 62. Moving a label means changing those columns too.
      line1 = " LvL [^" + Num(DiU16(kDiSecurityLevel), 3) + "^] UL(#/Mb) [^" +
              Num(DiU16(kDiUploadCount), 5) + "^/^" + Num(Mb(kDiUploadBytes), 5) + "^] Posted  [^" +
              Num(DiU16(kDiMessagesPosted), 5) + "^] Calls [^" + Num(DiU16(kDiCallCount), 5) + "^]";
      line2 = " Min [^" + Num(MinutesLeft(), 3) + "^] DL(#/Mb) [^" + Num(DiU16(kDiDownloadCount), 5) +
              "^/^" + Num(Mb(kDiDownloadBytes), 5) + "^] Recived [^" +
              Num(DiU16(kDiMessagesReceived), 5) + "^] Kill User [ ]";
      break;
    case 3:
      line1 = " UL Week [^" + Num(DiI32(kDiUploadBytesWeek), 11) + "^]      UL Month [^" +
              Num(DiI32(kDiUploadBytesMonth), 11) + "^]      Byte Cred [^" +
              Num(DiI32(kDiByteCredits), 11) + "^]";
      // The month figure of the second line carries the first line's label.
      line2 = " DL Week [^" + Num(DiI32(kDiDownloadBytesWeek), 11) + "^]      UL Month [^" +
              Num(DiI32(kDiDownloadBytesMonth), 11) + "^]      File Cred [^" +
              Num(RecI16(door.doorInfo.bytes, kDiFileCredits), 11) + "^]";
      break;
    case 4:
      line1 = " Baud rate  [^" + Num(DiI32(kDiBaudRate), 5) + "^] Top UL CPS [^" +
              Num(DiU16(kDiTopUploadCps), 4) + "^] Lastdate [^" + DiText(kDiLastCallDate) +
              "^] First date [^" + DiText(kDiFirstCallDate) + "^]";
      line2 = " Lock rate [^" + Num(DiI32(kDiLockedRate), 6) + "^] Top DL CPS [^" +
              Num(DiU16(kDiTopDownloadCps), 4) + "^] Lasttime [^" + DiText(kDiLastCallTime) +
              "^] Birthdate  [^" + DiText(kDiBirthDate) + "^]";
      break;
    case 5:
      line1 = " Alt: [^C^]hat    Send [^G^]arbage    [^H^]ang Up    [^Q^]uit Door    Clean [^S^]creen";
      line2 = "      [^T^]ype File    [^Z^]end File  [^J^]ump 2 Dos [^L^]ockout";
      break;
    case 6:
      line1 = std::string(" Shift: [^") + '\x18' + "^] Inc Time 1 Min    [^" + '\x1A' +
              "^] Inc Time 5 Min    To Inc Acx 5 [^Page Up^]";
      line2 = std::string("        [^") + '\x19' + "^] Dec Time 1 Min    [^" + '\x1B' +
              "^] Dec Time 5 Min    To Dec Acx 5 [^Page Down^]";
      break;
    case 7:
      line1 = " Shift: [^Insert^] Toggle Vip  User    [^Home^] Will Send Bell To Wpke User Up ;)";
      line2 = "        [^Delete^] Toggle Kill User    [^End^]  Toggle 25/43/50 Screen Lines Mode";
      break;
    case 8:
      line1 = " [^F1^]..[^F4^] Information  [^F5^] Help: Alt Keys  [^F6^] Help: Arrow/PgUp/PgDn Keys";
      line2 = " [^F7^] Help: Ins/Home/Del/End Keys  [^F9^] About Door  [^F10^] Removes The Bar";
      break;
    case 9:
      line1 = door.aboutTitle;
      line2 = kRule2 + "^[^ A door written with the ^Tessra^ door kit, Version 2.66 ^]^" + kRule2;
      break;
    default:
      break;
  }
}

// Only sets diamonds and never blanks one, so it has to run after the page texts have been painted
// afresh.
void DrawMarkers(int page) {
  if (page == 1) {
    if (RecU8(door.doorInfo.bytes, kDiVipFlag) != 0)
      BarPutText(kVipMarkerColour, door.barBackColour, 78, 1, std::string(1, kDiamond));
    if (RecU8(door.doorInfo.bytes, kDiChatFlag) != 0)
      BarPutText(kRedMarkerColour, door.barBackColour, 78, 2, std::string(1, kDiamond));
  } else if (page == 2) {
    if (RecU8(door.doorInfo.bytes, kDiKillFlag) != 0)
      BarPutText(kRedMarkerColour, door.barBackColour, 62, 2, std::string(1, kDiamond));
  }
}

void WritePlain(std::string_view text) {
  for (char c : text) ConsoleWriteChar(static_cast<uint8_t>(c));
}

}  // namespace

// The position is relative to the current window, which is why ShowBar and RemoveBar correct the
// saved row after changing the window.
void SaveLocalCursor() {
  door.savedCursorX = static_cast<uint8_t>(ConsoleWhereX());
  door.savedCursorY = static_cast<uint8_t>(ConsoleWhereY());
  door.savedAttr = consoleTextAttr;
}

void RestoreLocalCursor() {
  // A saved row above the window (the bar was shown while the cursor sat on
  // line 1 or 2) wraps to a large value and is ignored by the console.
  ConsoleGotoXY(door.savedCursorX, door.savedCursorY);
  consoleTextAttr = door.savedAttr;
}

void BarPutText(uint8_t fg, uint8_t bg, int column, int line, std::string_view text) {
  // Only the starting position is checked; the caller keeps the text short enough for the row.
  if (line < 1 || line > 2 || column < 1 || column > 80) return;
  if (door.monoDisplay) {
    // On a grey background the text becomes black, with 128 keeping the blink. On any other, the
    // background goes black and the colour moves to the white of its group: 138, blinking light
    // green, becomes 143, while 7, 15, 135 and 143 stay as they are.
    if (bg == 7) {
      fg = fg > 128 ? 128 : 0;
    } else {
      bg = 0;
      if (fg <= 6) fg = 7;
      else if (fg >= 8 && fg <= 14) fg = 15;
      else if (fg >= 128 && fg <= 134) fg = 135;
      else if (fg >= 136 && fg <= 142) fg = 143;
    }
  }
  // Saved before the colours are touched, because the restore also brings back the attribute.
  SaveLocalCursor();
  HideCursor();
  ConsoleTextColor(fg);
  ConsoleTextBackground(bg);
  SetCursorAbsolute(static_cast<uint8_t>(column), static_cast<uint8_t>(line));
  WritePlain(text);
  RestoreLocalCursor();
  RestoreCursorShape();
}

void BarLine(std::string_view text) {
  // A text wider than the screen (a long field, a long about title) stops
  // where the cursor leaves the bar's line: it never runs on into the next
  // bar line or the window below. The marks after that still count.
  const int line = ConsoleWindowTop() + ConsoleWhereY() - 1;
  bool lineLeft = false;
  for (char c : text) {
    if (c == '^') {
      barMarkOn = !barMarkOn;
      ConsoleTextColor(barMarkOn ? door.barHighlightColour : door.barTextColour);
    } else if (!lineLeft) {
      ConsoleWriteChar(static_cast<uint8_t>(c));
      // The window top turns the window's row into a screen row. Once the cursor has moved to
      // another row, later characters are dropped but "^" marks are still followed, so the colour
      // state ends right for the next line.
      lineLeft = ConsoleWindowTop() + ConsoleWhereY() - 1 != line;
    }
  }
  // After a text that filled the row the cursor is already elsewhere, and clearing here would wipe
  // part of another line.
  if (!lineLeft) ConsoleClrEol();
}

void ShowBar(std::string_view text1, std::string_view text2) {
  SaveLocalCursor();
  HideCursor();
  ConsoleTextColor(door.barTextColour);
  ConsoleTextBackground(door.barBackColour);
  SetCursorAbsolute(1, 1);
  BarLine(text1);
  SetCursorAbsolute(1, 2);
  BarLine(text2);
  if (!door.barShown) {
    ConsoleWindow(1, 3, 80, ConsoleRows());
    door.savedCursorY = static_cast<uint8_t>(door.savedCursorY - 2);
  }
  door.barShown = true;
  RestoreLocalCursor();
  RestoreCursorShape();
}

void RemoveBar() {
  // Without this test a second call would move the cursor down two more rows.
  if (!door.barShown) return;
  SaveLocalCursor();
  HideCursor();
  // The full window comes first, so that rows 1 and 2 can be reached and cleared with window
  // coordinates.
  ConsoleWindow(1, 1, 80, ConsoleRows());
  ConsoleGotoXY(1, 1);
  ConsoleClrEol();
  ConsoleGotoXY(1, 2);
  ConsoleClrEol();
  door.savedCursorY = static_cast<uint8_t>(door.savedCursorY + 2);
  door.barShown = false;
  RestoreLocalCursor();
  RestoreCursorShape();
}

void ShowBarPage(int page) {
  if (page == 10) {
    RemoveBar();
    return;
  }
  if (page < 1 || page > 9) return;
  std::string line1, line2;
  PageTexts(page, line1, line2);
  ShowBar(line1, line2);
  // The key actions compare this with their own page before they update a field in place, and
  // ToggleScreenLines redraws from it. Removing the bar leaves it unchanged.
  door.barPage = static_cast<uint8_t>(page);
  DrawMarkers(page);
}

// Video BIOS function 12h with BL = 10h returns EGA information, part of it in CX. A BIOS without
// that function leaves CX alone, so the 0xFFFF put there beforehand survives and means no EGA or
// VGA.
bool EgaVgaPresent() {
  CpuRegs r;
  r.ax = 0x1200;
  r.bx = 0x0010;
  r.cx = 0xFFFF;
  CpuIntr(0x10, r);
  return r.cx != 0xFFFF;
}

void SetNormalLines() {
  // Nothing uses `kept` by name; it works through its lifetime, so it must be declared before the
  // mode change and last to the end of the function.
  const ConsoleAttrKept kept;
  ConsoleTextMode(door.monoDisplay ? kConsoleMono : kConsoleCo80);
  door.extendedLines = false;
}

void SetExtendedLines() {
  if (!EgaVgaPresent()) return;
  const ConsoleAttrKept kept;
  ConsoleTextMode(kConsoleCo80 + kConsoleFont8x8);
  door.extendedLines = true;
}

// Without an EGA or VGA this always ends in the normal mode.
void ToggleScreenLines() {
  if (EgaVgaPresent() && !door.extendedLines) {
    SetExtendedLines();
  } else {
    SetNormalLines();
  }
  // The row count may have changed, so the window is set again. ShowBar would not do it here,
  // since it narrows the window only when the bar was not yet shown.
  if (door.barShown) {
    ConsoleWindow(1, 3, 80, ConsoleRows());
    ShowBarPage(door.barPage);
  } else {
    ConsoleWindow(1, 1, 80, ConsoleRows());
  }
}

// Blocks for 5 ms, one full cycle at 200 Hz; the tone would go on without NoSound.
void Click() {
  Sound(200);
  DelayMs(5);
  NoSound();
}
