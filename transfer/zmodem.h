// The ZModem sender's entry for the door: send the files of a mask to the
// caller. Only the interface lives here so far; the protocol frame, the
// sender and the transfer window are not built yet.
#pragma once
#include "platform/core/pstring.h"

// True when the transfer ended with AsyncStatus 0. Local mode has no line:
// false at once. Until the sender exists it cannot be created, so every
// remote call is false as well, with AsyncStatus saying so.
bool ZmodemSendFiles(const PString& mask);
