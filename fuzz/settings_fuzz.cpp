// Fuzz target for the readers of the TESSRA_* settings: each input line sets
// one variable (its first byte picks which) to the rest of the line, then
// every reader that opens nothing checks them. A refusal must name the
// variable it refuses; an accepted value must lie in its range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/dos_paths.h"
#include "platform/bios/fossil_bios.h"
#include "platform/core/machine.h"
#include "platform/boot/serial_setup.h"
#include "platform/core/settings.h"
#include "platform/bios/video_bios.h"

namespace {

const char* const kNames[] = {
    "TESSRA_CLOCK_RATE", "TESSRA_VIDEO", "TESSRA_UART", "TESSRA_FOSSIL", "TESSRA_COM1",
    "TESSRA_COM2",       "TESSRA_COM3",  "TESSRA_COM4", "TESSRA_COM5",   "TESSRA_COM6",
    "TESSRA_COM7",       "TESSRA_COM8",  "TESSRA_DRIVE_C", "TESSRA_DRIVE_Z", "TESSRA_FUZZ_INTEGER",
};
constexpr size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);

void Fail(const std::string& what) {
  std::fprintf(stderr, "settings fuzz: %s\n", what.c_str());
  std::abort();
}

// The refusal must name one of the variables that were set.
void CheckRefusal(const std::string& message, const std::vector<std::string>& set) {
  if (message.empty()) Fail("a refusal without a message");
  for (const std::string& name : set) {
    if (message.find(name) != std::string::npos) return;
  }
  Fail("a refusal that names no variable: " + message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool booted = [] {
    MachineReset();
    return true;
  }();
  (void)booted;
  if (size > 2048) return 0;
  for (const char* name : kNames) ::unsetenv(name);

  std::vector<std::string> set;
  size_t pos = 0;
  while (pos < size) {
    const size_t nameIndex = data[pos] % kNameCount;
    ++pos;
    std::string value;
    while (pos < size && data[pos] != '\n') {
      if (data[pos] != 0) value += static_cast<char>(data[pos]);  // the environment holds no NUL
      ++pos;
    }
    ++pos;
    ::setenv(kNames[nameIndex], value.c_str(), 1);
    set.push_back(kNames[nameIndex]);
  }

  std::string message;
  double rate = 0;
  if (!SettingPositiveNumber("TESSRA_CLOCK_RATE", 1.0, rate, message)) {
    CheckRefusal(message, set);
  } else if (!(rate > 0)) {
    Fail("an accepted clock rate that is not positive");
  }
  message.clear();
  long number = 0;
  if (!SettingInteger("TESSRA_FUZZ_INTEGER", 5, -7, 300, number, message)) {
    CheckRefusal(message, set);
  } else if (number < -7 || number > 300) {
    Fail("an accepted integer outside its range");
  }
  message.clear();
  if (!VideoSetup(message)) CheckRefusal(message, set);
  message.clear();
  if (!FossilSetup(message)) CheckRefusal(message, set);
  message.clear();
  if (!DosSetup(message)) CheckRefusal(message, set);
  message.clear();
  if (!SerialCheckSettings(message)) CheckRefusal(message, set);
  return 0;
}
