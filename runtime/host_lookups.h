// The two look-ups that read host BBS files during the call: the conference
// record for "CONFNAME@" and the call counters for "TOTALSCALLS@" and
// "TODAYCALLS@". The drop file and board configuration are read at start-up.
#pragma once
#include <cstdint>

#include "runtime/host_records.h"

// Reads the record of conference n (0 and 1 both the first) into
// door.confRecord and sets door.msgBaseDir; n above 200 changes nothing.
// A CONFER.CFG that cannot be opened gives msgBaseDir "NODIR" and keeps
// confRecord; a record past the end of the file (or one that cannot be read
// whole) gives an empty confRecord, so the conference name is empty.
void LookupConference(uint8_t n);

// The first record of BBS.DAT; all zero (so both counters read 0) when the
// file cannot be opened in 101 tries or holds less than one whole record.
BbsStats ReadBbsStats();
