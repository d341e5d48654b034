// The console socket in-process: its setting, the socket it makes (mode,
// a stale one replaced, a live one or a file refused), the screen sent at
// attach and after a change, keys into the BIOS buffer, a take-over, and the
// socket removed at the end.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/bios/bios_keyboard.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/host/console_socket.h"
#include "platform/host/console_wire.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class ConsoleSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessra-console-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/console";
    MachineReset();
    KeyboardSetup();
    setenv("TESSRA_CONSOLE", ("socket:" + path_).c_str(), 1);
  }
  void TearDown() override {
    MachineShutdown();
    setenv("TESSRA_CONSOLE", "none", 1);
    fs::remove_all(dir_);
  }
  int Connect() const {
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(s);
      return -1;
    }
    return s;
  }
  // One idle pass of the machine: the console notices knocks and keys.
  static void IdlePass() {
    std::vector<pollfd> fds;
    for (const MachineDevice& d : MachineDevices())
      if (d.collectPollFds != nullptr) d.collectPollFds(d.context, fds);
    poll(fds.data(), fds.size(), 50);
    MachineTouch();
  }
  // The next whole message on `s`: its type and payload.
  static bool Next(int s, std::string& buffer, char& type, std::string& payload) {
    for (int tries = 0; tries < 100; ++tries) {
      if (buffer.size() >= kConsoleHeaderSize) {
        uint32_t length = ConsoleLength(reinterpret_cast<const uint8_t*>(buffer.data()));
        if (buffer.size() >= kConsoleHeaderSize + length) {
          type = buffer[0];
          payload = buffer.substr(kConsoleHeaderSize, length);
          buffer.erase(0, kConsoleHeaderSize + length);
          return true;
        }
      }
      IdlePass();
      pollfd p{s, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char buf[65536];
        ssize_t n = read(s, buf, sizeof buf);
        if (n <= 0) return false;
        buffer.append(buf, static_cast<std::size_t>(n));
      }
    }
    return false;
  }
  std::string dir_, path_;
};

TEST_F(ConsoleSocketTest, SettingAndRefusals) {
  EXPECT_TRUE(ConsoleSocketSetting("socket:/x"));
  EXPECT_FALSE(ConsoleSocketSetting("none"));
  std::string message;
  setenv("TESSRA_CONSOLE", "socket:", 1);
  EXPECT_FALSE(ConsoleSocketSetup(message));
  EXPECT_NE(message.find("a socket path is needed"), std::string::npos) << message;
  std::ofstream(dir_ + "/file") << "x";
  setenv("TESSRA_CONSOLE", ("socket:" + dir_ + "/file").c_str(), 1);
  EXPECT_FALSE(ConsoleSocketSetup(message));
  EXPECT_NE(message.find("exists and is not a socket"), std::string::npos) << message;
  // A live console at the path: the second door is refused.
  setenv("TESSRA_CONSOLE", ("socket:" + path_).c_str(), 1);
  ASSERT_TRUE(ConsoleSocketSetup(message)) << message;
  pid_t pid = fork();
  if (pid == 0) {
    std::string m;
    _exit(ConsoleSocketSetup(m) || m.find("another door is serving") == std::string::npos ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ConsoleSocketTest, ScreenKeysTakeOverAndEnd) {
  // A stale socket of an ended door is replaced.
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(stale);
  std::string message;
  ASSERT_TRUE(ConsoleSocketSetup(message)) << message;
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(MachineHeadless());

  MemWriteW(kVideoColourSeg, 0, 0x1F48);
  int s = Connect();
  ASSERT_GE(s, 0);
  std::string buffer, payload;
  char type = 0;
  ASSERT_TRUE(Next(s, buffer, type, payload));
  EXPECT_EQ(type, kConsoleScreen);
  ASSERT_EQ(payload.size(), kConsoleScreenFixed + 80 * 25 * 2);
  EXPECT_EQ(payload.substr(kConsoleScreenFixed, 2), "\x48\x1F");
  // A change goes out; an unchanged screen is not sent again.
  MemWriteW(kVideoColourSeg, 2, 0x1E49);
  ASSERT_TRUE(Next(s, buffer, type, payload));
  EXPECT_EQ(payload.substr(kConsoleScreenFixed, 4), "\x48\x1F\x49\x1E");
  for (int i = 0; i < 5; ++i) IdlePass();
  pollfd p{s, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 50), 0);

  // Keys: Alt-C with its shift flag, then 'x'.
  const int room = BiosKeyboardRoom();
  std::string keys;
  ConsoleAppendHeader(keys, kConsoleKey, 3);
  keys += "\x00\x2E\x08"s;
  ConsoleAppendHeader(keys, kConsoleKey, 3);
  keys += "x\x2D\x00"s;
  ASSERT_EQ(write(s, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  for (int i = 0; i < 5 && BiosKeyboardRoom() > room - 2; ++i) IdlePass();
  EXPECT_EQ(BiosKeyboardRoom(), room - 2);

  // A second sysop: the first hears so, the second gets the screen.
  int second = Connect();
  ASSERT_GE(second, 0);
  std::string buffer2;
  ASSERT_TRUE(Next(second, buffer2, type, payload));
  EXPECT_EQ(type, kConsoleScreen);
  ASSERT_TRUE(Next(s, buffer, type, payload));
  EXPECT_EQ(type, kConsoleTakenOver);
  close(s);

  MachineShutdown();
  ASSERT_TRUE(Next(second, buffer2, type, payload));
  EXPECT_EQ(type, kConsoleEnded);
  close(second);
  EXPECT_FALSE(fs::exists(path_));
}

}  // namespace
