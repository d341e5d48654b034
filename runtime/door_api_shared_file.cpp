// The kit's shared data files (tessra/door.h): a file every node opens and
// locks as a whole while it reads or changes it, over the DOS file services
// and DOS region locks. Not a record format: the door decides the contents.
#include <string>

#include "comm/timers.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_locks.h"
#include "runtime/error_report.h"
#include "tessra/door.h"

namespace tessra {

namespace {

// The whole file, and all it may grow to: one region from the start.
constexpr uint32_t kWholeFile = 0x7FFFFFFF;
// Pause between tries for a lock another node holds.
constexpr uint16_t kLockRetryMs = 20;
// Files larger than this are not read whole.
constexpr uint32_t kMaxSharedSize = 16u * 1024 * 1024;

// "cannot open WALL.TXT: Path not found (DOS error 3)"; numbers without a
// text are given as they are.
std::string DosError(const char* what, const std::string& name, int err) {
  const std::string_view text = ErrorNumberText(static_cast<uint8_t>(err));
  std::string line = std::string(what) + " " + name + ": ";
  if (text != "Unkown.") line += std::string(text) + " ";
  return line + "(DOS error " + std::to_string(err) + ")";
}

}  // namespace

bool OpenShared(std::string_view name, SharedFile& file, std::string& error, int waitSeconds) {
  CloseShared(file);
  file.name = std::string(name);
  DosHandle handle = 0;
  constexpr uint8_t kMode = kOpenReadWrite | kShareDenyNone;
  int err = DosOpen(file.name, kMode, handle);
  if (err == kDosFileNotFound) {
    // Made by the first node that needs it; another node may make it at
    // the same moment, and then this one opens the file that node made.
    err = DosCreateNew(file.name, 0, handle);
    if (err == kDosOk) DosClose(handle);
    if (err == kDosOk || err == kDosFileExists) err = DosOpen(file.name, kMode, handle);
  }
  if (err != kDosOk) {
    error = DosError("cannot open", file.name, err);
    return false;
  }
  EventTimer wait;
  NewTimerSecs(wait, waitSeconds > 0 ? waitSeconds : 0);
  while ((err = DosLockRegion(handle, 0, kWholeFile)) == kDosLockViolation && !TimerExpired(wait)) {
    DelayMs(kLockRetryMs);
  }
  if (err != kDosOk) {
    DosClose(handle);
    error = err == kDosLockViolation
                ? file.name + " stayed locked by another node for " + std::to_string(waitSeconds) + " seconds"
                : DosError("cannot lock", file.name, err);
    return false;
  }
  file.handle = handle;
  return true;
}

bool ReadShared(SharedFile& file, std::string& contents, std::string& error) {
  contents.clear();
  if (file.handle == 0) {
    error = "the shared file " + file.name + " is not open";
    return false;
  }
  uint32_t size = 0, position = 0;
  int err = DosFileSize(file.handle, size);
  if (err == kDosOk && size > kMaxSharedSize) {
    error = file.name + " holds " + std::to_string(size) + " bytes, more than a shared file may";
    return false;
  }
  if (err == kDosOk) err = DosSeek(file.handle, 0, kSeekFromStart, position);
  contents.resize(size);
  uint32_t done = 0;
  if (err == kDosOk && size > 0) err = DosRead(file.handle, contents.data(), size, done);
  if (err != kDosOk) {
    contents.clear();
    error = DosError("cannot read", file.name, err);
    return false;
  }
  contents.resize(done);
  return true;
}

bool WriteShared(SharedFile& file, std::string_view contents, std::string& error) {
  if (file.handle == 0) {
    error = "the shared file " + file.name + " is not open";
    return false;
  }
  uint32_t position = 0, done = 0, none = 0;
  int err = DosSeek(file.handle, 0, kSeekFromStart, position);
  if (err == kDosOk && !contents.empty())
    err = DosWrite(file.handle, contents.data(), static_cast<uint32_t>(contents.size()), done);
  if (err == kDosOk && done != contents.size()) {
    error = "cannot write " + file.name + ": the disk is full";
    return false;
  }
  // A write of nothing ends the file here, as in DOS.
  if (err == kDosOk) err = DosWrite(file.handle, "", 0, none);
  if (err != kDosOk) {
    error = DosError("cannot write", file.name, err);
    return false;
  }
  return true;
}

void CloseShared(SharedFile& file) {
  if (file.handle == 0) return;
  DosUnlockRegion(file.handle, 0, kWholeFile);
  DosClose(file.handle);
  file.handle = 0;
}

}  // namespace tessra
