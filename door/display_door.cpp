// The display door's main sequence: start-up, settings, screen list, the
// screens with their prompts, the last prompt and exit code 0.
#include "door/display_door.h"

#include <algorithm>

#include "console/cursor.h"
#include "console/formatting.h"
#include "platform/core/program.h"
#include "platform/dos/text_file.h"
#include "runtime/display_file.h"
#include "runtime/door_startup.h"
#include "runtime/input.h"
#include "runtime/output.h"

DisplaySettings displaySettings;

namespace {

constexpr char kSettingsFile[] = ".\\VRM_DSP1.CFG";
constexpr char kListFile[] = ".\\VRM_DSP2.CFG";

// The number of screens to read and show: the count, at most the list's size.
int ScreensToShow() {
  int n = StrToInt(displaySettings.screenCount);
  return std::clamp(n, 0, kScreenListSize);
}

}  // namespace

void ReadDisplaySettings() {
  TextFile file;
  TextAssign(file, kSettingsFile);
  CheckIo(TextReset(file));
  PString lines[3];
  for (PString& line : lines) CheckIo(TextReadLine(file, line));
  CheckIo(TextClose(file));
  displaySettings.screenCount = lines[0];
  displaySettings.clearBetweenScreens = lines[1] == "Y";
  displaySettings.closingPrompt = lines[2];
}

void ReadScreenList() {
  TextFile file;
  TextAssign(file, kListFile);
  CheckIo(TextReset(file));
  int n = ScreensToShow();
  for (int i = 0; i < n; ++i) CheckIo(TextReadLine(file, displaySettings.screenList[i]));
  CheckIo(TextClose(file));
}

void ShowClosingPrompt() {
  DoorRestoreCursor();
  DoorWrite(displaySettings.closingPrompt);
}

void ShowScreens() {
  int n = ScreensToShow();
  for (int i = 0; i < n; ++i) {
    if (displaySettings.clearBetweenScreens) DoorClearScreen();
    DisplayFile(displaySettings.screenList[i], false);
    DoorSaveCursor();
    ShowClosingPrompt();
    DoorReadKey();
  }
}

void DisplayDoorMain(int, char**) {
  DoorStartup();
  HideCursor();
  ReadDisplaySettings();
  ReadScreenList();
  ShowScreens();
  ShowClosingPrompt();
  Halt(0);
}
