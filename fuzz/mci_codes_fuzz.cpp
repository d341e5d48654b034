// Fuzz target for SubstituteMciCodes: the first part of the input is the
// text, the rest fills the caller's name, location and the board's fields,
// so values may hold "@" and whole codes. The result must end and fit 255.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/core/machine.h"
#include "platform/core/program.h"
#include "runtime/door_state.h"
#include "runtime/mci_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool booted = [] {
    MachineReset();
    SetStdOutWriter([](std::string_view) {});
    return true;
  }();
  (void)booted;
  DoorStateReset();
  door.bbsHomeDir = "/nonexistent-tessra-fuzz/";
  const size_t textLen = size == 0 ? 0 : (data[0] % 2 == 0 ? size / 2 : size);
  const std::string all(reinterpret_cast<const char*>(data), size);
  PString text = all.substr(0, textLen > 300 ? 300 : textLen);
  const std::string rest = all.substr(textLen);
  RecSetPString(door.doorInfo.bytes, kDiUserName, rest);
  RecSetPString(door.doorInfo.bytes, kDiLocation, rest.size() > 3 ? rest.substr(3) : rest);
  RecSetPString(door.boardConfig.bytes, kBcBbsLocation, rest);
  RecSetPString(door.boardConfig.bytes, kBcSysopName, rest);
  for (size_t i = 0; i < rest.size() && i < 64; ++i)
    door.doorInfo.bytes[kDiSecurityLevel + i] = static_cast<uint8_t>(rest[i]);
  door.localMode = size % 3 == 0;
  SubstituteMciCodes(text);
  if (text.size() > 255) std::abort();
  return 0;
}
