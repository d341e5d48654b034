// The multitasker time-slice release of every wait: DESQview/TopView's and
// then Windows/OS/2's call. Which waits release it is theirs to say.
#include "runtime/time_slice.h"

#include "platform/core/cpu.h"

void ReleaseTimeSlice() {
  // One register block for both calls: the second sees what the first left.
  CpuRegs r;
  r.ax = 0x1000;
  CpuIntr(0x15, r);
  r.ax = 0x1680;
  CpuIntr(0x2F, r);
}
