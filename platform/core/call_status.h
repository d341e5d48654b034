// What the program tells the machine of its call for the sysop's list of
// nodes: the caller's name, the minutes left, the time of the caller's last
// key and whether a sysop is attached. Plain values kept here; the status
// file on the host side writes them out. No I/O.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct CallStatus {
  std::string userName;         // CP437, as the drop file holds it
  int minutesLeft = 0;
  int64_t lastKeyUnixSecs = 0;  // host wall clock; the call's start until a key comes
  bool sysopAttached = false;
};

const CallStatus& CallStatusNow();
// The caller of this call; the idle count starts here too.
void CallStatusSetUser(std::string_view userName);
void CallStatusSetMinutesLeft(int minutes);
// A key from the caller (not a sysop's hot-key).
void CallStatusNoteKey();
void CallStatusSetAttached(bool attached);
// Back to no call (a machine booted again).
void CallStatusReset();
