// Reading a whole host file that a BBS or a sysop names (a drop file, a
// board configuration): only a regular file of a sensible size is read, and
// nothing waits. What the bytes mean is the callers' business.
#include "launcher/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kMaxFileBytes = 64u << 20;  // far above any BBS record file

std::string Errno(const std::string& path) { return path + ": " + std::strerror(errno); }

}  // namespace

bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& data, bool& missing,
                     std::string& message) {
  missing = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    missing = errno == ENOENT;
    message = Errno(path);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    message = path + ": not a regular file";
    return false;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    missing = errno == ENOENT;
    message = Errno(path);
    return false;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > kMaxFileBytes) {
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
