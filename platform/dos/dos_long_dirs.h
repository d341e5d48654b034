// Host directories too long for a DOS name: the BBS's home (HALCYONBB) and
// the temporary directory (TMP, TEMP) get a drive letter of their own at
// boot, so that every DOS name built on them stays short.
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
