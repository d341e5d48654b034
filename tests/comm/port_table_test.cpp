// The driver table before any driver, PortTable and the exit handler that
// closes open ports, and the machine-class test.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "comm/port.h"
#include "comm_test_support.h"
#include "platform/bios/bios_setup.h"
#include "platform/core/cpu.h"
#include "platform/core/program.h"

namespace {

TEST(PortTable, EveryOperationAnswers8905BeforeADriverIsActive) {
  CommTestReset();
  PortLayerInit();  // stubs again, as at start-up
  PortRec rec;
  PortRec* port = &rec;
  PortSaveArea area;
  int32_t baud;
  uint8_t b1, b2, b3, ch;
  bool dtr, rts;
  uint16_t w1, w2, w3, w4;
  std::vector<std::function<void()>> ops = {
      [&] { PortOpen(0, 2400, 0, 8, 1, 100, 100, 0x77, port); },
      [&] { PortOpenKeep(0, 100, 100, port); },
      [&] { PortClose(port); },
      [&] { PortSetLine(port, 2400, 0, 8, 1); },
      [&] { PortGetLine(port, baud, b1, b2, b3, true); },
      [&] { PortSetModem(port, true, true); },
      [&] { PortGetModem(port, dtr, rts); },
      [&] { PortGetChar(port, ch); },
      [&] { PortPeekChar(port, ch, 1); },
      [&] { PortPutChar(port, 'a'); },
      [&] { PortStartTransmit(port); },
      [&] { EXPECT_FALSE(PortCharReady(port)); },
      [&] { EXPECT_FALSE(PortTransReady(port)); },
      [&] { PortSendBreak(port); },
      [&] { PortActivate(port, true); },
      [&] { PortDeactivate(port, true); },
      [&] { PortSaveState(port, area); },
      [&] { PortRestoreState(port, area); },
      [&] { EXPECT_EQ(PortLineStatus(port), 0); },
      [&] { EXPECT_EQ(PortModemStatus(port), 0); },
      [&] { PortSetHWFlow(port, true, 4000, 500, 0x0A); },
      [&] { EXPECT_EQ(PortHWFlowState(port), 0); },
      [&] { PortSetSWFlow(port, true, 4000, 500, 3); },
      [&] { EXPECT_EQ(PortSWFlowState(port), 0); },
      [&] { PortSetSWFlowChars(port, 0x11, 0x13, true); },
      [&] { PortBufferStatus(port, w1, w2, w3, w4); },
      [&] { PortFlushBuffers(port, true, true); },
      [&] { PortSetUart(2, 0x3E8, 5, 0); },
  };
  ASSERT_EQ(ops.size(), 28u);  // all 29 but PortError
  for (std::size_t i = 0; i < ops.size(); ++i) {
    AsyncStatus = 0;
    ops[i]();
    EXPECT_EQ(AsyncStatus, 8905) << "operation " << i;
    EXPECT_EQ(port, &rec) << "operation " << i;  // no other effect
  }
  // PortError is never a stub.
  EXPECT_EQ(PortDriverTable.portError, PortErrorCommon);
  PortError(port, 12922);
  EXPECT_EQ(AsyncStatus, 12922);
  // A service over a stub reports the stub's status too.
  EXPECT_FALSE(PortCarrier(port));
  EXPECT_EQ(AsyncStatus, 8905);
}

TEST(PortTable, ClosingANilReferenceDoesNothing) {
  CommTestReset();
  PortRec* port = nullptr;
  AsyncStatus = 2923;
  PortClose(port);
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_EQ(port, nullptr);
}

std::vector<int> gOrder;
void EarlierHandler() { gOrder.push_back(1); }

TEST(PortTable, ClosePortsOnExitRunsOnTheExitChainAndClosesEveryPort) {
  CommTestReset();
  for (PortRec* entry : PortTable) EXPECT_EQ(entry, nullptr);
  // The run time's own handler sits below ClosePortsOnExit.
  ProgramReset();
  gOrder.clear();
  ExitProc = EarlierHandler;
  PortLayerInit();
  PortLayerInit();  // twice: still one entry in the chain
  EXPECT_EQ(ExitProc, ClosePortsOnExit);
  fakeport::ActivateFakeDriver();
  PortRec* a = fakeport::OpenFake(100, 100);
  PortRec* b = fakeport::OpenFake(100, 100, false);
  ASSERT_EQ(PortTable[1], a);
  ASSERT_EQ(PortTable[2], b);
  // Closed by the driver that opened them even when another one is active.
  PortDriverTable = kPortDriverStubs;
  try {
    Halt(0);
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 0);
  }
  EXPECT_EQ(fakeport::OpenPorts(), 0);
  EXPECT_EQ(PortTable[1], nullptr);
  EXPECT_EQ(PortTable[2], nullptr);
  EXPECT_EQ(gOrder, std::vector<int>{1});
  EXPECT_EQ(ExitProc, nullptr);
}

struct MachineCase {
  uint8_t modelByte;    // F000:FFFE
  bool biosAnswers;     // INT 15h C0h present
  uint8_t tableModel;   // offset 2
  uint8_t tableSub;     // offset 3
  bool ps2;
};

TEST(PortTable, IsPs2MachineFromModelBytes) {
  for (MachineCase c : {
           MachineCase{0xFC, true, 0xFC, 0x01, false},  // AT clone
           MachineCase{0xFC, true, 0xFC, 0x04, true},   // PS/2 model 50
           MachineCase{0xFC, true, 0xFA, 0x00, true},   // PS/2 model 30
           MachineCase{0xFC, true, 0xF8, 0x80, false},  // sub-model bit 7
           MachineCase{0xFE, true, 0xFA, 0x00, false},  // XT model byte
           MachineCase{0xFF, true, 0xF8, 0x00, false},  // PC
           MachineCase{0xFC, false, 0xF8, 0x00, false}, // no configuration call
       }) {
    MachineReset();
    BiosSetup();
    MemWriteB(kBiosSeg, kBiosModelOff, c.modelByte);
    MemWriteB(kBiosConfigTableSeg, kBiosConfigTableOff + 2, c.tableModel);
    MemWriteB(kBiosConfigTableSeg, kBiosConfigTableOff + 3, c.tableSub);
    if (!c.biosAnswers) CpuSetVector(0x15, FarPtr{});
    EXPECT_EQ(IsPs2Machine(), c.ps2) << std::hex << int(c.modelByte) << " " << int(c.tableModel)
                                     << " " << int(c.tableSub);
  }
}

}  // namespace
