// Fuzz target for the launcher's reading of DOOR32.SYS and DOOR.SYS: any
// bytes are read as a drop file; a file that is accepted must give a node
// in range and a door drop-file record whose texts fit their fields, and a
// refused one must say why.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "launcher/bbs_drop_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  BbsCall call;
  std::string message;
  if (!BbsParseDropFile(text, call, message)) {
    if (message.empty()) std::abort();
    return 0;
  }
  if (call.node < 0 || call.node > kBbsNodeMax) std::abort();
  if (call.comm != BbsCommType::kLocal && call.handle < 0) std::abort();
  DoorInfo info = BbsCallToDoorInfo(call);
  for (PStrField f : {kDiUserName, kDiLocation, kDiPhoneNumber, kDiLastCallDate, kDiLastCallTime,
                      kDiBirthDate, kDiComment}) {
    if (info.bytes[f.offset] > f.Capacity()) std::abort();
  }
  if (RecU8(info.bytes, kDiComPortNumber) != 1) std::abort();
  return 0;
}
