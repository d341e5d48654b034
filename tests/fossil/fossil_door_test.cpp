// The door's start-up on a FOSSIL line: a drop file whose comm-driver byte
// is 3 opens COM1 through the resident FOSSIL, with the door's options,
// flow control and DTR; no FOSSIL and no carrier end the start-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "tests/fossil/fossil_rig.h"
#include "tests/host/host_test_support.h"
#include "platform/dos/dos_env.h"
#include "platform/bios/text_console.h"
#include "runtime/door_startup.h"
#include "runtime/host_records.h"

namespace {

std::string gOut;
void Capture(std::string_view text) { gOut += text; }

class FossilDoor : public HostDirTest {
 protected:
  MemoryLine* line = nullptr;
  Uart* uart = nullptr;

  void SetUp() override {
    HostDirTest::SetUp();
    ClockUseVirtual(1995, 3, 7, 600000);
    consoleDirectVideo = true;
    UartDriverResetForTest();
    SerialPortsReset();
    PicSetup();
    HostLine host{};
    line = LineOpenMemory(host);
    uart = SerialAttachForTest(0, host, UartKind::k16550A, false, 0);
    CommInit();
    gOut.clear();
    SetStdOutWriter(Capture);
    ::setenv("HALCYONBB", dir.c_str(), 1);
  }
  void TearDown() override {
    // The door's own end releases the port and the modem record.
    if (door.comPort != nullptr) (void)ExitCodeOf([] { Halt(0); });
    SetStdOutWriter(nullptr);
    ::unsetenv("HALCYONBB");
    SerialPortsReset();
    FossilPortsReset();
    HostDirTest::TearDown();
  }
  static void Fossil(const char* setting) {
    ::setenv("TESSRA_FOSSIL", setting, 1);
    std::string message;
    ASSERT_TRUE(FossilSetup(message)) << message;
    ::unsetenv("TESSRA_FOSSIL");
  }
  void WriteHostFiles(uint8_t commDriver) {
    std::vector<uint8_t> drop(kDoorInfoSize, 0);
    drop[kDiAnsiFlag] = 1;
    drop[kDiLocalFlag] = 0;
    drop[kDiMinutesLeft] = 30;
    drop[kDiComPortNumber] = 1;
    drop[kDiCommDriver] = commDriver;
    WriteFile("HCYDOOR.DA0", drop);
    WriteFile("HALCYON.CF0", std::vector<uint8_t>(kBoardConfigSize, 0));
  }
  static int Start() {
    const char* params[] = {"vrmdsp"};
    ProgramSetArgs(1, params);
    return ExitCodeOf(DoorStartup);
  }
};

TEST_F(FossilDoor, CommDriverThreeOpensComOneThroughTheFossil) {
  Fossil("on");
  WriteHostFiles(kCommDriverFossil);
  ASSERT_EQ(Start(), -1) << gOut;
  EXPECT_FALSE(door.uartInUse);
  EXPECT_FALSE(door.localMode);
  EXPECT_TRUE(door.carrierCheck);
  PortRec* p = door.comPort;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->tableIndex, 9);
  EXPECT_EQ(p->comName, 0);
  EXPECT_FALSE(p->buffersAccessible);
  // 0xA077, the FOSSIL bits switched on again, drop-on-close cleared.
  EXPECT_EQ(p->options, 0xA057);
  EXPECT_EQ(PortHWFlowState(p), 1);
  EXPECT_EQ(p->mcrShadow & 3, 3);
  EXPECT_EQ(PortDriverTable.portGetChar, fossil_detail::FossilGetChar);
  // The UART driver never took the port: no interrupts, no FIFO set-up.
  EXPECT_EQ(uart->ier, 0);
  EXPECT_FALSE(uart->fifoOn);
  EXPECT_TRUE(line->dtr);

  // The caller's line works both ways through the FOSSIL.
  line->input = {'y'};
  MachineTouch();
  uint8_t ch = 0;
  PortGetCharTimeout(p, ch, 18);
  EXPECT_EQ(ch, 'y');
  PortPutString(p, "Hello");
  MachineTouch();
  EXPECT_EQ(std::string(line->output.begin(), line->output.end()), "Hello");

  // The door's end closes the port and leaves DTR up for the host BBS.
  EXPECT_EQ(ExitCodeOf([] { Halt(0); }), 0);
  EXPECT_EQ(door.comPort, nullptr);
  EXPECT_EQ(PortTable[9], nullptr);
  EXPECT_TRUE(line->dtr);
  EXPECT_FALSE(line->hungUp);
}

TEST_F(FossilDoor, OtherCommDriverValuesUseTheUart) {
  Fossil("on");
  WriteHostFiles(0);
  ASSERT_EQ(Start(), -1) << gOut;
  EXPECT_TRUE(door.uartInUse);
  ASSERT_NE(door.comPort, nullptr);
  EXPECT_EQ(door.comPort->tableIndex, 1);
  EXPECT_TRUE(door.comPort->buffersAccessible);
}

TEST_F(FossilDoor, NoFossilOrNoCarrierEndsTheStartUp) {
  Fossil("off");
  WriteHostFiles(kCommDriverFossil);
  EXPECT_EQ(Start(), 2950 & 0xFF);
  EXPECT_NE(gOut.find("Failed to open port..."), std::string::npos) << gOut;
  EXPECT_EQ(door.comPort, nullptr);

  DoorStateReset();
  ProgramReset();
  CommInit();
  gOut.clear();
  Fossil("on");
  line->status = kLineCts | kLineDsr;
  EXPECT_EQ(Start(), 99);
  EXPECT_NE(gOut.find("No carrier..."), std::string::npos) << gOut;
}

}  // namespace
