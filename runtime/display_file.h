// Showing a text file (an ANSI or a plain screen) to the caller and on the
// local screen, with an optional "More" prompt. File characters go out as
// they are: no code in a file is translated.
#pragma once
#include "platform/core/pstring.h"
#include "platform/dos/text_file.h"

// Resolves the name (as written, else with ".ANS" for an ANSI caller, else
// with ".ASC"), opens it and shows it; a file that cannot be found or opened
// shows nothing. With `paging` the caller is asked "More [Y/n] >" whenever a
// page (the drop file's page length less one line) has been shown.
void DisplayFile(const PString& name, bool paging);

// Binds the file to the name for shared reading and tries to open it, up to
// 101 times in a row. True when it is open. A `buffer` given is lent to the
// file for its reading (TextSetBuffer).
bool OpenWithRetry(TextFile& file, const PString& name, uint8_t* buffer = nullptr, uint16_t size = 0);
