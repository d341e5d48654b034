// Recognising a ZModem session in the bytes a line carries, as terminals
// with ZModem support do: the sender's opening header going out starts it;
// the sender's "OO" after its ZFIN, a cancel (five CANs either way) or a long
// silence ends it, and so does a byte no hex header holds while the sender
// can only be sending hex headers (before its first binary header, after its
// ZFIN): the program is writing text again after a transfer that never got
// going or whose receiver did not answer the ZFIN. Only the watching; what a
// line does about it is its own.
#pragma once
#include <cstddef>
#include <cstdint>

struct ZmodemWatch {
  bool active = false;  // a session runs: bytes must pass unchanged
  bool traffic = false;  // a byte passed since the last look at the clock
  uint64_t lastNs = 0;   // when traffic was last seen
  // Header recognition: ZPAD (ZPAD) ZDLE and the format byte, then the type.
  uint8_t pads = 0;  // ZPADs in a row, at most 2
  uint8_t padsBeforeZdle = 0;
  bool afterZdle = false;
  enum class Step : uint8_t { kNone, kHexHigh, kHexLow, kBinaryType };
  Step step = Step::kNone;
  uint8_t hexHigh = 0;
  bool finSent = false;  // the sender's ZFIN went out; "OO" comes next
  bool hexOnly = false;  // no binary header yet, or ZFIN sent
  uint8_t oCount = 0;
  uint8_t cansOut = 0, cansIn = 0;
};

// One byte going to the caller / coming from the caller. The bytes carry no
// time: a line passes millions a second and the clock is looked at only
// now and then, by ZmodemWatchIdle.
void ZmodemWatchOut(ZmodemWatch& w, uint8_t byte);
void ZmodemWatchIn(ZmodemWatch& w, uint8_t byte);
// How many of the `size` bytes going to the caller at `data` ZmodemWatchOut
// would pass over without a change: with no session and no header begun, all
// bytes before the next ZPAD. A line hands these on as a block and the rest
// byte by byte.
std::size_t ZmodemWatchQuietRun(const ZmodemWatch& w, const uint8_t* data, std::size_t size);
// A look at the clock: ends a session in which nothing passed for
// `silenceNs` (counted from the first look after the last byte, so never
// too early).
void ZmodemWatchIdle(ZmodemWatch& w, uint64_t nowNs, uint64_t silenceNs);
