// Drive letters for host directories DOS has no name for, given at boot
// through the same TESSRA_DRIVE_x settings a sysop would write, so that the
// door's children inherit the mapping along with the short names.
#include "platform/dos/dos_long_dirs.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_paths.h"

namespace {

constexpr char kInterpreterName[] = "COMMAND.COM";
// Where an install puts the data files, from the directory of its programs.
constexpr char kInstallDataDir[] = "../share/tessra/";
// The longest full file name a DOS program keeps (the search cuts at 80).
constexpr std::size_t kDosFileNameMax = 80;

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

// One name as DOS takes it: 1..8 characters, then at most one dot and 1..3
// more, none of them a character that ends a name in COMSPEC or a path.
bool IsDosName(std::string_view name) {
  static constexpr std::string_view kNotInNames = ";,=+/\"[]|<> \t\\:*?";
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (char c : ext) {
    if (c == '.') return false;
  }
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    if (c != '.' && kNotInNames.find(c) != std::string_view::npos) return false;
  }
  return true;
}

// `path` without "." and ".." steps and doubled slashes (by name, not by
// following links).
std::string Normalised(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

bool IsReadableFile(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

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
    DosSetDriveRoot(letter, dir.host);
    ::setenv(name, (std::string(1, letter) + ":\\").c_str(), 1);
  }
  return true;
}

std::string DosShortNameOf(const std::string& hostFile) {
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    std::string root;
    if (!DosDriveRoot(letter, root) || !DosHostPathInside(hostFile, root)) continue;
    const std::string rest = hostFile.substr(root == "/" ? 0 : root.size());
    std::string dos(1, letter);
    dos += ':';
    bool fits = true;
    std::size_t start = 0;
    while (fits && start < rest.size()) {
      if (rest[start] == '/') {
        ++start;
        continue;
      }
      std::size_t end = rest.find('/', start);
      if (end == std::string::npos) end = rest.size();
      fits = IsDosName(std::string_view(rest).substr(start, end - start));
      dos += '\\';
      dos += rest.substr(start, end - start);
      start = end;
    }
    const std::size_t lastSep = dos.find_last_of('\\');
    // "X:\DIR\" is what DOS keeps of the directory: at most kDosDirMax.
    if (fits && lastSep != std::string::npos && lastSep - 2 <= kDosDirMax && dos.size() <= kDosFileNameMax) {
      return dos;
    }
  }
  return {};
}

std::string DosFindPlatformInterpreter(const std::string& exePath) {
  const std::string dir = exePath.substr(0, exePath.find_last_of('/') + 1);
  for (const std::string& candidate : {dir + kInterpreterName, dir + kInstallDataDir + kInterpreterName}) {
    if (IsReadableFile(candidate)) return Normalised(candidate);
  }
  return {};
}

bool DosSetDefaultComspec(std::string& message) {
  if (std::getenv("COMSPEC") != nullptr) return true;
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return true;
  const std::string found = DosFindPlatformInterpreter(std::string(exe, static_cast<std::size_t>(n)));
  if (found.empty()) return true;
  std::string dosName = DosShortNameOf(found);
  if (dosName.empty()) {
    const std::string dir = found.substr(0, found.find_last_of('/'));
    const char letter = DriveFor(dir);
    if (letter == 0) {
      message = "the directory of " + found + " has no DOS name and every drive letter D..Z is taken";
      return false;
    }
    ::setenv(DriveSetting(letter).c_str(), dir.c_str(), 1);
    DosSetDriveRoot(letter, dir);
    dosName = std::string(1, letter) + ":\\" + kInterpreterName;
  }
  ::setenv("COMSPEC", dosName.c_str(), 1);
  return true;
}
