// The expanded memory manager: INT 67h backed by host memory, with its
// device name "EMMXXXX0" at offset 10 of the vector's segment, a page frame
// of four 16 KB physical pages at D000h and version 4.0. Not XMS.
#pragma once
#include <cstdint>
#include <string>

constexpr uint16_t kEmsFrameSeg = 0xD000;
constexpr uint32_t kEmsPageBytes = 16384;

// Installs the driver with `sizeKb` of expanded memory (whole 16 KB pages);
// 0 installs nothing and INT 67h stays unset.
void EmsInstall(uint32_t sizeKb);
// Reads TESSRA_EMS_KB (0..32768, default 4096) and installs the driver;
// false with a message for a bad value.
bool EmsSetup(std::string& message);
// Handles allocated now and pages free (tests).
int EmsHandlesInUse();
uint16_t EmsFreePages();
