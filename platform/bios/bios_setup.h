// The BIOS's part of boot: the data area's fixed values, the machine model
// byte and the system configuration table, and the default software
// interrupt handlers (INT 15h) that other devices chain onto.
#pragma once

void BiosSetup();

// Segment:offset of the INT 15h AH=C0h configuration table.
constexpr unsigned kBiosConfigTableSeg = 0xF000;
constexpr unsigned kBiosConfigTableOff = 0xE6F5;
