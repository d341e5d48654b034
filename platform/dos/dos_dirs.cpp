// DOS services on names rather than handles: attributes, delete, rename,
// current directory, make and remove directory. Searches are in dos_find.cpp.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dos_critical.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_paths.h"

namespace {


// The drive a DOS path names: its letter, the default drive for DOS-style
// paths, 0 for a host absolute path (which belongs to no drive).
char DriveOf(std::string_view dosPath) {
  if (dosPath.size() >= 2 && DosIsDriveLetter(dosPath[0]) && dosPath[1] == ':') {
    return static_cast<char>(dosPath[0] & ~0x20);
  }
  if (!dosPath.empty() && dosPath[0] == '/') return 0;
  return DosDefaultDrive();
}

// Maps a name that must exist and must not hold wildcards.
int MapExisting(std::string_view dosPath, DosHostPath& path) {
  std::string_view dirPart, namePart;
  DosSplitLastComponent(dosPath, dirPart, namePart);
  if (DosHasWildcard(namePart)) return kDosFileNotFound;
  int error = DosMapPath(dosPath, path);
  if (error != kDosOk) return error;
  return path.exists ? kDosOk : kDosFileNotFound;
}

}  // namespace

uint8_t DosAttrFromStat(const struct stat& st, std::string_view name) {
  uint8_t attr = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if ((st.st_mode & 0222) == 0) attr |= kAttrReadOnly;
  // Dot files are the host's hidden files.
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= kAttrHidden;
  return attr;
}

int DosGetFileAttr(std::string_view dosPath, uint8_t& attr) {
  attr = 0;
  DosHostPath path;
  int error = MapExisting(dosPath, path);
  if (error != kDosOk) return error;
  struct stat st;
  if (stat(path.host.c_str(), &st) != 0) return DosErrorFromErrno(errno, true);
  std::size_t slash = path.host.rfind('/');
  attr = DosAttrFromStat(st, std::string_view(path.host).substr(slash + 1));
  return kDosOk;
}

int DosSetFileAttr(std::string_view dosPath, uint8_t attr) {
  if ((attr & (kAttrVolume | kAttrDirectory)) != 0) return kDosAccessDenied;
  DosHostPath path;
  int error = MapExisting(dosPath, path);
  if (error != kDosOk) return error;
  struct stat st;
  if (stat(path.host.c_str(), &st) != 0) return DosErrorFromErrno(errno, true);
  // Only read-only has a host form (no write permission at all); hidden,
  // system and archive cannot be kept by the host and are accepted as set.
  mode_t mode = st.st_mode & 07777;
  if ((attr & kAttrReadOnly) != 0) {
    mode &= ~static_cast<mode_t>(0222);
  } else if ((mode & 0222) == 0) {
    mode |= S_IWUSR;
  }
  if (chmod(path.host.c_str(), mode) != 0) return DosErrorFromErrno(errno, true);
  return kDosOk;
}

int DosDelete(std::string_view dosPath) {
  DosHostPath path;
  int error = MapExisting(dosPath, path);
  if (error != kDosOk) return error;
  struct stat st;
  if (lstat(path.host.c_str(), &st) != 0) return DosErrorFromErrno(errno, true);
  if (S_ISDIR(st.st_mode) || path.isDir) return kDosAccessDenied;
  if (!S_ISLNK(st.st_mode) && (st.st_mode & 0222) == 0) return kDosAccessDenied;
  if (unlink(path.host.c_str()) != 0) return DosErrorFromErrno(errno, true);
  return kDosOk;
}

int DosRename(std::string_view oldDosPath, std::string_view newDosPath) {
  DosHostPath from;
  int error = MapExisting(oldDosPath, from);
  if (error != kDosOk) return error;
  std::string_view newDir, newName;
  DosSplitLastComponent(newDosPath, newDir, newName);
  if (newName.empty() || DosHasWildcard(newName)) return kDosPathNotFound;
  char fromDrive = DriveOf(oldDosPath), toDrive = DriveOf(newDosPath);
  if (fromDrive != 0 && toDrive != 0 && fromDrive != toDrive) return kDosNotSameDevice;
  DosHostPath to;
  error = DosMapPath(newDosPath, to);
  if (error != kDosOk) return error;
  if (to.exists) {
    struct stat a, b;
    bool same = stat(from.host.c_str(), &a) == 0 && stat(to.host.c_str(), &b) == 0 &&
                a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    if (!same) return kDosAccessDenied;
    // The same file under another spelling: a change of case only. The new
    // name is taken as written.
    std::size_t slash = to.host.rfind('/');
    to.host = to.host.substr(0, slash + 1) + std::string(newName);
  }
  if (rename(from.host.c_str(), to.host.c_str()) != 0) return DosErrorFromErrno(errno, false);
  return kDosOk;
}

int DosGetCurrentDir(int drive, std::string& dir) {
  dir.clear();
  if (drive < 0 || drive > 26) return kDosInvalidDrive;
  char letter = drive == 0 ? DosDefaultDrive() : static_cast<char>('A' + drive - 1);
  std::string root, host;
  if (!DosDriveRoot(letter, root)) return kDosInvalidDrive;
  // A drive whose host directory has gone is a drive that is not ready.
  struct stat rootStat;
  if (stat(root.c_str(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode)) {
    DosCriticalError(static_cast<uint8_t>(letter - 'A'), kCritDriveNotReady);
    return kDosInvalidDrive;
  }
  int error = DosDriveCurrentDir(letter, host);
  if (error != kDosOk) return error;
  if (!DosHostPathInside(host, root)) {
    // The process sits outside the drive's directory: DOS has no name for
    // that place, so the host path is given as it is.
    dir = host;
    return kDosOk;
  }
  std::string rest = host.substr(root == "/" ? 0 : root.size());
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  for (char& c : rest) {
    if (c == '/') c = '\\';
  }
  dir = rest;
  return kDosOk;
}

int DosSetCurrentDir(std::string_view dosPath) {
  DosHostPath path;
  int error = DosMapPath(dosPath, path);
  if (error != kDosOk) return error;
  if (!path.exists || !path.isDir) return kDosPathNotFound;
  char drive = DriveOf(dosPath);
  if (drive == 0 || drive == DosDefaultDrive()) {
    if (chdir(path.host.c_str()) != 0) return kDosPathNotFound;
    return kDosOk;
  }
  DosSetDriveCurrentDir(drive, path.host);
  return kDosOk;
}

int DosMakeDir(std::string_view dosPath) {
  std::string_view dirPart, namePart;
  DosSplitLastComponent(dosPath, dirPart, namePart);
  if (DosHasWildcard(namePart)) return kDosPathNotFound;
  DosHostPath path;
  int error = DosMapPath(dosPath, path);
  if (error != kDosOk) return error;
  if (path.exists) return kDosAccessDenied;
  if (mkdir(path.host.c_str(), 0777) != 0) {
    return errno == EEXIST ? kDosAccessDenied : DosErrorFromErrno(errno, false);
  }
  return kDosOk;
}

int DosRemoveDir(std::string_view dosPath) {
  DosHostPath path;
  int error = DosMapPath(dosPath, path);
  if (error != kDosOk) return error;
  if (!path.exists || !path.isDir) return kDosPathNotFound;
  if (rmdir(path.host.c_str()) != 0) {
    return errno == ENOENT ? kDosPathNotFound : kDosAccessDenied;
  }
  return kDosOk;
}
