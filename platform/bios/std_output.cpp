// The console's standard output: texts about the door itself (switch help,
// start-up errors, "No carrier...") on the local screen only, without ANSI,
// and on stderr too, as UTF-8 log text, when no terminal shows the screen.
#include "platform/bios/std_output.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/core/machine.h"
#include "platform/core/program.h"
#include "platform/bios/text_console.h"

namespace {

const char* (*gGlyphs)(uint8_t) = nullptr;

void WriteToStderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(2, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// CP437 text as log text: line ends are the LFs alone (a CR drops out, so
// CR LF becomes LF), and so does every other control character but tab.
std::string LogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const uint8_t ch = static_cast<uint8_t>(c);
    if (ch == '\n' || ch == '\t') {
      out += c;
    } else if (ch < 32 || ch == 127) {
      continue;
    } else if (ch >= 128 && gGlyphs != nullptr) {
      out += gGlyphs(ch);
    } else {
      out += c;
    }
  }
  return out;
}

void ConsoleStdOut(std::string_view text) {
  for (char c : text) ConsoleWriteChar(static_cast<uint8_t>(c));
  if (MachineHeadless()) WriteToStderr(LogText(text));
}

}  // namespace

void StdOutInstall() { SetStdOutWriter(ConsoleStdOut); }

void StdOutSetGlyphs(const char* (*cp437ToUtf8)(uint8_t ch)) { gGlyphs = cp437ToUtf8; }

void HeadlessNote(std::string_view text) {
  if (!MachineHeadless()) return;
  WriteToStderr(LogText(text) + "\n");
}
