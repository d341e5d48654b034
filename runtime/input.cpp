// Local keys through INT 16h, their mapping to key codes, and the time-slice
// release. Not the full input loop: no caller keys, no timers, no hot-keys.
#include "runtime/input.h"

#include "comm/port.h"
#include "platform/cpu.h"
#include "runtime/door_state.h"

namespace {

bool LocalKeyWaiting() {
  CpuRegs r;
  r.ax = 0x0100;
  r.flags = kFlagZero;  // stays set when no keyboard handler answers
  CpuIntr(0x16, r);
  return (r.flags & kFlagZero) == 0;
}

// Scan code of an extended key (character 0) to its key code.
uint8_t MapScanCode(uint8_t s) {
  if (s == 15 || (s >= 16 && s <= 25) || (s >= 30 && s <= 38) || (s >= 44 && s <= 50) ||
      (s >= 59 && s <= 68) || (s >= 71 && s <= 73) || s == 75 || s == 77 || (s >= 79 && s <= 127))
    return static_cast<uint8_t>(s + 128);
  if (s >= 128 && s <= 140) return static_cast<uint8_t>(s + 6);
  return s;
}

}  // namespace

void ReleaseTimeSlice() {
  CpuRegs r;
  r.ax = 0x1000;
  CpuIntr(0x15, r);
  r.ax = 0x1680;
  CpuIntr(0x2F, r);
}

uint8_t ReadLocalKey() {
  CpuRegs r;
  r.ax = 0x0000;
  CpuIntr(0x16, r);
  uint8_t ch = RegLo(r.ax);
  if (ch != 0) return ch;
  return MapScanCode(RegHi(r.ax));
}

bool DoorKeyAvailable() {
  if (LocalKeyWaiting()) return true;
  return !door.localMode && PortCharReady(door.comPort);
}

uint8_t DoorReadKey() {
  while (true) {
    while (!LocalKeyWaiting()) ReleaseTimeSlice();
    // A key that maps to 0 is no key: the wait goes on.
    uint8_t key = ReadLocalKey();
    if (key != 0) return key;
  }
}

void FlushInput() {
  while (LocalKeyWaiting()) ReadLocalKey();
  if (!door.localMode) PortFlushIn(door.comPort);
}
