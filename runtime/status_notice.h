// A notice for the sysop on the status bar's two rows for a while, then the
// bar (or what rows 1 and 2 showed) back as it was; also on stderr when no
// terminal shows the screen. Not the bar's pages (status_bar.h).
#pragma once
#include <cstdint>
#include <string_view>

// Shows `text` (centred on row 1, its rest on row 2 when it is too long for
// one) for about `ms` milliseconds of waiting in the idle passes, so the
// sysop's terminal (or tessra-attach) is painted meanwhile.
void StatusNotice(std::string_view text, int32_t ms);
