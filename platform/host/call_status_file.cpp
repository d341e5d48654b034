// The status file as a machine device. A file and not an answer on the
// console socket: the list of nodes reads it without waiting on the door,
// which may be busy or blocked in a child program, and without knocking on
// the console, where a connection is a sysop taking over. The file is
// replaced whole (written beside, then renamed), at most every
// kCheckIntervalMs and only when something in it changed.
#include "platform/host/call_status_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/core/call_status.h"
#include "platform/core/machine_devices.h"
#include "platform/core/memory.h"
#include "platform/core/settings.h"
#include "platform/host/terminal_render.h"

namespace {

constexpr uint64_t kCheckIntervalNs = 250'000'000;  // a sysop's list needs no finer grain
constexpr int kTouchesPerCheck = 4096;  // a busy door looks now and then, not at every touch
constexpr std::size_t kMaxFileBytes = 4096;
constexpr char kMagic[] = "tessra-status 1";

struct StatusFile {
  std::string path;
  std::string written;     // the content last written
  dev_t device = 0;        // the file as written: another writer (a door the
  ino_t inode = 0;         // sysop's shell ran with the same setting) shows
  uint64_t nextCheckNs = 0;
  bool recheck = false;    // a look was put off by the interval
  bool failed = false;     // a write failed; said once
  int touches = 0;
  long pid = 0;
  uint64_t started = 0;
};

StatusFile gStatus;
bool gActive = false;

// Field 22 of /proc/PID/stat, the start time; the command name before it
// may hold blanks and parentheses, so the count starts after the last ')'.
bool ProcessStart(long pid, uint64_t& started, char& state) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return false;
  ++p;
  // After ')': state (field 3) ... starttime (field 22).
  for (int field = 3; field <= 22; ++field) {
    while (*p == ' ') ++p;
    if (*p == '\0') return false;
    if (field == 3) state = *p;
    if (field == 22) {
      char* end = nullptr;
      started = std::strtoull(p, &end, 10);
      return end != p;
    }
    while (*p != ' ' && *p != '\0') ++p;
  }
  return false;
}

// The first row of the screen with anything on it, trailing blanks cut.
std::string FirstScreenRow() {
  const RenderScreen screen = RenderReadScreen();
  const uint16_t seg = screen.seg, start = screen.pageStart;
  const int rows = screen.rows, cols = screen.cols;
  auto blank = [](uint8_t c) { return c == 0x00 || c == 0x20 || c == 0xFF; };
  for (int row = 0; row < rows; ++row) {
    std::string text;
    for (int col = 0; col < cols; ++col) {
      uint8_t c = MemReadB(seg, static_cast<uint16_t>(start + 2 * (row * cols + col)));
      text += static_cast<char>(blank(c) ? ' ' : c);
    }
    std::size_t last = text.find_last_not_of(' ');
    if (last != std::string::npos) return text.substr(0, last + 1);
  }
  return {};
}

// A line break inside a value would end its line early.
std::string OneLine(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  return s;
}

std::string Compose() {
  const CallStatus& s = CallStatusNow();
  std::string out = std::string(kMagic) + "\n";
  out += "pid " + std::to_string(gStatus.pid) + "\n";
  out += "started " + std::to_string(gStatus.started) + "\n";
  out += "user " + OneLine(s.userName) + "\n";
  out += "left " + std::to_string(s.minutesLeft) + "\n";
  out += "lastkey " + std::to_string(s.lastKeyUnixSecs) + "\n";
  out += std::string("sysop ") + (s.sysopAttached ? "1" : "0") + "\n";
  out += "screen " + OneLine(FirstScreenRow()) + "\n";
  return out;
}

bool IsOurs() {
  struct stat st {};
  return ::lstat(gStatus.path.c_str(), &st) == 0 && st.st_dev == gStatus.device && st.st_ino == gStatus.inode;
}

bool WriteWhole(const std::string& path, const std::string& bytes, std::string& message) {
  std::string temp = path + ".new";
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    message = temp + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  int err = done == bytes.size() ? 0 : (errno != 0 ? errno : EIO);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  struct stat st {};
  if (err == 0 && ::lstat(path.c_str(), &st) == 0) {
    gStatus.device = st.st_dev;
    gStatus.inode = st.st_ino;
  }
  if (err == 0) return true;
  ::unlink(temp.c_str());
  message = path + ": " + std::strerror(err);
  return false;
}

void Check() {
  uint64_t now = MachineTouchNowNs();
  if (now < gStatus.nextCheckNs) {
    gStatus.recheck = true;
    return;
  }
  gStatus.recheck = false;
  gStatus.nextCheckNs = now + kCheckIntervalNs;
  gStatus.touches = 0;
  std::string content = Compose();
  // Unchanged and still in place: nothing to do. A file removed or replaced
  // by anyone else is put back.
  if (content == gStatus.written && IsOurs()) return;
  std::string message;
  if (WriteWhole(gStatus.path, content, message)) {
    gStatus.written.swap(content);
    gStatus.failed = false;
  } else if (!gStatus.failed) {
    gStatus.failed = true;  // tried again at the next change, said once
    std::cerr << "TESSRA_STATUS: cannot write the status file " << message << "\n";
  }
}

void Advance(void*) {
  if (++gStatus.touches >= kTouchesPerCheck) Check();
}

// Before every idle wait: the file is current while the door sleeps.
void CollectPollFds(void*, std::vector<pollfd>&) { Check(); }

bool NextDeadline(void*, uint64_t& atNs) {
  if (!gStatus.recheck) return false;
  atNs = gStatus.nextCheckNs;
  return true;
}

void Shutdown(void*) {
  if (IsOurs()) ::unlink(gStatus.path.c_str());
  gActive = false;
  MachineRemoveDevice(&gStatus);
}

}  // namespace

bool CallStatusFileSetup(std::string& message) {
  if (gActive) MachineRemoveDevice(&gStatus);  // a machine booted again (tests)
  gActive = false;
  gStatus = StatusFile{};
  CallStatusReset();
  std::string path = SettingValue("TESSRA_STATUS");
  if (path.empty()) return true;
  gStatus.path = path;
  gStatus.pid = static_cast<long>(::getpid());
  char state = 0;
  if (!ProcessStart(gStatus.pid, gStatus.started, state)) gStatus.started = 0;
  std::string detail;
  std::string content = Compose();
  if (!WriteWhole(path, content, detail)) {
    message = "TESSRA_STATUS=" + path + ": cannot write the status file: " + detail;
    return false;
  }
  gStatus.written = content;
  gStatus.nextCheckNs = MachineHostNowNs() + kCheckIntervalNs;
  gActive = true;
  MachineAddDevice(MachineDevice{Advance, CollectPollFds, Shutdown, &gStatus, nullptr, NextDeadline});
  return true;
}

bool CallStatusFileRead(const std::string& path, CallStatusRecord& record) {
  record = CallStatusRecord{};
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::string text;
  char buf[kMaxFileBytes];
  ssize_t n;
  while (text.size() < kMaxFileBytes && (n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, n);
  ::close(fd);
  std::size_t at = 0;
  bool magic = false, pid = false;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a line cut off is no line
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!magic) {
      if (line != kMagic) return false;
      magic = true;
      continue;
    }
    std::size_t blank = line.find(' ');
    std::string key = line.substr(0, blank);
    std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    char* stop = nullptr;
    if (key == "pid") {
      record.pid = std::strtol(value.c_str(), &stop, 10);
      pid = stop != value.c_str() && *stop == '\0' && record.pid > 0;
    } else if (key == "started") {
      record.started = std::strtoull(value.c_str(), nullptr, 10);
    } else if (key == "user") {
      record.userName = value;
    } else if (key == "left") {
      record.minutesLeft = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
    } else if (key == "lastkey") {
      record.lastKeyUnixSecs = std::strtoll(value.c_str(), nullptr, 10);
    } else if (key == "sysop") {
      record.sysopAttached = value == "1";
    } else if (key == "screen") {
      record.screenRow = value;
    }
  }
  return magic && pid;
}

bool CallStatusWriterAlive(const CallStatusRecord& record) {
  uint64_t started = 0;
  char state = 0;
  if (record.pid <= 0 || !ProcessStart(record.pid, started, state)) return false;
  if (state == 'Z' || state == 'X') return false;
  return record.started == 0 || started == record.started;
}
