// UNIX socket addresses for long paths through the directory's descriptor.
#include "platform/host/unix_socket_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

// The size test is strict because the terminating NUL is copied too: a 108-byte sun_path takes
// names up to 107 bytes. A refusal leaves the address untouched, so the caller can try another
// name.
bool Fill(UnixSocketAddress& out, const std::string& name) {
  if (name.size() >= sizeof out.addr.sun_path) return false;
  out.addr.sun_family = AF_UNIX;
  std::memcpy(out.addr.sun_path, name.c_str(), name.size() + 1);
  out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
  return true;
}

}  // namespace

bool UnixSocketAddressFor(const std::string& path, UnixSocketAddress& out, std::string& message) {
  out = UnixSocketAddress{};
  if (Fill(out, path)) return true;
  std::size_t slash = path.rfind('/');
  // "/a/b" splits into "/a" and "b", "/b" into "/" and "b", and a bare "b" is looked up in ".".
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // O_PATH is enough for resolving names beneath the directory and needs no read permission on it.
  out.dirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (out.dirFd < 0) {
    message = dir + ": " + std::strerror(errno);
    return false;
  }
  if (!Fill(out, "/proc/self/fd/" + std::to_string(out.dirFd) + "/" + name)) {
    message = path + ": the socket's name is too long";
    UnixSocketAddressClose(out);
    return false;
  }
  return true;
}

// The /proc/self/fd name resolves only while the descriptor is open, so close after bind or
// connect. Resetting to -1 makes a repeated call do nothing.
void UnixSocketAddressClose(UnixSocketAddress& address) {
  if (address.dirFd >= 0) ::close(address.dirFd);
  address.dirFd = -1;
}
