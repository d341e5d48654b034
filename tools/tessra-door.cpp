// tessra-door: the launcher a Linux BBS runs for a door call. It reads the
// BBS's DOOR32.SYS, DOOR.SYS, DORINFOx.DEF or CHAIN.TXT, makes the node's directory with the door's
// host files, binds COM1 to the caller's line and becomes the door (exec),
// so the BBS sees the door's own exit code. Every refusal comes before the
// door starts: a message on stderr and exit code 1.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "launcher/bbs_drop_files.h"
#include "launcher/door_line.h"
#include "launcher/node_site.h"

namespace {

constexpr int kExitRefused = 1;
constexpr std::size_t kMaxDropFile = 64 * 1024;

const char kUsage[] =
    "usage: tessra-door --board FILE --state DIR [--node N] [--stdio] [--utf8[=auto]] [--door PROGRAM]\n"
    "                   DROPFILE [-- SWITCHES]\n"
    "  --board FILE    the board configuration (made with hcyrec), copied for the node\n"
    "  --state DIR     the launcher's directory; each node gets DIR/node<N>\n"
    "  --node N        the BBS node number 0..999, over what the drop file says\n"
    "                  (DORINFOx.DEF gives it by its name, CHAIN.TXT not at all)\n"
    "  --stdio         the caller is on stdin/stdout\n"
    "  --utf8          the caller's terminal speaks UTF-8, not code page 437\n"
    "  --utf8=auto     a telnet caller's terminal type decides\n"
    "  --door PROGRAM  the door to run (default: vrmdsp beside tessra-door)\n"
    "  DROPFILE        the BBS's DOOR32.SYS, DOOR.SYS, DORINFOx.DEF or CHAIN.TXT\n"
    "  SWITCHES        passed to the door after its -N switch\n";

struct Options {
  std::string board, state, door, dropFile;
  long node = -1;  // --node: -1 when not given
  bool stdio = false;
  std::string utf8;  // "", "utf8" or "utf8=auto": the line option
  std::vector<std::string> switches;
};

int Refuse(const std::string& message) {
  std::cerr << "tessra-door: " << message << "\n";
  return kExitRefused;
}

bool ParseOptions(int argc, char** argv, Options& o, std::string& message) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    // "--name VALUE" or "--name=VALUE"; an empty value counts as none.
    auto value = [&](std::string& into) {
      std::size_t eq = a.find('=');
      if (eq != std::string::npos) into = a.substr(eq + 1);
      else if (i + 1 < argc) into = argv[++i];
      if (!into.empty()) return true;
      message = a.substr(0, eq) + " needs a value";
      return false;
    };
    std::string name = a.substr(0, a.find('='));
    if (name == "--board") {
      if (!value(o.board)) return false;
    } else if (name == "--state") {
      if (!value(o.state)) return false;
    } else if (name == "--door") {
      if (!value(o.door)) return false;
    } else if (name == "--node") {
      std::string n;
      if (!value(n)) return false;
      if (n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos) {
        message = "--node " + n + ": a node number 0.." + std::to_string(kBbsNodeMax) + " is needed";
        return false;
      }
      o.node = std::stol(n);
    } else if (a == "--stdio") {
      o.stdio = true;
    } else if (a == "--utf8" || a == "--utf8=auto") {
      o.utf8 = a.substr(2);
    } else if (a.starts_with("--")) {
      message = "unknown option " + a;
      return false;
    } else if (o.dropFile.empty()) {
      o.dropFile = a;
    } else {
      message = "more than one drop file (" + o.dropFile + ", " + a + "); switches for the door go after --";
      return false;
    }
  }
  for (; i < argc; ++i) o.switches.emplace_back(argv[i]);
  if (o.board.empty() || o.state.empty() || o.dropFile.empty()) {
    message = "--board, --state and a drop file are required";
    return false;
  }
  for (const std::string& s : o.switches) {
    if (s.size() >= 2 && (s[0] == '-' || s[0] == '/') && (s[1] == 'N' || s[1] == 'n')) {
      message = "switch " + s + ": the launcher gives the door its node switch itself";
      return false;
    }
  }
  return true;
}

// A FIFO or a device named as the drop file would hold the launcher in its
// open or its reads: only a regular file is opened, and without waiting.
bool ReadDropFile(const std::string& path, std::string& text, std::string& message) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    message = "drop file " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(before.st_mode)) {
    message = "drop file " + path + ": not a regular file";
    return false;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    message = "drop file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > kMaxDropFile) {
    ::close(fd);
    message = "drop file " + path + ": not a regular file of at most 64 KiB";
    return false;
  }
  text.clear();
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      message = "drop file " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > kMaxDropFile) break;
  }
  ::close(fd);
  return true;
}

// vrmdsp in the launcher's own directory.
std::string DefaultDoor() {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "vrmdsp";
  std::string path(self, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + "vrmdsp";
}

// The door's own directory is the current one; a relative state directory
// or board file means the same after the door changes directory only if it
// is made absolute here.
std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string message;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (!ParseOptions(argc, argv, o, message)) {
    std::cerr << "tessra-door: " << message << "\n" << kUsage;
    return kExitRefused;
  }

  std::string text;
  BbsCall call;
  if (!ReadDropFile(o.dropFile, text, message)) return Refuse(message);
  if (!BbsParseDropFile(text, call, message)) return Refuse(o.dropFile + ": " + message);
  if (!BbsSettleNode(call, o.dropFile, o.node, message)) return Refuse(o.dropFile + ": " + message);

  std::string line;
  if (!DoorLineSetting(call, o.stdio, line, message)) return Refuse(message);
  // A local call has no caller's line to translate.
  if (!o.utf8.empty() && line != "none") {
    if (o.utf8 == "utf8=auto" && !line.ends_with(",telnet"))
      return Refuse("--utf8=auto needs a telnet call (DOOR32.SYS comm type 2): the terminal type comes "
                    "through the telnet protocol");
    line += "," + o.utf8;
  }

  std::string door = o.door.empty() ? DefaultDoor() : o.door;
  if (::access(door.c_str(), X_OK) != 0)
    return Refuse("door program " + door + ": " + std::strerror(errno));

  NodeSite site;
  if (!NodeSitePrepare(Absolute(o.state), call.node, Absolute(o.board), BbsCallToDoorInfo(call), site,
                       message))
    return Refuse(message);

  ::setenv("HALCYONBB", site.dir.c_str(), 1);
  ::setenv("TMP", site.tmpDir.c_str(), 1);
  ::setenv("TEMP", site.tmpDir.c_str(), 1);
  ::setenv("TESSRA_COM1", line.c_str(), 1);
  // Who is on this node, for tessra-attach's list.
  ::setenv("TESSRA_STATUS", (site.dir + "/status").c_str(), 1);
  // A local call is the sysop at the BBS's own console: when the BBS runs the
  // door in that terminal, the door shows itself there; a headless door
  // would leave the only person in the call looking at nothing.
  const bool localInTerminal = line == "none" && (::isatty(0) || ::isatty(1));
  ::setenv("TESSRA_CONSOLE", localInTerminal ? "auto" : ("socket:" + site.consolePath).c_str(), 1);

  std::vector<std::string> args = {door, "-N" + std::to_string(site.doorNode)};
  args.insert(args.end(), o.switches.begin(), o.switches.end());
  std::vector<char*> argvDoor;
  for (std::string& a : args) argvDoor.push_back(a.data());
  argvDoor.push_back(nullptr);
  ::execv(door.c_str(), argvDoor.data());
  return Refuse("cannot run " + door + ": " + std::strerror(errno));
}
