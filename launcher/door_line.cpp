// COM1's line: none for a local call; the caller's stdin/stdout with --stdio;
// otherwise the descriptor DOOR32.SYS hands over (the other formats name
// none). A telnet call (DOOR32.SYS comm type 2) speaks telnet on whichever
// of them carries it.
#include "launcher/door_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Null for a descriptor that can carry a caller (a socket, a terminal, a
// pipe or FIFO), else what it is instead.
const char* LineKindOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "not to be examined";
  if (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode)) return nullptr;
  if (S_ISCHR(st.st_mode)) return ::isatty(fd) ? nullptr : "a device that is no terminal";
  if (S_ISREG(st.st_mode)) return "a regular file";
  if (S_ISDIR(st.st_mode)) return "a directory";
  return "neither a socket, a terminal nor a pipe";
}

}  // namespace

bool DoorLineSetting(const BbsCall& call, bool stdio, std::string& setting, std::string& message) {
  if (call.comm == BbsCommType::kLocal) {
    setting = "none";
    return true;
  }
  const std::string telnet = call.comm == BbsCommType::kTelnet ? ",telnet" : "";
  if (stdio) {
    setting = "stdio" + telnet;
    return true;
  }
  if (call.kind != BbsDropKind::kDoor32) {
    message = std::string(BbsDropKindName(call.kind)) +
              " names a remote call but no line: a BBS that runs the door with the "
              "caller on stdin/stdout needs --stdio";
    return false;
  }
  const int fd = static_cast<int>(call.handle);
  if (::fcntl(fd, F_GETFD) == -1) {
    message = "DOOR32.SYS line 2: handle " + std::to_string(call.handle) +
              " is not an open descriptor of the launcher (the BBS must leave it open)";
    return false;
  }
  // The door would send its screens into a file, or into the sysop's own
  // stderr, and take whatever it read for the caller's keys.
  const char* kind = LineKindOf(fd);
  if (kind != nullptr) {
    message = "DOOR32.SYS line 2: handle " + std::to_string(call.handle) + " is " + kind +
              ", not a caller's line (a socket, a terminal or a pipe)";
    return false;
  }
  setting = "fd:" + std::to_string(call.handle) + telnet;
  return true;
}
