// A BBS and a door installed deep in the file system: the state directory
// (so the door's home and TMP) and the door's own directory 150 characters
// long. The call must be a real remote call end to end, not a local one.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/host/console_wire.h"
#include "platform/host/unix_socket_path.h"

#include "tests/launcher/launcher_rig.h"

namespace remote {
namespace {

class LauncherLongPaths : public LauncherTest {};

// A directory below `root` whose path is exactly 150 characters.
fs::path Deep(const fs::path& root, const std::string& leaf) {
  fs::path p = root;
  while (150 - p.string().size() > 50) p /= std::string(39, 'd');
  std::size_t rest = 150 - p.string().size() - 1;
  p /= leaf + std::string(rest - leaf.size(), 'x');
  fs::create_directories(p);
  return p;
}

TEST_F(LauncherLongPaths, RemoteCallFromDeepDirectories) {
  state = Deep(site.root, "state");
  fs::permissions(state, fs::perms::owner_all);
  fs::path door = Deep(site.root, "door");
  ASSERT_EQ(state.string().size(), 150u);
  ASSERT_EQ(door.string().size(), 150u);
  for (const auto& entry : fs::directory_iterator(site.doorDir)) fs::copy(entry.path(), door / entry.path().filename());
  site.doorDir = door;

  int pair[2];
  ASSERT_TRUE(SocketPair(pair));
  WriteDrop(Door32Text("1", "5", "DEEP CALLER", "7"));
  DoorProcess process;
  ASSERT_TRUE(StartLauncher(process, {}, {{5, pair[0]}}));
  close(pair[0]);
  Caller c;
  c.fd = pair[1];
  ASSERT_TRUE(c.ReadUntil("First screen")) << c.received << Stderr();
  c.seen = 0;

  // The console socket deep down, past what a socket address holds, answers.
  fs::path console = state / "node7" / "console";
  ASSERT_GT(console.string().size(), sizeof(sockaddr_un::sun_path));
  UnixSocketAddress address;
  std::string message;
  ASSERT_TRUE(UnixSocketAddressFor(console.string(), address, message)) << message;
  int sysop = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(sysop, reinterpret_cast<sockaddr*>(&address.addr), address.length), 0) << strerror(errno);
  UnixSocketAddressClose(address);
  pollfd p{sysop, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, kWaitLimitMs), 1);
  char first = 0;
  ASSERT_EQ(read(sysop, &first, 1), 1);
  EXPECT_EQ(first, kConsoleScreen);
  close(sysop);

  PlayCall(process, c, "DEEP CALLER", 0);
  EXPECT_EQ(c.received, WholeCall("DEEP CALLER"));
  DoorInfo back;
  ASSERT_TRUE(ReadDrop(7, back));
  int minutes = RecI16(back.bytes, kDiMinutesLeft);
  EXPECT_TRUE(minutes == 44 || minutes == 45) << minutes;
}

}  // namespace
}  // namespace remote
