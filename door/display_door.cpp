// The display door's main sequence after start-up: settings, screen list,
// the screens with their prompts, the last prompt and exit code 0. Written
// on the kit's front header where it has what the door needs.
#include "door/display_door.h"

#include <algorithm>
#include <cctype>

#include "console/cursor.h"
#include "console/formatting.h"
#include "platform/core/machine.h"
#include "platform/core/program.h"
#include "platform/dos/dos_paths.h"
#include "platform/dos/text_file.h"
#include "runtime/display_file.h"
#include "runtime/error_report.h"
#include "runtime/output.h"
#include "tessra/door.h"

DisplaySettings displaySettings;

namespace {

constexpr char kSettingsFile[] = ".\\VRM_DSP1.CFG";
constexpr char kListFile[] = ".\\VRM_DSP2.CFG";

std::string openProblem;

// Notes which file did not open and where the door looked: the directory the
// DOS path maps to, the same mapping the open used.
void NoteOpenFailure(const char* dosName, int error) {
  std::string_view name = dosName;
  std::string_view dirPart, namePart;
  DosSplitLastComponent(name, dirPart, namePart);
  std::string dir;
  DosHostPath mapped;
  if (DosMapPath(dosName, mapped) == 0) {
    dir = mapped.host.substr(0, mapped.host.rfind('/'));
    if (dir.empty()) dir = "/";
  } else if (DosDriveCurrentDir(DosDefaultDrive(), dir) != 0) {
    dir = "the current directory";
  }
  std::string text(ErrorNumberText(static_cast<uint8_t>(error)));
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  if (openProblem.empty())
    openProblem = "vrmdsp: " + std::string(namePart) + ": " + text + " in " + dir;
}

// Opens a settings file for reading; a failure is a run-time I/O error, as
// every open of these files is, after the note above.
void OpenSettingsFile(TextFile& file, const char* dosName) {
  TextAssign(file, dosName);
  int error = TextReset(file);
  if (error != 0) NoteOpenFailure(dosName, error);
  CheckIo(error);
}

// The number of screens to read and show: the count, at most the list's size.
int ScreensToShow() {
  int n = StrToInt(displaySettings.screenCount);
  return std::clamp(n, 0, kScreenListSize);
}

}  // namespace

const std::string& DisplayDoorOpenProblem() { return openProblem; }

void ReadDisplaySettings() {
  TextFile file;
  OpenSettingsFile(file, kSettingsFile);
  PString lines[3];
  for (PString& line : lines) CheckIo(TextReadLine(file, line));
  CheckIo(TextClose(file));
  displaySettings.screenCount = lines[0];
  displaySettings.clearBetweenScreens = lines[1] == "Y";
  displaySettings.closingPrompt = lines[2];
}

void ReadScreenList() {
  TextFile file;
  OpenSettingsFile(file, kListFile);
  int n = ScreensToShow();
  for (int i = 0; i < n; ++i) CheckIo(TextReadLine(file, displaySettings.screenList[i]));
  CheckIo(TextClose(file));
}

void ShowClosingPrompt() {
  DoorRestoreCursor();
  tessra::Write(displaySettings.closingPrompt);
}

void ShowScreens() {
  int n = ScreensToShow();
  for (int i = 0; i < n; ++i) {
    if (displaySettings.clearBetweenScreens) {
      tessra::ClearScreen();
      // A turn of the machine that does not wait: the clear screen goes to
      // the caller now, who sees the answer to the key begin while the
      // screen file is looked up and read.
      MachineIdle(0, false);
    }
    // The screen as the kit's ShowFile shows it, without the kit's second
    // look for the file to answer whether it was there: the caller waits
    // for this screen, and nothing here asks.
    DisplayFile(PStrCutCopy(displaySettings.screenList[i], kFileNameMax), false);
    DoorSaveCursor();
    ShowClosingPrompt();
    tessra::ReadKey();
  }
}

int DisplayDoorMain(int, char**) {
  HideCursor();
  ReadDisplaySettings();
  ReadScreenList();
  ShowScreens();
  ShowClosingPrompt();
  // The last prompt goes to the caller before the door's end work.
  MachineIdle(0, false);
  return 0;
}
