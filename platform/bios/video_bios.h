// The video BIOS (INT 10h) of the emulated machine: text modes 0-3 and 7 with
// the 8x8 font (43/50 lines), cursor shape and position, scroll, read and
// write of cells, and the EGA information call. Text modes only; no graphics.
#pragma once
#include <cstdint>
#include <string>

#include "platform/bios/screen_cells.h"

// mono is a monochrome display adapter: mode 7 only, no EGA BIOS, 25 lines.
enum class VideoAdapter : uint8_t { vga, ega, mono };

// The adapter the machine was booted with.
extern VideoAdapter videoAdapter;

// Reads TESSRA_VIDEO (vga, ega, mono; default vga) and installs the adapter.
// False with a message for a bad setting.
bool VideoSetup(std::string& message);
// Installs INT 10h for an adapter and boots the screen: mode 3 (mode 7 on
// mono) cleared to attribute 07h, cursor at 0,0, underline cursor (lines 6-7),
// console window the whole screen, the standard-output writer in place.
void VideoInstall(VideoAdapter adapter);
