// The node directory: created owner-only, locked with flock so that a second
// door for the same node is refused, and filled by write-to-temporary and
// rename, so that a door never reads a half-written host file. Everything in
// it is reached through the directory's own descriptor without following
// links: a launcher run by root must write only what it owns.
#include "launcher/node_site.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/regular_file.h"

namespace {


std::string Errno(const std::string& path) { return path + ": " + std::strerror(errno); }

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// A directory descriptor that closes itself.
struct DirFd {
  int fd = -1;
  ~DirFd() {
    if (fd >= 0) ::close(fd);
  }
};

// The state directory holds the node directories: anyone but its owner who
// may write in it could swap a node directory for one of their own between
// the launcher's checks and the door's use, unless the sticky bit keeps
// other users' entries apart. Its owner must be the launcher's user or root.
bool CheckStateDir(const std::string& stateDir, DirFd& dir, std::string& message) {
  dir.fd = ::open(stateDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (dir.fd < 0 || ::fstat(dir.fd, &st) != 0) {
    message = "state directory " + stateDir + ": not an existing directory (" + std::strerror(errno) + ")";
    return false;
  }
  const uid_t self = ::geteuid();
  if (st.st_uid != self && st.st_uid != 0) {
    message = "state directory " + stateDir + ": owned by user " + std::to_string(st.st_uid) +
              ", neither the launcher's user (" + std::to_string(self) + ") nor root";
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    message = "state directory " + stateDir + ": mode " + Octal(st.st_mode) +
              " lets other users write in it without the sticky bit (chmod go-w or +t)";
    return false;
  }
  return true;
}

// A directory of the node's own: made owner-only when missing, then opened
// without following a link and taken only when it is a real directory of
// the launcher's user that no one else may enter.
bool OwnDir(int parentFd, const char* name, const std::string& path, DirFd& dir, std::string& message) {
  if (::mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST) {
    message = Errno(path);
    return false;
  }
  dir.fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir.fd < 0) {
    struct stat st {};
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      message = path + ": a symbolic link, not a directory (remove it; the launcher makes the directory)";
    else if (errno == ENOTDIR)
      message = path + ": exists and is not a directory";
    else
      message = Errno(path);
    return false;
  }
  struct stat st {};
  if (::fstat(dir.fd, &st) != 0) {
    message = Errno(path);
    return false;
  }
  const uid_t self = ::geteuid();
  if (st.st_uid != self) {
    message = path + ": owned by user " + std::to_string(st.st_uid) + ", not by the launcher's user (" +
              std::to_string(self) + "); remove it, the launcher makes it anew";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    message = path + ": mode " + Octal(st.st_mode) +
              " gives group or others access; it must be owner-only (chmod 700)";
    return false;
  }
  return true;
}

// `name` in the node directory, replaced whole: a fresh temporary file
// (whatever stood at its name goes first, a planted link included) made
// with O_EXCL, then renamed over the name, which replaces a link there
// instead of following it.
bool WriteFileAtomic(int dirFd, const std::string& dir, const std::string& name, const uint8_t* data,
                     std::size_t size, std::string& message) {
  const std::string temp = name + ".new";
  const std::string tempPath = dir + "/" + temp;
  if (::unlinkat(dirFd, temp.c_str(), 0) != 0 && errno != ENOENT) {
    message = Errno(tempPath);
    return false;
  }
  int fd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    message = Errno(tempPath);
    return false;
  }
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      message = Errno(tempPath);
      ::close(fd);
      ::unlinkat(dirFd, temp.c_str(), 0);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 || ::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
    message = Errno(dir + "/" + name);
    ::unlinkat(dirFd, temp.c_str(), 0);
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
bool CopyBoardWide(const std::string& boardDir, int nodeFd, const std::string& nodeDir, const char* upper,
                   const char* lower, std::string& message) {
  std::vector<uint8_t> data;
  bool missing = false;
  for (const char* name : {upper, lower}) {
    if (ReadRegularFile(boardDir + "/" + name, data, missing, message))
      return WriteFileAtomic(nodeFd, nodeDir, upper, data.data(), data.size(), message);
    if (!missing) return false;
  }
  ::unlinkat(nodeFd, upper, 0);
  return true;
}

// The node's lock file, opened without following a link and only when it is
// a regular file. Not close-on-exec: the door inherits the descriptor and
// the lock with it.
int OpenLock(int nodeFd, const std::string& lockPath, std::string& message) {
  int fd = ::openat(nodeFd, "lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) {
    message = errno == ELOOP ? lockPath + ": a symbolic link, not the node's lock file" : Errno(lockPath);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    message = lockPath + ": not a regular file";
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string NodeDropFileName(int doorNode) { return "HCYDOOR.DA" + std::to_string(doorNode); }
std::string NodeBoardFileName(int doorNode) { return "HALCYON.CF" + std::to_string(doorNode); }

bool NodeSitePrepare(const std::string& stateDir, long node, const std::string& boardFile,
                     const DoorInfo& drop, NodeSite& site, std::string& message) {
  site = NodeSite{};
  std::vector<uint8_t> board;
  bool missing = false;
  if (!ReadRegularFile(boardFile, board, missing, message)) {
    message = "board configuration " + message;
    return false;
  }
  if (board.size() < kBoardConfigSize) {
    message = "board configuration " + boardFile + ": " + std::to_string(board.size()) +
              " bytes, less than one record (" + std::to_string(kBoardConfigSize) +
              "); make it with hcyrec write boardconfig";
    return false;
  }
  DirFd state, nodeDir, tmpDir;
  if (!CheckStateDir(stateDir, state, message)) return false;
  const std::string nodeName = "node" + std::to_string(node);
  site.dir = stateDir + (stateDir.ends_with('/') ? "" : "/") + nodeName;
  site.tmpDir = site.dir + "/TMP";
  site.consolePath = site.dir + "/console";
  site.doorNode = static_cast<int>(node % 10);
  if (!OwnDir(state.fd, nodeName.c_str(), "node directory " + site.dir, nodeDir, message) ||
      !OwnDir(nodeDir.fd, "TMP", "node directory " + site.tmpDir, tmpDir, message))
    return false;

  std::string lockPath = site.dir + "/lock";
  site.lockFd = OpenLock(nodeDir.fd, lockPath, message);
  if (site.lockFd < 0) return false;
  if (::flock(site.lockFd, LOCK_EX | LOCK_NB) != 0) {
    message = errno == EWOULDBLOCK
                  ? "node " + std::to_string(node) + " is in use: another door holds " + lockPath
                  : Errno(lockPath);
    ::close(site.lockFd);
    site.lockFd = -1;
    return false;
  }

  std::string boardDir = DirOf(boardFile);
  bool ok = WriteFileAtomic(nodeDir.fd, site.dir, NodeBoardFileName(site.doorNode), board.data(),
                            board.size(), message) &&
            CopyBoardWide(boardDir, nodeDir.fd, site.dir, "CONFER.CFG", "confer.cfg", message) &&
            CopyBoardWide(boardDir, nodeDir.fd, site.dir, "BBS.DAT", "bbs.dat", message) &&
            WriteFileAtomic(nodeDir.fd, site.dir, NodeDropFileName(site.doorNode), drop.bytes.data(),
                            drop.bytes.size(), message);
  if (!ok) {
    ::close(site.lockFd);
    site.lockFd = -1;
  }
  return ok;
}
