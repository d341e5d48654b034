// The caller's time: minutes left of the call, from the minutes allowed and
// the hour and minute at which the call started.
#pragma once
#include <cstdint>

// minutesAllowed + start minute - minute - (hour - start hour) * 60, in 16-bit
// signed arithmetic; the only midnight correction is for a call started in
// hour 23 and now in hour 0.
int16_t MinutesLeft();
