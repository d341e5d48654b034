// Process and socket helpers of the remote-call tests: the temporary BBS, the
// door as a child in its own process group, and the caller's socket with
// deadline-bounded reads. Not the tests themselves.
#include "tests/remote/remote_door.h"
#include "tests/free_tcp_port.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

namespace remote {

// Only differences between two readings mean anything. Deadlines built on this clock are
// unaffected when the system time is set during a test.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

// Clamped at 0 because poll takes a negative timeout as "wait forever", so a deadline already
// passed must not turn into an endless wait.
int LeftMs(long long deadline) {
  long long left = deadline - NowMs();
  return left <= 0 ? 0 : static_cast<int>(left);
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Image(const uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace

bool DoorSite::Make(int minutesLeft) {
  // A writable array, since mkdtemp replaces the X's in place with the name it created.
  char pattern[] = "/tmp/tessra-remote-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return false;
  root = pattern;
  bbs = root / "bbs";
  doorDir = root / "door";
  fs::create_directory(bbs);
  fs::create_directory(doorDir);

  // The pattern goes in first and the named fields overwrite it. The factor 7 is odd, so the byte
  // values repeat only after 256 steps: byte 0 holds 3, byte 1 holds 10, byte 36 holds 255, and
  // byte 37 wraps from 262 to 6.
  for (std::size_t i = 0; i < drop.bytes.size(); ++i) drop.bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  RecSetPString(drop.bytes, kDiUserName, "JOHN CALLER");
  RecSetU8(drop.bytes, kDiComPortNumber, 1);
  RecSetU8(drop.bytes, kDiAnsiFlag, 1);
  RecSetU8(drop.bytes, kDiLocalFlag, 0);
  RecSetU8(drop.bytes, kDiCommDriver, 0);
  RecSetI16(drop.bytes, kDiMinutesLeft, static_cast<int16_t>(minutesLeft));
  RecSetU16(drop.bytes, kDiPageLength, 24);

  for (std::size_t i = 0; i < config.bytes.size(); ++i) config.bytes[i] = static_cast<uint8_t>(i * 13 + 5);
  RecSetPString(config.bytes, kBcBoardName, "REMOTE TEST BBS");
  // Standard UART place, so the port is COM1 as the machine has it.
  RecSetU8(config.bytes, kBcUartIrq, 0);
  RecSetU16(config.bytes, kBcUartBase, 0);
  for (int n = 1; n <= 4; ++n) RecSetPString(config.bytes, BcColourString(n), "\x1b[0;3" + std::to_string(n) + "m");

  // The records in memory stay as written here and serve later as the original that
  // DropFileDifference compares against.
  WriteBytes(bbs / "HCYDOOR.DA0", OriginalDrop());
  WriteBytes(bbs / "HALCYON.CF0", OriginalConfig());
  return true;
}

DoorSite::~DoorSite() {
  // The root is empty when Make never got its directory, and then nothing may be removed. The
  // error_code overload keeps a failed removal from throwing out of the destructor.
  if (root.empty()) return;
  std::error_code ec;
  fs::remove_all(root, ec);
}

void DoorSite::WriteDoorFile(const std::string& name, const std::string& bytes) const {
  WriteBytes(doorDir / name, bytes);
}

void DoorSite::WriteSettings(const std::string& count, const std::string& clear,
                             const std::string& prompt) const {
  WriteDoorFile("VRM_DSP1.CFG", count + "\r\n" + clear + "\r\n" + prompt + "\r\n");
}

void DoorSite::WriteList(const std::vector<std::string>& names) const {
  std::string text;
  for (const std::string& n : names) text += n + "\r\n";
  WriteDoorFile("VRM_DSP2.CFG", text);
}

// Reads to the end of the stream instead of asking for a size, so it also works on /proc files,
// which report size 0. A file that cannot be opened gives an empty string.
std::string DoorSite::ReadFile(const fs::path& path) const {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string DoorSite::OriginalDrop() const { return Image(drop.bytes.data(), drop.bytes.size()); }
std::string DoorSite::OriginalConfig() const { return Image(config.bytes.data(), config.bytes.size()); }

std::string DoorSite::DropFileDifference(int low, int high) const {
  std::string now = DropFileNow();
  std::string before = OriginalDrop();
  // Must come before the memcpy below, which copies as many bytes as the file now has into a
  // record of fixed size. A missing file ends here too, with 0 bytes.
  if (now.size() != before.size()) {
    return "drop file is " + std::to_string(now.size()) + " bytes, was " + std::to_string(before.size());
  }
  DoorInfo back;
  std::memcpy(back.bytes.data(), now.data(), now.size());
  int minutes = RecI16(back.bytes, kDiMinutesLeft);
  std::string report;
  if (minutes < low || minutes > high) {
    report += "minutesLeft is " + std::to_string(minutes) + "; ";
  }
  for (std::size_t i = 0; i < now.size(); ++i) {
    // The minutes are a two-byte field already judged by its range above, so both bytes are left
    // out of the comparison. Only the first other difference is reported.
    if (i == kDiMinutesLeft || i == kDiMinutesLeft + 1) continue;
    if (now[i] != before[i]) {
      report += "byte " + std::to_string(i) + " changed; ";
      break;
    }
  }
  return report;
}

int FreeTcpPort() { return tessra_test::FreeTcpPort(); }

bool SocketPair(int fds[2]) { return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0; }

// Returns true as soon as the fork succeeds. A failed chdir or exec in the child shows up only
// later, as exit code 127 from Wait.
bool DoorProcess::Start(const DoorSite& site, const std::vector<std::string>& env,
                        const std::vector<std::pair<int, int>>& fds,
                        const std::vector<std::string>& args) {
  // Everything the child needs is prepared before fork.
  std::vector<std::string> envText = {"TESSRA_CONSOLE=none", "HALCYONBB=" + site.bbs.string()};
  // Added after the defaults and set in this order, so a caller's entry replaces a default of the
  // same name.
  for (const std::string& e : env) envText.push_back(e);
  std::vector<std::string> argText = {binary};
  for (const std::string& a : args) argText.push_back(a);
  std::vector<char*> argv;
  // The pointers refer into argText, so they are taken only once it is complete; growing it
  // afterwards could move the strings.
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string outPath = (site.root / "stdout.txt").string();
  std::string errPath = (site.root / "stderr.txt").string();
  std::string dir = site.doorDir.string();

  pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const std::string& e : envText) putenv(const_cast<char*>(e.c_str()));
    bool mapped[1024] = {};
    // Sources are first moved above every target, so that one mapping never
    // overwrites the source of another.
    std::vector<std::pair<int, int>> moved;
    // F_DUPFD picks the lowest free descriptor from 100 up, so targets have to lie below 100. For
    // {5, 3}, descriptor 3 is copied to 100, say, and 100 is then duplicated onto 5.
    for (auto [child, parent] : fds) moved.push_back({child, fcntl(parent, F_DUPFD, 100)});
    for (auto [child, parent] : moved) {
      dup2(parent, child);
      if (child < 1024) mapped[child] = true;
    }
    if (!mapped[0]) {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    }
    if (!mapped[1]) {
      int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
    }
    if (!mapped[2]) {
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
    }
    // Also closes the high copies made above. A caller's end left open in the door would keep the
    // line alive after the test closes its own.
    for (int fd = 3; fd < 1024; ++fd) {
      if (!mapped[fd]) close(fd);
    }
    for (int fd = 0; fd < 1024; ++fd) {
      if (mapped[fd]) fcntl(fd, F_SETFD, 0);
    }
    execv(argv[0], argv.data());
    // Leaves without running the exit handlers or flushing the stdio buffers that the child
    // inherited from the test process.
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so the group exists whichever runs first
  // Kept apart from pid, which Wait resets, because GroupGone and the destructor still need the
  // group afterwards.
  group = pid;
  return true;
}

bool DoorProcess::Running() {
  if (pid <= 0) return false;
  // Leaves an ended child to Wait, which collects its exit code.
  siginfo_t info{};
  // With WNOHANG and no ended child the call succeeds and si_pid stays 0, which is what means
  // "running" below.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

int DoorProcess::Wait(int limitMs) {
  if (pid <= 0) return -1;
  long long deadline = NowMs() + limitMs;
  while (true) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // Once collected, the number may be reused by another process, so it is forgotten and the
      // destructor will not signal it. SIGTERM, for example, gives 128 + 15 = 143.
      pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (NowMs() >= deadline) break;
    poll(nullptr, 0, 5);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
  return -1;
}

bool DoorProcess::GroupGone() const {
  if (group <= 0) return true;
  // Signal 0 only tests for existence. An ended child not yet collected still counts as a member,
  // so call Wait first.
  return kill(-group, 0) != 0 && errno == ESRCH;
}

DoorProcess::~DoorProcess() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (group > 0) kill(-group, SIGKILL);
}

bool Caller::ConnectTcp(int port, int limitMs, int receiveBufferBytes) {
  long long deadline = NowMs() + limitMs;
  while (true) {
    // A new socket for each attempt, because the state of one whose connect failed is unspecified.
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    // Before connecting, so that the window offered to the door is small.
    if (receiveBufferBytes > 0) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      int one = 1;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd = s;
      return true;
    }
    close(s);
    if (NowMs() >= deadline) return false;
    poll(nullptr, 0, 10);
  }
}

// True means "carry on", even if nothing was appended. False with *ended unset means the wait gave
// nothing, and callers then check their own deadline.
bool Caller::ReadSome(int timeoutMs, bool* ended) {
  if (ended != nullptr) *ended = false;
  if (fd < 0) {
    if (ended != nullptr) *ended = true;
    return false;
  }
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buf[65536];
  ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  // Zero is an orderly close; other errors, such as a reset, count as the end of the line too.
  if (n <= 0) {
    if (ended != nullptr) *ended = true;
    return false;
  }
  received.append(buf, static_cast<std::size_t>(n));
  return true;
}

bool Caller::ReadUntil(const std::string& text, int limitMs) {
  long long deadline = NowMs() + limitMs;
  while (true) {
    // Searches before reading, since one read may bring several prompts. With "aKey>bKey>"
    // received, the first call for "Key>" moves seen to 5 and the second to 10, without touching
    // the socket.
    std::size_t at = received.find(text, seen);
    if (at != std::string::npos) {
      seen = at + text.size();
      return true;
    }
    bool ended = false;
    if (!ReadSome(LeftMs(deadline), &ended) && (ended || NowMs() >= deadline)) return false;
  }
}

bool Caller::ReadCount(std::size_t count, int limitMs) {
  long long deadline = NowMs() + limitMs;
  // Counts everything received since the start, seen or not, and leaves seen where it is.
  while (received.size() < count) {
    bool ended = false;
    if (!ReadSome(LeftMs(deadline), &ended) && (ended || NowMs() >= deadline)) return false;
  }
  return true;
}

void Caller::ReadQuiet(int quietMs, int limitMs) {
  long long deadline = NowMs() + limitMs;
  // Each arrival restarts the quiet period. The loop stops on silence, at the end of the line or
  // at the limit.
  while (NowMs() < deadline && ReadSome(quietMs)) {
  }
}

bool Caller::ReadToEnd(int limitMs) {
  long long deadline = NowMs() + limitMs;
  while (true) {
    bool ended = false;
    if (!ReadSome(LeftMs(deadline), &ended)) {
      if (ended) return true;
      if (NowMs() >= deadline) return false;
    }
  }
}

bool Caller::Send(const std::string& bytes, int limitMs) {
  long long deadline = NowMs() + limitMs;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a line closed by the door into an error return; otherwise SIGPIPE would
    // end the test program. A partial send continues from done.
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (NowMs() >= deadline) return false;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, LeftMs(deadline));
  }
  return true;
}

std::string Caller::TakeNew() {
  std::string fresh = received.substr(seen);
  seen = received.size();
  return fresh;
}

void Caller::Close() {
  if (fd >= 0) close(fd);
  // Makes a second call, such as the destructor's, do nothing, and lets ReadSome report the line
  // as ended.
  fd = -1;
}

}  // namespace remote
