// The display door: its two configuration files (.\VRM_DSP1.CFG with the
// screen count, the clear flag and the closing prompt; .\VRM_DSP2.CFG with
// the screen names) and the screen loop. The runtime does everything else.
#pragma once
#include <cstdint>
#include <string>

#include "platform/core/pstring.h"

// At most this many screen names are kept; a count above it shows the first
// ten screens and ignores the rest.
constexpr int kScreenListSize = 10;

struct DisplaySettings {
  PString screenCount;          // line 1, converted by StrToInt when needed
  bool clearBetweenScreens = false;  // line 2 is exactly "Y"
  PString closingPrompt;        // line 3, sent through DoorWrite
  PString screenList[kScreenListSize];  // entries 1..10 at indexes 0..9
};

extern DisplaySettings displaySettings;

// Reads the three lines of the settings file; every open, read and close is
// checked at once, so a missing file is run-time I/O error 2.
void ReadDisplaySettings();
// Reads the first StrToInt(screenCount) lines (at most 10) of the list file;
// the file is opened and closed even when no line is read.
void ReadScreenList();
// Each screen: clear (when asked), the file, ESC [s, the closing prompt and
// a key that is thrown away.
void ShowScreens();
// ESC [u, then the closing prompt.
void ShowClosingPrompt();

// The line naming a settings file the door could not open and the host
// directory it looked in ("vrmdsp: VRM_DSP1.CFG: file not found in /srv/door");
// empty while both opened. The run-time error report names only the error,
// so main() writes this on stderr once the terminal is back.
const std::string& DisplayDoorOpenProblem();

// The door's main sequence, run by tessra::RunDoor after start-up; returns
// exit code 0, or ends earlier through the runtime (carrier loss, time, a
// sysop key, a run-time error).
int DisplayDoorMain(int argc, char** argv);
