// The extended memory manager: found through INT 2Fh (4300h answers 80h,
// 4310h gives the entry point), backed by host memory. Its entry point
// serves version, query, allocate, free and move (0Bh), with handle 0
// meaning conventional memory addressed as segment:offset. Not EMS.
#pragma once
#include <cstdint>
#include <string>

// Installs the driver with `sizeKb` of extended memory; 0 installs nothing.
void XmsInstall(uint32_t sizeKb);
// Reads TESSRA_XMS_KB (0..65535, default 16384) and installs the driver;
// false with a message for a bad value.
bool XmsSetup(std::string& message);
// Blocks allocated now and kilobytes free (tests).
int XmsHandlesInUse();
uint32_t XmsFreeKb();
