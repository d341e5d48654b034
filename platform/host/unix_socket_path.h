// The address of a UNIX socket at a host path of any length. A path longer
// than a socket address holds is reached through a descriptor of its
// directory (/proc/self/fd/N/NAME), so a node directory deep in the file
// system still gets its console socket.
#pragma once
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

struct UnixSocketAddress {
  sockaddr_un addr{};
  socklen_t length = 0;
  int dirFd = -1;  // held while the address is in use; -1 for a short path
};

// False with a message when the directory of a long path cannot be opened
// or the last component alone is too long.
bool UnixSocketAddressFor(const std::string& path, UnixSocketAddress& out, std::string& message);
void UnixSocketAddressClose(UnixSocketAddress& address);
