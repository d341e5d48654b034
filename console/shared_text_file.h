// Text files opened with DOS sharing modes: `fileMode` and SetShareMode, and
// AssignShared, which binds a text file to SharedTextDevice, whose open steps
// use `fileMode`. The text file record itself is platform/dos/text_file.h.
#pragma once
#include <string_view>

#include "platform/dos/record_file.h"  // fileMode, kDefaultFileMode
#include "platform/dos/text_file.h"

// The device whose open, read, write, flush and close steps use `fileMode`.
extern const TextDevice SharedTextDevice;

// fileMode := 2 plus 40h (both allowed), 20h (reading only), 30h (writing only) or 10h (neither).
void SetShareMode(bool othersMayRead, bool othersMayWrite);

// SetShareMode with the flags, then makes the file a closed SharedTextDevice record for the name (cut to 79).
void AssignShared(TextFile& file, std::string_view name, bool othersMayRead, bool othersMayWrite);
