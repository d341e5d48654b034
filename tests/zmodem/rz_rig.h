// The door sending files to lrzsz's rz: vrmdsp in its pseudo-terminal (the
// sysop presses Alt-Z and types the mask), the caller on a TCP socket, and
// rz started on that socket when the door's auto-start string "rz" CR has
// arrived, as a terminal program would. A telnet caller gets a libtelnet
// client between the socket and rz. Header only.
#pragma once
#include <stddef.h>  // libtelnet.h uses size_t without including it

#include <fcntl.h>
#include <libtelnet.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "tests/session/session_rig.h"

namespace rzrig {

using namespace session;

const std::string kAltZ = "\x1bz";

// A telnet client between the door's socket and the caller's end: options
// accepted as the door offers them, data decoded both ways.
struct TelnetPump {
  int tcp = -1, local = -1, far = -1;  // far: the caller's end
  telnet_t* telnet = nullptr;
  std::thread thread;
  std::atomic<bool> stop{false};

  static void Event(telnet_t*, telnet_event_t* ev, void* user) {
    TelnetPump& t = *static_cast<TelnetPump*>(user);
    if (ev->type == TELNET_EV_DATA) WriteAll(t.local, ev->data.buffer, ev->data.size);
    if (ev->type == TELNET_EV_SEND) WriteAll(t.tcp, ev->data.buffer, ev->data.size);
  }
  static void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;  // the other end is gone
      if (n <= 0) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) return;
        continue;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
  }
  bool Start(int tcpFd) {
    static const telnet_telopt_t opts[] = {{TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                                           {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                           {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                           {-1, 0, 0}};
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return false;
    tcp = tcpFd;
    local = pair[0];
    far = pair[1];
    telnet = telnet_init(opts, Event, 0, this);
    thread = std::thread([this] {
      char buf[16384];
      while (!stop) {
        pollfd p[2] = {{tcp, POLLIN, 0}, {local, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0) continue;
        if (p[0].revents & (POLLIN | POLLHUP)) {
          ssize_t n = ::recv(tcp, buf, sizeof buf, 0);
          if (n <= 0) break;
          telnet_recv(telnet, buf, static_cast<size_t>(n));
        }
        if (p[1].revents & (POLLIN | POLLHUP)) {
          ssize_t n = ::recv(local, buf, sizeof buf, 0);
          if (n <= 0) break;
          telnet_send(telnet, buf, static_cast<size_t>(n));
        }
      }
      ::shutdown(local, SHUT_WR);
    });
    return true;
  }
  ~TelnetPump() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (telnet != nullptr) telnet_free(telnet);
    if (local >= 0) ::close(local);
    if (far >= 0) ::close(far);
  }
};

// A bad line between the door and rz: once, a burst of the door's bytes is
// lost; and one byte in `corruptEvery` of them arrives changed. What rz
// says goes back unchanged.
struct NoisyRelay {
  std::size_t dropAt = 0, dropLen = 0;  // dropLen 0: nothing lost
  std::size_t corruptEvery = 0;          // 0: nothing changed
  int doorFd = -1, near = -1, far = -1;  // far: rz's end
  std::size_t passed = 0, dropped = 0, corrupted = 0;
  std::thread thread;
  std::atomic<bool> stop{false};

  bool Start(int door) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return false;
    doorFd = door;
    near = pair[0];
    far = pair[1];
    thread = std::thread([this] {
      char buf[16384];
      while (!stop) {
        pollfd p[2] = {{doorFd, POLLIN, 0}, {near, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0) continue;
        if (p[0].revents & (POLLIN | POLLHUP)) {
          ssize_t n = ::recv(doorFd, buf, sizeof buf, 0);
          if (n <= 0) break;
          std::string out;
          for (ssize_t i = 0; i < n; ++i, ++passed) {
            if (dropLen > 0 && passed >= dropAt && passed < dropAt + dropLen) {
              ++dropped;
              continue;
            }
            char c = buf[i];
            if (corruptEvery > 0 && passed % corruptEvery == corruptEvery / 2) {
              c = static_cast<char>(c ^ 0x21);
              ++corrupted;
            }
            out += c;
          }
          TelnetPump::WriteAll(near, out.data(), out.size());
        }
        if (p[1].revents & (POLLIN | POLLHUP)) {
          ssize_t n = ::recv(near, buf, sizeof buf, 0);
          if (n <= 0) break;
          TelnetPump::WriteAll(doorFd, buf, static_cast<std::size_t>(n));
        }
      }
    });
    return true;
  }
  void Stop() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  ~NoisyRelay() {
    Stop();
    if (near >= 0) ::close(near);
    if (far >= 0) ::close(far);
  }
};

// One call: the door, the caller's end of the line, and rz.
struct RzCall {
  Site site;
  Door door;
  int port = -1;
  int tcp = -1;
  int callerFd = -1;  // plain bytes of the caller (the TCP socket, or the telnet pump's end)
  std::unique_ptr<TelnetPump> pump;
  fs::path sendDir, recvDir;
  std::string rzLog;
  std::string seen;  // what the caller received before rz took over
  std::vector<std::string> before;  // screen lines 1.. before Alt-Z
  std::string notice;  // what the bar's first row said after the transfer
  std::string sawWindow;  // line 2 of the transfer window, when it was painted
  std::vector<std::string> env;  // more of the door's environment ("TZ=..." and such)
  std::unique_ptr<NoisyRelay> relay;  // set before SendWithRz: rz talks through it

  bool Make() {
    if (!site.Make()) return false;
    sendDir = site.root / "send";
    recvDir = site.root / "recv";
    fs::create_directory(sendDir);
    fs::create_directory(recvDir);
    port = FreeTcpPort();
    return port > 0;
  }
  ~RzCall() {
    pump.reset();
    if (tcp >= 0) ::close(tcp);
  }

  void WriteSend(const std::string& name, const std::string& bytes, time_t mtime = 0) const {
    std::ofstream(sendDir / name, std::ios::binary) << bytes;
    if (mtime != 0) SetTime(sendDir / name, mtime);
  }
  static void SetTime(const fs::path& path, time_t mtime) {
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static time_t MTime(const fs::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
  }

  // Reads the caller's end until `text` has arrived (byte by byte, so that
  // nothing after it is taken from rz).
  bool CallerReadUntil(const std::string& text, int limitMs = kWaitLimitMs) {
    const long long deadline = NowMs() + limitMs;
    while (seen.size() < text.size() || seen.compare(seen.size() - text.size(), text.size(), text) != 0) {
      pollfd p{callerFd, POLLIN, 0};
      door.ReadSome(0);
      if (NowMs() > deadline) return false;
      if (::poll(&p, 1, 20) <= 0) continue;
      char c;
      if (::recv(callerFd, &c, 1, 0) != 1) return false;
      seen += c;
    }
    return true;
  }

  // Starts the door, connects the caller and waits for the door's prompt.
  // `moreOptions` (",utf8" ...) go after the line's other options.
  bool Begin(bool telnet = false, const std::string& moreOptions = "") {
    site.WriteHostFiles();
    std::vector<std::string> doorEnv = {"TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(port) +
                                        (telnet ? ",telnet" : "") + moreOptions};
    doorEnv.insert(doorEnv.end(), env.begin(), env.end());
    if (!door.Start(site, port, doorEnv)) return false;
    const long long deadline = NowMs() + kWaitLimitMs;
    while (NowMs() < deadline) {
      tcp = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
      ::close(tcp);
      tcp = -1;
      ::poll(nullptr, 0, 20);
    }
    if (tcp < 0) return false;
    callerFd = tcp;
    if (telnet) {
      pump = std::make_unique<TelnetPump>();
      if (!pump->Start(tcp)) return false;
      callerFd = pump->far;
    }
    return CallerReadUntil("Press a key") && door.WaitLine(2, "Press a key");
  }

  // Alt-Z and the mask at the prompt, up to the door's auto-start string.
  bool StartSend(const std::string& mask) {
    door.Press(kAltZ);
    if (!door.WaitScreen([](const ScreenModel& s) { return s.Line(1).find("Enter path") != std::string::npos; }))
      return false;
    door.Press(mask + "\r");
    return CallerReadUntil("rz\r");
  }

  // Alt-Z and the mask at the prompt, then rz with `args` on the caller's
  // line once the auto-start string came; rz's exit code (-1 on a hang).
  int SendWithRz(const std::string& mask, const std::vector<std::string>& args = {}, int limitMs = 120000) {
    for (int line = 1; line <= kRows; ++line) before.push_back(door.screen.Line(line));
    door.Press(kAltZ);
    if (!door.WaitScreen([](const ScreenModel& s) { return s.Line(1).find("Enter path") != std::string::npos; }))
      return -2;
    door.Press(mask + "\r");
    door.screen.beforeMove = [this](const ScreenModel& s) { NoteNotice(s); };
    if (!CallerReadUntil("rz\r")) return -3;
    int rzFd = callerFd;
    if (relay) {
      if (!relay->Start(callerFd)) return -4;
      rzFd = relay->far;
    }
    const std::string log = (site.root / "rz.log").string();
    std::vector<std::string> argText = {"rz"};
    for (const auto& a : args) argText.push_back(a);
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string dir = recvDir.string();
    pid_t rz = fork();
    if (rz == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      dup2(rzFd, 0);
      dup2(rzFd, 1);
      int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      execvp("rz", argv.data());
      _exit(127);
    }
    const long long deadline = NowMs() + limitMs;
    int status = 0;
    while (waitpid(rz, &status, WNOHANG) != rz) {
      if (NowMs() > deadline) {
        kill(rz, SIGKILL);
        waitpid(rz, nullptr, 0);
        if (relay) relay->Stop();
        rzLog = Read(log);
        return -1;
      }
      door.ReadSome(20);
      if (door.screen.Line(1).find("[DownLoading]-") != std::string::npos) sawWindow = door.screen.Line(2);
    }
    if (relay) relay->Stop();
    rzLog = Read(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // After the transfer: the sysop is told how it ended on the bar's rows,
  // then the local screen is back as it was before Alt-Z, and a key ends
  // the door.
  int End() {
    if (!Settled()) return -2;
    char k = 'x';
    if (::send(callerFd, &k, 1, MSG_NOSIGNAL) != 1) return -3;
    return door.Finish();
  }
  // The first whole notice on the bar's first row: "[ text ]" on the rule,
  // neither the mask prompt nor the transfer window. The notice shows for
  // about 2 s, and a test slowed down by a loaded machine may read its
  // painting and the rows' return in one go; the screen model reports each
  // state before a cursor move, so the notice is seen all the same.
  void NoteNotice(const ScreenModel& s) {
    if (!notice.empty()) return;
    const std::string first = s.Line(1);
    const std::size_t open = first.find("[ ");
    if (open == std::string::npos || first.find(" ]", open) == std::string::npos) return;
    if (first.find("Enter path") != std::string::npos || first.find("DownLoading") != std::string::npos) return;
    notice = first;
  }
  // The notice came and went, and the screen is as before Alt-Z.
  bool Settled() {
    return door.WaitScreen([this](const ScreenModel& s) {
      NoteNotice(s);
      for (int line = 1; line <= kRows; ++line)
        if (s.Line(line) != before[line - 1]) return false;
      return !notice.empty();
    });
  }
};

// A file's modification time as DOS keeps it (two-second steps).
inline time_t DosRounded(time_t t) { return t - (t % 2); }

inline std::string Random(std::size_t size, uint32_t seed) {
  std::string s(size, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace rzrig
