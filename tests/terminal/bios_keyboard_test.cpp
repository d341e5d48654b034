// INT 16h over the BIOS data area buffer: status and read, wrap-around at the
// end of the buffer, a full buffer, the shift flags a key brings with it, and
// the read that waits through the machine's idle wait.
#include <gtest/gtest.h>

#include "platform/bios/bios_keyboard.h"
#include "platform/core/clock.h"
#include "platform/core/cpu.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"

namespace {

class BiosKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    MachineReset();
    ClockUseVirtual(2024, 1, 1, 0);
    KeyboardSetup();
  }
  static CpuRegs Int16(uint8_t function, uint16_t cx = 0) {
    CpuRegs r;
    r.ax = static_cast<uint16_t>(function << 8);
    r.cx = cx;
    CpuIntr(0x16, r);
    return r;
  }
  static bool KeyWaiting(uint16_t* word = nullptr) {
    CpuRegs r = Int16(0x01);
    if (word != nullptr) *word = r.ax;
    return (r.flags & kFlagZero) == 0;
  }
  static uint16_t ReadKey() { return Int16(0x00).ax; }
};

TEST_F(BiosKeyboard, StatusPeeksAndReadTakesInOrder) {
  EXPECT_FALSE(KeyWaiting());
  ASSERT_TRUE(BiosKeyboardPush(0x1E61));
  ASSERT_TRUE(BiosKeyboardPush(0x4800));
  uint16_t word = 0;
  EXPECT_TRUE(KeyWaiting(&word));
  EXPECT_EQ(word, 0x1E61);
  EXPECT_TRUE(KeyWaiting(&word));  // still there
  EXPECT_EQ(Int16(0x10).ax, 0x1E61);
  EXPECT_EQ(Int16(0x11).ax, 0x4800);
  EXPECT_EQ(ReadKey(), 0x4800);
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(BiosKeyboard, FullBufferAndWrapAround) {
  // Sixteen words hold fifteen keys: head == tail means empty.
  EXPECT_EQ(BiosKeyboardRoom(), 15);
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(BiosKeyboardPush(static_cast<uint16_t>(0x100 + i)));
  EXPECT_FALSE(BiosKeyboardPush(0x9999));
  EXPECT_EQ(BiosKeyboardRoom(), 0);
  EXPECT_EQ(Int16(0x05, 0x1234).ax & 0xFF, 1);  // store fails too
  for (int i = 0; i < 15; ++i) ASSERT_EQ(ReadKey(), 0x100 + i);
  // Many laps around the ring, with the head passing the end each time.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(BiosKeyboardPush(static_cast<uint16_t>(i)));
    ASSERT_TRUE(BiosKeyboardPush(static_cast<uint16_t>(i + 1000)));
    ASSERT_EQ(ReadKey(), i);
    ASSERT_EQ(ReadKey(), i + 1000);
    uint16_t head = MemReadW(kBdaSeg, kBdaKbdHead);
    ASSERT_GE(head, 0x1E);
    ASSERT_LT(head, 0x3E);
  }
  EXPECT_EQ(Int16(0x05, 0x2C7A).ax & 0xFF, 0);
  EXPECT_EQ(ReadKey(), 0x2C7A);
}

TEST_F(BiosKeyboard, BadPointersAreRepairedNotFollowed) {
  MemWriteW(kBdaSeg, kBdaKbdHead, 0x1F);  // odd: inside no slot
  EXPECT_FALSE(KeyWaiting());
  MemWriteW(kBdaSeg, kBdaKbdStart, 0x50);
  MemWriteW(kBdaSeg, kBdaKbdEnd, 0x40);  // end before start
  ASSERT_TRUE(BiosKeyboardPush(0x3920));
  EXPECT_EQ(MemReadW(kBdaSeg, kBdaKbdStart), 0x1E);
  EXPECT_EQ(MemReadW(kBdaSeg, kBdaKbdEnd), 0x3E);
  EXPECT_EQ(ReadKey(), 0x3920);
}

TEST_F(BiosKeyboard, ShiftFlagsLastUntilTheKeyHasBeenHandled) {
  ASSERT_TRUE(BiosKeyboardPushWithShift(0x4800, kShiftLeft));
  ASSERT_TRUE(BiosKeyboardPushWithShift(0x4800, 0));
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(BiosShiftFlags() & kShiftKeyMask, kShiftLeft);
  EXPECT_EQ(ReadKey(), 0x4800);
  // The door's hot-key handler tests Shift after reading the key.
  EXPECT_EQ(BiosShiftFlags() & kShiftKeyMask, kShiftLeft);
  EXPECT_EQ(Int16(0x02).ax & 0xFF, kShiftLeft);
  EXPECT_EQ(ReadKey(), 0x4800);
  EXPECT_EQ(BiosShiftFlags() & kShiftKeyMask, 0);

  ASSERT_TRUE(BiosKeyboardPushWithShift(0x9800, kShiftAlt | kShiftCtrl));
  EXPECT_EQ(ReadKey(), 0x9800);
  CpuRegs r = Int16(0x12);
  EXPECT_EQ(r.ax & 0xFF, kShiftAlt | kShiftCtrl);
  EXPECT_EQ(r.ax >> 8, kShift2LeftCtrl | kShift2LeftAlt);
  EXPECT_FALSE(KeyWaiting());  // asked again with nothing there: released
  EXPECT_EQ(BiosShiftFlags() & kShiftKeyMask, 0);
  EXPECT_EQ(MemReadB(kBdaSeg, kBdaShiftFlags2) & 0x03, 0);
}

TEST_F(BiosKeyboard, FlagsSetDirectlyStayAndLockBitsAreKept) {
  MemWriteB(kBdaSeg, kBdaShiftFlags, 0x20);  // NumLock on
  BiosSetShiftFlags(kShiftRight);
  EXPECT_EQ(BiosShiftFlags(), 0x21);
  ASSERT_TRUE(BiosKeyboardPush(0x5300));
  EXPECT_EQ(ReadKey(), 0x5300);
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(BiosShiftFlags(), 0x21);
  // A program that empties the buffer by hand leaves no stale shift state.
  ASSERT_TRUE(BiosKeyboardPushWithShift(0x5200, kShiftLeft));
  MemWriteW(kBdaSeg, kBdaKbdHead, MemReadW(kBdaSeg, kBdaKbdTail));
  ASSERT_TRUE(BiosKeyboardPush(0x5200));
  BiosSetShiftFlags(0);
  EXPECT_EQ(ReadKey(), 0x5200);
  EXPECT_EQ(BiosShiftFlags() & kShiftKeyMask, 0);
}

// A device that types a key after a few machine advances.
struct LateTypist {
  int advances = 0;
  int pushAt = 0;
};
void TypistAdvance(void* ctx) {
  auto* t = static_cast<LateTypist*>(ctx);
  if (++t->advances == t->pushAt) BiosKeyboardPush(0x1C0D);
}

TEST_F(BiosKeyboard, ReadWaitsInTheIdleWaitWithInterruptsOn) {
  LateTypist typist{0, 5};
  MachineAddDevice(MachineDevice{TypistAdvance, nullptr, nullptr, &typist});
  uint32_t before = ClockTicks();
  EXPECT_EQ(ReadKey(), 0x1C0D);
  EXPECT_GE(typist.advances, 5);
  EXPECT_GE(ClockTicks() - before, 3u);  // each empty pass released a tick
  EXPECT_TRUE(CpuInterruptFlag());
}

}  // namespace
