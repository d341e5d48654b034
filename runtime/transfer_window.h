// The send-file driver and its status window: a ZModem send of the files of
// a mask to the caller, with a framed window of figures and a progress bar
// on the local screen only, and ESC on the local keyboard as the abort.
#pragma once
#include "platform/core/pstring.h"

struct PortRec;
struct ProtocolRec;

// Names the activity in the window's top line ("DownLoading" for a send).
extern PString transferTitle;

// Sends the file or files of the mask (cut to 79 characters) on the door's
// port. True when the transfer ended with AsyncStatus 0; false at once in
// local mode, when the sender cannot be created, or on any other ending.
bool ZmodemSendFiles(const PString& mask);

// The frame's status hook: draws the window (starting), refreshes its
// figures (plain call), puts the screen back exactly (ending).
void TransferStatusHook(ProtocolRec& p, bool starting, bool ending);

// True when a local key is waiting and it is ESC; any other waiting key is
// read and lost.
bool EscapePressed(PortRec* port);
