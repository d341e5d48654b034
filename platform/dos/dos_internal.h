// Helpers shared by the DOS file service files only: host errors to DOS
// error numbers, wildcard test, packed date/time. Not for use outside platform/dos_*.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string_view>

// The DOS error for a failed host call; `onLastComponent` tells whether a
// missing entry is the file itself (2) or a directory on the way (3).
int DosErrorFromErrno(int hostErrno, bool onLastComponent);

// ASCII upper case, as DOS folds names (other bytes unchanged).
inline char DosUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when a name holds a DOS wildcard character.
inline bool DosHasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

// Host time to packed DOS date and time (local time, clamped to 1980..2107).
void DosPackTime(std::time_t hostTime, uint16_t& dosDate, uint16_t& dosTime);

// The DOS attributes of a host entry named `name`.
uint8_t DosAttrFromStat(const struct stat& st, std::string_view name);
