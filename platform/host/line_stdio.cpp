// The `stdio` line: the caller is on stdin/stdout (a BBS that pipes or
// socket-pairs its doors). A terminal on stdin is switched to raw mode for
// the run. The local console then stays off stdin/stdout.
#include <termios.h>
#include <unistd.h>

#include "platform/host/line.h"

namespace {

struct StdioTerminal {
  termios saved{};
};

void ReleaseTerminal(void* c) {
  StdioTerminal* t = static_cast<StdioTerminal*>(c);
  (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &t->saved);
  delete t;
}

}  // namespace

bool LineOpenStdio(HostLine& line, std::string& message) {
  FdLineSetup setup;
  setup.readFd = STDIN_FILENO;
  setup.writeFd = STDOUT_FILENO;
  setup.nullOnHangUp = true;
  termios saved{};
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0) {
    // A caller on a terminal sends keys one by one, including Ctrl-C.
    termios raw = saved;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    StdioTerminal* t = new StdioTerminal{saved};
    setup.hooks.release = ReleaseTerminal;
    setup.hooks.context = t;
  }
  if (!LineOpenDescriptors(setup, line, message)) {
    if (setup.hooks.release != nullptr) setup.hooks.release(setup.hooks.context);
    message = "stdio: " + message;
    return false;
  }
  return true;
}
