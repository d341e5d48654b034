// The ZModem sender's work on a subpacket before it reaches the port: the
// CRC-32 and the escaping of a 1 KB block of random bytes, under the usual
// rule and with every control character escaped (ESCCTL). Bytes per second
// of file data.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "comm/comm_init.h"
#include "platform/core/machine.h"
#include "transfer/zmodem.h"

namespace {

// range(0): 1 escapes every control character.
void BM_EscapeBlock(benchmark::State& state) {
  MachineReset();
  CommInit();
  ZmodemRec* zm = nullptr;
  ZmodemInit(zm, nullptr);
  if (zm == nullptr) {
    state.SkipWithError("no sender");
    return;
  }
  zm->escapeControls = state.range(0) == 1;
  std::mt19937 random(7);
  constexpr int kBlocks = 64;
  std::vector<uint8_t> data(kBlocks * kZmBlockSize);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  std::size_t at = 0, escaped = 0;
  for (auto _ : state) {
    std::memcpy(zm->dataBuffer, data.data() + at * kZmBlockSize, kZmBlockSize);
    at = (at + 1) % kBlocks;
    zm->dataLen = kZmBlockSize;
    ZmodemEscapeBlock(*zm);
    escaped += zm->escapedLen;
    benchmark::DoNotOptimize(zm->escapeBuffer[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kZmBlockSize);
  state.counters["out/in"] = static_cast<double>(escaped) / (static_cast<double>(state.iterations()) * kZmBlockSize);
  ZmodemDone(zm);
}
BENCHMARK(BM_EscapeBlock)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
