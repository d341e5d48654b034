// The 8259 pair through its ports and the CPU's delivery: masks, EOI,
// priority, the cascade on IRQ 2, and a UART's interrupt line gated by OUT2.
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/clock.h"
#include "platform/core/cpu.h"
#include "platform/host/line.h"
#include "platform/core/io_bus.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/devices/pic_model.h"
#include "platform/boot/serial_setup.h"
#include "platform/devices/uart_regs.h"

namespace {

struct Handler {
  explicit Handler(uint8_t v) : vector(v) {}
  uint8_t vector;
  int calls = 0;
  bool eoiSlave = true, eoiMaster = true;
  std::vector<uint8_t> nested;  // IRQs raised from inside the handler
};

std::vector<int> gOrder;

void RunHandler(CpuRegs&, void* context) {
  Handler& h = *static_cast<Handler*>(context);
  ++h.calls;
  gOrder.push_back(h.vector);
  for (uint8_t irq : h.nested) {
    PicRaiseLine(irq);
    CpuSti();  // lets a higher priority in, as a handler that re-enables would
    CpuCli();
  }
  if (h.vector >= 0x70 && h.eoiSlave) IoOut(kPicSlaveCommand, kPicEoi);
  if (h.eoiMaster) IoOut(kPicMasterCommand, kPicEoi);
}

class PicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MachineReset();
    ClockUseVirtual(2026, 3, 1, 1000);
    PicSetup();
    gOrder.clear();
  }
  void Install(Handler& h) { CpuSetVector(h.vector, CpuRegisterHandler(RunHandler, &h)); }
  void Pulse(int irq) {
    PicRaiseLine(irq);
    CpuDeliverInterrupts();
    PicLowerLine(irq);
  }
};

TEST_F(PicTest, VectorBasesAndMasks) {
  EXPECT_EQ(PicGetState(false).vectorBase, 0x08);
  EXPECT_EQ(PicGetState(true).vectorBase, 0x70);
  Handler h{0x0C};
  Install(h);
  EXPECT_EQ(IoIn(kPicMasterData) & 0x10, 0x10);  // IRQ 4 masked at boot
  PicRaiseLine(4);
  CpuDeliverInterrupts();
  EXPECT_EQ(h.calls, 0);
  IoOut(kPicMasterCommand, 0x0A);  // OCW3: read IRR
  EXPECT_EQ(IoIn(kPicMasterCommand) & 0x10, 0x10);
  IoOut(kPicMasterData, static_cast<uint8_t>(IoIn(kPicMasterData) & ~0x10));
  EXPECT_EQ(h.calls, 1);  // latched while masked, delivered on unmask
  PicLowerLine(4);
}

TEST_F(PicTest, InServiceBlocksUntilEoi) {
  Handler h{0x0C};
  h.eoiMaster = false;
  Install(h);
  IoOut(kPicMasterData, 0xA8);  // IRQ 4 unmasked
  Pulse(4);
  Pulse(4);
  EXPECT_EQ(h.calls, 1);
  IoOut(kPicMasterCommand, 0x0B);  // OCW3: read ISR
  EXPECT_EQ(IoIn(kPicMasterCommand), 0x10);
  IoOut(kPicMasterCommand, kPicSpecificEoi | 4);
  EXPECT_EQ(IoIn(kPicMasterCommand), 0x00);
  Pulse(4);
  EXPECT_EQ(h.calls, 2);
}

TEST_F(PicTest, EdgeTriggeredAndWithdrawnRequests) {
  Handler h{0x0C};
  Install(h);
  IoOut(kPicMasterData, 0xA8);
  CpuCli();
  PicRaiseLine(4);
  PicLowerLine(4);  // cleared before the CPU took it: forgotten
  CpuSti();
  EXPECT_EQ(h.calls, 0);
  PicRaiseLine(4);  // rising edge
  EXPECT_EQ(h.calls, 0);
  CpuDeliverInterrupts();
  EXPECT_EQ(h.calls, 1);
  CpuDeliverInterrupts();  // still high, no new edge
  EXPECT_EQ(h.calls, 1);
  PicLowerLine(4);
}

TEST_F(PicTest, PriorityAndNesting) {
  Handler irq3{0x0B}, irq4{0x0C}, irq5{0x0D};
  Install(irq3);
  Install(irq4);
  Install(irq5);
  IoOut(kPicMasterData, 0x00);
  CpuCli();
  PicRaiseLine(4);
  PicRaiseLine(3);
  CpuSti();
  EXPECT_EQ(gOrder, (std::vector<int>{0x0B, 0x0C}));
  PicLowerLine(3);
  PicLowerLine(4);
  gOrder.clear();
  irq4.nested = {3, 5};  // IRQ 3 preempts IRQ 4, IRQ 5 waits for its EOI
  Pulse(4);
  EXPECT_EQ(gOrder, (std::vector<int>{0x0C, 0x0B, 0x0D}));
  PicLowerLine(3);
  PicLowerLine(5);
}

TEST_F(PicTest, CascadeOnIrq2NeedsBothEois) {
  Handler h{0x72};  // IRQ 10
  h.eoiMaster = false;
  Install(h);
  IoOut(kPicSlaveData, static_cast<uint8_t>(~0x04));
  IoOut(kPicMasterData, 0xBC);  // cascade input masked
  Pulse(10);
  EXPECT_EQ(h.calls, 0);
  IoOut(kPicMasterData, 0xB8);
  Pulse(10);
  EXPECT_EQ(h.calls, 1);
  Pulse(10);
  EXPECT_EQ(h.calls, 1);  // slave EOI only: master IRQ 2 is still in service
  EXPECT_EQ(PicGetState(false).isr, 0x04);
  EXPECT_EQ(PicGetState(true).isr, 0x00);
  IoOut(kPicMasterCommand, kPicEoi);
  h.eoiMaster = true;
  Pulse(10);
  Pulse(10);
  EXPECT_EQ(h.calls, 3);
  EXPECT_EQ(PicGetState(false).isr, 0);
  EXPECT_EQ(PicGetState(true).isr, 0);
}

TEST_F(PicTest, UnclaimedVectorsGetAnEoiHandler) {
  IoOut(kPicMasterData, 0x00);
  IoOut(kPicSlaveData, 0x00);
  Pulse(5);
  Pulse(11);
  EXPECT_EQ(PicGetState(false).isr, 0);
  EXPECT_EQ(PicGetState(true).isr, 0);
}

int gComCalls = 0;
void ComHandler(CpuRegs&, void*) {
  ++gComCalls;
  // Serve every pending condition, then EOI, as a driver does.
  while ((IoIn(0x3F8 + kUartIir) & kIirNoInterrupt) == 0) {
    IoIn(0x3F8 + kUartRbr);
  }
  IoOut(kPicMasterCommand, kPicEoi);
}

TEST_F(PicTest, UartLineIsGatedByOut2) {
  HostLine line{};
  MemoryLine* mem = LineOpenMemory(line);
  SerialPortsReset();
  Uart* u = SerialAttachForTest(0, line, UartKind::k16550A, false, 0);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(MemReadW(kBdaSeg, kBdaComBase), 0x3F8);
  gComCalls = 0;
  CpuSetVector(0x0C, CpuRegisterHandler(ComHandler, nullptr));
  IoOut(kPicMasterData, static_cast<uint8_t>(IoIn(kPicMasterData) & ~0x10));
  IoOut(0x3F8 + kUartIer, kIerRxData);
  IoOut(0x3F8 + kUartMcr, kMcrDtr | kMcrRts);  // OUT2 off
  mem->input = {'a'};
  MachineTouch();
  EXPECT_EQ(gComCalls, 0);
  EXPECT_EQ(IoIn(0x3F8 + kUartIir), kIirRxData);
  IoOut(0x3F8 + kUartMcr, kMcrDtr | kMcrRts | kMcrOut2);  // the line rises now
  EXPECT_EQ(gComCalls, 1);
  mem->input = {'b', 'c'};
  MachineTouch();
  EXPECT_EQ(gComCalls, 2);
  EXPECT_EQ(IoIn(0x3F8 + kUartLsr) & kLsrDataReady, 0);
  SerialPortsReset();
}

}  // namespace
