// ZmodemSendFiles before the sender exists: it answers as a transfer whose
// sender could not be created. Nothing is sent and nothing is drawn.
#include "transfer/zmodem.h"

#include "comm/port.h"
#include "runtime/door_state.h"

bool ZmodemSendFiles(const PString&) {
  if (door.localMode) return false;
  AsyncStatus = kAsyncNotSupported;
  return false;
}
