// The door as a sysop installs it: `cmake --install` of this build into a
// temporary prefix deep in long directory names, then a telnet call through
// the installed stand-alone script and launcher to the installed door and
// its example door directory; and the Debian package, when dpkg-deb is there.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tests/remote/remote_door.h"

namespace remote {
namespace {

using namespace std::string_literals;

// A directory of long names below `root`, some 180 characters in all.
fs::path LongPrefix(const fs::path& root) {
  fs::path p = root;
  for (const char* name : {"an-install-prefix-with-a-rather-long-name", "and-another-directory-of-many-letters",
                           "Tessra.Door.Installed.Here", "usr"})
    p /= name;
  return p;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command with its output in `log`; its exit status.
int Shell(const std::string& command, const fs::path& log) {
  int status = std::system((command + " >'" + log.string() + "' 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class InstalledDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.Make());
    prefix = LongPrefix(site.root);
    fs::path log = site.root / "install.log";
    ASSERT_EQ(Shell("'" TESSRA_CMAKE_COMMAND "' --install '" TESSRA_BINARY_DIR "' --component tessra --prefix '" +
                        prefix.string() + "'",
                    log),
              0)
        << ReadAll(log);
  }

  // The installed stand-alone door for one caller on a socket pair, as
  // systemd (Accept=yes) or inetd runs it: the door's directory is the
  // installed example one, the state directory 150 characters deep.
  // With `stderrOnLine` the caller's socket is stderr too, as inetd does it.
  bool StartCall(DoorProcess& process, Caller& caller, const std::vector<std::string>& env,
                 bool stderrOnLine = false, const std::vector<std::string>& args = {}) {
    int pair[2];
    if (!SocketPair(pair)) return false;
    process.binary = Script();
    site.doorDir = prefix / "share/tessra/door";
    std::vector<std::pair<int, int>> fds = {{0, pair[0]}, {1, pair[0]}};
    if (stderrOnLine) fds.push_back({2, pair[0]});
    bool started = process.Start(site, ScriptSettings(env), fds, args);
    close(pair[0]);
    caller.fd = pair[1];
    return started;
  }

  std::string Script() const { return (prefix / "libexec/tessra/standalone-door.sh").string(); }
  // The script's settings as a unit gives them, with `env` added.
  std::vector<std::string> ScriptSettings(const std::vector<std::string>& env) {
    state = site.root / std::string(60, 's') / std::string(60, 't') / "state";
    fs::create_directories(state);
    std::vector<std::string> all = {"DOOR_DIR=" + (prefix / "share/tessra/door").string(),
                                    "STATE=" + state.string(), "TESSRA=" + (prefix / "bin").string(), "NODES=3"};
    all.insert(all.end(), env.begin(), env.end());
    return all;
  }
  // True when the script left none of its guest drop files behind.
  bool NoDropFileLeft() const {
    for (const auto& entry : fs::directory_iterator(state))
      if (entry.path().filename().string().rfind("door32.", 0) == 0) return false;
    return true;
  }

  // Answers the door's question for the terminal type (the script's default
  // lets it decide) with XTERM, a terminal that wants UTF-8.
  bool AnswerTerminalType(Caller& caller) {
    if (!caller.ReadUntil("\xFF\xFD\x18"s)) return false;  // DO TERMINAL-TYPE
    if (!caller.Send("\xFF\xFB\x18"s)) return false;       // WILL
    if (!caller.ReadUntil("\xFF\xFA\x18\x01\xFF\xF0"s)) return false;  // SB SEND SE
    return caller.Send("\xFF\xFA\x18\x00XTERM\xFF\xF0"s);
  }

  DoorSite site;
  fs::path prefix, state;
};

TEST_F(InstalledDoor, PutsEachFileWhereLinuxSoftwareHasIt) {
  for (const char* file :
       {"bin/vrmdsp", "bin/tessra-door", "bin/tessra-attach", "bin/hcyrec", "share/tessra/COMMAND.COM",
        "libexec/tessra/standalone-door.sh", "share/tessra/door/VRM_DSP1.CFG", "share/tessra/door/HALCYON.CF",
        "share/tessra/door/screens/TIMEOUT.ANS", "share/doc/tessra/examples/launcher/board.txt",
        "share/doc/tessra/examples/launcher/inetd.conf", "share/man/man1/vrmdsp.1.gz",
        "share/man/man1/tessra-door.1.gz", "share/man/man1/tessra-attach.1.gz", "share/man/man1/hcyrec.1.gz",
        "lib/systemd/system/tessra-door.socket", "lib/systemd/system/tessra-door@.service",
        "lib/systemd/system/tessra-node@.service"})
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  for (const char* program : {"bin/vrmdsp", "bin/tessra-door", "libexec/tessra/standalone-door.sh"})
    EXPECT_EQ(access((prefix / program).c_str(), X_OK), 0) << program;

  // The units name the programs of this prefix and run as the door's own
  // user; the socket hands each caller to its own service.
  std::string service = ReadAll(prefix / "lib/systemd/system/tessra-door@.service");
  EXPECT_NE(service.find("\nExecStart=" + (prefix / "libexec/tessra/standalone-door.sh").string()), std::string::npos)
      << service;
  EXPECT_NE(service.find("\nEnvironment=TESSRA=" + (prefix / "bin").string() + "\n"), std::string::npos) << service;
  EXPECT_NE(service.find("\nUser=tessra\n"), std::string::npos);
  EXPECT_NE(service.find("\nStateDirectoryMode=0700\n"), std::string::npos);
  std::string node = ReadAll(prefix / "lib/systemd/system/tessra-node@.service");
  EXPECT_NE(node.find("\nUser=tessra\n"), std::string::npos);
  EXPECT_NE(node.find(prefix.string() + "/libexec/tessra/standalone-door.sh"), std::string::npos) << node;
  EXPECT_NE(ReadAll(prefix / "lib/systemd/system/tessra-door.socket").find("\nAccept=yes\n"), std::string::npos);
  EXPECT_EQ(service.find("@"s + "TESSRA_"), std::string::npos) << service;
}

TEST_F(InstalledDoor, TelnetCallThroughTheInstalledLauncher) {
  DoorProcess process;
  Caller caller;
  ASSERT_TRUE(StartCall(process, caller, {}));
  ASSERT_TRUE(AnswerTerminalType(caller)) << caller.received << site.Stderr();
  // The example door's first screen, its box drawn in UTF-8 for XTERM.
  ASSERT_TRUE(caller.ReadUntil("Press any key to continue")) << caller.received << site.Stderr();
  EXPECT_NE(caller.received.find("\xE2\x95\x94"), std::string::npos);  // ╔
  EXPECT_NE(caller.received.find("Welcome to the Tessra display door"), std::string::npos);
  for (const char* next : {"NEWS FROM THE BOARD", "Colour chart"}) {
    ASSERT_TRUE(caller.Send("k"));
    ASSERT_TRUE(caller.ReadUntil(next)) << caller.received << site.Stderr();
  }
  ASSERT_TRUE(caller.Send("k"));
  ASSERT_TRUE(caller.ReadToEnd()) << caller.received;
  EXPECT_EQ(process.Wait(), 0) << site.Stderr();
  // The node's files are in the state directory; the guest drop file the
  // script wrote is gone.
  EXPECT_TRUE(fs::is_regular_file(state / "node1" / "HCYDOOR.DA1"));
  EXPECT_TRUE(NoDropFileLeft());
}

// The script's options choose how the caller's characters are sent: by the
// terminal type the door asks for, always UTF-8, or always code page 437.
TEST_F(InstalledDoor, ScriptOptionsChooseTheCallersCharacterSet) {
  struct Case {
    std::vector<std::string> args;
    bool asks;   // the door asks for the terminal type
    bool utf8;   // the box arrives as UTF-8 (else as the CP437 byte C9h)
  } cases[] = {
      {{}, true, true},  // --utf8=auto, answered with XTERM
      {{"--utf8=auto"}, true, true},
      {{"--utf8"}, false, true},
      {{"--cp437"}, false, false},
  };
  for (const Case& k : cases) {
    const std::string name = k.args.empty() ? "(none)" : k.args[0];
    DoorProcess process;
    Caller caller;
    ASSERT_TRUE(StartCall(process, caller, {}, false, k.args)) << name;
    if (k.asks) {
      ASSERT_TRUE(AnswerTerminalType(caller)) << name << caller.received << site.Stderr();
    }
    ASSERT_TRUE(caller.ReadUntil("Press any key to continue")) << name << caller.received << site.Stderr();
    EXPECT_EQ(caller.received.find("\xFF\xFD\x18"s) != std::string::npos, k.asks) << name;
    EXPECT_EQ(caller.received.find("\xE2\x95\x94") != std::string::npos, k.utf8) << name;
    EXPECT_EQ(caller.received.find("\xC9\xCD") != std::string::npos, !k.utf8) << name;
    caller.Close();
    process.Wait();
  }

  DoorProcess process;
  Caller caller;
  ASSERT_TRUE(StartCall(process, caller, {}, false, {"--colour"}));
  EXPECT_EQ(process.Wait(), 1);
  EXPECT_NE(site.Stderr().find("standalone-door.sh: unknown option --colour"), std::string::npos) << site.Stderr();
}

// NODE makes the script serve one node only (a service per node): the call
// gets that node, and a second caller meanwhile is told it is busy.
TEST_F(InstalledDoor, ScriptServesOneNode) {
  DoorProcess first, second;
  Caller one, two;
  ASSERT_TRUE(StartCall(first, one, {"NODE=7"}, false, {"--cp437"}));
  ASSERT_TRUE(one.ReadUntil("Press any key to continue")) << one.received << site.Stderr();
  EXPECT_TRUE(fs::is_regular_file(state / "node7" / "HCYDOOR.DA7"));
  ASSERT_TRUE(StartCall(second, two, {"NODE=7"}, false, {"--cp437"}));
  ASSERT_TRUE(two.ReadToEnd());
  EXPECT_EQ(two.received, "Node 7 is busy, call again later.\r\n");
  EXPECT_EQ(second.Wait(), 0);
  one.Close();
  EXPECT_EQ(first.Wait(), 99) << site.Stderr();
}

// inetd gives the caller's socket as stderr too: what the launcher and the
// door say for the sysop goes to the state directory's log, not to the caller.
TEST_F(InstalledDoor, StderrOnTheCallersSocketGoesToTheLog) {
  DoorProcess process;
  Caller caller;
  ASSERT_TRUE(StartCall(process, caller, {"BOARD=/nonexistent/HALCYON.CF"}, true));
  ASSERT_TRUE(caller.ReadToEnd());
  EXPECT_EQ(process.Wait(), 1);
  EXPECT_EQ(caller.received.find("tessra-door"), std::string::npos) << caller.received;
  std::string log = ReadAll(state / "stderr.log");
  EXPECT_NE(log.find("tessra-door: board configuration /nonexistent/HALCYON.CF"), std::string::npos) << log;
}

// Ctrl-C in the terminal running socat reaches socat, the scripts and the
// doors together: each door ends in order and writes its drop file back,
// each script removes its guest drop file, and nothing is left running.
TEST_F(InstalledDoor, CtrlCToSocatEndsEveryCallInOrder) {
  if (std::system("command -v socat >/dev/null 2>&1") != 0) GTEST_SKIP() << "socat is needed";
  const int port = FreeTcpPort();
  DoorProcess socat;
  socat.binary = "/usr/bin/socat";
  // A minute of the callers' time passes in a second and a half.
  ASSERT_TRUE(socat.Start(site, ScriptSettings({"TESSRA_CLOCK_RATE=40"}), {},
                          {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                           "EXEC:" + Script()}));
  Caller first, second;
  for (Caller* c : {&first, &second}) {
    ASSERT_TRUE(c->ConnectTcp(port));
    ASSERT_TRUE(AnswerTerminalType(*c)) << c->received << site.Stderr();
    ASSERT_TRUE(c->ReadUntil("Press any key to continue")) << c->received << site.Stderr();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1700));
  ASSERT_EQ(kill(-socat.group, SIGINT), 0);
  EXPECT_EQ(socat.Wait(), 130) << site.Stderr();
  for (Caller* c : {&first, &second}) {
    EXPECT_TRUE(c->ReadToEnd());
    EXPECT_EQ(c->received.find("No key for three minutes"), std::string::npos);
  }
  long long deadline = NowMs() + kWaitLimitMs;
  while (!socat.GroupGone() && NowMs() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(socat.GroupGone());
  EXPECT_TRUE(NoDropFileLeft());
  // Written back by each door as it ended: the guest came with 60 minutes.
  for (int node : {1, 2}) {
    std::string drop = ReadAll(state / ("node" + std::to_string(node)) / ("HCYDOOR.DA" + std::to_string(node)));
    ASSERT_EQ(drop.size(), kDoorInfoSize) << node;
    DoorInfo info;
    std::copy(drop.begin(), drop.end(), info.bytes.begin());
    EXPECT_LT(RecI16(info.bytes, kDiMinutesLeft), 60) << node;
  }
}

// The example board names its display-screen directory relative to the
// door's own, so the board's screens are found wherever the door lives.
TEST_F(InstalledDoor, InactivityShowsTheBoardsTimeoutScreen) {
  DoorProcess process;
  Caller caller;
  // 180 seconds without a key pass in under two.
  ASSERT_TRUE(StartCall(process, caller, {"TESSRA_CLOCK_RATE=120"}));
  ASSERT_TRUE(AnswerTerminalType(caller)) << caller.received << site.Stderr();
  ASSERT_TRUE(caller.ReadUntil("Press any key to continue")) << caller.received << site.Stderr();
  ASSERT_TRUE(caller.ReadUntil("No key for three minutes: the door hangs up.")) << caller.received
                                                                              << site.Stderr();
  ASSERT_TRUE(caller.ReadToEnd());
  EXPECT_EQ(process.Wait(), 0) << site.Stderr();
}

// A machine with neither GoogleTest nor Google Benchmark still builds the
// door and every program the README names; CMake says what it leaves out.
TEST(BuildWithoutTestLibraries, ConfiguresTheProgramsAlone) {
  char pattern[] = "/tmp/tessra-configure-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const fs::path log = dir / "configure.log", targets = dir / "targets.txt";
  const std::string build = (dir / "build").string();
  ASSERT_EQ(Shell("'" TESSRA_CMAKE_COMMAND "' -S '" TESSRA_SOURCE_DIR "' -B '" + build +
                      "' -G 'Unix Makefiles' -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON",
                  log),
            0)
      << ReadAll(log);
  const std::string said = ReadAll(log);
  EXPECT_NE(said.find("GoogleTest not found: the test programs are not built"), std::string::npos) << said;
  EXPECT_NE(said.find("Google Benchmark not found: the bench_* programs are not built"), std::string::npos) << said;
  ASSERT_EQ(Shell("'" TESSRA_CMAKE_COMMAND "' --build '" + build + "' --target help", targets), 0);
  const std::string list = ReadAll(targets);
  for (const char* program : {"vrmdsp", "tessra-door", "tessra-attach", "hcyrec"})
    EXPECT_NE(list.find(std::string("... ") + program + "\n"), std::string::npos) << program << "\n" << list;
  EXPECT_EQ(list.find("... test_"), std::string::npos) << list;
  EXPECT_EQ(list.find("... bench_"), std::string::npos) << list;
  // A test run that needs the tests says so instead of passing without them.
  EXPECT_NE(Shell("'" TESSRA_CMAKE_COMMAND "' -S '" TESSRA_SOURCE_DIR "' -B '" + build +
                      "' -DTESSRA_REQUIRE_TESTS=ON",
                  log),
            0);
  EXPECT_NE(ReadAll(log).find("GoogleTest not found"), std::string::npos) << ReadAll(log);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST_F(InstalledDoor, DebianPackage) {
  if (std::system("command -v dpkg-deb >/dev/null 2>&1") != 0) GTEST_SKIP() << "dpkg-deb is needed";
  fs::path out = site.root / "package";
  fs::path log = site.root / "cpack.log";
  // Only the component of the programs, so that install_manifest.txt in the
  // build directory stays the list of the sysop's own install.
  ASSERT_EQ(Shell("cd '" + site.root.string() + "' && '" TESSRA_CPACK_COMMAND "' -G DEB --config '" TESSRA_BINARY_DIR
                  "/CPackConfig.cmake' -B '" + out.string() +
                  "' -D 'CPACK_INSTALL_CMAKE_PROJECTS=" TESSRA_BINARY_DIR ";tessra;tessra;/'",
                  log),
            0)
      << ReadAll(log);
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(out))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty()) << ReadAll(log);
  EXPECT_EQ(deb.filename().string().rfind("tessra_2.66_", 0), 0u) << deb;

  fs::path list = site.root / "contents.txt";
  ASSERT_EQ(Shell("dpkg-deb -c '" + deb.string() + "'", list), 0);
  std::string contents = ReadAll(list);
  std::cout << deb.filename().string() << ":\n" << contents;
  for (const char* file : {"./usr/bin/vrmdsp", "./usr/bin/tessra-door", "./usr/bin/tessra-attach", "./usr/bin/hcyrec",
                           "./usr/share/tessra/COMMAND.COM", "./usr/share/man/man1/vrmdsp.1.gz",
                           "./usr/lib/systemd/system/tessra-door@.service", "./usr/share/doc/tessra/copyright",
                           "./usr/share/doc/tessra/changelog.gz", "./usr/libexec/tessra/standalone-door.sh"})
    EXPECT_NE(contents.find(std::string(file) + "\n"), std::string::npos) << file;
  EXPECT_EQ(contents.find("./usr/local/"), std::string::npos);

  fs::path fields = site.root / "fields.txt";
  ASSERT_EQ(Shell("dpkg-deb -f '" + deb.string() + "' Package Depends", fields), 0);
  EXPECT_NE(ReadAll(fields).find("libtelnet"), std::string::npos) << ReadAll(fields);
  fs::path postinst = site.root / "postinst.txt";
  ASSERT_EQ(Shell("dpkg-deb -I '" + deb.string() + "' postinst", postinst), 0);
  EXPECT_NE(ReadAll(postinst).find("adduser --quiet --system --group --home /var/lib/tessra"), std::string::npos);
  EXPECT_NE(ReadAll(postinst).find("chmod 0700 /var/lib/tessra"), std::string::npos);
}

}  // namespace
}  // namespace remote
