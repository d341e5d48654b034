// The console's standard output: texts about the door itself (switch help,
// start-up errors, "No carrier...") on the local screen only, without ANSI,
// and on stderr too when no terminal shows the screen.
#include "platform/bios/std_output.h"

#include <unistd.h>

#include <string_view>

#include "platform/core/machine.h"
#include "platform/core/program.h"
#include "platform/bios/text_console.h"

namespace {

void WriteToStderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(2, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ConsoleStdOut(std::string_view text) {
  for (char c : text) ConsoleWriteChar(static_cast<uint8_t>(c));
  // CP437 bytes go out unchanged: a log reader sees what the door wrote.
  if (MachineHeadless()) WriteToStderr(text);
}

}  // namespace

void StdOutInstall() { SetStdOutWriter(ConsoleStdOut); }
