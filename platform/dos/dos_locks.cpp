// DOS region locks on the host's open-file-description locks: they belong to
// one open (one handle's file), not to the process, so two opens in the door
// exclude each other as under SHARE, and so do the doors of other nodes.
#include "platform/dos/dos_locks.h"

#include <fcntl.h>

#include <cerrno>

namespace {

int SetLock(DosHandle handle, uint32_t offset, uint32_t length, short type) {
  if (length == 0) return kDosInvalidFunction;
  int fd = -1, device = -1;
  const int err = DosHandleTarget(handle, fd, device);
  if (err != kDosOk) return err;
  if (fd < 0) return kDosInvalidHandle;  // a device has no regions
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return kDosLockViolation;
    return kDosAccessDenied;
  }
  return kDosOk;
}

}  // namespace

int DosLockRegion(DosHandle handle, uint32_t offset, uint32_t length) {
  return SetLock(handle, offset, length, F_WRLCK);
}

int DosUnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) {
  return SetLock(handle, offset, length, F_UNLCK);
}
