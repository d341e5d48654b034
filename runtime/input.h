// Keys for the door: the local keyboard through the BIOS, with extended keys
// mapped to key codes 128..255, and the time-slice release that every wait
// makes. This first form waits for local keys only; the caller's keys, the
// idle-loop checks and the sysop hot-keys join it in the full input loop.
#pragma once
#include <cstdint>

// Key codes of the extended keys most callers of DoorReadKey test.
constexpr uint8_t kKeyHome = 199;
constexpr uint8_t kKeyUp = 200;
constexpr uint8_t kKeyLeft = 203;
constexpr uint8_t kKeyRight = 205;
constexpr uint8_t kKeyEnd = 207;
constexpr uint8_t kKeyDown = 208;
constexpr uint8_t kKeyF1 = 187;  // F1..F10 are 187..196

// Waits for one key and returns its key code.
uint8_t DoorReadKey();
// A key is waiting (locally; or, unless local, from the caller's port).
bool DoorKeyAvailable();
// Reads one local key (waiting for it) and maps an extended key by its scan
// code.
uint8_t ReadLocalKey();
// Discards every waiting local key, then (unless local) the port's input.
void FlushInput();
// Gives the rest of the time slice away: INT 15h AX=1000h, then INT 2Fh
// AX=1680h with the same registers.
void ReleaseTimeSlice();
