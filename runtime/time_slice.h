// The multitasker time-slice release (INT 15h AX=1000h, INT 2Fh AX=1680h),
// which every polling wait of the runtime calls between its passes.
#pragma once

// Gives the rest of the time slice away: INT 15h AX=1000h, then INT 2Fh
// AX=1680h with the same registers.
void ReleaseTimeSlice();
