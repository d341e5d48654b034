// INT 24h as DOS raises it: AH says a disk error on which fail, retry and
// ignore are allowed, AL the drive, DI the error code.
#include "platform/dos/dos_critical.h"

#include "platform/core/cpu.h"

uint8_t DosCriticalError(uint8_t drive, uint8_t errorCode) {
  const FarPtr handler = CpuGetVector(0x24);
  CpuRegs r;
  r.ax = static_cast<uint16_t>(0x3800 | drive);
  r.di = errorCode;
  if (!CpuCallFar(handler, r)) return kCritFail;
  return RegLo(r.ax);
}
