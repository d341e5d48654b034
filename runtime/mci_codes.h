// @NAME@ information codes in texts for the caller.
#pragma once
#include "platform/core/pstring.h"

// Replaces @NAME@ codes in the text with the caller's, the board's and the
// clock's data; the result is cut at 255 characters.
void SubstituteMciCodes(PString& text);
