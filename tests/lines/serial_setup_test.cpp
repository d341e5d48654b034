// TESSRA_COMn / TESSRA_UART parsing and wiring: bad settings name their
// variable, `none` leaves the bus empty, an fd: port gets a UART at its base,
// the BIOS COM table and a working path from the register to the socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/core/clock.h"
#include "platform/core/io_bus.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/core/settings.h"
#include "platform/boot/serial_setup.h"
#include "platform/devices/uart_regs.h"

namespace {

class SerialSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clear();
    MachineReset();
    ClockUseVirtual(2026, 3, 1, 1000);
  }
  void TearDown() override {
    SerialPortsReset();
    Clear();
  }
  static void Clear() {
    for (int com = 1; com <= 8; ++com) unsetenv(("TESSRA_COM" + std::to_string(com)).c_str());
    unsetenv("TESSRA_UART");
  }
};

TEST_F(SerialSetupTest, BadSettingsNameTheirVariable) {
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"TESSRA_COM1", "modem"},
      {"TESSRA_COM2", "tcp-listen:"},
      {"TESSRA_COM3", "tcp-listen:70000"},
      {"TESSRA_COM4", "tcp:2323"},
      {"TESSRA_COM5", "fd:x"},
      {"TESSRA_COM6", "fd:999"},
      {"TESSRA_COM7", "stdio,baud=9"},
      {"TESSRA_COM8", "stdio,fast"},
      {"TESSRA_COM1", "none,telnet"},
      {"TESSRA_COM1", "tty:"},
      {"TESSRA_COM2", "stdio,utf8=auto"},  // the type comes through telnet only
      {"TESSRA_COM3", "none,utf8"},
      {"TESSRA_COM4", "stdio,utf8=yes"},
      {"TESSRA_UART", "16550b"},
  };
  for (const Case& c : cases) {
    Clear();
    setenv(c.name, c.value, 1);
    std::string message;
    EXPECT_FALSE(SerialSetup(message)) << c.name << "=" << c.value;
    EXPECT_NE(message.find(c.name), std::string::npos) << message;
    EXPECT_EQ(SerialPortUart(0), nullptr);
  }
  Clear();
  setenv("TESSRA_COM1", "stdio", 1);
  setenv("TESSRA_COM2", "STDIO,telnet", 1);
  std::string message;
  EXPECT_TRUE(SerialSettingUsesStdio());
  EXPECT_FALSE(SerialSetup(message));  // one stdin cannot be two lines
  EXPECT_NE(message.find("TESSRA_COM2"), std::string::npos) << message;
}

TEST_F(SerialSetupTest, NonePortsHaveNoUart) {
  setenv("TESSRA_COM1", "none", 1);
  std::string message;
  ASSERT_TRUE(SerialSetup(message)) << message;
  EXPECT_FALSE(SerialSettingUsesStdio());
  for (int com = 0; com < 4; ++com) {
    EXPECT_EQ(IoIn(static_cast<uint16_t>(kSerialPortPlaces[com].base + kUartLsr)), 0xFF);
    EXPECT_EQ(MemReadW(kBdaSeg, static_cast<uint16_t>(kBdaComBase + 2 * com)), 0);
  }
  EXPECT_EQ(IoIn(kPicMasterData), 0xB8);  // the controllers exist regardless
}

TEST_F(SerialSetupTest, FdPortGetsAUartAndReachesTheSocket) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  setenv("TESSRA_COM2", ("fd:" + std::to_string(sv[0]) + ",baud=38400").c_str(), 1);
  setenv("TESSRA_UART", "16450", 1);
  std::string message;
  ASSERT_TRUE(SerialSetup(message)) << message;
  EXPECT_EQ(MemReadW(kBdaSeg, kBdaComBase), 0);
  EXPECT_EQ(MemReadW(kBdaSeg, kBdaComBase + 2), 0x2F8);
  EXPECT_EQ((MemReadW(kBdaSeg, kBdaEquipment) >> 9) & 7, 1);
  Uart* u = SerialPortUart(1);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->irq, 3);
  EXPECT_TRUE(u->paced);
  IoOut(0x2F8 + kUartLcr, kLcrDlab | 0x03);
  EXPECT_EQ(IoIn(0x2F8 + kUartDll), 3);  // 38400 as the BBS left it
  IoOut(0x2F8 + kUartLcr, 0x03);
  IoOut(0x2F8 + kUartFcr, 0xC1);
  EXPECT_EQ(IoIn(0x2F8 + kUartIir) & kIirFifoMask, 0);  // a 16450
  IoOut(0x2F8 + kUartThr, 'H');
  for (int i = 0; i < 100 && (IoIn(0x2F8 + kUartLsr) & kLsrTemt) == 0; ++i) {
    UartAdvanceTimeForTest(UartCharTimeNs(*u));
  }
  MachineIdle(0);  // flushes the line's buffer
  char c = 0;
  pollfd p{sv[1], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  ASSERT_EQ(read(sv[1], &c, 1), 1);
  EXPECT_EQ(c, 'H');
  // The caller hangs up: DCD drops in the modem status register.
  close(sv[1]);
  for (int i = 0; i < 20 && (IoIn(0x2F8 + kUartMsr) & kMsrDcd); ++i) MachineIdle(50);
  EXPECT_EQ(IoIn(0x2F8 + kUartMsr) & kMsrDcd, 0);
  MachineShutdown();
}

// COM1 with the UTF-8 translation above telnet: the UART's CP437 box corner
// reaches the socket as UTF-8 after the telnet offer, and the caller's é
// arrives in the receive register as 82h.
TEST_F(SerialSetupTest, Utf8OptionSitsAboveTelnet) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  setenv("TESSRA_COM1", ("fd:" + std::to_string(sv[0]) + ",TELNET,UTF8").c_str(), 1);
  std::string message;
  ASSERT_TRUE(SerialSetup(message)) << message;
  IoOut(0x3F8 + kUartLcr, 0x03);
  IoOut(0x3F8 + kUartThr, 0xC9);
  for (int i = 0; i < 100 && (IoIn(0x3F8 + kUartLsr) & kLsrTemt) == 0; ++i) MachineIdle(0);
  MachineIdle(0);
  std::string got;
  for (int i = 0; i < 50 && got.find("\xE2\x95\x94") == std::string::npos; ++i) {
    pollfd p{sv[1], POLLIN, 0};
    if (poll(&p, 1, 100) != 1) continue;
    char buf[256];
    ssize_t n = read(sv[1], buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_NE(got.find("\xE2\x95\x94"), std::string::npos);
  EXPECT_EQ(got.find('\xC9'), std::string::npos);
  ASSERT_EQ(write(sv[1], "\xC3\xA9", 2), 2);
  for (int i = 0; i < 50 && (IoIn(0x3F8 + kUartLsr) & kLsrDataReady) == 0; ++i) MachineIdle(20);
  EXPECT_EQ(IoIn(0x3F8 + kUartRbr), 0x82);
  close(sv[1]);
  MachineShutdown();
}

}  // namespace
