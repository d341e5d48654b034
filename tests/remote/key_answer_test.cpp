// The answer to a caller's key leaves at once: on a line whose writes stay
// apart (a packet socket pair), the clear screen a key brings arrives as a
// write of its own, ahead of the screen the door then looks up and reads,
// and the last prompt arrives before the door ends the call. How soon is
// measured by bench/remote_key_latency.sh.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/remote/remote_door.h"

namespace remote {
namespace {

// The next write the door made, whole; empty at the end of the line or when
// the limit passed.
std::string NextWrite(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, kWaitLimitMs) <= 0) return {};
  char buffer[65536];
  ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The writes until one ends with `text`, joined.
std::string WritesUntil(int fd, const std::string& text) {
  std::string got;
  while (got.size() < text.size() || got.compare(got.size() - text.size(), text.size(), text) != 0) {
    std::string write = NextWrite(fd);
    if (write.empty()) break;
    got += write;
  }
  return got;
}

TEST(KeyAnswer, TheClearScreenAndTheLastPromptLeaveInWritesOfTheirOwn) {
  DoorSite site;
  ASSERT_TRUE(site.Make());
  site.WriteSettings("2", "Y", "Key>");
  site.WriteList({"one", "two"});
  site.WriteDoorFile("ONE.ASC", "Screen one\r\n");
  site.WriteDoorFile("TWO.ASC", "Screen two\r\n");
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=fd:5"}, {{5, pair[0]}}));
  close(pair[0]);
  const int caller = pair[1];
  const std::string prompt = Esc("[s") + Esc("[u") + "Key>";
  ASSERT_NE(WritesUntil(caller, "Screen one\r\n" + prompt), "") << site.Stderr();
  ASSERT_EQ(::send(caller, "k", 1, 0), 1);
  EXPECT_EQ(NextWrite(caller), Esc("[2J"));
  EXPECT_EQ(WritesUntil(caller, prompt), "Screen two\r\n" + prompt);
  ASSERT_EQ(::send(caller, "k", 1, 0), 1);
  EXPECT_EQ(NextWrite(caller), Esc("[u") + "Key>");
  EXPECT_EQ(door.Wait(), 0) << site.Stderr();
  close(caller);
}

}  // namespace
}  // namespace remote
