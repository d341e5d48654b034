// Environment variables by name and the program's arguments. Variables come
// from the program's environment block in the DOS arena, which follows the
// host environment: a variable the host process sets later is seen.
#include "platform/dos/dos_env.h"

#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_memory.h"

namespace {

std::vector<std::string> gArgs;


}  // namespace

PString DosGetEnv(std::string_view name) {
  if (name.empty() || name.find('=') != std::string_view::npos) return {};
  // The exact name first, then a name that differs only in case (the first
  // one in the environment).
  DosEnvBlockSync();
  const std::vector<std::string> strings = DosEnvBlockStrings();
  const std::string* match = nullptr;
  for (const std::string& text : strings) {
    std::size_t eq = text.find('=');
    if (eq != name.size()) continue;
    if (text.compare(0, eq, name) == 0) return PStrCutCopy(std::string_view(text).substr(eq + 1));
    bool same = true;
    for (std::size_t i = 0; i < eq && same; ++i) same = DosUpperAscii(text[i]) == DosUpperAscii(name[i]);
    if (same && match == nullptr) match = &text;
  }
  return match != nullptr ? PStrCutCopy(std::string_view(*match).substr(name.size() + 1)) : PString();
}

std::vector<std::string> DosEnvStrings() {
  DosEnvBlockSync();
  return DosEnvBlockStrings();
}

void ProgramSetArgs(int argc, const char* const* argv) {
  gArgs.clear();
  for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) gArgs.emplace_back(argv[i]);
}

int ParamCount() { return gArgs.empty() ? 0 : static_cast<int>(gArgs.size()) - 1; }

PString ParamStr(int i) {
  if (i < 0 || i >= static_cast<int>(gArgs.size())) return {};
  return PStrCutCopy(gArgs[i]);
}
