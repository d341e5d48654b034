// The node directory: created owner-only, locked with flock so that a second
// door for the same node is refused, and filled by write-to-temporary and
// rename, so that a door never reads a half-written host file.
#include "launcher/node_site.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kMaxCopiedFile = 64u << 20;  // far above any BBS record file

std::string Errno(const std::string& path) { return path + ": " + std::strerror(errno); }

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDir(const std::string& path, std::string& message) {
  if (::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && IsDir(path))) return true;
  message = errno == EEXIST ? path + ": exists and is not a directory" : Errno(path);
  return false;
}

// The whole of a regular file. `missing` tells a file that is not there.
bool ReadFile(const std::string& path, std::vector<uint8_t>& data, bool& missing,
              std::string& message) {
  missing = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    missing = errno == ENOENT;
    message = Errno(path);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > kMaxCopiedFile) {
    message = path + ": not a regular file of a sensible size";
    ::close(fd);
    return false;
  }
  data.clear();
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      message = Errno(path);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data.insert(data.end(), buf, buf + n);
  }
  ::close(fd);
  return true;
}

bool WriteFileAtomic(const std::string& path, const uint8_t* data, std::size_t size,
                     std::string& message) {
  std::string temp = path + ".new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    message = Errno(temp);
    return false;
  }
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      message = Errno(temp);
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    message = Errno(path);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

std::string DirOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A board-wide file beside the board configuration, copied into the node's
// directory; a copy left from an earlier run goes when the board has none.
bool CopyBoardWide(const std::string& boardDir, const std::string& nodeDir, const char* upper,
                   const char* lower, std::string& message) {
  std::vector<uint8_t> data;
  bool missing = false;
  std::string target = nodeDir + "/" + upper;
  for (const char* name : {upper, lower}) {
    if (ReadFile(boardDir + "/" + name, data, missing, message))
      return WriteFileAtomic(target, data.data(), data.size(), message);
    if (!missing) return false;
  }
  ::unlink(target.c_str());
  return true;
}

}  // namespace

std::string NodeDropFileName(int doorNode) { return "HCYDOOR.DA" + std::to_string(doorNode); }
std::string NodeBoardFileName(int doorNode) { return "HALCYON.CF" + std::to_string(doorNode); }

bool NodeSitePrepare(const std::string& stateDir, long node, const std::string& boardFile,
                     const DoorInfo& drop, NodeSite& site, std::string& message) {
  site = NodeSite{};
  std::vector<uint8_t> board;
  bool missing = false;
  if (!ReadFile(boardFile, board, missing, message)) {
    message = "board configuration " + message;
    return false;
  }
  if (board.size() < kBoardConfigSize) {
    message = "board configuration " + boardFile + ": " + std::to_string(board.size()) +
              " bytes, less than one record (" + std::to_string(kBoardConfigSize) +
              "); make it with hcyrec write boardconfig";
    return false;
  }
  if (!IsDir(stateDir)) {
    message = "state directory " + stateDir + ": not an existing directory";
    return false;
  }
  site.dir = stateDir + (stateDir.ends_with('/') ? "" : "/") + "node" + std::to_string(node);
  site.tmpDir = site.dir + "/TMP";
  site.consolePath = site.dir + "/console";
  site.doorNode = static_cast<int>(node % 10);
  if (!MakeDir(site.dir, message) || !MakeDir(site.tmpDir, message)) return false;

  std::string lockPath = site.dir + "/lock";
  // Not close-on-exec: the door inherits the descriptor and the lock with it.
  site.lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
  if (site.lockFd < 0) {
    message = Errno(lockPath);
    return false;
  }
  if (::flock(site.lockFd, LOCK_EX | LOCK_NB) != 0) {
    message = errno == EWOULDBLOCK
                  ? "node " + std::to_string(node) + " is in use: another door holds " + lockPath
                  : Errno(lockPath);
    ::close(site.lockFd);
    site.lockFd = -1;
    return false;
  }

  std::string boardDir = DirOf(boardFile);
  bool ok = WriteFileAtomic(site.dir + "/" + NodeBoardFileName(site.doorNode), board.data(),
                            board.size(), message) &&
            CopyBoardWide(boardDir, site.dir, "CONFER.CFG", "confer.cfg", message) &&
            CopyBoardWide(boardDir, site.dir, "BBS.DAT", "bbs.dat", message) &&
            WriteFileAtomic(site.dir + "/" + NodeDropFileName(site.doorNode), drop.bytes.data(),
                            drop.bytes.size(), message);
  if (!ok) {
    ::close(site.lockFd);
    site.lockFd = -1;
  }
  return ok;
}
