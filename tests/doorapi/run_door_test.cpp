// RunDoor as a door program's main calls it, in a child process: the exit
// code the door's main function returns or ends with, an exception that
// leaves it, the switch help, a bad switch and a bad setting, each with what
// the sysop reads on stderr of a headless door.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/program.h"
#include "runtime/door_state.h"
#include "tessra/door.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode = -1;
  std::string stderrText;
};

// Runs RunDoor in a child with `args` after the program name, headless,
// without a caller's line, in a directory of its own as its BBS home.
Outcome RunChild(tessra::DoorMain doorMain, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}) {
  Outcome out;
  char pattern[] = "/tmp/tessra-rundoor-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return out;
  const fs::path dir = pattern;
  const std::string errPath = (dir / "stderr.txt").string();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || freopen(errPath.c_str(), "w", stderr) == nullptr) _exit(120);
    // A fresh program, as a door's process starts: the other tests of this
    // program leave the runtime's state behind them.
    DoorStateReset();
    ProgramReset();
    for (int com = 1; com <= 8; ++com) unsetenv(("TESSRA_COM" + std::to_string(com)).c_str());
    setenv("TESSRA_CONSOLE", "none", 1);
    setenv("HALCYONBB", dir.c_str(), 1);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<std::string> all = {"testdoor"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int code = tessra::RunDoor(static_cast<int>(all.size()), argv.data(), doorMain);
    std::fflush(stderr);
    _exit(code);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) out.exitCode = WEXITSTATUS(status);
  std::FILE* f = std::fopen(errPath.c_str(), "r");
  if (f != nullptr) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.stderrText.append(buf, n);
    std::fclose(f);
  }
  fs::remove_all(dir);
  return out;
}

int ReturnsSeven(int, char**) { return 7; }
int EndsWith300(int, char**) { tessra::EndDoor(300); }
int Throws(int, char**) { throw std::runtime_error("the wall file is damaged"); }
int SaysLocal(int, char**) { return tessra::IsLocalCall() && tessra::CallerName().empty() ? 0 : 9; }

TEST(RunDoor, ExitCodesAndWhatTheSysopReads) {
  struct Case {
    const char* what;
    tessra::DoorMain main;
    std::vector<std::string> args, env;
    int exitCode;
    std::string saysOnStderr;
  };
  const Case cases[] = {
      {"main's result", ReturnsSeven, {}, {}, 7, ""},
      {"EndDoor's code, low byte", EndsWith300, {}, {}, 300 & 0xFF, ""},
      {"an exception", Throws, {}, {}, 1, "testdoor: the door stopped on an error: the wall file is damaged"},
      {"no BBS files: a local call", SaysLocal, {}, {}, 0, ""},
      {"the switch help", ReturnsSeven, {"-?"}, {}, 0, "Valid command line switches"},
      {"a parameter that is no switch", ReturnsSeven, {"hello"}, {}, 1, ""},
      {"a bad node switch", ReturnsSeven, {"-N12"}, {}, 2, ""},
      {"a bad setting", ReturnsSeven, {}, {"TESSRA_VIDEO=cga"}, 1, "testdoor: "},
  };
  for (const Case& c : cases) {
    const Outcome out = RunChild(c.main, c.args, c.env);
    EXPECT_EQ(out.exitCode, c.exitCode) << c.what << "\n" << out.stderrText;
    EXPECT_NE(out.stderrText.find(c.saysOnStderr), std::string::npos) << c.what << "\n" << out.stderrText;
  }
}

}  // namespace
