// The door's output pipeline: every text for the caller goes to the remote
// side through the port and to the local screen through the ANSI interpreter,
// with pipe, @NAME@ and @X codes translated on the way. Texts about the door
// itself (messages for the sysop only) do not come here: they use StdOutWrite.
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/port.h"
#include "platform/core/pstring.h"
#include "runtime/door_send.h"
#include "runtime/mci_codes.h"

// Full pipeline: carrier check, pipe codes, @NAME@ codes, @X codes, then the
// port (unless local) and the local screen. DoorWriteLn adds CR LF after the
// translations (cut at 255 characters like every text here).
void DoorWrite(const PString& text);
void DoorWriteLn(const PString& text);
void DoorNewLine();
// What DoorWrite does when it finds the carrier gone: the local message
// "No carrier..., Exiting with error level 99." and the end with code 99, or,
// while `carrierLossGoesLocal` is set, local mode without carrier checking.
void DoorCarrierLost();
void DoorSaveCursor();     // ESC [s, sent whatever the caller's ANSI setting
void DoorRestoreCursor();  // ESC [u
// Colour as an ANSI sequence (only for an ANSI caller): foreground 0..15,
// background 0..7. DoorSetColour(7, 0) sends ESC [0;37;40m.
void DoorSetColour(uint8_t foreground, uint8_t background);
// The code translations on their own (used by the pipeline, and by callers
// that show a text without sending it).
void TranslatePipeCodes(PString& text);
void TranslateAtColourCodes(PString& text);
// The same, leaving every code alone that touches one of the spans (text a
// value brought in, SubstituteMciCodes): a caller's data never becomes codes.
void TranslateAtColourCodes(PString& text, const std::vector<TextSpan>& keep);
