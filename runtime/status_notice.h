// A notice for the sysop on the status bar's two rows for a while, then the
// bar (or what rows 1 and 2 showed) back as it was; also on stderr when no
// terminal shows the screen. Not the bar's pages (status_bar.h).
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/bios/screen_cells.h"

// Screen rows 1 and 2 as they were before an input line or notice took them
// while the status bar was off, with the cursor and attribute of the moment.
struct TopRows {
  bool barWasShown = false;
  uint8_t cells[2][kVideoMaxColumns * 2] = {};
  int x = 1, y = 1;
  uint8_t attr = 0x07;
};

TopRows KeepTopRows();
// The previous page back when the bar was shown; otherwise (when asked
// for) the bar goes and rows 1 and 2 show what they showed before.
void GiveTopRowsBack(const TopRows& rows, bool giveRowsBack = true);

// Shows `text` (centred on row 1, its rest on row 2 when it is too long for
// one) for about `ms` milliseconds of waiting in the idle passes, so the
// sysop's terminal (or tessra-attach) is painted meanwhile.
void StatusNotice(std::string_view text, int32_t ms);
