// EXEC of a host process: the program's host file, its arguments from the
// command tail (split at blanks, never through a shell, except that the
// platform's COMMAND.COM is the shell), the environment block, the standard
// handles from the job file table, the child's process group and terminal,
// the wait (which a signal to the door cuts short) and the termination word.
#include "platform/dos/dos_exec.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/core/cpu.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/dos_paths.h"

namespace {

DosExecConsole gConsole{nullptr, nullptr, nullptr};
DosExecRelay gRelay{nullptr, nullptr, nullptr};
bool (*gEndRequested)() = nullptr;
// How long one look at the child waits at most: a signal that comes just
// before a wait begins is seen after this long.
constexpr int kChildLookMs = 100;
// The descriptor the child opens its relay terminal on by name (which makes
// it the terminal of its new session), closed again before its exec.
constexpr int kControllingOpenFd = 3;
DosChildHook gChildHook = nullptr;
uint16_t gReturnCode = 0;


bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string UpperCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = DosUpperAscii(c);
  return out;
}

std::vector<std::string> SplitBlanks(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the strings of an environment block, bounded by its block's size.
bool ReadEnvBlock(uint16_t seg, std::vector<std::string>& strings) {
  const uint32_t limit =
      std::min<uint32_t>(32768, LinearAddr(kConventionalTopSeg, 0) - LinearAddr(seg, 0));
  return DosReadEnvStrings(seg, limit, strings);
}

std::string EnvValue(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& s : env) {
    if (s.size() > name.size() && s[name.size()] == '=' && UpperCopy(s.substr(0, name.size())) == name) {
      return s.substr(name.size() + 1);
    }
  }
  return {};
}

// The DOS prompt codes a POSIX shell can show: $_ new line, $p the
// directory, $g >, $l <, $b |, $q =, $$ $, $n the drive.
std::string PromptToPs1(std::string_view prompt) {
  std::string ps1;
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    if (prompt[i] != '$' || i + 1 >= prompt.size()) {
      ps1 += prompt[i];
      continue;
    }
    switch (DosUpperAscii(prompt[++i])) {
      case '_': ps1 += '\n'; break;
      case 'P': ps1 += "${PWD}"; break;
      case 'G': ps1 += '>'; break;
      case 'L': ps1 += '<'; break;
      case 'B': ps1 += '|'; break;
      case 'Q': ps1 += '='; break;
      case '$': ps1 += '$'; break;
      case 'N': ps1 += DosDefaultDrive(); break;
      case 'E': ps1 += '\x1b'; break;
      default: break;
    }
  }
  return ps1;
}

int DosErrorFromExecErrno(int error) {
  switch (error) {
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR: return kDosPathNotFound;
    case ENOEXEC: return kDosBadFormat;
    case ENOMEM:
    case E2BIG: return kDosNoMemory;
    default: return kDosAccessDenied;
  }
}

// The host descriptor for standard handle `which`: its file, the console
// for the console device (the relay's terminal when the console is carried,
// else the terminal opened afresh, so the child gets a blocking descriptor of
// its own), else /dev/null for input and stderr for output.
int ChildStdFd(int which, int relayFd) {
  int fd = -1, device = -1;
  if (DosHandleTarget(static_cast<DosHandle>(which), fd, device) == kDosOk && fd >= 0) {
    return fcntl(fd, F_DUPFD_CLOEXEC, 10);
  }
  if (device >= 0 && device <= 2) {
    if (relayFd >= 0) return fcntl(relayFd, F_DUPFD_CLOEXEC, 10);
    const int term = gConsole.terminalFd != nullptr ? gConsole.terminalFd() : -1;
    if (term >= 0) {
      const std::string path = "/proc/self/fd/" + std::to_string(term);
      int fresh = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (fresh >= 0) return fresh;
    }
    if (device != 0) return fcntl(2, F_DUPFD_CLOEXEC, 10);
  }
  return open("/dev/null", O_RDWR | O_CLOEXEC);
}

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for the child; a signal to the door ends it, first kindly.
int WaitForChild(pid_t pid, bool relayed) {
  int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool ending = false, killed = false;
  int64_t killAtMs = 0;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    if (!ending && gEndRequested != nullptr && gEndRequested()) {
      ending = true;
      if (kill(-pid, SIGHUP) != 0) kill(pid, SIGHUP);
      kill(-pid, SIGCONT);
      killAtMs = MonotonicMs() + kChildEndGraceMs;
    }
    int waitMs = kChildLookMs;
    if (ending && !killed) {
      const int64_t left = killAtMs - MonotonicMs();
      if (left <= 0) {
        if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
        killed = true;
      } else if (left < waitMs) {
        waitMs = static_cast<int>(left);
      }
    }
    if (relayed && gRelay.carry != nullptr) {
      gRelay.carry(pidFd, waitMs);
    } else {
      pollfd p{pidFd, POLLIN, 0};
      (void)poll(&p, pidFd >= 0 ? 1 : 0, waitMs);
    }
  }
  if (pidFd >= 0) close(pidFd);
  return status;
}

}  // namespace

void DosExecSetConsole(const DosExecConsole& console) { gConsole = console; }
void DosExecSetRelay(const DosExecRelay& relay) { gRelay = relay; }
void DosExecSetEndCheck(bool (*endRequested)()) { gEndRequested = endRequested; }
void DosExecSetChildHook(DosChildHook hook) { gChildHook = hook; }

std::vector<std::string> DosExecArgs(const std::string& hostPath, bool commandInterpreter,
                                     std::string_view tail) {
  if (!commandInterpreter) {
    std::vector<std::string> args{hostPath};
    for (std::string& w : SplitBlanks(tail)) args.push_back(std::move(w));
    return args;
  }
  // COMMAND.COM: switches before /C are its own and have no meaning here;
  // "/C command" runs the command; without /C the shell is interactive.
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && IsBlank(tail[i])) ++i;
    if (i + 1 < tail.size() && tail[i] == '/' &&
        DosUpperAscii(tail[i + 1]) == 'C' && (i + 2 == tail.size() || IsBlank(tail[i + 2]))) {
      std::size_t start = i + 2;
      while (start < tail.size() && IsBlank(tail[start])) ++start;
      std::string command(tail.substr(start));
      // A batch file given by its DOS name runs as a shell script.
      std::vector<std::string> words = SplitBlanks(command);
      if (!words.empty() && words[0].size() > 4 && UpperCopy(words[0].substr(words[0].size() - 4)) == ".BAT") {
        DosHostPath path;
        if (DosMapPath(words[0], path) == kDosOk && path.exists && !path.isDir) {
          std::vector<std::string> args{"", path.host};
          for (std::size_t w = 1; w < words.size(); ++w) args.push_back(words[w]);
          return args;
        }
      }
      return {"", "-c", command};
    }
    if (i < tail.size() && tail[i] == '/') {
      while (i < tail.size() && !IsBlank(tail[i])) ++i;
      continue;
    }
    break;
  }
  return {""};
}

int DosExec(std::string_view program, uint16_t paramSeg, uint16_t paramOff) {
  gReturnCode = 0;
  DosHostPath path;
  int error = DosMapPath(program, path);
  if (error != kDosOk) return error;
  if (!path.exists) return kDosFileNotFound;
  if (path.isDir) return kDosAccessDenied;
  struct stat st;
  if (stat(path.host.c_str(), &st) != 0) return DosErrorFromExecErrno(errno);
  if (!S_ISREG(st.st_mode)) return kDosAccessDenied;
  const bool executable = access(path.host.c_str(), X_OK) == 0;
  const bool interpreter = !executable && UpperCopy(BaseName(path.host)) == "COMMAND.COM";
  if (!executable && !interpreter) return kDosBadFormat;

  // The parameter block: environment, command tail, FCBs.
  const uint16_t envSeg = MemReadW(paramSeg, paramOff);
  const uint16_t tailOff = MemReadW(paramSeg, static_cast<uint16_t>(paramOff + 2));
  const uint16_t tailSeg = MemReadW(paramSeg, static_cast<uint16_t>(paramOff + 4));
  const uint8_t tailLen = MemReadB(tailSeg, tailOff);
  if (tailLen > 126) return kDosBadFormat;
  std::string tail(reinterpret_cast<const char*>(MemPtr(tailSeg, static_cast<uint16_t>(tailOff + 1))), tailLen);
  std::vector<std::string> env;
  const uint16_t useEnv = envSeg != 0 ? envSeg : MemReadW(DosPspSeg(), kPspEnvSeg);
  if (useEnv != 0 && !ReadEnvBlock(useEnv, env)) return kDosBadEnvironment;

  std::vector<std::string> args = DosExecArgs(path.host, interpreter, tail);
  if (interpreter) {
    std::string shell = EnvValue(env, "SHELL");
    if (shell.empty()) shell = "/bin/sh";
    args[0] = shell;
    const std::string prompt = EnvValue(env, "PROMPT");
    if (!prompt.empty() && EnvValue(env, "PS1").empty()) env.push_back("PS1=" + PromptToPs1(prompt));
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The console carried to the sysop elsewhere: a terminal of the door's.
  const int relayFd = gRelay.open != nullptr ? gRelay.open() : -1;
  if (relayFd == kRelayUnavailable) return kDosTooManyOpenFiles;
  const int term = relayFd >= 0 || gConsole.terminalFd == nullptr ? -1 : gConsole.terminalFd();
  int fds[3];
  for (int i = 0; i < 3; ++i) fds[i] = ChildStdFd(i, relayFd);
  // The child's file actions and attributes: its standard handles; on the
  // relay's terminal a session of its own with that terminal as its own
  // (opened by name after the new session, which makes it so); else a
  // process group of its own, put in front on the terminal when the door
  // is, so that the terminal's keys (Ctrl-C) are the child's alone.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short spawnFlags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  char relayName[128] = {};
  if (relayFd >= 0) {
    spawnFlags |= POSIX_SPAWN_SETSID;
    if (ttyname_r(relayFd, relayName, sizeof relayName) == 0) {
      posix_spawn_file_actions_addopen(&actions, kControllingOpenFd, relayName, O_RDWR, 0);
    }
  } else {
    spawnFlags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
    if (term >= 0 && isatty(term) && tcgetpgrp(term) == getpgrp()) {
      posix_spawn_file_actions_addtcsetpgrp_np(&actions, term);
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (fds[i] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, fds[i], i);
    } else {
      posix_spawn_file_actions_addclose(&actions, i);
    }
  }
  if (relayName[0] != '\0') posix_spawn_file_actions_addclose(&actions, kControllingOpenFd);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, spawnFlags);

  // Output the devices hold for their host side goes out first: nothing
  // advances them while the child runs. The program must not end in this
  // wait, with its memory swapped out: a signal is taken after the child.
  MachineIdle(0, false);
  // While the child runs, the memory the door left free is the child's.
  DosFillFreeMemory(kChildFillByte);
  if (gChildHook != nullptr) gChildHook();
  if (gConsole.beforeChild != nullptr) gConsole.beforeChild();
  // The child's own keys go to its own process group; Ctrl-\ typed while
  // a child without one runs must not end the door either.
  struct sigaction ignore {}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  pid_t pid = -1;
  // The host shell may be named without its directory (SHELL=bash).
  const int spawnError = interpreter
                             ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data())
                             : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  if (spawnError == 0 && relayFd < 0) setpgid(pid, pid);  // as the child did; harmless after its exec
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  if (relayFd >= 0) close(relayFd);  // the child holds its terminal now
  int status = 0;
  if (spawnError == 0) status = WaitForChild(pid, relayFd >= 0);
  if (relayFd >= 0 && gRelay.close != nullptr) gRelay.close();
  // The door takes its terminal back from the child's process group (or
  // whatever group the child's shell left in front) before it uses it again.
  if (term >= 0 && isatty(term) && tcgetpgrp(term) >= 0 && tcgetpgrp(term) != getpgrp()) {
    struct sigaction oldTtou{};
    sigaction(SIGTTOU, &ignore, &oldTtou);
    (void)tcsetpgrp(term, getpgrp());
    sigaction(SIGTTOU, &oldTtou, nullptr);
  }
  sigaction(SIGQUIT, &oldQuit, nullptr);
  if (gConsole.afterChild != nullptr) gConsole.afterChild();
  if (spawnError != 0) return DosErrorFromExecErrno(spawnError);
  if (WIFEXITED(status)) {
    gReturnCode = static_cast<uint16_t>(WEXITSTATUS(status) & 0xFF);
  } else if (WIFSIGNALED(status)) {
    // Ctrl-C ends a DOS program with type 1; any other signal reads as the
    // shell's 128 + signal number.
    gReturnCode = WTERMSIG(status) == SIGINT ? 0x0100
                                             : static_cast<uint16_t>((128 + WTERMSIG(status)) & 0xFF);
  }
  return kDosOk;
}

uint16_t DosChildReturnCode() {
  const uint16_t code = gReturnCode;
  gReturnCode = 0;
  return code;
}

void DosTerminate(uint8_t code) {
  MachineShutdown();
  std::exit(code);
}

void DosGetVersion(uint8_t& major, uint8_t& minor) {
  major = kDosMajor;
  minor = kDosMinor;
}

uint8_t DosParseFcb(std::string_view text, uint8_t flags, uint16_t fcbSeg, uint16_t fcbOff,
                    std::size_t& used) {
  static constexpr std::string_view kSeparators = ":.;,=+ \t";
  static constexpr std::string_view kTerminators = ":.;,=+ \t\"/[]|<>\r";
  std::size_t i = 0;
  if ((flags & 0x01) != 0) {
    while (i < text.size() && kSeparators.find(text[i]) != std::string_view::npos) ++i;
  }
  uint8_t result = 0;
  MemWriteB(fcbSeg, fcbOff, 0);
  std::memset(MemPtr(fcbSeg, static_cast<uint16_t>(fcbOff + 1)), ' ', 11);
  if (i + 1 < text.size() && text[i + 1] == ':') {
    const char letter = DosUpperAscii(text[i]);
    std::string root;
    if (letter < 'A' || letter > 'Z' || !DosDriveRoot(letter, root)) result = 0xFF;
    MemWriteB(fcbSeg, fcbOff, static_cast<uint8_t>(letter >= 'A' && letter <= 'Z' ? letter - 'A' + 1 : 0));
    i += 2;
  }
  auto field = [&](uint16_t at, std::size_t width) {
    std::size_t n = 0;
    while (i < text.size() && kTerminators.find(text[i]) == std::string_view::npos &&
           static_cast<unsigned char>(text[i]) > ' ') {
      if (n < width) {
        if (text[i] == '*') {
          for (; n < width; ++n) MemWriteB(fcbSeg, static_cast<uint16_t>(fcbOff + at + n), '?');
        } else {
          MemWriteB(fcbSeg, static_cast<uint16_t>(fcbOff + at + n), static_cast<uint8_t>(DosUpperAscii(text[i])));
          ++n;
        }
      }
      if (text[i] == '*' || text[i] == '?') result = result == 0xFF ? 0xFF : 1;
      ++i;
    }
  };
  field(1, 8);
  if (i < text.size() && text[i] == '.') {
    ++i;
    field(9, 3);
  }
  used = i;
  return result;
}
