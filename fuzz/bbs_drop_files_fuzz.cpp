// Fuzz target for the launcher's reading of DOOR32.SYS, DOOR.SYS,
// DORINFOx.DEF and CHAIN.TXT: any bytes are read as a drop file; a file that
// is accepted must give a node in range (settled from a DORINFO name or the
// sysop's --node where the file names none) and a door drop-file record
// whose texts fit their fields, and a refused one must say why.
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
  BbsCall byName = call;
  if (!BbsSettleNode(byName, "/bbs/DORINFOZ.DEF", -1, message)) {
    if (byName.kind == BbsDropKind::kDorinfo || byName.nodeGiven || message.empty()) std::abort();
  } else if (byName.node != (call.nodeGiven ? call.node : 36)) {
    std::abort();
  }
  BbsCall bySysop = call;
  if (!BbsSettleNode(bySysop, "CHAIN.TXT", 999, message) || bySysop.node != 999) std::abort();
  if (call.comm != BbsCommType::kLocal && call.handle < 0) std::abort();
  DoorInfo info = BbsCallToDoorInfo(call);
  for (PStrField f : {kDiUserName, kDiLocation, kDiPhoneNumber, kDiLastCallDate, kDiLastCallTime,
                      kDiBirthDate, kDiComment}) {
    if (info.bytes[f.offset] > f.Capacity()) std::abort();
  }
  if (RecU8(info.bytes, kDiComPortNumber) != 1) std::abort();
  return 0;
}
