// Host lines on real descriptors: a TCP pair on loopback (tcp-listen with a
// client connecting, tcp connecting out), fd: on a socketpair, carrier drop
// on peer close, hang-up on DTR drop, EPIPE and bounded output.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/free_tcp_port.h"

#include "platform/host/line.h"

namespace {

// Waits in poll() on the line's descriptors (bounded), then pumps it.
void WaitAndPump(HostLine& line, int timeoutMs = 2000) {
  std::vector<pollfd> fds;
  line.collectPollFds(line.context, fds);
  if (!fds.empty()) (void)poll(fds.data(), fds.size(), timeoutMs);
  line.pump(line.context);
}

std::string ReadLine(HostLine& line, std::size_t want) {
  std::string got;
  for (int i = 0; i < 50 && got.size() < want; ++i) {
    WaitAndPump(line, 100);
    uint8_t buf[256];
    std::size_t n = line.read(line.context, buf, sizeof(buf));
    got.append(reinterpret_cast<char*>(buf), n);
  }
  return got;
}

void Write(HostLine& line, const std::string& text) {
  EXPECT_EQ(line.write(line.context, reinterpret_cast<const uint8_t*>(text.data()), text.size()),
            text.size());
  std::vector<pollfd> fds;
  line.collectPollFds(line.context, fds);  // flushes
}

std::string ReadPeer(int fd, std::size_t want) {
  std::string got;
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

bool PeerSeesEof(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 2000) <= 0) return false;
  char c;
  return read(fd, &c, 1) == 0;
}

uint16_t FreePort() { return static_cast<uint16_t>(tessra_test::FreeTcpPort()); }

TEST(DescriptorLine, TcpListenTakesOneCaller) {
  uint16_t port = FreePort();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The caller: connect (the door may not listen yet), greet, echo back
    // what the door says, hang up.
    for (int attempt = 0; attempt < 2000; ++attempt) {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
        (void)!write(s, "hello", 5);
        std::string got = ReadPeer(s, 5);
        (void)!write(s, got.data(), got.size());
        close(s);
        _exit(0);
      }
      close(s);
      usleep(2000);
    }
    _exit(1);
  }
  HostLine line{};
  std::string message;
  ASSERT_TRUE(LineOpenTcpListen("127.0.0.1", port, line, message)) << message;
  EXPECT_EQ(ReadLine(line, 5), "hello");
  EXPECT_EQ(line.modemStatus(line.context) & kLineDcd, kLineDcd);
  Write(line, "world");
  EXPECT_EQ(ReadLine(line, 5), "world");
  // The caller hung up: carrier drops, writes are taken and discarded.
  for (int i = 0; i < 20 && (line.modemStatus(line.context) & kLineDcd); ++i) WaitAndPump(line, 100);
  EXPECT_EQ(line.modemStatus(line.context) & kLineDcd, 0);
  EXPECT_EQ(line.write(line.context, reinterpret_cast<const uint8_t*>("x"), 1), 1u);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  LineClose(line);
}

TEST(DescriptorLine, TcpConnectReachesAListener) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof(a);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  HostLine line{};
  std::string message;
  ASSERT_TRUE(LineOpenTcpConnect("127.0.0.1", ntohs(a.sin_port), line, message)) << message;
  int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  Write(line, "ATZ\r");
  EXPECT_EQ(ReadPeer(peer, 4), "ATZ\r");
  line.setModem(line.context, false, true);  // DTR drop hangs a socket up
  EXPECT_TRUE(PeerSeesEof(peer));
  EXPECT_EQ(line.modemStatus(line.context) & kLineDcd, 0);
  LineClose(line);
  close(peer);
  close(listener);

  HostLine refused{};
  EXPECT_FALSE(LineOpenTcpConnect("127.0.0.1", ntohs(a.sin_port), refused, message));
  EXPECT_NE(message.find("cannot connect"), std::string::npos) << message;
}

// A caller slower than loopback: what the door has handed the line and the
// caller's side has not received (the line's buffer and the kernel's send
// queue) stays within the line's bounds, however long the door keeps writing.
struct SlowCaller {
  const char* name;
  int readEveryRounds;    // 0: never reads
  std::size_t readBytes;  // at each read
  std::size_t bound;      // most the door's side may hold at the end
  int rounds;             // of writing, waiting and reading, 2 ms or more each
};

class TcpLineInFlight : public ::testing::TestWithParam<SlowCaller> {};

TEST_P(TcpLineInFlight, StaysBounded) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;  // the caller's side holds little, as a modem does
  setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof(a);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  HostLine line{};
  std::string message;
  ASSERT_TRUE(LineOpenTcpConnect("127.0.0.1", ntohs(a.sin_port), line, message)) << message;
  int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  std::size_t accepted = 0, received = 0;
  const std::string chunk(4096, 'z');
  for (int round = 0; round < GetParam().rounds; ++round) {
    for (int i = 0; i < 64; ++i) {
      const std::size_t n = line.write(line.context, reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
      accepted += n;
      if (n < chunk.size()) break;
    }
    std::vector<pollfd> fds;
    line.collectPollFds(line.context, fds);
    (void)poll(fds.data(), fds.size(), 2);
    line.pump(line.context);
    if (GetParam().readEveryRounds > 0 && round % GetParam().readEveryRounds == 0) {
      char buf[2048];
      const ssize_t n = recv(peer, buf, GetParam().readBytes, MSG_DONTWAIT);
      if (n > 0) received += static_cast<std::size_t>(n);
    }
  }
  int waiting = 0;  // arrived at the caller's side, not yet read
  ASSERT_EQ(ioctl(peer, FIONREAD, &waiting), 0);
  const std::size_t inFlight = accepted - received - static_cast<std::size_t>(waiting);
  EXPECT_LE(inFlight, GetParam().bound) << accepted << " taken, " << received << " read";
  EXPECT_GT(accepted, kLineOutputLimit);
  close(peer);  // the caller hangs up: the line does not wait to hand over the rest
  close(listener);
  LineClose(line);
}

INSTANTIATE_TEST_SUITE_P(Callers, TcpLineInFlight,
                         ::testing::Values(SlowCaller{"NeverReads", 0, 0, kLineOutputLimit + kLineKernelQueueLimit, 300},
                                           SlowCaller{"ReadsSlowly", 3, 2048, kLineOutputLimit + kLineKernelQueueLimit, 300},
                                           // About 25 KB/s, a modem's pace: once the kernel's queues
                                           // have filled, a fifth of a second's worth in the line's
                                           // buffer and as much in the kernel.
                                           SlowCaller{"ReadsLikeAModem", 10, 512, 16 * 1024, 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

class SocketPairLine : public ::testing::Test {
 protected:
  int sv[2] = {-1, -1};
  HostLine line{};
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::string message;
    ASSERT_TRUE(LineOpenFd(sv[0], line, message)) << message;
  }
  void TearDown() override {
    LineClose(line);
    if (sv[1] >= 0) close(sv[1]);
  }
};

TEST_F(SocketPairLine, MovesBytesBothWays) {
  Write(line, "out");
  EXPECT_EQ(ReadPeer(sv[1], 3), "out");
  ASSERT_EQ(write(sv[1], "in\xff", 3), 3);
  EXPECT_EQ(ReadLine(line, 3), "in\xff");
}

TEST_F(SocketPairLine, PeerCloseDropsCarrier) {
  EXPECT_EQ(line.modemStatus(line.context), kLineDcd | kLineCts | kLineDsr);
  ASSERT_EQ(write(sv[1], "bye", 3), 3);
  close(sv[1]);
  sv[1] = -1;
  EXPECT_EQ(ReadLine(line, 3), "bye");  // what was sent before still arrives
  for (int i = 0; i < 10 && (line.modemStatus(line.context) & kLineDcd); ++i) WaitAndPump(line, 100);
  EXPECT_EQ(line.modemStatus(line.context) & kLineDcd, 0);
  std::vector<pollfd> fds;
  line.collectPollFds(line.context, fds);
  EXPECT_TRUE(fds.empty());  // a dead line is not waited on
}

TEST_F(SocketPairLine, DtrDropHangsUp) {
  line.setModem(line.context, true, false);  // RTS alone changes nothing
  EXPECT_EQ(line.modemStatus(line.context) & kLineDcd, kLineDcd);
  line.setModem(line.context, false, false);
  EXPECT_TRUE(PeerSeesEof(sv[1]));
  EXPECT_EQ(line.modemStatus(line.context) & kLineDcd, 0);
}

TEST_F(SocketPairLine, WritesToAGoneCallerDropCarrierWithoutSigpipe) {
  close(sv[1]);
  sv[1] = -1;
  std::string big(kLineFlushAt * 2, 'x');
  for (int i = 0; i < 4; ++i) {
    line.write(line.context, reinterpret_cast<const uint8_t*>(big.data()), big.size());
  }
  line.pump(line.context);
  EXPECT_EQ(line.modemStatus(line.context) & kLineDcd, 0);
}

TEST_F(SocketPairLine, FullPeerHoldsBytesWithoutLosingAny) {
  int small = 4096;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
  setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  std::string sent;
  std::size_t taken = 1;
  for (int i = 0; taken > 0 && i < 1000; ++i) {
    std::string chunk(1000, static_cast<char>('a' + i % 26));
    taken = line.write(line.context, reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    sent.append(chunk, 0, taken);
  }
  EXPECT_EQ(taken, 0u);  // the bounded buffer is full: the caller is held
  EXPECT_GE(sent.size(), kLineOutputLimit);
  std::string got;
  while (got.size() < sent.size()) {
    std::vector<pollfd> fds;
    line.collectPollFds(line.context, fds);
    std::string part = ReadPeer(sv[1], 1);
    if (part.empty()) break;
    got += part;
  }
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
}

// Bytes put in the line's output window land exactly as write would take
// them: two lines fed the same pieces, one through the window wherever they
// fit and one through write alone, take the same counts at every step and
// hand the peer the same bytes; a hung-up line's window takes nothing.
struct WindowCase {
  const char* name;
  std::vector<std::size_t> pieces;  // repeated in turn
  int readEvery;                    // the peer reads 3000 bytes every n pieces; 0: never
  int hangUpAt;                     // the peer closes after this many pieces; -1: never
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class WindowedLine : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowedLine, TakesWhatWriteTakes) {
  struct Side {
    int sv[2] = {-1, -1};
    HostLine line{};
    std::string got;
  } sides[2];
  for (Side& s : sides) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s.sv), 0);
    int small = 8192;
    setsockopt(s.sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    setsockopt(s.sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    std::string message;
    ASSERT_TRUE(LineOpenFd(s.sv[0], s.line, message)) << message;
  }
  ASSERT_NE(sides[1].line.window, nullptr);
  const WindowCase& c = GetParam();
  std::size_t viaWindow = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::size_t size = c.pieces[static_cast<std::size_t>(i) % c.pieces.size()];
    std::vector<uint8_t> piece(size);
    for (std::size_t k = 0; k < size; ++k) piece[k] = static_cast<uint8_t>(i * 7 + k);
    const std::size_t byWrite = sides[0].line.write(sides[0].line.context, piece.data(), size);
    std::size_t taken = 0;
    if (LineWindowTake(sides[1].line, piece.data(), size)) {
      taken = size;
      ++viaWindow;
    } else {
      taken = sides[1].line.write(sides[1].line.context, piece.data(), size);
    }
    ASSERT_EQ(taken, byWrite) << "piece " << i;
    for (Side& s : sides) {
      if (c.readEvery > 0 && i % c.readEvery == 0) {
        char buf[3000];
        const ssize_t n = recv(s.sv[1], buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) s.got.append(buf, static_cast<std::size_t>(n));
      }
      if (i == c.hangUpAt) {
        close(s.sv[1]);
        s.sv[1] = -1;
      }
    }
  }
  EXPECT_GT(viaWindow, 0u);
  if (c.hangUpAt >= 0) {
    for (Side& s : sides) EXPECT_EQ(s.line.modemStatus(s.line.context) & kLineDcd, 0);
    const uint8_t byte = 0;
    EXPECT_FALSE(LineWindowTake(sides[1].line, &byte, 1));
  }
  for (Side& s : sides) {
    std::vector<pollfd> fds;
    s.line.collectPollFds(s.line.context, fds);
    if (s.sv[1] >= 0) {
      shutdown(s.sv[1], SHUT_WR);
      std::thread caller([&s] {
        char buf[4096];
        for (ssize_t n; (n = read(s.sv[1], buf, sizeof buf)) > 0;) s.got.append(buf, static_cast<std::size_t>(n));
      });
      LineClose(s.line);
      caller.join();
      close(s.sv[1]);
    } else {
      LineClose(s.line);
    }
  }
  EXPECT_EQ(sides[0].got.size(), sides[1].got.size());
  EXPECT_TRUE(sides[0].got == sides[1].got);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, WindowedLine,
    ::testing::Values(WindowCase{"FifoLoads", {16}, 4, -1},
                      WindowCase{"SingleBytes", {1}, 40, -1},
                      WindowCase{"MixedAcrossTheFlushPoint", {16, 1, 7, 4095, 16, 9000}, 1, -1},
                      WindowCase{"PeerNeverReads", {16, 300}, 0, -1},
                      WindowCase{"PeerHangsUp", {16, 1000}, 2, 500}),
    [](const auto& info) { return std::string(info.param.name); });

// A wrapper holds what the line below it refused; at the end of a call that
// is the tail of the last screen, and it must still reach a slow caller.
TEST(WrappedLine, CloseHandsTheLastOutputToASlowCaller) {
  enum class Wrap { kTelnet, kUtf8, kTelnetUtf8 };
  for (Wrap wrap : {Wrap::kTelnet, Wrap::kUtf8, Wrap::kTelnetUtf8}) {
    SCOPED_TRACE(static_cast<int>(wrap));
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    std::string message;
    HostLine line{};
    ASSERT_TRUE(LineOpenFd(sv[0], line, message)) << message;
    if (wrap != Wrap::kUtf8) {
      HostLine inner = line;
      ASSERT_TRUE(LineOpenTelnet(inner, line, message)) << message;
    }
    if (wrap != Wrap::kTelnet) {
      HostLine inner = line;
      ASSERT_TRUE(LineOpenUtf8(inner, Utf8LineSetup{}, line, message)) << message;
    }
    std::string sent;
    for (int i = 0, refused = 0; refused < 3 && i < 10000; ++i) {
      std::string chunk(1000, static_cast<char>('a' + i % 26));
      std::size_t taken =
          line.write(line.context, reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
      sent.append(chunk, 0, taken);
      refused = taken == 0 ? refused + 1 : 0;
      line.pump(line.context);
    }
    ASSERT_GT(sent.size(), kLineOutputLimit);
    std::string got;
    std::thread caller([&] {
      poll(nullptr, 0, 100);  // a slow caller: nothing read until the door closes
      char buf[4096];
      for (ssize_t n; (n = read(sv[1], buf, sizeof buf)) > 0;) {
        for (ssize_t k = 0; k < n; ++k) {
          if (buf[k] >= 'a' && buf[k] <= 'z') got += buf[k];  // not the negotiation
        }
      }
    });
    LineClose(line);
    caller.join();
    close(sv[1]);
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
  }
}

// A pty stands in for a serial device: raw mode, bytes both ways, carrier
// while the other side is open (a pty has no modem lines).
TEST(DescriptorLine, TtyLineOnAPty) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  HostLine line{};
  std::string message;
  ASSERT_TRUE(LineOpenTty(ptsname(master), line, message)) << message;
  EXPECT_EQ(line.modemStatus(line.context) & kLineDcd, kLineDcd);
  line.setFormat(line.context, 2400, 0x1A);
  Write(line, "raw\n\x03");
  EXPECT_EQ(ReadPeer(master, 5), "raw\n\x03");  // no CR added, ^C passed through
  ASSERT_EQ(write(master, "\x03keys\r", 6), 6);
  EXPECT_EQ(ReadLine(line, 6), "\x03keys\r");
  line.setModem(line.context, false, false);  // a tty keeps its descriptor
  ASSERT_EQ(write(master, "x", 1), 1);
  EXPECT_EQ(ReadLine(line, 1), "x");
  close(master);
  for (int i = 0; i < 10 && (line.modemStatus(line.context) & kLineDcd); ++i) WaitAndPump(line, 100);
  EXPECT_EQ(line.modemStatus(line.context) & kLineDcd, 0);
  LineClose(line);
}

// stdio in a child whose stdin/stdout are a socket: echo, then a DTR drop
// hangs up (the parent sees EOF) while fds 0 and 1 stay taken.
TEST(DescriptorLine, StdioLineHangsUpOnDtrDrop) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    close(sv[0]);
    close(sv[1]);
    HostLine line{};
    std::string message;
    if (!LineOpenStdio(line, message)) _exit(2);
    std::string got = ReadLine(line, 4);
    line.write(line.context, reinterpret_cast<const uint8_t*>(got.data()), got.size());
    line.setModem(line.context, false, false);
    bool stillTaken = fcntl(0, F_GETFD) >= 0 && fcntl(1, F_GETFD) >= 0;
    bool noCarrier = (line.modemStatus(line.context) & kLineDcd) == 0;
    LineClose(line);
    _exit(stillTaken && noCarrier ? 0 : 3);
  }
  close(sv[1]);
  ASSERT_EQ(write(sv[0], "ping", 4), 4);
  EXPECT_EQ(ReadPeer(sv[0], 4), "ping");
  EXPECT_TRUE(PeerSeesEof(sv[0]));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(sv[0]);
}

TEST(DescriptorLine, BadDescriptorIsAMessage) {
  HostLine line{};
  std::string message;
  EXPECT_FALSE(LineOpenFd(987, line, message));
  EXPECT_NE(message.find("987"), std::string::npos);
  EXPECT_FALSE(LineOpenTty("/nonexistent/ttyS9", line, message));
  EXPECT_NE(message.find("/nonexistent/ttyS9"), std::string::npos);
}

}  // namespace
