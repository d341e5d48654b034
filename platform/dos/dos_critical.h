// The critical-error call (INT 24h): a DOS service that meets a device
// error (drive not ready and the like) asks the handler on the vector what
// to do. Not the handler itself: a program installs that.
#pragma once
#include <cstdint>

// Actions an INT 24h handler answers in AL.
constexpr uint8_t kCritIgnore = 0;
constexpr uint8_t kCritRetry = 1;
constexpr uint8_t kCritAbort = 2;
constexpr uint8_t kCritFail = 3;
// Error codes passed in DI.
constexpr uint8_t kCritDriveNotReady = 2;

// Calls the INT 24h handler for a drive (0 = A) and error code; returns its
// answer, or kCritFail when none is installed.
uint8_t DosCriticalError(uint8_t drive, uint8_t errorCode);
