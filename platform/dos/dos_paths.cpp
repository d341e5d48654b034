// Mapping of DOS paths to host paths. Each component is looked up in the host
// directory reached so far: the exact name wins, else the first name (in byte
// order) that matches it ignoring ASCII case. Names are CP437 bytes as written.
#include "platform/dos/dos_paths.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_internal.h"

namespace {

// Current directories of the drives other than the default one, as host
// paths; empty means the drive's root.
std::array<std::string, 26> gDriveDirs;

// The host directory of each drive as the TESSRA_DRIVE_x settings gave it
// when they were read (DosSetup, at boot); empty for a drive without one.
std::array<std::string, 26> gDriveRoots;

std::string DriveSetting(char letter) { return std::string("TESSRA_DRIVE_") + letter; }

// A drive's setting as a host directory without a trailing slash; a
// relative one is resolved from the directory the program started in, so
// that a later change of directory does not move it. Empty when unset or
// unresolvable.
std::string ReadDriveSetting(char letter) {
  const char* value = std::getenv(DriveSetting(letter).c_str());
  std::string dir = value != nullptr ? value : "";
  if (dir.empty()) return dir;
  if (dir[0] != '/') {
    char resolved[PATH_MAX];
    if (realpath(dir.c_str(), resolved) == nullptr) return std::string();
    dir = resolved;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

void ReadDriveSettings() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) gDriveRoots[letter - 'A'] = ReadDriveSetting(letter);
}


bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (DosUpperAscii(a[i]) != DosUpperAscii(b[i])) return false;
  }
  return true;
}


std::string JoinHost(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path.append(name);
  return path;
}

// Finds a directory entry for `name` in `dir`: the exact name when it exists,
// else the smallest case-insensitive match, so the choice is deterministic.
bool FindEntry(const std::string& dir, std::string_view name, std::string& found) {
  struct stat st;
  if (lstat(JoinHost(dir, name).c_str(), &st) == 0) {
    found.assign(name);
    return true;
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (EqualNoCase(n, name) && (!any || n < found)) {
      found.assign(n);
      any = true;
    }
  }
  closedir(d);
  return any;
}

bool IsHostDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsInside(const std::string& path, const std::string& root) {
  return DosHostPathInside(path, root);
}

}  // namespace

bool DosHostPathInside(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  if (path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

bool DosDriveRoot(char driveLetter, std::string& hostDir) {
  if (!DosIsDriveLetter(driveLetter)) return false;
  const char letter = DosUpperAscii(driveLetter);
  std::string dir = gDriveRoots[letter - 'A'];
  if (dir.empty()) {
    if (letter != 'C') return false;
    dir = "/";
  }
  hostDir = dir;
  return true;
}

void DosSetDriveRoot(char driveLetter, const std::string& hostDir) {
  if (!DosIsDriveLetter(driveLetter)) return;
  gDriveRoots[DosUpperAscii(driveLetter) - 'A'] = hostDir;
}

char DosDefaultDrive() { return 'C'; }

int DosDriveCurrentDir(char driveLetter, std::string& hostDir) {
  std::string root;
  if (!DosDriveRoot(driveLetter, root)) return kDosInvalidDrive;
  char letter = DosUpperAscii(driveLetter);
  if (letter == DosDefaultDrive()) {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) return kDosPathNotFound;
    hostDir = buffer;
    return kDosOk;
  }
  const std::string& dir = gDriveDirs[letter - 'A'];
  hostDir = (!dir.empty() && IsInside(dir, root) && IsHostDir(dir)) ? dir : root;
  return kDosOk;
}

void DosSetDriveCurrentDir(char driveLetter, const std::string& hostDir) {
  if (!DosIsDriveLetter(driveLetter)) return;
  gDriveDirs[DosUpperAscii(driveLetter) - 'A'] = hostDir;
}

void DosSplitLastComponent(std::string_view dosPath, std::string_view& dirPart,
                           std::string_view& namePart) {
  std::size_t cut = 0;
  if (dosPath.size() >= 2 && DosIsDriveLetter(dosPath[0]) && dosPath[1] == ':') cut = 2;
  for (std::size_t i = cut; i < dosPath.size(); ++i) {
    if (DosIsSeparator(dosPath[i])) cut = i + 1;
  }
  dirPart = dosPath.substr(0, cut);
  namePart = dosPath.substr(cut);
}

int DosMapPath(std::string_view dosPath, DosHostPath& out) {
  out = DosHostPath{};
  // DOS takes names as ASCIIZ strings: a NUL ends the name.
  std::size_t nul = dosPath.find('\0');
  if (nul != std::string_view::npos) dosPath = dosPath.substr(0, nul);
  if (dosPath.empty()) return kDosFileNotFound;

  std::string current;  // host path reached so far, absolute
  std::string floor;    // ".." never climbs above this
  std::string_view rest = dosPath;
  if (dosPath.size() >= 2 && DosIsDriveLetter(dosPath[0]) && dosPath[1] == ':') {
    std::string root;
    if (!DosDriveRoot(dosPath[0], root)) return kDosInvalidDrive;
    rest = dosPath.substr(2);
    if (!rest.empty() && DosIsSeparator(rest[0])) {
      current = root;
    } else {
      int error = DosDriveCurrentDir(dosPath[0], current);
      if (error != kDosOk) return error;
    }
    floor = IsInside(current, root) ? root : "/";
  } else if (dosPath[0] == '/') {
    current = "/";  // a host absolute path
    floor = "/";
  } else if (dosPath[0] == '\\') {
    if (!DosDriveRoot(DosDefaultDrive(), current)) return kDosInvalidDrive;
    floor = current;
  } else {
    int error = DosDriveCurrentDir(DosDefaultDrive(), current);
    if (error != kDosOk) return error;
    floor = "/";
  }

  // The written components, in order; empty ones (doubled separators) and
  // "." are dropped.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || DosIsSeparator(rest[i])) {
      std::string_view part = rest.substr(start, i - start);
      if (!part.empty() && part != ".") parts.push_back(part);
      start = i + 1;
    }
  }

  out.exists = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    std::string_view part = parts[i];
    if (part == "..") {
      if (current.size() <= floor.size()) return kDosPathNotFound;
      std::size_t slash = current.rfind('/');
      current.resize(slash == 0 ? 1 : slash);
      continue;
    }
    std::string found;
    if (FindEntry(current, part, found)) {
      current = JoinHost(current, found);
      if (!last && !IsHostDir(current)) return kDosPathNotFound;
    } else {
      if (!last) return kDosPathNotFound;
      current = JoinHost(current, part);
      out.exists = false;
    }
  }
  out.host = current;
  out.isDir = out.exists && IsHostDir(current);
  return kDosOk;
}

bool DosSetup(std::string& message) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string name = DriveSetting(letter);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || value[0] == '\0') continue;
    if (!IsHostDir(value)) {
      message = name + ": \"" + value + "\" is not an existing directory";
      return false;
    }
  }
  ReadDriveSettings();
  return true;
}

void DosPathsResetForTest() {
  for (std::string& dir : gDriveDirs) dir.clear();
  ReadDriveSettings();
}
