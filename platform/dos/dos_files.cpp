// DOS file handles on host descriptors: open with the mode byte (access and
// sharing among the program's own handles), create, read, write, seek, size,
// date/time, duplicate, close. A handle is an entry of the job file table in
// the program's PSP (dos_memory), naming an entry of the system file table
// kept here. Paths come from dos_paths; searches and directories are elsewhere.
#include "platform/dos/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "platform/core/clock.h"
#include "platform/core/machine_devices.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/dos_paths.h"

namespace {

constexpr DosHandle kFirstHandle = 5;  // 0-4 are the standard devices
// System file table entries: 0-4 are the standard devices (CON input,
// output and error, AUX, PRN), 5-254 files; 255 marks a closed handle.
constexpr int kFirstFileEntry = 5;
constexpr int kSftEntries = 255;

struct OpenFile {
  bool used = false;
  int refs = 0;  // job file table entries naming it
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  uint8_t access = 0;  // kOpenRead, kOpenWrite, kOpenReadWrite
  uint8_t share = 0;   // kShareCompat .. kShareDenyNone
};

std::array<OpenFile, kSftEntries> gFiles;
uint32_t gGeneration = 0;

// The table belongs to the program in the arena: when the arena was built
// afresh, the old program's files are closed.
void Sync() {
  const uint32_t generation = DosArenaGeneration();
  if (generation == gGeneration) return;
  gGeneration = generation;
  for (OpenFile& file : gFiles) {
    if (file.used) close(file.fd);
    file = OpenFile{};
  }
}

OpenFile* FileOf(DosHandle handle) {
  Sync();
  const uint8_t entry = DosJftGet(handle);
  if (entry < kFirstFileEntry || entry >= kSftEntries) return nullptr;
  OpenFile& file = gFiles[entry];
  return file.used ? &file : nullptr;
}

int FreeJftSlot() {
  const uint16_t size = DosJftSize();
  for (uint16_t h = 0; h < size; ++h) {
    if (DosJftGet(h) == kJftClosed) return h;
  }
  return -1;
}

// Drops one job file table reference to an entry.
void Unref(uint8_t entry) {
  if (entry < kFirstFileEntry || entry >= kSftEntries) return;
  OpenFile& file = gFiles[entry];
  if (!file.used) return;
  if (--file.refs <= 0) {
    close(file.fd);
    file = OpenFile{};
  }
}

bool Reads(uint8_t access) { return access == kOpenRead || access == kOpenReadWrite; }
bool Writes(uint8_t access) { return access == kOpenWrite || access == kOpenReadWrite; }

// True when an open with `share` keeps another open with `access` out.
bool Denies(uint8_t share, uint8_t access) {
  switch (share) {
    case kShareDenyAll: return true;
    case kShareDenyWrite: return Writes(access);
    case kShareDenyRead: return Reads(access);
    default: return false;
  }
}

// Sharing among the program's own handles. Compatibility-mode opens share
// freely with each other and act as deny-all towards every other mode; the
// other modes are checked both ways (the new open's access against the
// existing sharing, and the new sharing against the existing access).
bool SharingAllows(dev_t device, ino_t inode, uint8_t access, uint8_t share) {
  for (const OpenFile& other : gFiles) {
    if (!other.used || other.device != device || other.inode != inode) continue;
    bool newCompat = share == kShareCompat;
    bool oldCompat = other.share == kShareCompat;
    if (newCompat && oldCompat) continue;
    if (newCompat != oldCompat) return false;
    if (Denies(other.share, access) || Denies(share, other.access)) return false;
  }
  return true;
}

int FreeSlot() {
  for (int i = kFirstFileEntry; i < kSftEntries; ++i) {
    if (!gFiles[i].used) return i;
  }
  return -1;
}

bool IsReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// Registers an opened descriptor as a handle, or closes it again.
int AddHandle(int fd, const struct stat& st, uint8_t access, uint8_t share, DosHandle& handle) {
  Sync();
  int slot = FreeSlot();
  int jft = FreeJftSlot();
  if (slot < 0 || jft < 0) {
    close(fd);
    return kDosTooManyOpenFiles;
  }
  gFiles[slot] = OpenFile{true, 1, fd, st.st_dev, st.st_ino, access, share};
  DosJftSet(static_cast<uint16_t>(jft), static_cast<uint8_t>(slot));
  handle = static_cast<DosHandle>(jft);
  return kDosOk;
}

int HostOpenFlags(uint8_t access) {
  int flags = access == kOpenRead ? O_RDONLY : access == kOpenWrite ? O_WRONLY : O_RDWR;
  // Non-blocking so that a FIFO or terminal named by mistake never hangs the
  // door; such entries are refused or read without waiting.
  return flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
}

// Opens a host entry that is known to exist, refusing directories and
// anything that is neither a regular file nor a character device.
int OpenExisting(const std::string& host, int flags, uint8_t access, uint8_t share,
                 DosHandle& handle) {
  struct stat before;
  if (stat(host.c_str(), &before) != 0) return DosErrorFromErrno(errno, true);
  if (S_ISDIR(before.st_mode)) return kDosAccessDenied;
  if (Writes(access) && IsReadOnly(before)) return kDosAccessDenied;
  if (!SharingAllows(before.st_dev, before.st_ino, access, share)) return kDosSharingViolation;
  int fd = open(host.c_str(), flags);
  if (fd < 0) return DosErrorFromErrno(errno, true);
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
    close(fd);
    return kDosAccessDenied;
  }
  if (st.st_dev != before.st_dev || st.st_ino != before.st_ino) {
    // Replaced between the check and the open: check the sharing again.
    if (!SharingAllows(st.st_dev, st.st_ino, access, share)) {
      close(fd);
      return kDosSharingViolation;
    }
  }
  return AddHandle(fd, st, access, share, handle);
}

bool SameFile(const struct stat& st, const DosFileId& id) {
  return static_cast<uint64_t>(st.st_dev) == id.device && static_cast<uint64_t>(st.st_ino) == id.inode;
}

// Opens `host` only when it is the file `expected` identifies. The name is
// first resolved to an O_PATH descriptor, which runs no open of the file or
// device it finds; only the very file that descriptor holds is then opened
// for use, through /proc/self/fd, so a file swapped in after the check is
// never opened. Without /proc the name is opened again and checked after.
int OpenExpected(const std::string& host, int flags, uint8_t access, uint8_t share,
                 const DosFileId& expected, DosHandle& handle) {
  int pathFd = open(host.c_str(), O_PATH | O_CLOEXEC);
  if (pathFd < 0) return DosErrorFromErrno(errno, true);
  struct stat st;
  if (fstat(pathFd, &st) != 0 || !SameFile(st, expected) || S_ISDIR(st.st_mode) ||
      (Writes(access) && IsReadOnly(st))) {
    close(pathFd);
    return kDosAccessDenied;
  }
  if (!SharingAllows(st.st_dev, st.st_ino, access, share)) {
    close(pathFd);
    return kDosSharingViolation;
  }
  const std::string reopen = "/proc/self/fd/" + std::to_string(pathFd);
  int fd = open(reopen.c_str(), flags);
  if (fd < 0 && errno == ENOENT) fd = open(host.c_str(), flags);
  const int openErrno = errno;
  close(pathFd);
  if (fd < 0) return DosErrorFromErrno(openErrno, true);
  if (fstat(fd, &st) != 0 || !SameFile(st, expected) || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
    close(fd);
    return kDosAccessDenied;
  }
  return AddHandle(fd, st, access, share, handle);
}

// Creation shared by DosCreate and DosCreateNew.
// `ownerOnly`: the new file gets no access for group and others, whatever
// the umask (a temporary file the program keeps its own data in).
int CreateFile(std::string_view dosPath, uint8_t attr, bool mustBeNew, DosHandle& handle,
               bool ownerOnly = false) {
  std::string_view dirPart, namePart;
  DosSplitLastComponent(dosPath, dirPart, namePart);
  if (DosHasWildcard(namePart)) return kDosPathNotFound;
  if ((attr & (kAttrVolume | kAttrDirectory)) != 0) return kDosAccessDenied;
  DosHostPath path;
  int error = DosMapPath(dosPath, path);
  if (error != kDosOk) return error;
  if (path.exists) {
    if (mustBeNew) return kDosFileExists;
    if (path.isDir) return kDosAccessDenied;
    // Truncating an existing file: the same checks as opening it read-write.
    return OpenExisting(path.host, HostOpenFlags(kOpenReadWrite) | O_TRUNC, kOpenReadWrite,
                        kShareCompat, handle);
  }
  mode_t perms = (attr & kAttrReadOnly) != 0 ? 0444 : 0666;
  if (ownerOnly) perms &= 0600;
  int fd = open(path.host.c_str(), HostOpenFlags(kOpenReadWrite) | O_CREAT | O_EXCL, perms);
  if (fd < 0) {
    if (errno == EEXIST) return mustBeNew ? kDosFileExists : kDosAccessDenied;
    return DosErrorFromErrno(errno, false);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return kDosAccessDenied;
  }
  return AddHandle(fd, st, kOpenReadWrite, kShareCompat, handle);
}

}  // namespace

int DosErrorFromErrno(int hostErrno, bool onLastComponent) {
  switch (hostErrno) {
    case ENOENT: return onLastComponent ? kDosFileNotFound : kDosPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case EEXIST: return kDosFileExists;
    case EXDEV: return kDosNotSameDevice;
    default: return kDosAccessDenied;
  }
}

void DosPackTime(std::time_t hostTime, uint16_t& dosDate, uint16_t& dosTime) {
  std::tm parts{};
  if (localtime_r(&hostTime, &parts) == nullptr || parts.tm_year < 80) {
    dosDate = (1 << 5) | 1;  // 1980-01-01 00:00:00, the earliest DOS stamp
    dosTime = 0;
    return;
  }
  if (parts.tm_year > 207) {
    dosDate = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    dosTime = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  dosDate = static_cast<uint16_t>(((parts.tm_year - 80) << 9) | ((parts.tm_mon + 1) << 5) |
                                  parts.tm_mday);
  dosTime = static_cast<uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) |
                                  (parts.tm_sec / 2));
}

int DosOpen(std::string_view dosPath, uint8_t modeByte, DosHandle& handle) {
  uint8_t access = modeByte & 0x07;
  uint8_t share = modeByte & 0x70;
  if (access > kOpenReadWrite || share > kShareDenyNone) return kDosInvalidAccessCode;
  std::string_view dirPart, namePart;
  DosSplitLastComponent(dosPath, dirPart, namePart);
  if (DosHasWildcard(namePart)) return kDosFileNotFound;
  DosHostPath path;
  int error = DosMapPath(dosPath, path);
  if (error != kDosOk) return error;
  if (!path.exists) return kDosFileNotFound;
  if (path.isDir) return kDosAccessDenied;
  return OpenExisting(path.host, HostOpenFlags(access), access, share, handle);
}

int DosGetFileId(DosHandle handle, DosFileId& id) {
  DosReleaseFileId(id);
  OpenFile* file = FileOf(handle);
  if (file == nullptr) return kDosInvalidHandle;
  const int pin = fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
  if (pin < 0) return DosErrorFromErrno(errno, true);
  id = DosFileId{true, static_cast<uint64_t>(file->device), static_cast<uint64_t>(file->inode), pin};
  return kDosOk;
}

void DosReleaseFileId(DosFileId& id) {
  if (id.pin >= 0) close(id.pin);
  id = DosFileId{};
}

int DosOpenSameFile(std::string_view dosPath, uint8_t modeByte, const DosFileId& expected,
                    DosHandle& handle) {
  if (!expected.known) return DosOpen(dosPath, modeByte, handle);
  uint8_t access = modeByte & 0x07;
  uint8_t share = modeByte & 0x70;
  if (access > kOpenReadWrite || share > kShareDenyNone) return kDosInvalidAccessCode;
  DosHostPath path;
  int error = DosMapPath(dosPath, path);
  if (error != kDosOk) return error;
  if (!path.exists) return kDosFileNotFound;
  return OpenExpected(path.host, HostOpenFlags(access), access, share, expected, handle);
}

int DosNamesFile(std::string_view dosPath, const DosFileId& expected, bool& same) {
  same = false;
  DosHostPath path;
  int error = DosMapPath(dosPath, path);
  if (error != kDosOk) return error;
  struct stat st;
  if (!path.exists || stat(path.host.c_str(), &st) != 0) return kDosFileNotFound;
  same = !expected.known || SameFile(st, expected);
  return kDosOk;
}

int DosCreate(std::string_view dosPath, uint8_t attr, DosHandle& handle) {
  return CreateFile(dosPath, attr, false, handle);
}

int DosCreateNew(std::string_view dosPath, uint8_t attr, DosHandle& handle) {
  return CreateFile(dosPath, attr, true, handle);
}

int DosCreateUnique(std::string_view dosDir, uint8_t attr, DosHandle& handle,
                    std::string& createdPath) {
  DosHostPath dir;
  int error = DosMapPath(dosDir.empty() ? std::string_view(".") : dosDir, dir);
  if (error != kDosOk) return error;
  if (!dir.exists || !dir.isDir) return kDosPathNotFound;
  static uint32_t counter = 0;
  for (int attempt = 0; attempt < 64; ++attempt) {
    char name[9];
    std::snprintf(name, sizeof name, "%08X",
                  static_cast<unsigned>(ClockTicks() * 65536u + (counter++ & 0xFFFF)));
    std::string path(dosDir);
    if (!path.empty() && !DosIsSeparator(path.back()) && path.back() != ':') path += '\\';
    path += name;
    // A unique name is asked for by programs that want a scratch file (the
    // shell's swap image is one): it is nobody else's to read.
    error = CreateFile(path, attr, true, handle, true);
    if (error == kDosOk) {
      createdPath = path;
      return kDosOk;
    }
    if (error != kDosFileExists) return error;
  }
  return kDosAccessDenied;
}

int DosRead(DosHandle handle, void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  OpenFile* file = FileOf(handle);
  if (file == nullptr) return kDosInvalidHandle;
  if (!Reads(file->access)) return kDosAccessDenied;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (done < count) {
    ssize_t n = read(file->fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;  // a device with nothing waiting
    if (n < 0) return kDosAccessDenied;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return kDosOk;
}

int DosWrite(DosHandle handle, const void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  OpenFile* file = FileOf(handle);
  if (file == nullptr) return kDosInvalidHandle;
  if (!Writes(file->access)) return kDosAccessDenied;
  if (count == 0) {
    // DOS truncates (or extends) the file at the current position.
    off_t position = lseek(file->fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->fd, position) != 0) return kDosAccessDenied;
    return kDosOk;
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    ssize_t n = write(file->fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // A full disk is a short write, not an error, as in DOS.
    if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EAGAIN)) break;
    if (n < 0) return kDosAccessDenied;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return kDosOk;
}

int DosSeek(DosHandle handle, int64_t offset, int origin, uint32_t& position) {
  OpenFile* file = FileOf(handle);
  if (file == nullptr) return kDosInvalidHandle;
  int64_t base = 0;
  if (origin == kSeekFromCurrent) {
    off_t current = lseek(file->fd, 0, SEEK_CUR);
    if (current < 0) return kDosSeekError;
    base = current;
  } else if (origin == kSeekFromEnd) {
    struct stat st;
    if (fstat(file->fd, &st) != 0) return kDosSeekError;
    base = st.st_size;
  } else if (origin != kSeekFromStart) {
    return kDosInvalidFunction;
  }
  // Bounded before adding so that no offset can overflow.
  if (offset < -0x100000000LL || offset > 0x100000000LL) return kDosSeekError;
  int64_t target = base + offset;
  if (target < 0 || target > 0xFFFFFFFFLL) return kDosSeekError;
  if (lseek(file->fd, static_cast<off_t>(target), SEEK_SET) < 0) return kDosSeekError;
  position = static_cast<uint32_t>(target);
  return kDosOk;
}

int DosClose(DosHandle handle) {
  Sync();
  const uint8_t entry = DosJftGet(handle);
  if (entry == kJftClosed) return kDosInvalidHandle;
  if (entry >= kFirstFileEntry && !gFiles[entry].used) return kDosInvalidHandle;
  DosJftSet(handle, kJftClosed);
  Unref(entry);
  return kDosOk;
}

int DosDuplicate(DosHandle handle, DosHandle& copy) {
  Sync();
  const uint8_t entry = DosJftGet(handle);
  if (entry == kJftClosed) return kDosInvalidHandle;
  if (entry >= kFirstFileEntry && !gFiles[entry].used) return kDosInvalidHandle;
  const int slot = FreeJftSlot();
  if (slot < 0) return kDosTooManyOpenFiles;
  DosJftSet(static_cast<uint16_t>(slot), entry);
  if (entry >= kFirstFileEntry) ++gFiles[entry].refs;
  copy = static_cast<DosHandle>(slot);
  return kDosOk;
}

int DosForceDuplicate(DosHandle handle, DosHandle target) {
  Sync();
  const uint8_t entry = DosJftGet(handle);
  if (entry == kJftClosed || target >= DosJftSize()) return kDosInvalidHandle;
  if (entry >= kFirstFileEntry && !gFiles[entry].used) return kDosInvalidHandle;
  if (handle == target) return kDosOk;
  const uint8_t old = DosJftGet(target);
  if (entry >= kFirstFileEntry) ++gFiles[entry].refs;
  DosJftSet(target, entry);
  if (old != kJftClosed) Unref(old);
  return kDosOk;
}

int DosHandleTarget(DosHandle handle, int& hostFd, int& device) {
  Sync();
  hostFd = -1;
  device = -1;
  const uint8_t entry = DosJftGet(handle);
  if (entry == kJftClosed) return kDosInvalidHandle;
  if (entry < kFirstFileEntry) {
    device = entry;
    return kDosOk;
  }
  if (!gFiles[entry].used) return kDosInvalidHandle;
  hostFd = gFiles[entry].fd;
  return kDosOk;
}

int DosIoctlRemote(DosHandle handle, bool& remote) {
  remote = false;
  OpenFile* file = FileOf(handle);
  if (file == nullptr) {
    int fd = -1, device = -1;
    return DosHandleTarget(handle, fd, device);  // a device is local
  }
  struct statfs fs;
  if (fstatfs(file->fd, &fs) != 0) return kDosAccessDenied;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE (sshfs and the like)
    case 0x564C:      // NCP
    case 0x73757245:  // Coda
    case 0x6B414653:  // AFS
      remote = true;
      break;
    default:
      break;
  }
  return kDosOk;
}

int DosFileSize(DosHandle handle, uint32_t& size) {
  size = 0;
  OpenFile* file = FileOf(handle);
  if (file == nullptr) return kDosInvalidHandle;
  struct stat st;
  if (fstat(file->fd, &st) != 0) return kDosAccessDenied;
  size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  return kDosOk;
}

void DosCloseAll() {
  Sync();
  for (OpenFile& file : gFiles) {
    if (file.used) close(file.fd);
    file = OpenFile{};
  }
  const uint16_t size = DosJftSize();
  for (uint16_t h = 0; h < size; ++h) {
    DosJftSet(h, h < kFirstHandle ? static_cast<uint8_t>(h) : kJftClosed);
  }
}

void DosFilesSetup() {
  // At program end every handle the program left open is closed.
  static int shutdownContext = 0;
  MachineRemoveDevice(&shutdownContext);
  MachineAddDevice(MachineDevice{nullptr, nullptr, [](void*) { DosCloseAll(); }, &shutdownContext});
}

int DosOpenHandleCount() {
  Sync();
  int count = 0;
  for (const OpenFile& file : gFiles) count += file.used ? 1 : 0;
  return count;
}

void DosResetForTest() {
  DosCloseAll();
  DosPathsResetForTest();
}

int DosGetFileTime(DosHandle handle, uint16_t& dosDate, uint16_t& dosTime) {
  OpenFile* file = FileOf(handle);
  if (file == nullptr) return kDosInvalidHandle;
  struct stat st;
  if (fstat(file->fd, &st) != 0) return kDosAccessDenied;
  DosPackTime(st.st_mtime, dosDate, dosTime);
  return kDosOk;
}

int64_t DosStampToUtc(uint16_t dosDate, uint16_t dosTime) {
  std::tm parts{};
  parts.tm_year = 80 + (dosDate >> 9);
  parts.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
  parts.tm_mday = dosDate & 0x1F;
  parts.tm_hour = dosTime >> 11;
  parts.tm_min = (dosTime >> 5) & 0x3F;
  parts.tm_sec = (dosTime & 0x1F) * 2;
  parts.tm_isdst = -1;  // the zone's own rule for that day says whether summer time applies
  return static_cast<int64_t>(std::mktime(&parts));
}

void DosStampFromUtc(int64_t utc, uint16_t& dosDate, uint16_t& dosTime) {
  DosPackTime(static_cast<std::time_t>(utc), dosDate, dosTime);
}

int DosSetFileTime(DosHandle handle, uint16_t dosDate, uint16_t dosTime) {
  OpenFile* file = FileOf(handle);
  if (file == nullptr) return kDosInvalidHandle;
  const std::time_t when = static_cast<std::time_t>(DosStampToUtc(dosDate, dosTime));
  if (when == static_cast<std::time_t>(-1)) return kDosAccessDenied;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time stays
  times[1].tv_sec = when;
  times[1].tv_nsec = 0;
  if (futimens(file->fd, times) != 0) return kDosAccessDenied;
  return kDosOk;
}
