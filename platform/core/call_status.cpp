// The call's status values; see call_status.h. The status file compares
// what it would write with what it wrote, so the setters only keep values.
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
}

void CallStatusSetMinutesLeft(int minutes) { gStatus.minutesLeft = minutes; }

void CallStatusNoteKey() { gStatus.lastKeyUnixSecs = WallSecs(); }

void CallStatusSetAttached(bool attached) { gStatus.sysopAttached = attached; }

void CallStatusReset() {
  gStatus = CallStatus{};
  gStatus.lastKeyUnixSecs = WallSecs();  // the idle count runs from the start
}
