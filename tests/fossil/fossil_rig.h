// Test rig for the FOSSIL tests: COM1 as a 16550A over an in-memory line on
// the machine's serial ports, the resident FOSSIL on INT 14h (or none), the
// virtual clock, the comm start-up and the FOSSIL driver active. A spy on
// INT 14h records every call before handing it on.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/comm_init.h"
#include "comm/fossil_driver.h"
#include "comm/port.h"
#include "comm/uart_driver.h"
#include "platform/core/clock.h"
#include "platform/core/cpu.h"
#include "platform/bios/fossil_bios.h"
#include "platform/host/line.h"
#include "platform/core/machine.h"
#include "platform/devices/pic_model.h"
#include "platform/boot/serial_setup.h"
#include "platform/devices/uart_model.h"
#include "platform/devices/uart_regs.h"

struct FossilCallSeen {
  uint8_t function;
  uint8_t al;
  uint16_t dx;
};

class FossilRig {
 public:
  MemoryLine* line = nullptr;
  Uart* uart = nullptr;
  PortRec* port = nullptr;
  std::vector<FossilCallSeen> calls;

  // The machine with COM1 on a memory line (paced at `baud` when non-zero),
  // the resident FOSSIL per `fossil` ("on", "off"), the comm layer started
  // and the FOSSIL driver active.
  void Boot(const char* fossil = "on", uint32_t baud = 0) {
    MachineReset();
    ClockUseVirtual(2026, 3, 1, 1000);
    UartDriverResetForTest();
    SerialPortsReset();
    PicSetup();
    HostLine host{};
    line = LineOpenMemory(host);
    uart = SerialAttachForTest(0, host, UartKind::k16550A, baud != 0, baud);
    ::setenv("TESSRA_FOSSIL", fossil, 1);
    std::string message;
    setupOk = FossilSetup(message);
    ::unsetenv("TESSRA_FOSSIL");
    CommInit();
    ActivateFossilDriver();
  }

  ~FossilRig() {
    if (port != nullptr) PortClose(port);
    SerialPortsReset();
    FossilPortsReset();
  }

  // Puts the spy in front of whatever answers INT 14h now.
  void Spy() {
    chained_ = CpuGetVector(0x14);
    CpuSetVector(0x14, CpuRegisterHandler(SpyHandler, this));
  }
  std::vector<uint8_t> FunctionsCalled() const {
    std::vector<uint8_t> f;
    for (const FossilCallSeen& c : calls) f.push_back(c.function);
    return f;
  }
  const FossilCallSeen* LastCallOf(uint8_t function) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->function == function) return &*it;
    }
    return nullptr;
  }

  // Lets the machine run: the UART takes the line's input and the FOSSIL
  // moves it into its buffer.
  void Run(int touches = 64) {
    for (int i = 0; i < touches; ++i) MachineTouch();
  }
  void Send(const std::string& bytes) {
    line->input.insert(line->input.end(), bytes.begin(), bytes.end());
    Run();
  }
  std::string TakeOutput() {
    Run();
    std::string out(line->output.begin(), line->output.end());
    line->output.clear();
    return out;
  }

  bool setupOk = false;

 private:
  FarPtr chained_{};
  static void SpyHandler(CpuRegs& r, void* context) {
    auto* rig = static_cast<FossilRig*>(context);
    rig->calls.push_back({RegHi(r.ax), RegLo(r.ax), r.dx});
    (void)CpuCallFar(rig->chained_, r);
  }
};

// INT 14h by hand, for the resident FOSSIL's own tests.
inline CpuRegs Int14(uint8_t function, uint8_t al = 0, uint16_t dx = 0) {
  CpuRegs r;
  r.ax = RegPair(function, al);
  r.dx = dx;
  CpuIntr(0x14, r);
  return r;
}
