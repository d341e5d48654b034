// EMS (INT 67h) and XMS (INT 2Fh and its entry point) backed by host memory:
// detection as a DOS program does it, allocation, mapping, moves with
// conventional memory, freeing, and their size settings.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "platform/bios/bios_setup.h"
#include "platform/bios/ems_driver.h"
#include "platform/bios/xms_driver.h"
#include "platform/core/cpu.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"

namespace {

// Drives the EMS and XMS drivers as a DOS program would, through interrupts 67h and 2Fh and the
// XMS far entry point. Each test starts on a reset machine with the BIOS set up, then installs a
// driver at a chosen size or lets the setup functions read it from the environment. Results are
// checked both in the returned registers and in the drivers' own counts of handles and free
// memory.
class EmsXmsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MachineReset();
    BiosSetup();
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a leftover size would reach later tests.
    unsetenv("TESSRA_EMS_KB");
    unsetenv("TESSRA_XMS_KB");
  }
};

CpuRegs Ems(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
  CpuRegs r;
  r.ax = ax;
  r.bx = bx;
  r.dx = dx;
  CpuIntr(0x67, r);
  return r;
}

// Only the segment of the vector matters: the device name sits at offset 10 there, whatever offset
// the handler has.
bool EmsNamePresent() {
  const FarPtr v = CpuGetVector(0x67);
  return std::memcmp(MemPtr(v.seg, 10), "EMMXXXX0", 8) == 0;
}

TEST_F(EmsXmsTest, EmsPagesMapThroughTheFrameAndComeBack) {
  EXPECT_FALSE(EmsNamePresent());
  EmsInstall(64);  // four pages
  ASSERT_TRUE(EmsNamePresent());
  EXPECT_EQ(RegHi(Ems(0x4000).ax), 0);
  EXPECT_GE(RegLo(Ems(0x4600).ax), 0x32);
  const uint16_t frame = Ems(0x4100).bx;
  CpuRegs r = Ems(0x4200);
  EXPECT_EQ(r.bx, 4);
  EXPECT_EQ(r.dx, 4);
  EXPECT_EQ(RegHi(Ems(0x4300, 5).ax), 0x87);  // more than there is
  r = Ems(0x4300, 3);
  ASSERT_EQ(RegHi(r.ax), 0);
  const uint16_t handle = r.dx;
  // Three of the four pages are taken, so two exceed the one left but not the total, hence a
  // different code from the request for five.
  EXPECT_EQ(RegHi(Ems(0x4300, 2).ax), 0x88);  // more than is free
  // Write a different byte into each logical page through physical page 0.
  for (uint16_t page = 0; page < 3; ++page) {
    ASSERT_EQ(RegHi(Ems(0x4400, page, handle).ax), 0);
    // All three pages pass through the same window, so the bytes survive only if remapping keeps
    // each page's contents.
    std::memset(MemPtr(frame, 0), 'a' + page, kEmsPageBytes);
  }
  for (uint16_t page = 0; page < 3; ++page) {
    ASSERT_EQ(RegHi(Ems(0x4400, page, handle).ax), 0);
    EXPECT_EQ(MemReadB(frame, 0), 'a' + page);
    EXPECT_EQ(MemReadB(frame, kEmsPageBytes - 1), 'a' + page);
  }
  // The handle owns logical pages 0 to 2, so 3 is the first one out of range.
  EXPECT_EQ(RegHi(Ems(0x4400, 3, handle).ax), 0x8A);
  // AL selects the physical page, and the frame has only 0 to 3.
  EXPECT_EQ(RegHi(Ems(0x4404, 0, handle).ax), 0x8B);
  EXPECT_EQ(RegHi(Ems(0x4400, 0xFFFF, handle).ax), 0);  // unmap
  // Unmapping empties the window but leaves the handle allocated.
  EXPECT_EQ(EmsHandlesInUse(), 1);
  EXPECT_EQ(RegHi(Ems(0x4500, 0, handle).ax), 0);
  EXPECT_EQ(RegHi(Ems(0x4500, 0, handle).ax), 0x83);
  EXPECT_EQ(EmsHandlesInUse(), 0);
  EXPECT_EQ(EmsFreePages(), 4);
  EmsInstall(0);
  EXPECT_FALSE(EmsNamePresent());
}

TEST_F(EmsXmsTest, XmsMovesBetweenConventionalMemoryAndBlocks) {
  CpuRegs r;
  r.ax = 0x4300;
  CpuIntr(0x2F, r);
  EXPECT_NE(RegLo(r.ax), 0x80);  // no driver yet
  XmsInstall(128);
  r = CpuRegs{};
  r.ax = 0x4300;
  CpuIntr(0x2F, r);
  ASSERT_EQ(RegLo(r.ax), 0x80);
  r.ax = 0x4310;
  CpuIntr(0x2F, r);
  // The entry point comes back in ES:BX, and FarPtr takes the offset first.
  const FarPtr entry{r.bx, r.es};
  r = CpuRegs{};
  r.ax = 0x1680;  // the time-slice release still answers
  CpuIntr(0x2F, r);
  EXPECT_EQ(RegLo(r.ax), 0);

  auto call = [&](uint16_t ax, uint16_t dx = 0, uint16_t ds = 0, uint16_t si = 0) {
    CpuRegs c;
    c.ax = ax;
    c.dx = dx;
    c.ds = ds;
    c.si = si;
    EXPECT_TRUE(CpuCallFar(entry, c));
    return c;
  };
  EXPECT_EQ(call(0x0800).dx, 128);
  EXPECT_EQ(call(0x0900, 200).ax, 0);
  CpuRegs a = call(0x0900, 64);
  ASSERT_EQ(a.ax, 1);
  const uint16_t handle = a.dx;
  EXPECT_EQ(XmsFreeKb(), 64u);

  // Conventional 2000:0000 -> block offset 100 -> conventional 3000:0010.
  const uint16_t ps = 0x1000, po = 0;
  // Builds the 16-byte move descriptor at DS:SI: length, source handle and offset, then
  // destination handle and offset. With handle 0 the offset is a packed far pointer, so 0x30000010
  // means 3000:0010.
  auto move = [&](uint32_t len, uint16_t sh, uint32_t so, uint16_t dh, uint32_t doff) {
    MemWriteL(ps, po, len);
    MemWriteW(ps, po + 4, sh);
    MemWriteL(ps, po + 6, so);
    MemWriteW(ps, po + 10, dh);
    MemWriteL(ps, po + 12, doff);
    return call(0x0B00, 0, ps, po);
  };
  for (int i = 0; i < 4096; ++i) MemWriteB(0x2000, static_cast<uint16_t>(i), static_cast<uint8_t>(i * 7));
  ASSERT_EQ(move(4096, 0, 0x20000000, handle, 100).ax, 1);
  ASSERT_EQ(move(4096, handle, 100, 0, 0x30000010).ax, 1);
  EXPECT_EQ(std::memcmp(MemPtr(0x2000, 0), MemPtr(0x3000, 0x10), 4096), 0);
  // An odd length is refused.
  EXPECT_EQ(RegLo(move(3, 0, 0x20000000, handle, 0).bx), 0xA7);
  // The block is 64 KB, so offset 65536 is already one past its last byte.
  EXPECT_EQ(RegLo(move(2, 0, 0x20000000, handle, 64 * 1024).bx), 0xA6);
  EXPECT_EQ(RegLo(move(2, 9, 0, 0, 0x20000000).bx), 0xA3);
  EXPECT_EQ(XmsHandlesInUse(), 1);
  EXPECT_EQ(call(0x0A00, handle).ax, 1);
  EXPECT_EQ(call(0x0A00, handle).ax, 0);
  EXPECT_EQ(XmsHandlesInUse(), 0);
  EXPECT_EQ(XmsFreeKb(), 128u);
  XmsInstall(0);
  r = CpuRegs{};
  r.ax = 0x4300;
  CpuIntr(0x2F, r);
  EXPECT_NE(RegLo(r.ax), 0x80);
}

TEST_F(EmsXmsTest, SizeSettings) {
  std::string message;
  EXPECT_TRUE(EmsSetup(message));
  // The default is 4096 KB in pages of 16 KB, which gives 256.
  EXPECT_EQ(EmsFreePages(), 4096 / 16);
  EXPECT_TRUE(XmsSetup(message));
  EXPECT_EQ(XmsFreeKb(), 16384u);
  // Zero is a valid setting that removes the driver, unlike the malformed values below.
  setenv("TESSRA_EMS_KB", "0", 1);
  EXPECT_TRUE(EmsSetup(message));
  EXPECT_FALSE(EmsNamePresent());
  for (const char* bad : {"lots", "-1", "70000", "12k"}) {
    setenv("TESSRA_EMS_KB", bad, 1);
    // Clearing first ensures the variable's name comes from this call and not from an earlier
    // failure.
    message.clear();
    EXPECT_FALSE(EmsSetup(message)) << bad;
    EXPECT_NE(message.find("TESSRA_EMS_KB"), std::string::npos);
    setenv("TESSRA_XMS_KB", bad, 1);
    message.clear();
    EXPECT_FALSE(XmsSetup(message)) << bad;
    EXPECT_NE(message.find("TESSRA_XMS_KB"), std::string::npos);
  }
}

}  // namespace
