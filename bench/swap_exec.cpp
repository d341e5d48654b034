// The sysop's shell round trip: ExecProgram of a host program that does
// nothing (/bin/true), with the door's memory (about 570 KB) swapped out to
// EMS, to XMS or to a swap file and back, against a run without swapping.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/bios/bios_setup.h"
#include "platform/bios/ems_driver.h"
#include "platform/bios/xms_driver.h"
#include "platform/core/machine.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "shell/exec_program.h"
#include "shell/swap.h"

namespace {

namespace fs = std::filesystem;

struct Site {
  fs::path dir, old;
  Site() {
    char pattern[] = "/tmp/tbXXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    dir = pattern;
    old = fs::current_path();
    fs::current_path(dir);
    fs::create_directory(dir / "tmp");
    fs::create_symlink("/bin/true", dir / "TRUE.EXE");
    setenv("TMP", (dir / "tmp").c_str(), 1);
    MachineReset();
    BiosSetup();
    DosResetForTest();
    DosArenaReset();
  }
  ~Site() {
    fs::current_path(old);
    fs::remove_all(dir);
  }
};

void Run(benchmark::State& state, uint32_t emsKb, uint32_t xmsKb, uint16_t flags, uint16_t needed) {
  Site site;
  EmsInstall(emsKb);
  XmsInstall(xmsKb);
  uint16_t result = 0;
  for (auto _ : state) {
    result = ExecProgram("TRUE", "", flags, needed, false);
    if (result != 0) {
      state.SkipWithError("the child did not run");
      break;
    }
  }
  state.counters["swapped_KB"] = needed == 65535 ? MemReadW(DosPspSeg() - 1, kMcbSize) * 16.0 / 1024 : 0;
  EmsInstall(0);
  XmsInstall(0);
}

void BM_NoSwap(benchmark::State& s) { Run(s, 0, 0, kSwapFlagFile, 16); }
void BM_SwapEms(benchmark::State& s) { Run(s, 4096, 0, 0x0207, 65535); }
void BM_SwapXms(benchmark::State& s) { Run(s, 0, 16384, 0x0207, 65535); }
void BM_SwapFile(benchmark::State& s) { Run(s, 0, 0, 0x0207, 65535); }

BENCHMARK(BM_NoSwap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwapEms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwapXms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwapFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
