// Minutes left of the call.
#include "runtime/time_left.h"

#include "platform/core/clock.h"
#include "runtime/door_state.h"

int16_t MinutesLeft() {
  ClockDateTime now = ClockNow();
  int hour = now.hour;
  // A call begun at 23:50 with 30 minutes has, at 00:05, 30 + 50 - 5 - 60 = 15 left.
  if (door.callStartHour == 23 && hour == 0) hour = 24;
  int result = door.minutesAllowed + door.callStartMinute - now.minute -
               (hour - door.callStartHour) * 60;
  // Negative once the allowance is overrun.
  return static_cast<int16_t>(result);
}
