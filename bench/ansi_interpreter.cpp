// Throughput of the local ANSI interpreter alone on a large, realistic ANSI
// stream (colour changes, cursor moves, save/restore, CP437 art, text lines,
// 80-column wrap), drawn into emulated video memory.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "console/ansi_interpreter.h"
#include "platform/core/clock.h"
#include "platform/core/machine.h"
#include "platform/bios/text_console.h"
#include "platform/bios/video_bios.h"

namespace {

std::string MakeAnsiStream(std::size_t bytes) {
  std::mt19937 rng(1995);
  const char* words[] = {"the", "caller", "door", "message", "board", "files", "welcome",
                         "sysop", "node", "time", "left", "minutes", "download", "news"};
  const char* colours[] = {"\x1b[0;1;33m", "\x1b[0;36m", "\x1b[1;37;44m", "\x1b[0;31m",
                           "\x1b[35m",     "\x1b[0m",    "\x1b[1;32;40m", "\x1b[5;37;41m"};
  std::string s;
  s.reserve(bytes + 512);
  while (s.size() < bytes) {
    switch (rng() % 10) {
      case 0: {  // a framed box line of CP437 box characters
        s += colours[rng() % 8];
        s += '\xDA';
        s.append(60, '\xC4');
        s += "\xBF\r\n\xB3";
        s += "\x1b[0;1;37m  Tessra news  \x1b[0;36m";
        s.append(45, ' ');
        s += "\xB3\r\n\xC0";
        s.append(60, '\xC4');
        s += "\xD9\r\n";
        break;
      }
      case 1: {  // block art: shaded blocks in several colours
        for (int i = 0; i < 8; ++i) {
          s += colours[rng() % 8];
          s.append(rng() % 9 + 2, "\xDB\xB2\xB1\xB0"[rng() % 4]);
        }
        s += "\r\n";
        break;
      }
      case 2:  // cursor placement and save/restore around a status text
        s += "\x1b[s\x1b[" + std::to_string(rng() % 23 + 1) + ";" + std::to_string(rng() % 70 + 1) +
             "H\x1b[1;33mTime left: 42\x1b[u";
        break;
      case 3:  // relative moves
        s += "\x1b[" + std::to_string(rng() % 5 + 1) + "C\x1b[" + std::to_string(rng() % 3 + 1) + "A";
        break;
      case 4: {  // a long paragraph that wraps at column 80
        s += colours[rng() % 8];
        for (int i = 0; i < 40; ++i) {
          s += words[rng() % 14];
          s += ' ';
        }
        s += "\r\n";
        break;
      }
      case 5:
        s += "\x1b[K";
        break;
      default: {  // ordinary text lines with colour changes mid-line
        for (int i = 0; i < 9; ++i) {
          if (rng() % 3 == 0) s += colours[rng() % 8];
          s += words[rng() % 14];
          s += ' ';
        }
        s += "\r\n";
        break;
      }
    }
  }
  return s;
}

void SetUpScreen() {
  MachineReset();
  ClockUseVirtual(1995, 3, 7, 0);
  VideoInstall(VideoAdapter::vga);
  AnsiStateReset();
}

void BM_AnsiInterpreterBlock(benchmark::State& state) {
  const std::string stream = MakeAnsiStream(4 << 20);
  SetUpScreen();
  consoleDirectVideo = state.range(0) != 0;
  for (auto _ : state) {
    LocalWriteBlock(stream);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_AnsiInterpreterBlock)->Arg(1)->ArgName("direct")->Unit(benchmark::kMillisecond);

// As the output pipeline feeds it: one PString of at most 255 bytes at a time.
void BM_AnsiInterpreterPStrings(benchmark::State& state) {
  const std::string stream = MakeAnsiStream(4 << 20);
  std::vector<PString> pieces;
  for (std::size_t i = 0; i < stream.size(); i += 255) pieces.push_back(stream.substr(i, 255));
  SetUpScreen();
  for (auto _ : state) {
    for (const PString& p : pieces) LocalWrite(p);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_AnsiInterpreterPStrings)->Unit(benchmark::kMillisecond);

// One LocalWriteChar per byte, as a character-at-a-time sender does it.
void BM_AnsiInterpreterPerChar(benchmark::State& state) {
  const std::string stream = MakeAnsiStream(4 << 20);
  SetUpScreen();
  for (auto _ : state) {
    for (char c : stream) LocalWriteChar(static_cast<uint8_t>(c));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_AnsiInterpreterPerChar)->Unit(benchmark::kMillisecond);

// The BIOS path for comparison (every cell through INT 10h).
BENCHMARK(BM_AnsiInterpreterBlock)->Arg(0)->ArgName("direct")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
