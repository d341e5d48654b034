// Path and string routines of the comm layer (used for file names the
// transfer code sends): upper-casing, backslashes, directory and file parts.
// Not the runtime's formatting routines (console/).
#pragma once
#include "platform/core/pstring.h"

// Letters a-z become A-Z; every other byte is unchanged.
PString UpcaseString(const PString& s);
// Appends a backslash unless s is empty or ends in a colon or a backslash.
PString AddBackslash(const PString& s);
// Directory part of a path: C:\DOORS\FILE.ZIP gives C:\DOORS, C:\FILE.ZIP C:\.
PString JustPathName(const PString& path);
// Text after the last colon or backslash, at most 64 characters.
PString JustFileName(const PString& path);
