// The BIOS keyboard buffer, shift flags and INT 16h. The buffer lives in the
// BIOS data area as on a PC, so a program that reads or resets the head and
// tail pointers itself sees what it expects. No host input is read here.
#include "platform/bios/bios_keyboard.h"

#include <deque>

#include "platform/core/cpu.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"

namespace {

constexpr uint16_t kDefaultStart = kBdaKbdBuffer;           // 001Eh
constexpr uint16_t kDefaultEnd = kBdaKbdBuffer + 16 * 2;    // 003Eh

// Shift state that belongs to a key still in the buffer: the offset of its
// slot and the word, so that a slot reused after the program emptied the
// buffer by hand is not taken for it.
struct ShiftMark {
  uint16_t offset;
  uint16_t word;
  uint8_t flags;
};
constexpr std::size_t kMaxMarks = 64;

std::deque<ShiftMark> gMarks;
bool gFlagsFromKey = false;  // the key bits were set for a delivered key
// Keys stored and taken: the keyboard's share of idle detection.
DeviceActivity gActivity;

bool KeyboardHasWork(void*) { return DeviceActivityTakeWait(gActivity); }

struct Ring {
  uint16_t start, end;
};

// A program may move the buffer elsewhere in segment 0040h; nonsense values
// (odd, empty, reversed) fall back to the standard 16 words.
Ring Bounds() {
  uint16_t start = MemReadW(kBdaSeg, kBdaKbdStart);
  uint16_t end = MemReadW(kBdaSeg, kBdaKbdEnd);
  if (start >= end || (start & 1) != 0 || ((end - start) & 1) != 0 || end - start < 4) {
    start = kDefaultStart;
    end = kDefaultEnd;
    MemWriteW(kBdaSeg, kBdaKbdStart, start);
    MemWriteW(kBdaSeg, kBdaKbdEnd, end);
  }
  return Ring{start, end};
}

uint16_t Next(uint16_t p, Ring r) {
  p = static_cast<uint16_t>(p + 2);
  return p >= r.end ? r.start : p;
}

bool InRing(uint16_t p, Ring r) { return p >= r.start && p < r.end && ((p - r.start) & 1) == 0; }

// Head and tail, made consistent: a pointer outside the buffer empties it.
void Pointers(Ring r, uint16_t& head, uint16_t& tail) {
  head = MemReadW(kBdaSeg, kBdaKbdHead);
  tail = MemReadW(kBdaSeg, kBdaKbdTail);
  if (!InRing(head, r) || !InRing(tail, r)) {
    head = tail = r.start;
    MemWriteW(kBdaSeg, kBdaKbdHead, head);
    MemWriteW(kBdaSeg, kBdaKbdTail, tail);
  }
}

bool Occupied(uint16_t p, uint16_t head, uint16_t tail) {
  if (head <= tail) return p >= head && p < tail;
  return p >= head || p < tail;
}

void WriteKeyBits(uint8_t flags) {
  uint8_t f1 = MemReadB(kBdaSeg, kBdaShiftFlags);
  MemWriteB(kBdaSeg, kBdaShiftFlags,
            static_cast<uint8_t>((f1 & ~kShiftKeyMask) | (flags & kShiftKeyMask)));
  uint8_t f2 = MemReadB(kBdaSeg, kBdaShiftFlags2);
  uint8_t low = static_cast<uint8_t>(((flags & kShiftCtrl) ? kShift2LeftCtrl : 0) |
                                     ((flags & kShiftAlt) ? kShift2LeftAlt : 0));
  MemWriteB(kBdaSeg, kBdaShiftFlags2,
            static_cast<uint8_t>((f2 & ~(kShift2LeftCtrl | kShift2LeftAlt)) | low));
}

// The key at the head is about to be seen: show the shift state it was typed
// with. Marks for slots that no longer hold a key are stale and go.
void ShowFlagsForHead(uint16_t head, uint16_t tail, uint16_t word) {
  std::erase_if(gMarks, [&](const ShiftMark& m) { return !Occupied(m.offset, head, tail); });
  if (!gMarks.empty() && gMarks.front().offset == head && gMarks.front().word == word) {
    WriteKeyBits(gMarks.front().flags);
    gFlagsFromKey = true;
  }
}

// The buffer is empty when the program asks: a key's shift state has been
// seen by whoever handled that key, so it is released now.
void ReleaseKeyFlags() {
  gMarks.clear();
  if (gFlagsFromKey) {
    WriteKeyBits(0);
    gFlagsFromKey = false;
  }
}

bool Peek(uint16_t& word) {
  Ring r = Bounds();
  uint16_t head, tail;
  Pointers(r, head, tail);
  if (head == tail) return false;
  word = MemReadW(kBdaSeg, head);
  ShowFlagsForHead(head, tail, word);
  return true;
}

uint16_t Take() {
  Ring r = Bounds();
  uint16_t head, tail;
  Pointers(r, head, tail);
  uint16_t word = MemReadW(kBdaSeg, head);
  ShowFlagsForHead(head, tail, word);
  if (!gMarks.empty() && gMarks.front().offset == head) gMarks.pop_front();
  MemWriteW(kBdaSeg, kBdaKbdHead, Next(head, r));
  DeviceActivityNote(gActivity);
  return word;
}

bool Push(uint16_t word, bool marked, uint8_t flags) {
  Ring r = Bounds();
  uint16_t head, tail;
  Pointers(r, head, tail);
  uint16_t next = Next(tail, r);
  if (next == head) return false;
  MemWriteW(kBdaSeg, tail, word);
  MemWriteW(kBdaSeg, kBdaKbdTail, next);
  if (marked) {
    if (gMarks.size() >= kMaxMarks) gMarks.pop_front();
    gMarks.push_back(ShiftMark{tail, word, flags});
  }
  // The program has a key to act on: the idle waits stay awake for it.
  DeviceActivityNote(gActivity);
  return true;
}

void Int16(CpuRegs& r, void*) {
  uint8_t function = RegHi(r.ax);
  uint16_t word = 0;
  switch (function) {
    case 0x00:
    case 0x10: {
      MachineTouch();
      // The BIOS enables interrupts while it waits for a key.
      bool wasEnabled = CpuInterruptFlag();
      if (!wasEnabled) CpuSti();
      while (!Peek(word)) {
        ReleaseKeyFlags();
        MachineIdle();
      }
      if (!wasEnabled) CpuCli();
      r.ax = Take();
      break;
    }
    case 0x01:
    case 0x11:
      MachineTouch();
      if (Peek(word)) {
        r.ax = word;
        r.flags &= static_cast<uint16_t>(~kFlagZero);
      } else {
        ReleaseKeyFlags();
        r.flags |= kFlagZero;
      }
      break;
    case 0x02:
      SetRegLo(r.ax, MemReadB(kBdaSeg, kBdaShiftFlags));
      break;
    case 0x12: {
      uint8_t f2 = MemReadB(kBdaSeg, kBdaShiftFlags2);
      SetRegLo(r.ax, MemReadB(kBdaSeg, kBdaShiftFlags));
      // Left ctrl/alt and the lock keys held; right ctrl/alt are not tracked.
      SetRegHi(r.ax, static_cast<uint8_t>(f2 & 0x73));
      break;
    }
    case 0x05:  // store a key: CH scan code, CL character
      SetRegLo(r.ax, Push(r.cx, false, 0) ? 0 : 1);
      break;
    default:
      break;
  }
}

}  // namespace

void KeyboardSetup() {
  MemWriteW(kBdaSeg, kBdaKbdStart, kDefaultStart);
  MemWriteW(kBdaSeg, kBdaKbdEnd, kDefaultEnd);
  MemWriteW(kBdaSeg, kBdaKbdHead, kDefaultStart);
  MemWriteW(kBdaSeg, kBdaKbdTail, kDefaultStart);
  MemWriteB(kBdaSeg, kBdaShiftFlags, 0);
  MemWriteB(kBdaSeg, kBdaShiftFlags2, 0);
  gMarks.clear();
  gFlagsFromKey = false;
  gActivity = DeviceActivity{};
  MachineRemoveDevice(&gActivity);
  MachineAddDevice(MachineDevice{nullptr, nullptr, nullptr, &gActivity, KeyboardHasWork});
  CpuSetVector(0x16, CpuRegisterHandler(Int16, nullptr));
}

bool BiosKeyboardPush(uint16_t charScanWord) { return Push(charScanWord, false, 0); }

bool BiosKeyboardPushWithShift(uint16_t charScanWord, uint8_t shiftFlags) {
  return Push(charScanWord, true, static_cast<uint8_t>(shiftFlags & kShiftKeyMask));
}

int BiosKeyboardRoom() {
  Ring r = Bounds();
  uint16_t head, tail;
  Pointers(r, head, tail);
  int slots = (r.end - r.start) / 2;
  int used = ((tail - head) / 2 + slots) % slots;
  return slots - 1 - used;
}

bool BiosKeyboardHasKey() {
  Ring r = Bounds();
  uint16_t head, tail;
  Pointers(r, head, tail);
  return head != tail;
}

void BiosSetShiftFlags(uint8_t shiftFlags) {
  WriteKeyBits(shiftFlags);
  gFlagsFromKey = false;
}

uint8_t BiosShiftFlags() { return MemReadB(kBdaSeg, kBdaShiftFlags); }
