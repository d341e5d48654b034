// DOS file services of the emulated PC as typed functions: handles, open with
// the mode byte (access and sharing among the program's own opens), read,
// write, seek, attributes, date/time, find first/next, directories.
// Path mapping lives in dos_paths.h; text and record files are built on top.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_errors.h"

// File attribute bits.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

// Open-mode byte: access in the low 3 bits, sharing in bits 4-6.
constexpr uint8_t kOpenRead = 0x00;
constexpr uint8_t kOpenWrite = 0x01;
constexpr uint8_t kOpenReadWrite = 0x02;
constexpr uint8_t kShareCompat = 0x00;
constexpr uint8_t kShareDenyAll = 0x10;
constexpr uint8_t kShareDenyWrite = 0x20;
constexpr uint8_t kShareDenyRead = 0x30;
constexpr uint8_t kShareDenyNone = 0x40;

// Seek origins.
constexpr int kSeekFromStart = 0;
constexpr int kSeekFromCurrent = 1;
constexpr int kSeekFromEnd = 2;

// A DOS file handle (5 and up; 0-4 are the standard devices, not served here).
using DosHandle = uint16_t;

// Opens an existing file with the open-mode byte.
int DosOpen(std::string_view dosPath, uint8_t modeByte, DosHandle& handle);

// Which host file an open handle names (device and inode), so that the
// program can tell later whether a name still names the file it read.
// `known` is false for an identity never taken. The identity holds a
// read-only host descriptor of the file (`pin`, close-on-exec): while it is
// open the file cannot vanish and its inode number cannot go to a file made
// after it, which would then pass for it.
struct DosFileId {
  bool known = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int pin = -1;
};
int DosGetFileId(DosHandle handle, DosFileId& id);
// Closes the identity's descriptor; the identity is no longer known.
void DosReleaseFileId(DosFileId& id);
// DosOpen, only when the name still names the file `expected` identifies:
// a file renamed over it or a link planted in its place is not opened at all
// (access denied), so no other file or device is touched, even when one is
// swapped in while this opens. An identity not known opens as DosOpen does.
int DosOpenSameFile(std::string_view dosPath, uint8_t modeByte, const DosFileId& expected,
                    DosHandle& handle);
// `same`: the name names the file `expected` identifies, or the identity is
// not known (false when the name names nothing or another file).
int DosNamesFile(std::string_view dosPath, const DosFileId& expected, bool& same);
// Creates or truncates a file and opens it read-write (compatibility sharing).
int DosCreate(std::string_view dosPath, uint8_t attr, DosHandle& handle);
// Creates a file that must not exist yet (80 when it does).
int DosCreateNew(std::string_view dosPath, uint8_t attr, DosHandle& handle);
// Creates a file with a fresh unique name in a directory; createdPath gets the full DOS-style path.
// The file is the owner's alone (no access for group and others), whatever the umask.
int DosCreateUnique(std::string_view dosDir, uint8_t attr, DosHandle& handle, std::string& createdPath);
// Reads up to `count` bytes; `done` is the number read (0 at end of file).
int DosRead(DosHandle handle, void* buffer, uint32_t count, uint32_t& done);
// Writes `count` bytes; a count of 0 truncates the file at the current position, as DOS does.
int DosWrite(DosHandle handle, const void* buffer, uint32_t count, uint32_t& done);
// Moves the file position; `position` gets the new position from the start.
int DosSeek(DosHandle handle, int64_t offset, int origin, uint32_t& position);
// Closes a handle (a standard device handle too: its job file table entry).
int DosClose(DosHandle handle);
// Function 45h: a new handle (the lowest free one) for what `handle` names.
int DosDuplicate(DosHandle handle, DosHandle& copy);
// Function 46h: `target` names what `handle` names; what it named before is closed.
int DosForceDuplicate(DosHandle handle, DosHandle target);
// What a handle names: a host descriptor for a file, else the standard
// device number (0 CON input, 1 CON output, 2 CON error, 3 AUX, 4 PRN).
int DosHandleTarget(DosHandle handle, int& hostFd, int& device);
// IOCTL 440Ah: true when the handle's file lies on a network file system.
int DosIoctlRemote(DosHandle handle, bool& remote);
// The size in bytes of an open file.
int DosFileSize(DosHandle handle, uint32_t& size);
// Closes every handle still open (program end, tests).
void DosCloseAll();
// Has every handle the program left open closed at machine shutdown.
void DosFilesSetup();
// Closes every handle and forgets drive directories and searches (tests).
void DosResetForTest();
// The number of handles open now.
int DosOpenHandleCount();

// 0 or a DOS error number; attr 0x01 read-only, 0x02 hidden, 0x04 system, 0x08 volume, 0x10 directory, 0x20 archive
int DosGetFileAttr(std::string_view dosPath, uint8_t& attr);
// Sets the attributes a host file can hold (read-only maps to the write permission bits).
int DosSetFileAttr(std::string_view dosPath, uint8_t attr);
// The packed DOS date and time of an open file's last change.
int DosGetFileTime(DosHandle handle, uint16_t& dosDate, uint16_t& dosTime);
// Sets an open file's last-change time from packed DOS date and time.
int DosSetFileTime(DosHandle handle, uint16_t dosDate, uint16_t dosTime);
// The DOS clock keeps the machine's local time: a packed date and time as
// seconds since 1970-01-01 00:00 UTC (-1 when the local clock cannot place
// it), and seconds since then as a packed local date and time.
int64_t DosStampToUtc(uint16_t dosDate, uint16_t dosTime);
void DosStampFromUtc(int64_t utc, uint16_t& dosDate, uint16_t& dosTime);
// Deletes a file (not a directory).
int DosDelete(std::string_view dosPath);
// Renames or moves a file or directory; an existing new name gives 5, as in DOS.
int DosRename(std::string_view oldDosPath, std::string_view newDosPath);

// One directory entry found by DosFindFirst/DosFindNext, with the search state.
struct DosSearchRec {
  uint8_t attr = 0;
  uint16_t time = 0;  // packed DOS time
  uint16_t date = 0;  // packed DOS date
  uint32_t size = 0;
  std::string name;  // host name as found (CP437 bytes), 8.3 when it fits
  // Search state: the remaining entries of the directory being searched.
  std::string hostDir;
  std::vector<std::string> pending;
  std::string mask;
  uint8_t attrMask = 0;
};

// Finds the first entry matching a path with a DOS wildcard mask and an attribute mask.
int DosFindFirst(std::string_view dosPathMask, uint8_t attrMask, DosSearchRec& rec);
// Finds the next entry of a search started by DosFindFirst (18 when none is left).
int DosFindNext(DosSearchRec& rec);

// The current directory of a drive (0 = default, 1 = A ...) as DOS shows it, without drive and leading `\`.
int DosGetCurrentDir(int drive, std::string& dir);
// Changes the current directory of the drive the path names (the default drive's is the process's).
int DosSetCurrentDir(std::string_view dosPath);
// Creates a directory.
int DosMakeDir(std::string_view dosPath);
// Removes an empty directory.
int DosRemoveDir(std::string_view dosPath);
