// The escape classes of the bytes a ZModem sender puts on the line, shared
// by the byte routine (zmodem_frames.cpp) and the block routine
// (zmodem_block.cpp). Internal to transfer/.
#pragma once
#include <array>
#include <cstdint>

// Escape classes of a byte: 0 sent as is, 1 always escaped, 2 escaped only
// under ESCCTL, 3 CR (escaped after "@").
constexpr std::array<uint8_t, 256> MakeEscapeClasses() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    if ((b & 0x60) == 0) t[b] = 2;
  }
  for (int b : {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93}) t[b] = 1;
  t[0x0D] = t[0x8D] = 3;
  return t;
}
inline constexpr std::array<uint8_t, 256> kEscapeClass = MakeEscapeClasses();

// Whether `byte` goes out as ZDLE and byte ^ 0x40 after `lastSent`.
inline bool MustEscape(uint8_t byte, bool escapeControls, uint8_t lastSent) {
  switch (kEscapeClass[byte]) {
    case 1:
      return true;
    case 2:
      return escapeControls;
    case 3:
      return escapeControls || (lastSent & 0x7F) == '@';
    default:
      return false;
  }
}
