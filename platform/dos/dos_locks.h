// DOS function 5Ch: locking and unlocking a region of an open file, as SHARE
// serves it. A lock holds against every other open of the file, in this
// program and in any other process on the host (each node of a board).
#pragma once
#include <cstdint>

#include "platform/dos/dos_files.h"

// Error 33: another open of the file holds a lock on part of the region.
constexpr int kDosLockViolation = 33;

// Locks `length` bytes from `offset` (a region may lie past the end of the
// file). It does not wait: a region another open holds gives 33 at once,
// and the program tries again as it sees fit. A length of 0 is error 1.
int DosLockRegion(DosHandle handle, uint32_t offset, uint32_t length);
// Unlocks a region locked before through the same handle, with the same
// offset and length. Closing the handle unlocks everything it held.
int DosUnlockRegion(DosHandle handle, uint32_t offset, uint32_t length);
