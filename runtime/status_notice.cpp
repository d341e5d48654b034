// StatusNotice: rows 1 and 2 kept, the notice drawn there with the bar's
// colours, the wait, the rows given back. The text goes out to stderr too
// when headless, for the sysop's log.
#include "runtime/status_notice.h"

#include <cstring>
#include <string>

#include "comm/timers.h"
#include "console/cursor.h"
#include "console/formatting.h"
#include "platform/bios/screen_cells.h"
#include "platform/bios/std_output.h"
#include "platform/bios/text_console.h"
#include "runtime/door_state.h"
#include "runtime/status_bar.h"
#include "runtime/time_slice.h"

namespace {

constexpr char kRuleChar = '\xC4';       // horizontal box-drawing line
constexpr std::size_t kRowText = 74;     // what fits between " [ " and " ]" on 80 columns
constexpr double kTicksPerMs = 1675.0 / 92000.0;

// The notice's two rows: the text within "[ ]" on the rule, cut at a blank
// when it needs the second row. "^" would switch the bar's colours: shown
// as "?".
void NoticeRows(std::string_view text, std::string& row1, std::string& row2) {
  std::string t(text);
  for (char& c : t) {
    if (c == '^') c = '?';
  }
  std::string second;
  if (t.size() > kRowText) {
    std::size_t cut = t.rfind(' ', kRowText);
    if (cut == std::string::npos || cut == 0) cut = kRowText;
    second = t.substr(cut == kRowText ? cut : cut + 1);
    t.erase(cut);
  }
  row1 = " " + CentreText("[ ^" + t + "^ ]", 80, kRuleChar);
  row2 = second.empty() ? std::string() : " " + CentreText("[ ^" + second.substr(0, kRowText) + "^ ]", 80, ' ');
}

}  // namespace

TopRows KeepTopRows() {
  TopRows rows;
  rows.barWasShown = door.barShown;
  if (rows.barWasShown) return rows;
  const int columns = VideoColumns();
  for (int row = 0; row < 2; ++row) std::memcpy(rows.cells[row], VideoCellPtr(row, 0), columns * 2);
  rows.x = ConsoleWhereX();
  rows.y = ConsoleWhereY();
  rows.attr = consoleTextAttr;
  return rows;
}

void GiveTopRowsBack(const TopRows& rows, bool giveRowsBack) {
  if (rows.barWasShown || !giveRowsBack) {
    ShowBarPage(door.barPage);
    return;
  }
  RemoveBar();
  const int columns = VideoColumns();
  for (int row = 0; row < 2; ++row) std::memcpy(VideoCellPtr(row, 0), rows.cells[row], columns * 2);
  ConsoleGotoXY(rows.x, rows.y);
  consoleTextAttr = rows.attr;
}

void StatusNotice(std::string_view text, int32_t ms) {
  HeadlessNote(text);
  const TopRows rows = KeepTopRows();
  std::string row1, row2;
  NoticeRows(text, row1, row2);
  ShowBar(row1, row2);
  EventTimer shown;
  NewTimer(shown, static_cast<int32_t>(ms * kTicksPerMs + 0.5));
  while (!TimerExpired(shown)) ReleaseTimeSlice();
  GiveTopRowsBack(rows);
  RestoreCursorShape();
}
