// PromptFileName: the file-name input line on the status bar, read from the
// local keyboard alone (the caller's input is not touched) and drawn only
// on the local screen. The bar itself is status_bar.cpp's.
#include <cstring>
#include <string>

#include "comm/timers.h"

#include "console/cursor.h"
#include "console/formatting.h"
#include "platform/core/cpu.h"
#include "platform/bios/screen_cells.h"
#include "platform/bios/text_console.h"
#include "runtime/door_state.h"
#include "runtime/input.h"
#include "runtime/status_bar.h"
#include "runtime/status_notice.h"
#include "runtime/sysop_keys.h"
#include "runtime/time_slice.h"

namespace {

constexpr char kRuleChar = '\xC4';  // horizontal box-drawing line
constexpr char kDotChar = '\xFA';   // middle dot: an empty place of the name
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kReturn = 13;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kFirstNameChar = 32;
constexpr uint8_t kLastNameChar = 154;

// One key through INT 16h as the console's read-key gives it. An extended key
// (character 0) counts by its scan code, and only as a character of the name,
// never as the backspace, return or escape key.
struct PromptKey {
  uint8_t ch;
  bool extended;
};

PromptKey ReadPromptKey() {
  CpuRegs r;
  r.ax = 0x0000;
  CpuIntr(0x16, r);
  if (RegLo(r.ax) == 0) return PromptKey{RegHi(r.ax), true};
  return PromptKey{RegLo(r.ax), false};
}

constexpr int32_t kNoticeTicks = 27;  // about a second and a half

}  // namespace

void ShowBarNotice(std::string_view text) {
  const TopRows rows = KeepTopRows();
  ShowBar(" " + CentreText("[ ^" + std::string(text) + "^ ]", 80, kRuleChar), "");
  // Waited in the idle passes, so the sysop's terminal is painted meanwhile.
  EventTimer shown;
  NewTimer(shown, kNoticeTicks);
  while (!TimerExpired(shown)) ReleaseTimeSlice();
  GiveTopRowsBack(rows);
  RestoreCursorShape();
}

PString PromptFileName(std::string_view prompt, bool giveRowsBack) {
  const std::string line1 = " " + CentreText(prompt, 80, kRuleChar);
  const std::string line2 = " [^" + std::string(kPromptNameMax, kDotChar) + "^]";
  const TopRows rows = KeepTopRows();
  ShowBar(line1, line2);

  SaveLocalCursor();
  ConsoleTextColor(door.barHighlightColour);
  ConsoleTextBackground(door.barBackColour);
  SetCursorAbsolute(3, 2);

  PString name;
  while (true) {
    const PromptKey key = ReadPromptKey();
    const uint8_t ch = key.ch;
    if (!key.extended && ch == kReturn) break;
    if (!key.extended && ch == kEscape) {
      name.clear();
      break;
    }
    if (!key.extended && ch == kBackspace) {
      // Only over a typed character: on an empty name the backspace would
      // move onto the bracket and blank it.
      if (name.empty()) continue;
      name.pop_back();
      ConsoleWriteChar(kBackspace);
      ConsoleWriteChar(static_cast<uint8_t>(kDotChar));
      ConsoleWriteChar(kBackspace);
    } else if (ch >= kFirstNameChar && ch <= kLastNameChar && name.size() < kPromptNameMax) {
      name.push_back(static_cast<char>(ch));
      ConsoleWriteChar(ch);
    }
  }

  RestoreLocalCursor();
  GiveTopRowsBack(rows, giveRowsBack);
  return name;
}
