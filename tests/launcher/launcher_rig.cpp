// The launcher test site and its drop files; see launcher_rig.h.
#include "tests/launcher/launcher_rig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "launcher/node_site.h"

namespace remote {

// Sets up what a launcher test needs, starts the door and plays the call against it. SetUp lays
// out the settings, screens and state directory; a test then writes a drop file at dropPath,
// StartLauncher hands that path to the door, and PlayCall answers the prompts. PromptSent and
// WholeCall spell out the bytes that SetUp's prompt, list and screen files lead to, so these must
// change together.
std::string Door32Text(const std::string& comm, const std::string& handle, const std::string& name,
                       const std::string& node) {
  return comm + "\r\n" + handle + "\r\n38400\r\nTest BBS 1.0\r\n7\r\n" + name + "\r\nalias\r\n110\r\n45\r\n1\r\n" +
         node + "\r\n";
}

// Lines left unset still go out as a bare CRLF, which keeps each value at its position: l[3], the
// node, is always the fourth line.
std::string DoorSysText(const std::string& com, const std::string& name, const std::string& node) {
  std::vector<std::string> l(52);
  l[0] = com;
  l[1] = "38400";
  l[3] = node;
  l[9] = name;
  l[13] = "PASSWORD";
  l[14] = "30";
  l[18] = "45";
  l[19] = "GR";
  l[20] = "24";
  std::string text;
  for (const std::string& s : l) text += s + "\r\n";
  return text;
}

bool TcpPair(int& callerFd, int& doorFd) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so bind picks a free one and getsockname writes it back into `a` for the
  // connect below.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bool ok = listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            listen(listener, 1) == 0 && getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  callerFd = ok ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  // The listen backlog completes this connect before accept4 runs, so one thread can make both
  // ends.
  ok = ok && callerFd >= 0 && connect(callerFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  doorFd = ok ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  if (listener >= 0) close(listener);
  int one = 1;
  if (callerFd >= 0) setsockopt(callerFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return ok && doorFd >= 0;
}

void LauncherTest::SetUp() {
  ASSERT_TRUE(site.Make());
  state = site.root / "state";
  fs::create_directory(state);
  // Whatever the umask: a state directory others may write in is refused.
  fs::permissions(state, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  board = site.bbs / "HALCYON.CF0";
  dropPath = site.root / "DOOR32.SYS";
  site.WriteSettings("2", "Y", "|11Next @USERNAME@?|07");
  site.WriteList({"one", "two"});
  site.WriteDoorFile("ONE.ASC", "First screen\r\nsecond line\r\n");
  site.WriteDoorFile("TWO.ASC", "Second screen\r\n");
}

bool LauncherTest::StartLauncher(DoorProcess& process, const std::vector<std::string>& options,
                                 const std::vector<std::pair<int, int>>& fds) {
  std::vector<std::string> args = {"--board", board.string(), "--state", state.string()};
  std::vector<std::string> after;
  bool past = false;
  for (const std::string& o : options) {
    // Latches at the first "--", which itself goes after the drop file: {"A", "--", "B"} ends the
    // command line as A, drop file, --, B.
    past = past || o == "--";
    (past ? after : args).push_back(o);
  }
  args.push_back(dropPath.string());
  args.insert(args.end(), after.begin(), after.end());
  process.binary = TESSRA_BINARY_DIR "/tessra-door";
  return process.Start(site, {}, fds, args);
}

// SetUp's prompt as sent: |11 becomes bright cyan, @USERNAME@ the caller's name and |07 light
// grey.
std::string LauncherTest::PromptSent(const std::string& name) {
  return Esc("[0;1;36m") + "Next " + name + "?" + Esc("[0;37m");
}

// The second prompt is expected twice, the repeat after one more cursor restore.
std::string LauncherTest::WholeCall(const std::string& name) {
  const std::string prompt = PromptSent(name);
  return Esc("[2J") + "First screen\r\nsecond line\r\n" + Esc("[s") + Esc("[u") + prompt + Esc("[2J") +
         "Second screen\r\n" + Esc("[s") + Esc("[u") + prompt + Esc("[u") + prompt;
}

void LauncherTest::PlayCall(DoorProcess& process, Caller& caller, const std::string& name, int exitCode) {
  for (int i = 1; i <= 2; ++i) {
    ASSERT_TRUE(caller.ReadUntil(PromptSent(name))) << "prompt " << i << ", got:\n"
                                                    << caller.received << Stderr();
    // Reads on past the matched prompt before the key goes out.
    caller.ReadQuiet(100, 1000);
    ASSERT_TRUE(caller.Send("k"));
  }
  ASSERT_TRUE(caller.ReadToEnd());
  EXPECT_EQ(process.Wait(), exitCode) << Stderr();
}

// The directory takes the whole node number but the file name only its last digit: node 11 reads
// from node11 with digit 1. A file of the wrong size leaves `info` untouched.
bool LauncherTest::ReadDrop(long node, DoorInfo& info) const {
  std::string bytes = site.ReadFile(state / ("node" + std::to_string(node)) /
                                    NodeDropFileName(static_cast<int>(node % 10)));
  if (bytes.size() != info.bytes.size()) return false;
  std::copy(bytes.begin(), bytes.end(), info.bytes.begin());
  return true;
}

}  // namespace remote
