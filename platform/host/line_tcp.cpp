// TCP lines: `tcp-listen` listens, then waits for one caller; `tcp` connects out.
// Both end up as a descriptor line on the connected socket; nothing here
// writes to stdout (it may be the caller's line of another port).
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/line.h"
#include "platform/host/signal_watch.h"

namespace {

struct AddrList {
  addrinfo* head = nullptr;
  ~AddrList() {
    if (head != nullptr) freeaddrinfo(head);
  }
};

bool Resolve(const std::string& host, uint16_t port, bool passive, AddrList& list,
             std::string& message) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list.head);
  if (rc != 0) {
    message = "cannot resolve " + (host.empty() ? std::string("*") : host) + ": " + gai_strerror(rc);
    return false;
  }
  return true;
}

// Our own writes are batched, so Nagle's delay would only add latency.
void Tune(int fd) {
  int one = 1;
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

bool Adopt(int fd, HostLine& line, std::string& message) {
  Tune(fd);
  FdLineSetup setup;
  setup.readFd = setup.writeFd = fd;
  setup.lingerOnClose = true;
  if (!LineOpenDescriptors(setup, line, message)) {
    close(fd);
    return false;
  }
  return true;
}

}  // namespace

bool LineListenTcp(const std::string& host, uint16_t port, int& listener, std::string& message) {
  AddrList list;
  listener = -1;
  if (!Resolve(host, port, true, list, message)) return false;
  std::string lastError = "no address";
  // Prefer IPv6 (dual-stack) for a wildcard, else the first address that binds.
  for (addrinfo* a = list.head; a != nullptr && listener < 0; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = std::strerror(errno);
      continue;
    }
    int one = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0) {
      listener = fd;
    } else {
      lastError = std::strerror(errno);
      close(fd);
    }
  }
  if (listener < 0) {
    message = "cannot listen on port " + std::to_string(port) + ": " + lastError;
    return false;
  }
  return true;
}

bool LineAcceptTcp(int listener, HostLine& line, std::string& message) {
  int fd;
  do {
    fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR && !SignalWatchPending());
  int acceptError = errno;
  close(listener);  // one caller per door run
  if (fd < 0) {
    // A signal ends the wait: the door then ends in order, with the
    // signal's own code.
    if (acceptError == EINTR) SignalWatchTake();
    message = acceptError == EINTR ? std::string("a signal ended the wait for a caller")
                                   : std::string("waiting for a caller: ") + std::strerror(acceptError);
    return false;
  }
  return Adopt(fd, line, message);
}

bool LineOpenTcpListen(const std::string& host, uint16_t port, HostLine& line,
                       std::string& message) {
  int listener = -1;
  if (!LineListenTcp(host, port, listener, message)) return false;
  if (LineAcceptTcp(listener, line, message)) return true;
  message += " (port " + std::to_string(port) + ")";
  return false;
}

bool LineOpenTcpConnect(const std::string& host, uint16_t port, HostLine& line,
                        std::string& message) {
  AddrList list;
  if (!Resolve(host, port, false, list, message)) return false;
  std::string lastError = "no address";
  for (addrinfo* a = list.head; a != nullptr; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = std::strerror(errno);
      continue;
    }
    int rc;
    do {
      rc = connect(fd, a->ai_addr, a->ai_addrlen);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return Adopt(fd, line, message);
    lastError = std::strerror(errno);
    close(fd);
  }
  message = "cannot connect to " + host + ":" + std::to_string(port) + ": " + lastError;
  return false;
}
