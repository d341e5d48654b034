// Drive letters for long host directories, given at boot through the same
// TESSRA_DRIVE_x settings a sysop would write, so that the door's children
// inherit the mapping along with the short names.
#include "platform/dos/dos_long_dirs.h"

#include <cstdlib>

#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_paths.h"

namespace {

std::string DriveSetting(char letter) { return std::string("TESSRA_DRIVE_") + letter; }

// The drive already rooted at `hostDir`, else the highest free letter after C;
// 0 when every letter is taken.
char DriveFor(const std::string& hostDir) {
  char free = 0;
  for (char letter = 'Z'; letter >= 'D'; --letter) {
    std::string root;
    if (DosDriveRoot(letter, root)) {
      if (root == hostDir) return letter;
    } else if (free == 0) {
      free = letter;
    }
  }
  return free;
}

}  // namespace

bool DosGiveLongDirsDrives(std::string& message) {
  for (const char* name : {"HALCYONBB", "TMP", "TEMP"}) {
    const char* raw = std::getenv(name);
    if (raw == nullptr) continue;
    std::string value = raw;
    while (value.size() > 1 && DosIsSeparator(value.back())) value.pop_back();
    if (value.size() <= kDosDirMax) continue;
    DosHostPath dir;
    bool isDir = DosMapPath(value, dir) == kDosOk && dir.exists && dir.isDir;
    const bool home = std::string(name) == "HALCYONBB";
    if (!isDir) {
      if (!home) continue;
      message = std::string(name) + "=" + raw + ": " + std::to_string(value.size()) +
                " characters, longer than a DOS path holds (" + std::to_string(kDosDirMax) +
                "), and no existing directory that could get a drive letter of its own";
      return false;
    }
    char letter = DriveFor(dir.host);
    if (letter == 0) {
      message = std::string(name) + "=" + raw + ": longer than a DOS path holds (" +
                std::to_string(kDosDirMax) + ") and every drive letter D..Z is taken";
      return false;
    }
    ::setenv(DriveSetting(letter).c_str(), dir.host.c_str(), 1);
    ::setenv(name, (std::string(1, letter) + ":\\").c_str(), 1);
  }
  return true;
}
