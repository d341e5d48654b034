// Test rig for the UART driver: an emulated UART over an in-memory line on
// the bus, the interrupt controllers, the virtual clock and the comm
// start-up, plus a spy on the UART's register writes.
#pragma once
#include <cstdint>
#include <vector>

#include "comm/comm_init.h"
#include "comm/port.h"
#include "comm/uart_driver.h"
#include "platform/core/clock.h"
#include "platform/core/cpu.h"
#include "platform/host/line.h"
#include "platform/core/io_bus.h"
#include "platform/core/machine.h"
#include "platform/devices/pic_model.h"
#include "platform/devices/uart_model.h"
#include "platform/devices/uart_regs.h"

struct UartWrite {
  uint16_t offset;
  uint8_t value;
};

class UartRig {
 public:
  HostLine host{};
  MemoryLine* line = nullptr;
  Uart uart{};
  uint16_t base = 0x3F8;
  PortRec* port = nullptr;
  std::vector<UartWrite> writes;  // every register write the program made
  std::vector<uint16_t> reads;    // offsets of every register read
  bool spying = true;             // off: writes are not recorded (benchmarks)

  // A machine with one UART at `base` on `irq`; the comm layer started.
  void Boot(UartKind kind = UartKind::k16550A, uint16_t uartBase = 0x3F8, int irq = 4,
            bool paced = false) {
    MachineReset();
    ClockUseVirtual(2026, 3, 1, 1000);
    UartDriverResetForTest();
    PicSetup();
    base = uartBase;
    line = LineOpenMemory(host);
    UartInit(uart, kind, &host, irq, paced, 115200);
    inner_ = UartIoDevice(uart);
    IoClaim(base, kUartPortCount, IoDevice{SpyIn, SpyOut, this, SpyOutBlock});
    MachineAddDevice(MachineDevice{AdvanceUart, nullptr, nullptr, &uart});
    CommInit();
  }

  ~UartRig() {
    if (line == nullptr) return;
    if (port != nullptr) PortClose(port);
    // Nothing of the machine may reach this rig once it is gone.
    MachineRemoveDevice(&uart);
    IoRelease(base, kUartPortCount);
    if (LineIsOpen(host)) LineClose(host);
  }

  // Lets the machine run until the line's input has been taken and the
  // UART has nothing more to give (bounded).
  void Run(int touches = 64) {
    for (int i = 0; i < 100000; ++i) {
      // Bytes below the FIFO trigger level come out on the character timeout.
      if (uart.rxCount > 0) UartAdvanceTimeForTest(100000);
      MachineTouch();
      if (line->input.empty() && uart.rxCount == 0 && uart.stagingCount == 0 && --touches <= 0) {
        return;
      }
    }
  }

  void Send(const std::vector<uint8_t>& bytes) {
    line->input.insert(line->input.end(), bytes.begin(), bytes.end());
    Run();
  }
  void SendFill(std::size_t count, uint8_t value = 'a') {
    line->input.insert(line->input.end(), count, value);
    Run();
  }

  std::vector<uint8_t> TakeOutput() {
    std::vector<uint8_t> out = line->output;
    line->output.clear();
    return out;
  }

  unsigned ReadsOf(uint16_t offset) const {
    unsigned n = 0;
    for (uint16_t r : reads) n += r == offset ? 1u : 0u;
    return n;
  }

  unsigned WritesTo(uint16_t offset) const {
    unsigned n = 0;
    for (const UartWrite& w : writes) n += w.offset == offset ? 1u : 0u;
    return n;
  }

 private:
  IoDevice inner_{};

  static uint8_t SpyIn(void* ctx, uint16_t offset) {
    auto* rig = static_cast<UartRig*>(ctx);
    if (rig->spying) rig->reads.push_back(offset);
    return rig->inner_.in(rig->inner_.context, offset);
  }
  static void SpyOut(void* ctx, uint16_t offset, uint8_t value) {
    auto* rig = static_cast<UartRig*>(ctx);
    if (rig->spying) rig->writes.push_back({offset, value});
    rig->inner_.out(rig->inner_.context, offset, value);
  }
  static void SpyOutBlock(void* ctx, uint16_t offset, const uint8_t* data, std::size_t count) {
    auto* rig = static_cast<UartRig*>(ctx);
    if (rig->spying) {
      for (std::size_t i = 0; i < count; ++i) rig->writes.push_back({offset, data[i]});
    }
    rig->inner_.outBlock(rig->inner_.context, offset, data, count);
  }
  static void AdvanceUart(void* ctx) { UartAdvance(*static_cast<Uart*>(ctx)); }
};
