// @NAME@ information codes in texts for the caller.
#pragma once
#include <cstddef>
#include <vector>

#include "platform/core/pstring.h"

// A stretch of a text that a code's value brought in: [begin, end).
struct TextSpan {
  std::size_t begin, end;
};

// Replaces @NAME@ codes in the text with the caller's, the board's and the
// clock's data; the result is cut at 255 characters. When `inserted` is
// given it receives, in order, where each value landed in the result, so
// that later translations can leave the caller's own text alone.
void SubstituteMciCodes(PString& text, std::vector<TextSpan>* inserted = nullptr);
