// The call's status values; see call_status.h. Each setter counts a change
// only when the value differs, so that the status file is written when there
// is something new and never for a repeat.
#include "platform/core/call_status.h"

#include <ctime>

namespace {

CallStatus gStatus;

int64_t WallSecs() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

const CallStatus& CallStatusNow() { return gStatus; }

void CallStatusSetUser(std::string_view userName) {
  gStatus.userName = std::string(userName);
  gStatus.lastKeyUnixSecs = WallSecs();
  ++gStatus.changes;
}

void CallStatusSetMinutesLeft(int minutes) {
  if (minutes == gStatus.minutesLeft) return;
  gStatus.minutesLeft = minutes;
  ++gStatus.changes;
}

void CallStatusNoteKey() {
  int64_t now = WallSecs();
  if (now == gStatus.lastKeyUnixSecs) return;
  gStatus.lastKeyUnixSecs = now;
  ++gStatus.changes;
}

void CallStatusSetAttached(bool attached) {
  if (attached == gStatus.sysopAttached) return;
  gStatus.sysopAttached = attached;
  ++gStatus.changes;
}

void CallStatusReset() {
  uint32_t changes = gStatus.changes;
  gStatus = CallStatus{};
  gStatus.lastKeyUnixSecs = WallSecs();  // the idle count runs from the start
  gStatus.changes = changes + 1;
}
