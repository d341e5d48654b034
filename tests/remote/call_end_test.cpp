// The end of a call over TCP: the caller receives every byte of the last
// screen although it takes them slowly and sends a key after the door has
// finished (input arriving at a closed socket resets the connection, and
// what was still on its way is thrown away).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include "tests/remote/remote_door.h"

namespace remote {
namespace {

// Takes at most 1 kB every 10 ms until the door closes the line (or resets
// it), or for `forMs`; false when the limit passed first.
bool ReadSlowly(Caller& caller, int forMs = kWaitLimitMs) {
  const long long deadline = NowMs() + forMs;
  char buf[1024];
  while (NowMs() < deadline) {
    pollfd p{caller.fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = recv(caller.fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
    caller.received.append(buf, static_cast<std::size_t>(n));
    poll(nullptr, 0, 10);
  }
  return false;
}

TEST(CallEnd, ASlowCallerWithALateKeyGetsTheWholeLastScreen) {
  DoorSite site;
  ASSERT_TRUE(site.Make());
  std::string screen;
  for (int i = 0; screen.size() < 100 * 1024; ++i) screen += "last screen line " + std::to_string(i) + "\r\n";
  site.WriteSettings("1", "N", "Bye.");
  site.WriteList({"last"});
  site.WriteDoorFile("LAST.ASC", screen);
  for (const char* options : {"", ",telnet"}) {
    SCOPED_TRACE(options);
    const int port = FreeTcpPort();
    ASSERT_GT(port, 0);
    DoorProcess door;
    ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=tcp-listen:127.0.0.1:" + std::to_string(port) + options}));
    Caller caller;
    ASSERT_TRUE(caller.ConnectTcp(port, kWaitLimitMs, 4096)) << site.Stderr();
    // The key for the prompt at once; the door ends while much of the
    // screen is still on its way to the slow caller, who then sends one
    // more key.
    ASSERT_TRUE(caller.Send("k"));
    EXPECT_FALSE(ReadSlowly(caller, 300));
    ASSERT_TRUE(caller.Send("k"));
    EXPECT_TRUE(ReadSlowly(caller));
    EXPECT_EQ(door.Wait(), 0) << site.Stderr();
    const std::size_t at = caller.received.find(screen);
    EXPECT_NE(at, std::string::npos) << "got " << caller.received.size() << " bytes";
    EXPECT_NE(caller.received.find("Bye.", at == std::string::npos ? 0 : at + screen.size()), std::string::npos);
  }
}

}  // namespace
}  // namespace remote
