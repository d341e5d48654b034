// Throughput of DisplayFile in local mode on a 1 MB ANSI screen: the text
// file read, the line-end handling, the local ANSI interpreter, and the
// terminal painter drawing the local screen into a pseudo-terminal whose
// other end a child process drains. The painter sends video memory as a
// diff at most every 20 ms, not every byte: each pass ends when its last
// screen has been written into the pseudo-terminal, so a pass counts the
// frames painted during it and the final one. Without a pseudo-terminal it
// measures with the video-memory console alone and says so in the label.
// Beside it, its peer: the same file written into the same pseudo-terminal
// as cat writes it (the goal for the door: 200 MB/s).
#include <benchmark/benchmark.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <termios.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "platform/boot/machine_boot.h"
#include "platform/core/machine.h"
#include "platform/core/program.h"
#include "platform/host/terminal_device.h"
#include "runtime/display_file.h"
#include "runtime/door_state.h"

namespace {

constexpr std::size_t kScreenBytes = 1 << 20;

// A screen as ANSI artists make them: colour changes, box frames, shaded
// blocks, cursor moves with save and restore, and lines of text.
std::string MakeScreen() {
  std::mt19937 rng(2026);
  const char* colours[] = {"\x1b[0;1;33m", "\x1b[0;36m", "\x1b[1;37;44m", "\x1b[0;31m",
                           "\x1b[35m", "\x1b[0m", "\x1b[1;32;40m", "\x1b[5;37;41m"};
  const char* words[] = {"files", "messages", "welcome", "caller", "node", "board", "news", "time"};
  std::string s;
  while (s.size() < kScreenBytes) {
    switch (rng() % 6) {
      case 0:
        s += colours[rng() % 8];
        s += "\xC9" + std::string(58, '\xCD') + "\xBB\r\n\xBA";
        s += "\x1b[1;33m" + std::string(58, ' ') + colours[rng() % 8] + "\xBA\r\n";
        s += "\xC8" + std::string(58, '\xCD') + "\xBC\r\n";
        break;
      case 1:
        for (int i = 0; i < 10; ++i) {
          s += colours[rng() % 8];
          s.append(rng() % 6 + 1, "\xDB\xB2\xB1\xB0\xDC\xDF"[rng() % 6]);
        }
        s += "\r\n";
        break;
      case 2:
        s += "\x1b[s\x1b[" + std::to_string(rng() % 24 + 1) + ";" + std::to_string(rng() % 60 + 1) +
             "H\x1b[0;1;37mNode 1\x1b[u";
        break;
      default: {
        s += colours[rng() % 8];
        std::string line;
        while (line.size() < 70) line += std::string(words[rng() % 8]) + " ";
        s += line + "\r\n";
        break;
      }
    }
  }
  return s;
}

struct Sink {
  bool terminal = false;
  pid_t drainer = -1;
};

// Boots the machine with its local console on a new pseudo-terminal, and a
// child that reads the other end so the painter never blocks.
Sink BootWithTerminal() {
  Sink sink;
  int master = -1, slave = -1;
  char name[128];
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (openpty(&master, &slave, name, nullptr, &size) == 0) {
    pid_t pid = fork();
    if (pid == 0) {
      close(slave);
      char buf[65536];
      while (read(master, buf, sizeof buf) > 0) {
      }
      _exit(0);
    }
    close(master);
    setenv("TESSRA_CONSOLE", name, 1);
    MachineBootResult boot = MachineBoot();
    close(slave);  // the console keeps its own descriptor
    if (boot.ok && !MachineHeadless()) {
      sink.terminal = true;
      sink.drainer = pid;
      return sink;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  setenv("TESSRA_CONSOLE", "none", 1);
  MachineBoot();
  return sink;
}

void BM_DisplayFileLocal(benchmark::State& state) {
  char path[] = "/tmp/tessra-bench-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  std::string screen = MakeScreen();
  std::ofstream(path, std::ios::binary) << screen;

  Sink sink = BootWithTerminal();
  DoorStateReset();
  door.localMode = true;
  door.carrierCheck = false;
  for (auto _ : state) {
    DisplayFile(path, false);
    TerminalPaintNow();  // the screen as the file left it, on the terminal
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(screen.size()));
  state.SetLabel(sink.terminal ? "painted into a pseudo-terminal" : "video memory only (no terminal)");

  MachineShutdown();
  if (sink.drainer > 0) {
    kill(sink.drainer, SIGKILL);
    waitpid(sink.drainer, nullptr, 0);
  }
  std::remove(path);
}
BENCHMARK(BM_DisplayFileLocal)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: cat of the same screen into a pseudo-terminal drained the same
// way, in cat's 128 KiB writes. Runs after the door's figure, on a new
// pseudo-terminal of its own. Both figures are taken on the wall clock: cat
// spends most of its time waiting in write.
void BM_CatIntoPty(benchmark::State& state) {
  std::string screen = MakeScreen();
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);  // as the door's terminal is: no output processing
  tcsetattr(slave, TCSANOW, &raw);
  pid_t pid = fork();
  if (pid == 0) {
    close(slave);
    char buf[65536];
    while (read(master, buf, sizeof buf) > 0) {
    }
    _exit(0);
  }
  close(master);
  for (auto _ : state) {
    for (std::size_t at = 0; at < screen.size();) {
      ssize_t n = write(slave, screen.data() + at, std::min<std::size_t>(131072, screen.size() - at));
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(screen.size()));
  state.SetLabel("cat into a pseudo-terminal");
  close(slave);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_CatIntoPty)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
