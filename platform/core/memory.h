// The emulated PC's real-mode address space: one byte array holding the
// interrupt vector table, the BIOS data area, video memory, the BIOS ROM bytes
// and the DOS arena. Far references are segment:offset values into it.
#pragma once
#include <cstdint>

constexpr uint32_t kMemorySize = 0x110000;  // 1 MiB plus the high memory area
extern uint8_t gMemory[kMemorySize];

struct FarPtr {
  uint16_t off = 0;
  uint16_t seg = 0;
  bool IsNil() const { return off == 0 && seg == 0; }
  bool operator==(const FarPtr&) const = default;
};

inline uint32_t LinearAddr(uint16_t seg, uint16_t off) {
  return (static_cast<uint32_t>(seg) << 4) + off;
}
inline uint8_t* MemPtr(uint16_t seg, uint16_t off) { return &gMemory[LinearAddr(seg, off)]; }

inline uint8_t MemReadB(uint16_t seg, uint16_t off) { return gMemory[LinearAddr(seg, off)]; }
inline void MemWriteB(uint16_t seg, uint16_t off, uint8_t v) { gMemory[LinearAddr(seg, off)] = v; }
inline uint16_t MemReadW(uint16_t seg, uint16_t off) {
  return static_cast<uint16_t>(MemReadB(seg, off) | (MemReadB(seg, static_cast<uint16_t>(off + 1)) << 8));
}
inline void MemWriteW(uint16_t seg, uint16_t off, uint16_t v) {
  MemWriteB(seg, off, static_cast<uint8_t>(v));
  MemWriteB(seg, static_cast<uint16_t>(off + 1), static_cast<uint8_t>(v >> 8));
}
inline uint32_t MemReadL(uint16_t seg, uint16_t off) {
  return MemReadW(seg, off) | (static_cast<uint32_t>(MemReadW(seg, static_cast<uint16_t>(off + 2))) << 16);
}
inline void MemWriteL(uint16_t seg, uint16_t off, uint32_t v) {
  MemWriteW(seg, off, static_cast<uint16_t>(v));
  MemWriteW(seg, static_cast<uint16_t>(off + 2), static_cast<uint16_t>(v >> 16));
}

// Clears the whole address space (tests and machine boot).
void MemoryReset();

// BIOS data area, segment 0040h.
constexpr uint16_t kBdaSeg = 0x0040;
constexpr uint16_t kBdaComBase = 0x00;       // 4 words: COM1..COM4 base addresses
constexpr uint16_t kBdaEquipment = 0x10;     // equipment word
constexpr uint16_t kBdaMemoryKb = 0x13;      // conventional memory in KiB
constexpr uint16_t kBdaShiftFlags = 0x17;    // keyboard shift flags
constexpr uint16_t kBdaShiftFlags2 = 0x18;   // extended shift flags
constexpr uint16_t kBdaKbdHead = 0x1A;       // keyboard buffer head offset
constexpr uint16_t kBdaKbdTail = 0x1C;       // keyboard buffer tail offset
constexpr uint16_t kBdaKbdBuffer = 0x1E;     // 16 char/scan words
constexpr uint16_t kBdaVideoMode = 0x49;     // current video mode
constexpr uint16_t kBdaColumns = 0x4A;       // screen columns (word)
constexpr uint16_t kBdaPageSize = 0x4C;      // video page size in bytes
constexpr uint16_t kBdaPageStart = 0x4E;     // active page start offset
constexpr uint16_t kBdaCursorPos = 0x50;     // 8 words: column (low), row (high)
constexpr uint16_t kBdaCursorShape = 0x60;   // end line (low), start line (high)
constexpr uint16_t kBdaActivePage = 0x62;
constexpr uint16_t kBdaCrtcBase = 0x63;      // 3D4h colour, 3B4h mono
constexpr uint16_t kBdaTickCount = 0x6C;     // ticks since midnight (dword)
constexpr uint16_t kBdaMidnight = 0x70;      // midnight passed flag
constexpr uint16_t kBdaKbdStart = 0x80;      // keyboard buffer start offset
constexpr uint16_t kBdaKbdEnd = 0x82;        // keyboard buffer end offset
constexpr uint16_t kBdaRows = 0x84;          // rows on screen minus one
constexpr uint16_t kBdaCharHeight = 0x85;    // scan lines per character (word)
constexpr uint16_t kBdaEgaInfo = 0x87;

constexpr uint16_t kVideoColourSeg = 0xB800;
constexpr uint16_t kVideoMonoSeg = 0xB000;

constexpr uint16_t kBiosSeg = 0xF000;
constexpr uint16_t kBiosModelOff = 0xFFFE;   // machine model byte
