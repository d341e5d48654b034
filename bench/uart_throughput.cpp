// Bytes per second through the UART driver's transmit path: PortPutChar (as
// the door's output does, with PortTransReady first) and PortPutBlockDirect,
// through the interrupt handler and the UART model to an in-memory line, and
// PortPutBlockDirect as the door runs it, to a descriptor line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/uartdrv/uart_rig.h"

namespace {

constexpr std::size_t kScreenBytes = 1 << 20;  // a 1 MB screen

std::vector<uint8_t> MakeScreen() {
  std::vector<uint8_t> s(kScreenBytes);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(' ' + i % 90);
  return s;
}

// range(0): 0 the virtual clock, 1 the real clock (as the door runs).
void Prepare(UartRig& rig, const benchmark::State& state) {
  rig.Boot(UartKind::k16550A);
  if (state.range(0) == 1) ClockUseReal(1.0);
  rig.spying = false;
  UartSetFifo(rig.base, true, 8);
  PortOpenKeep(0, 5000, 5000, rig.port);
  PortHWFlowEnable(rig.port, 4000, 500, kHwFlowUseRts | kHwFlowNeedCts);
  rig.line->outputLimit = kScreenBytes * 2;
}

void BM_PutChar(benchmark::State& state) {
  UartRig rig;
  Prepare(rig, state);
  std::vector<uint8_t> screen = MakeScreen();
  for (auto _ : state) {
    for (uint8_t b : screen) {
      while (!PortTransReady(rig.port)) MachineTouch();
      PortPutChar(rig.port, b);
    }
    while (rig.port->outCount != 0) MachineTouch();
    MachineTouch();
    if (rig.line->output.size() != kScreenBytes) state.SkipWithError("bytes lost");
    rig.line->output.clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kScreenBytes);
}
BENCHMARK(BM_PutChar)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The screen through PortPutBlockDirect in 4 KB blocks, as the door sends
// it, waiting for room and then for the port to empty.
void SendInBlocks(PortRec* port, const std::vector<uint8_t>& screen) {
  constexpr uint16_t kBlock = 4096;
  std::size_t sent = 0;
  while (sent < screen.size()) {
    uint16_t len = static_cast<uint16_t>(std::min<std::size_t>(kBlock, screen.size() - sent));
    if (PortOutFree(port) < len) {
      MachineTouch();
      continue;
    }
    uint16_t written = 0;
    PortPutBlockDirect(port, screen.data() + sent, len, written);
    sent += written;
  }
  while (port->outCount != 0) MachineTouch();
}

void BM_PutBlockDirect(benchmark::State& state) {
  UartRig rig;
  Prepare(rig, state);
  std::vector<uint8_t> screen = MakeScreen();
  for (auto _ : state) {
    SendInBlocks(rig.port, screen);
    MachineTouch();
    if (rig.line->output.size() != kScreenBytes) state.SkipWithError("bytes lost");
    rig.line->output.clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kScreenBytes);
}
BENCHMARK(BM_PutBlockDirect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The door's own path: PortPutBlockDirect with the real clock, the UART
// straight on the bus (no spy) and a descriptor line, which lends the UART
// its output window, writing to /dev/null and reading a pipe nobody writes
// (a caller who is there and sends nothing); no flow control.
void BM_PutBlockDirectToDescriptor(benchmark::State& state) {
  int input[2];
  FdLineSetup setup;
  if (pipe(input) == 0) {
    setup.readFd = input[0];
    setup.writeFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  HostLine host{};
  std::string message;
  if (setup.readFd < 0 || setup.writeFd < 0 || !LineOpenDescriptors(setup, host, message)) {
    state.SkipWithError("no descriptor line");
    return;
  }
  MachineReset();
  ClockUseReal(1.0);
  UartDriverResetForTest();
  PicSetup();
  Uart uart{};
  constexpr uint16_t kBase = 0x3F8;
  UartInit(uart, UartKind::k16550A, &host, 4, false, 115200);
  IoClaim(kBase, kUartPortCount, UartIoDevice(uart));
  MachineAddDevice(MachineDevice{[](void* u) { UartAdvance(*static_cast<Uart*>(u)); }, nullptr, nullptr, &uart});
  CommInit();
  UartSetFifo(kBase, true, 8);
  PortRec* port = nullptr;
  PortOpenKeep(0, 5000, 5000, port);
  std::vector<uint8_t> screen = MakeScreen();
  for (auto _ : state) {
    SendInBlocks(port, screen);
  }
  if ((host.modemStatus(host.context) & kLineDcd) == 0) state.SkipWithError("the line dropped carrier");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kScreenBytes);
  PortClose(port);
  MachineRemoveDevice(&uart);
  IoRelease(kBase, kUartPortCount);
  LineClose(host);
  close(input[1]);
}
BENCHMARK(BM_PutBlockDirectToDescriptor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
