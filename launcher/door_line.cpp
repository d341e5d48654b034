// COM1's line: none for a local call; the caller's stdin/stdout with --stdio;
// otherwise the descriptor DOOR32.SYS hands over (the other formats name
// none). A telnet call (DOOR32.SYS comm type 2) speaks telnet on whichever
// of them carries it.
#include "launcher/door_line.h"

#include <fcntl.h>

bool DoorLineSetting(const BbsCall& call, bool stdio, std::string& setting, std::string& message) {
  if (call.comm == BbsCommType::kLocal) {
    setting = "none";
    return true;
  }
  const std::string telnet = call.comm == BbsCommType::kTelnet ? ",telnet" : "";
  if (stdio) {
    setting = "stdio" + telnet;
    return true;
  }
  if (call.kind != BbsDropKind::kDoor32) {
    message = std::string(BbsDropKindName(call.kind)) +
              " names a remote call but no line: a BBS that runs the door with the "
              "caller on stdin/stdout needs --stdio";
    return false;
  }
  if (::fcntl(static_cast<int>(call.handle), F_GETFD) == -1) {
    message = "DOOR32.SYS line 2: handle " + std::to_string(call.handle) +
              " is not an open descriptor of the launcher (the BBS must leave it open)";
    return false;
  }
  setting = "fd:" + std::to_string(call.handle) + telnet;
  return true;
}
