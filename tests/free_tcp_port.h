// A loopback TCP port for a test's door to listen on, free now and claimed
// against the other test programs of this user running beside this one.
// Header only: every test program takes it as it is.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tessra_test {

// Binding port 0 gives a port that is free at that moment only: two test
// programs started side by side can be handed the same one before either
// door binds it, and one caller then reaches the other test's door. Each
// port handed out is therefore also locked through a file named for it,
// and the lock is held until this process ends.
inline std::string PortClaimDirectory() {
  const std::string shared = "/tmp/tessra-test-ports-" + std::to_string(getuid());
  mkdir(shared.c_str(), 0700);
  struct stat st {};
  if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
      (st.st_mode & 077) == 0)
    return shared;
  // Somebody else's directory of that name: claims stay within this process.
  char own[] = "/tmp/tessra-test-ports-XXXXXX";
  return mkdtemp(own) != nullptr ? own : "";
}

inline int FreeTcpPort() {
  static const std::string dir = PortClaimDirectory();
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    close(fd);
    if (port <= 0) return -1;
    if (dir.empty()) return port;
    const std::string claim = dir + "/" + std::to_string(port);
    int lock = open(claim.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) continue;
    // The descriptor stays open on purpose: the claim lasts as long as we do.
    if (flock(lock, LOCK_EX | LOCK_NB) == 0) return port;
    close(lock);
  }
  return -1;
}

}  // namespace tessra_test
