// tessra-attach: the sysop's console of a running door, in this terminal.
// It connects to the door's console socket, paints the screens the door
// sends with the local console's own painter, and sends the keys typed here
// through the local console's key decoder; while the sysop's shell runs, its
// output and the keys typed here pass unchanged instead. Ctrl-] detaches;
// the call (and the shell) goes on. Given the launcher's state directory
// instead, it lists who is on each node.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/core/machine_devices.h"
#include "platform/core/memory.h"
#include "platform/host/console_wire.h"
#include "platform/host/terminal_keys.h"
#include "platform/host/terminal_mode.h"
#include "platform/host/terminal_render.h"
#include "platform/host/unix_socket_path.h"
#include "tools/attach/node_list.h"

namespace {

constexpr uint8_t kDetachKey = 0x1D;  // Ctrl-], as telnet has it
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

struct Attach {
  int sock = -1;
  TerminalHandle term;
  RenderState render;
  KeyDecoder decoder;
  std::string in;   // an unfinished message from the door
  bool failed = false;  // the door's side went away while keys were sent
  bool shell = false;   // the sysop's shell has the console
};

// Modes a shell's programs may have left on: the alternate screen, cursor
// and keypad application modes, bracketed paste, mouse reports; then plain
// attributes. The door's screen is painted on a terminal without them.
constexpr char kShellModesOff[] =
    "\x1b[?1049l\x1b[?1l\x1b>\x1b[?2004l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[0m\x1b[?25h";


bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
      continue;
    }
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool SendMessage(Attach& a, ConsoleMessage type, const std::string& payload);

void SendKey(void* context, uint16_t word, uint8_t flags) {
  Attach& a = *static_cast<Attach*>(context);
  std::string key;
  ConsoleAppendWord(key, word);
  key += static_cast<char>(flags);
  SendMessage(a, kConsoleKey, key);
}

bool SendMessage(Attach& a, ConsoleMessage type, const std::string& payload) {
  std::string msg;
  ConsoleAppendHeader(msg, type, payload.size());
  msg += payload;
  if (::send(a.sock, msg.data(), msg.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(msg.size())) return true;
  a.failed = true;
  return false;
}

// The terminal's size, for the door (the shell's terminal follows it).
void SendSize(Attach& a, int rows, int cols) {
  std::string size;
  ConsoleAppendWord(size, static_cast<uint16_t>(rows));
  ConsoleAppendWord(size, static_cast<uint16_t>(cols));
  SendMessage(a, kConsoleSize, size);
}

void Paint(Attach& a) {
  std::string out;
  RenderFrame(a.render, out);
  if (!out.empty()) WriteAll(a.term.writeFd, out);
  std::string leave;
  RenderLeave(a.render, leave);
  TerminalSetLeaveBytes(leave);
}

// Puts a screen message's cells and BIOS bytes where the painter reads them.
bool ApplyScreen(const uint8_t* p, std::size_t length) {
  if (length < kConsoleScreenFixed || (length - kConsoleScreenFixed) % 2 != 0) return false;
  uint16_t seg = static_cast<uint16_t>(p[0] | (p[1] << 8));
  uint16_t start = static_cast<uint16_t>(p[2] | (p[3] << 8));
  if (seg != kVideoColourSeg && seg != kVideoMonoSeg) return false;
  for (uint16_t i = 0; i < kConsoleBdaCount; ++i) {
    MemWriteB(kBdaSeg, static_cast<uint16_t>(kConsoleBdaFirst + i), p[4 + i]);
  }
  const uint8_t* cells = p + kConsoleScreenFixed;
  std::size_t count = (length - kConsoleScreenFixed) / 2;
  for (std::size_t i = 0; i < count; ++i) {
    MemWriteW(seg, static_cast<uint16_t>(start + 2 * i), static_cast<uint16_t>(cells[2 * i] | (cells[2 * i + 1] << 8)));
  }
  return true;
}

// Leaves the terminal as the door's own console does at its end: the last
// screen readable, the prompt below it; then says why.
int Leave(Attach& a, const std::string& why, int code) {
  std::string out;
  if (a.shell) {
    out = std::string(kShellModesOff) + "\r\n";
  } else {
    RenderLeave(a.render, out);
  }
  WriteAll(a.term.writeFd, out);
  TerminalSetLeaveBytes({});
  TerminalClose(a.term);
  std::cerr << "tessra-attach: " << why << "\n";
  return code;
}

// Handles every whole message in `a.in`. -1 to go on, else the exit code.
int HandleMessages(Attach& a, std::string& why) {
  std::size_t at = 0;
  int result = -1;
  bool painted = false;
  while (result < 0 && a.in.size() - at >= kConsoleHeaderSize) {
    const uint8_t* h = reinterpret_cast<const uint8_t*>(a.in.data() + at);
    uint32_t length = ConsoleLength(h);
    if (length > kConsoleMaxPayload) {
      why = "the door's console sent something that is not a screen";
      return kExitFailed;
    }
    if (a.in.size() - at < kConsoleHeaderSize + length) break;
    const uint8_t* p = h + kConsoleHeaderSize;
    std::string text(reinterpret_cast<const char*>(p), length);
    switch (h[0]) {
      case kConsoleScreen:
        // Kept while the shell runs: it is what comes back after it.
        if (ApplyScreen(p, length) && !a.shell) painted = true;
        break;
      case kConsoleBell:
        if (a.shell) break;
        if (painted) Paint(a);
        painted = false;
        WriteAll(a.term.writeFd, "\a");
        break;
      case kConsoleShellBegin:
        if (painted) Paint(a);
        painted = false;
        a.shell = true;
        KeyDecoderInit(a.decoder, SendKey, &a, KeyProfileForTerm(std::getenv("TERM")));
        WriteAll(a.term.writeFd, "\x1b[0m\x1b[?25h\x1b[H\x1b[2J");
        TerminalSetLeaveBytes("\x1b[0m\r\n");
        break;
      case kConsoleShellOutput:
        if (a.shell) WriteAll(a.term.writeFd, text);
        break;
      case kConsoleShellEnd:
        a.shell = false;
        WriteAll(a.term.writeFd, kShellModesOff);
        RenderInvalidate(a.render);
        painted = true;  // the door's screen as last sent, at once
        break;
      case kConsoleEnded:
        why = text + "; the console is closed";
        result = kExitOk;
        break;
      case kConsoleTakenOver:
        why = text + ": this console is let go, the call goes on";
        result = kExitOk;
        break;
      case kConsoleRefused:
        why = "refused: " + text;
        result = kExitFailed;
        break;
      default:
        break;
    }
    at += kConsoleHeaderSize + length;
  }
  a.in.erase(0, at);
  if (painted) Paint(a);
  return result;
}

bool Connect(const std::string& path, int& sock, std::string& message) {
  UnixSocketAddress address;
  if (!UnixSocketAddressFor(path, address, message)) return false;
  sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = sock >= 0 && ::connect(sock, reinterpret_cast<sockaddr*>(&address.addr), address.length) == 0;
  int err = errno;
  UnixSocketAddressClose(address);
  if (ok) return true;
  if (err == ENOENT) message = path + ": no door console here (is a door running on this node?)";
  else if (err == ECONNREFUSED) message = path + ": no door is serving this console (the door has ended)";
  else if (err == EACCES) message = path + ": permission denied (only the door's own user and root may attach)";
  else message = path + ": " + std::strerror(err);
  return false;
}

int Run(Attach& a) {
  std::string why;
  for (;;) {
    if (TerminalTakeResize()) {
      int rows = 24, cols = 80;
      if (TerminalSize(a.term, rows, cols)) {
        RenderResize(a.render, rows, cols);
        SendSize(a, rows, cols);
      }
      if (!a.shell) Paint(a);
    }
    pollfd fds[2] = {{a.term.readFd, POLLIN, 0}, {a.sock, POLLIN, 0}};
    int timeout = !a.shell && KeyDecoderWaiting(a.decoder) ? static_cast<int>(kEscapeWaitMs) : -1;
    int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) return Leave(a, std::strerror(errno), kExitFailed);
    if (ready == 0) KeyDecoderFlush(a.decoder);  // a lone ESC is the Esc key
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      uint8_t buf[512];
      ssize_t n = ::read(a.term.readFd, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        return Leave(a, "the terminal has gone; detached, the call goes on", kExitOk);
      if (n > 0) {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(buf, kDetachKey, static_cast<std::size_t>(n)));
        std::size_t keys = end != nullptr ? static_cast<std::size_t>(end - buf) : static_cast<std::size_t>(n);
        if (a.shell) {
          // The shell's terminal does its own line editing and keys.
          if (keys > 0) SendMessage(a, kConsoleShellInput, std::string(reinterpret_cast<char*>(buf), keys));
        } else {
          KeyDecoderFeed(a.decoder, buf, keys, MachineHostNowMs());
        }
        if (end != nullptr) {
          KeyDecoderFlush(a.decoder);
          return Leave(a, "detached; the call goes on", kExitOk);
        }
      }
    }
    KeyDecoderTick(a.decoder, MachineHostNowMs());
    if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buf[65536];
      ssize_t n = ::recv(a.sock, buf, sizeof buf, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        return Leave(a, "the door has ended; the console is closed", kExitOk);
      if (n > 0) a.in.append(buf, static_cast<std::size_t>(n));
      int code = HandleMessages(a, why);
      if (code >= 0) return Leave(a, why, code);
    }
    if (a.failed) return Leave(a, "the door has ended; the console is closed", kExitOk);
  }
}

}  // namespace

int ListNodes(const std::string& dir) {
  std::string message;
  if (NodeListWrite(dir, std::cout, message)) return kExitOk;
  std::cerr << "tessra-attach: " << message << "\n";
  return kExitFailed;
}

int main(int argc, char** argv) {
  const bool list = argc == 3 && std::string(argv[1]) == "--list";
  const bool help = argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h");
  if (!list && (argc != 2 || help || std::string(argv[1]).starts_with("--"))) {
    std::cerr << "usage: tessra-attach PATH\n"
                 "       tessra-attach [--list] STATEDIR\n"
                 "  PATH      a door's console socket, or the node directory holding it (console)\n"
                 "  STATEDIR  the launcher's state directory: lists who is on each node\n"
                 "Shows the door's local screen here and sends the keys typed here to it as\n"
                 "the sysop's keys; the sysop's shell (Alt-J) runs in this terminal.\n"
                 "Ctrl-] detaches; the call (and a shell) goes on.\n";
    return help ? kExitOk : kExitFailed;
  }
  if (list) return ListNodes(argv[2]);
  std::string path = argv[1];
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (NodeListIsStateDir(path)) return ListNodes(path);
    path += "/console";
  }

  Attach a;
  std::string message;
  if (!Connect(path, a.sock, message)) {
    std::cerr << "tessra-attach: " << message << "\n";
    return kExitFailed;
  }
  if (!TerminalOpen("/dev/tty", a.term, message) || !a.term.IsOpen()) {
    std::cerr << "tessra-attach: needs a terminal: " << message << "\n";
    return kExitFailed;
  }
  if (!TerminalEnterRaw(a.term)) {
    std::cerr << "tessra-attach: cannot put the terminal in raw mode\n";
    return kExitFailed;
  }
  int rows = 24, cols = 80;
  TerminalSize(a.term, rows, cols);
  const char* term = std::getenv("TERM");
  RenderInit(a.render, rows, cols, term != nullptr && std::strncmp(term, "linux", 5) == 0);
  KeyDecoderInit(a.decoder, SendKey, &a, KeyProfileForTerm(term));
  MemoryReset();
  SendSize(a, rows, cols);
  return Run(a);
}
