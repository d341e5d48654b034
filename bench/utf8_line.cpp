// Bytes per second through the utf8 line option: a screen of CP437 art going
// out one byte per write (as the UART model writes) and in larger writes, and
// a caller's UTF-8 coming in, each over an in-memory line. The plain memory
// line alone is the baseline.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/host/line.h"

namespace {

constexpr std::size_t kScreenBytes = 1 << 20;

// Box drawing, shades and text as ANSI art has them: half upper half.
std::vector<uint8_t> MakeScreen() {
  std::vector<uint8_t> s(kScreenBytes);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i % 2 ? 0xB0 + i % 48 : 'a' + i % 26);
  return s;
}

// range(0): 0 the memory line alone, 1 with utf8 above it. range(1): bytes per write.
void BM_Out(benchmark::State& state) {
  HostLine line{};
  MemoryLine* inner = LineOpenMemory(line);
  inner->outputLimit = kScreenBytes * 4;
  std::string message;
  if (state.range(0) == 1) LineOpenUtf8(line, Utf8LineSetup{}, line, message);
  const std::vector<uint8_t> screen = MakeScreen();
  const std::size_t piece = static_cast<std::size_t>(state.range(1));
  for (auto _ : state) {
    for (std::size_t off = 0; off < screen.size(); off += piece) {
      line.write(line.context, screen.data() + off, std::min(piece, screen.size() - off));
    }
    line.pump(line.context);
    benchmark::DoNotOptimize(inner->output.data());
    inner->output.clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kScreenBytes);
  LineClose(line);
}
BENCHMARK(BM_Out)->Args({0, 1})->Args({1, 1})->Args({1, 4096})->Unit(benchmark::kMillisecond);

void BM_In(benchmark::State& state) {
  HostLine line{};
  MemoryLine* inner = LineOpenMemory(line);
  std::string message;
  if (state.range(0) == 1) LineOpenUtf8(line, Utf8LineSetup{}, line, message);
  std::string utf8;
  for (uint8_t b : MakeScreen()) utf8 += Cp437ToUtf8(b);
  uint8_t buffer[64];  // the UART's staging size
  for (auto _ : state) {
    inner->input.assign(utf8.begin(), utf8.end());
    while (line.read(line.context, buffer, sizeof buffer) > 0) {
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(utf8.size()));
  LineClose(line);
}
BENCHMARK(BM_In)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
