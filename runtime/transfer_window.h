// The send-file driver and its status window: a ZModem send of the files of
// a mask to the caller, with a framed window of figures and a progress bar
// on the local screen only, and ESC on the local keyboard as the abort.
#pragma once
#include <cstdint>
#include <string>

#include "platform/core/pstring.h"

struct PortRec;
struct ProtocolRec;

// Names the activity in the window's top line ("DownLoading" for a send).
extern PString transferTitle;

// How a send ended: its status and the files the receiver took or declined.
struct TransferSummary {
  uint16_t status = 0;
  int sent = 0, skipped = 0;
};

// Sends the file or files of the mask (cut to 79 characters) on the door's
// port. True when the transfer ended with AsyncStatus 0; false at once in
// local mode, when the sender cannot be created, or on any other ending.
// `summary`, when given, gets the ending.
bool ZmodemSendFiles(const PString& mask, TransferSummary* summary = nullptr);

// What the sysop is told afterwards: "3 files sent", "Transfer cancelled" ...
std::string TransferOutcomeText(const TransferSummary& summary);

// The mask as the send is to use it: on a host directory a name of "*"
// means every file, as on Linux ("*.*" to DOS, whose "*" leaves out the
// names with an extension).
PString SendMaskFor(const PString& typed);
// False, with the first such name, when a file the mask matches has a full
// name longer than the 79 characters a transfer can carry.
bool MaskNamesFit(const PString& mask, std::string& tooLong);

// The frame's status hook: draws the window (starting), refreshes its
// figures (plain call), puts the screen back exactly (ending).
void TransferStatusHook(ProtocolRec& p, bool starting, bool ending);

// True when a local key is waiting and it is ESC; any other waiting key is
// read and lost.
bool EscapePressed(PortRec* port);
