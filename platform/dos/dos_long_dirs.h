// Host directories DOS has no name for, given drive letters at boot: the
// BBS's home (HALCYONBB) and the temporary directory (TMP, TEMP) when too
// long, and the directory of the platform's COMMAND.COM, which the default
// COMSPEC names, when any of its names is not a DOS name.
#pragma once
#include <string>

// DOS keeps a directory path in 64 bytes.
constexpr std::size_t kDosDirMax = 64;

// For each of HALCYONBB, TMP and TEMP longer than kDosDirMax: when it names
// an existing directory, that directory becomes the root of a drive (the one
// already rooted there, else the highest letter with no TESSRA_DRIVE_x) and
// the variable becomes "X:\" in the environment. A long HALCYONBB that names
// no directory is an error (false with a message): the door would otherwise
// look for its host files under a cut name and run locally. A long TMP or
// TEMP that names no directory is left as it is, like any unusable TMP.
bool DosGiveLongDirsDrives(std::string& message);

// The DOS name of an existing host file on the drives as they are set: the
// drive whose directory holds it, with every name on the way a DOS name
// (8 characters, 3 after one dot, none of the characters DOS ends a name
// at) and a directory part of at most kDosDirMax. Empty when there is none.
std::string DosShortNameOf(const std::string& hostFile);

// Where the platform's COMMAND.COM lies for the program at `exePath` (a
// host path): beside it, else in the install's data directory
// (<exe dir>/../share/tessra/). Empty when in neither.
std::string DosFindPlatformInterpreter(const std::string& exePath);

// With no COMSPEC in the environment: COMSPEC names the platform's
// COMMAND.COM (found as DosFindPlatformInterpreter says for the running
// program), by its DOS name; when that file has none, its directory gets a
// drive letter of its own first (TESSRA_DRIVE_x, inherited by the door's
// children). A sysop's own COMSPEC is left as it is; with no COMMAND.COM
// found COMSPEC stays unset, and the shell says so when it is asked for.
// False with a message only when every drive letter is taken.
bool DosSetDefaultComspec(std::string& message);
