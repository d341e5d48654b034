// A whole call as processes: vrmdsp in a pseudo-terminal of its own (the
// sysop's screen and keyboard) with a caller on a TCP socket, host files in
// a temporary HALCYONBB directory, and a small screen model that follows the
// door's painting (cursor moves, SGR colours, UTF-8 glyphs) so that tests
// read cells and attributes. Every wait has a deadline. Header only.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/host_records.h"
#include "tests/free_tcp_port.h"

namespace session {

namespace fs = std::filesystem;

constexpr int kWaitLimitMs = 20000;
constexpr int kRows = 25, kCols = 80;

inline long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The terminal as the door painted it: one UTF-8 glyph and one PC attribute
// per cell, rebuilt from the painter's sequences.
struct ScreenModel {
  std::string glyph[kRows][kCols];
  uint8_t attr[kRows][kCols] = {};
  int row = 0, col = 0;
  uint8_t current = 0x07;
  std::string pending;  // an unfinished sequence or UTF-8 character
  // Called before each cursor move, so that a rig can see a state that the
  // painter showed and replaced within one read of the terminal.
  std::function<void(const ScreenModel&)> beforeMove;

  ScreenModel() { Clear(); }
  void Clear() {
    for (auto& r : glyph)
      for (auto& c : r) c = " ";
    for (auto& r : attr)
      for (auto& a : r) a = 0x07;
  }
  // PC attribute of the painter's SGR parameters (colour displays).
  void Sgr(const std::string& params) {
    static const uint8_t kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    uint8_t a = 0x07;
    bool bold = false;
    std::size_t at = 0;
    while (at <= params.size()) {
      std::size_t end = params.find(';', at);
      if (end == std::string::npos) end = params.size();
      int p = std::atoi(params.substr(at, end - at).c_str());
      if (p == 0) a = 0x07, bold = false;
      else if (p == 1) bold = true;
      else if (p == 5) a |= 0x80;
      else if (p >= 30 && p <= 37) a = static_cast<uint8_t>((a & 0xF0) | kPcOfAnsi[p - 30]);
      else if (p >= 90 && p <= 97) a = static_cast<uint8_t>((a & 0xF0) | (kPcOfAnsi[p - 90] + 8));
      else if (p >= 40 && p <= 47) a = static_cast<uint8_t>((a & 0x8F) | (kPcOfAnsi[p - 40] << 4));
      at = end + 1;
    }
    if (bold) a |= 0x08;
    current = a;
  }
  void Put(const std::string& g) {
    if (row < kRows && col < kCols) {
      glyph[row][col] = g;
      attr[row][col] = current;
    }
    if (col < kCols - 1) ++col;
  }
  void Feed(const std::string& bytes) {
    for (char ch : bytes) {
      pending += ch;
      const unsigned char first = static_cast<unsigned char>(pending[0]);
      if (first == 0x1b) {
        if (pending.size() < 2) continue;
        if (pending[1] != '[') {
          pending.clear();
          continue;
        }
        const unsigned char last = static_cast<unsigned char>(pending.back());
        if (pending.size() < 3 || last < 0x40 || last > 0x7E) {
          if (pending.size() > 32) pending.clear();
          continue;
        }
        Sequence(pending.substr(2, pending.size() - 3), static_cast<char>(last));
        pending.clear();
      } else if (first == '\r') {
        col = 0, pending.clear();
      } else if (first == '\n') {
        if (row < kRows - 1) ++row;
        pending.clear();
      } else if (first < 0x80) {
        Put(pending), pending.clear();
      } else {
        const std::size_t need = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (pending.size() >= need) Put(pending), pending.clear();
      }
    }
  }
  void Sequence(const std::string& params, char final) {
    if (!params.empty() && params[0] == '?') return;
    switch (final) {
      case 'H': {
        if (beforeMove) beforeMove(*this);
        int r = 1, c = 1;
        std::size_t semi = params.find(';');
        if (!params.empty()) r = std::atoi(params.substr(0, semi).c_str());
        if (semi != std::string::npos) c = std::atoi(params.substr(semi + 1).c_str());
        row = std::clamp(r, 1, kRows) - 1;
        col = std::clamp(c, 1, kCols) - 1;
        break;
      }
      case 'C':
        col = std::min(kCols - 1, col + (params.empty() ? 1 : std::atoi(params.c_str())));
        break;
      case 'J':
        Clear();
        break;
      case 'm':
        Sgr(params);
        break;
      default:
        break;
    }
  }
  // A screen line (1-based) of glyphs, trailing blanks kept.
  std::string Line(int line) const {
    std::string s;
    for (int c = 0; c < kCols; ++c) s += glyph[line - 1][c];
    return s;
  }
  uint8_t Attr(int column, int line) const { return attr[line - 1][column - 1]; }
};

// A free TCP port on 127.0.0.1 (bound and released at once).
using tessra_test::FreeTcpPort;

// The BBS directory with the two host files, and the door's directory.
struct Site {
  fs::path root, bbs, doorDir;
  DoorInfo drop;
  BoardConfig config;

  bool Make() {
    char pattern[] = "/tmp/tessra-session-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return false;
    root = pattern;
    bbs = root / "bbs";
    doorDir = root / "door";
    fs::create_directory(bbs);
    fs::create_directory(doorDir);
    RecSetPString(drop.bytes, kDiUserName, "JOHN CALLER");
    RecSetPString(drop.bytes, kDiLocation, "Springfield");
    RecSetU8(drop.bytes, kDiComPortNumber, 1);
    RecSetU8(drop.bytes, kDiAnsiFlag, 1);
    RecSetU8(drop.bytes, kDiLocalFlag, 0);
    RecSetI16(drop.bytes, kDiMinutesLeft, 60);
    RecSetU16(drop.bytes, kDiPageLength, 24);
    RecSetU16(drop.bytes, kDiSecurityLevel, 100);
    RecSetPString(config.bytes, kBcBoardName, "SESSION BBS");
    RecSetPString(config.bytes, kBcDisplayFileDir, (doorDir / "").string());
    RecSetPString(config.bytes, kBcUserChatColour, "\x1b[0;1;36m");
    RecSetPString(config.bytes, kBcSysopChatColour, "\x1b[0;1;33m");
    for (int n = 1; n <= 4; ++n) RecSetPString(config.bytes, BcColourString(n), "\x1b[0;37m");
    // One screen and its prompt: the door waits at the prompt for a key.
    WriteDoorFile("VRM_DSP1.CFG", "1\r\nN\r\nPress a key\r\n");
    WriteDoorFile("VRM_DSP2.CFG", "first\r\n");
    WriteDoorFile("FIRST.ANS", "Welcome\r\n");
    return true;
  }
  void WriteHostFiles() const {
    std::ofstream(bbs / "HCYDOOR.DA0", std::ios::binary)
        .write(reinterpret_cast<const char*>(drop.bytes.data()), drop.bytes.size());
    std::ofstream(bbs / "HALCYON.CF0", std::ios::binary)
        .write(reinterpret_cast<const char*>(config.bytes.data()), config.bytes.size());
  }
  void WriteDoorFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(doorDir / name, std::ios::binary) << bytes;
  }
  DoorInfo DropNow() const {
    DoorInfo back;
    std::ifstream in(bbs / "HCYDOOR.DA0", std::ios::binary);
    in.read(reinterpret_cast<char*>(back.bytes.data()), back.bytes.size());
    return back;
  }
  ~Site() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

// The door in its pseudo-terminal.
struct Door {
  pid_t pid = -1;
  int master = -1;
  ScreenModel screen;
  std::string painted;  // every byte the door sent to its terminal

  // `env`: NAME=value entries set, bare NAME entries removed from the
  // door's environment; `binary`: the door program to run.
  bool Start(const Site& site, int port, const std::vector<std::string>& env = {},
             const std::string& binary = TESSRA_BINARY_DIR "/vrmdsp") {
    winsize size{};
    size.ws_row = kRows;
    size.ws_col = kCols;
    const std::string com = "tcp-listen:127.0.0.1:" + std::to_string(port);
    const std::string home = site.bbs.string(), dir = site.doorDir.string();
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return false;
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      setenv("TESSRA_CONSOLE", "auto", 1);
      setenv("TERM", "xterm", 1);
      setenv("HALCYONBB", home.c_str(), 1);
      setenv("TESSRA_COM1", com.c_str(), 1);
      for (const std::string& e : env) {
        if (e.find('=') == std::string::npos) unsetenv(e.c_str());
        else putenv(const_cast<char*>(e.c_str()));
      }
      execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return true;
  }
  // Reads the terminal until `done` holds on the screen model or the limit passes.
  bool WaitScreen(const std::function<bool(const ScreenModel&)>& done, int limitMs = kWaitLimitMs) {
    const long long deadline = NowMs() + limitMs;
    while (!done(screen)) {
      const long long left = deadline - NowMs();
      if (left <= 0 || !ReadSome(static_cast<int>(left))) return done(screen);
    }
    return true;
  }
  bool WaitLine(int line, const std::string& start, int limitMs = kWaitLimitMs) {
    return WaitScreen([&](const ScreenModel& s) { return s.Line(line).rfind(start, 0) == 0; }, limitMs);
  }
  void Press(const std::string& keys) {
    (void)!::write(master, keys.data(), keys.size());
    // The terminal's key decoder completes a lone ESC after a short pause;
    // keys written apart stay apart.
    ::poll(nullptr, 0, 120);
  }
  // The exit code, reading the terminal to the end; -1 when the limit passed.
  int Finish(int limitMs = kWaitLimitMs) {
    const long long deadline = NowMs() + limitMs;
    while (NowMs() < deadline) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        while (ReadSome(50)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ReadSome(20);
    }
    return -1;
  }
  bool ReadSome(int timeoutMs) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[8192];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return false;
    painted.append(buf, static_cast<std::size_t>(n));
    screen.Feed(std::string(buf, static_cast<std::size_t>(n)));
    return true;
  }
  ~Door() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) ::close(master);
  }
};

// The caller's end of the socket.
struct Caller {
  int fd = -1;
  std::string received;
  std::size_t seen = 0;
  bool closed = false;

  bool Connect(int port, int limitMs = kWaitLimitMs) {
    const long long deadline = NowMs() + limitMs;
    while (NowMs() < deadline) {
      fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
      ::close(fd);
      fd = -1;
      ::poll(nullptr, 0, 20);
    }
    return false;
  }
  bool Send(const std::string& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  bool ReadSome(int timeoutMs) {
    if (closed) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[8192];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      closed = true;
      return false;
    }
    received.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  // Reads until `text` has come after what earlier waits consumed.
  bool ReadUntil(const std::string& text, int limitMs = kWaitLimitMs) {
    const long long deadline = NowMs() + limitMs;
    while (true) {
      std::size_t at = received.find(text, seen);
      if (at != std::string::npos) {
        seen = at + text.size();
        return true;
      }
      const long long left = deadline - NowMs();
      if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
    }
  }
  // What came since the last wait, after a quiet spell of `quietMs`.
  std::string TakeNew(int quietMs = 300) {
    while (ReadSome(quietMs)) {
    }
    std::string fresh = received.substr(seen);
    seen = received.size();
    return fresh;
  }
  bool ReadToEnd(int limitMs = kWaitLimitMs) {
    const long long deadline = NowMs() + limitMs;
    while (!closed && NowMs() < deadline) ReadSome(50);
    return closed;
  }
  ~Caller() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace session
