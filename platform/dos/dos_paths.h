// Mapping of DOS paths to host paths: drive letters to host directories,
// `\` and `/` as separators, case-insensitive lookup of every component.
// No globbing and no shell: only the components the caller wrote are used.
#pragma once
#include <string>
#include <string_view>

// A DOS path mapped to the host.
struct DosHostPath {
  std::string host;     // host path; the last component as found, else as written
  bool exists = false;  // the last component names an existing entry
  bool isDir = false;   // ... and that entry is a directory
};

// Maps a DOS path to the host. Every directory component must exist (3 when
// one does not, 15 for a drive without a host directory); the last one need
// not exist, so the result also serves to create it.
int DosMapPath(std::string_view dosPath, DosHostPath& out);

// Host directory of a drive letter ('A'..'Z', either case); false when the
// drive has none (C defaults to `/`; TESSRA_DRIVE_x sets any drive). The
// settings are read once, by DosSetup.
bool DosDriveRoot(char driveLetter, std::string& hostDir);
// Gives a drive a host directory after DosSetup (a drive boot adds for a
// long directory; it sets the drive's setting too, for child programs).
void DosSetDriveRoot(char driveLetter, const std::string& hostDir);

// The letter of the default drive ('C').
char DosDefaultDrive();

// The host directory a drive's relative paths start from: the process's
// current directory for the default drive, else the one set for that drive.
int DosDriveCurrentDir(char driveLetter, std::string& hostDir);

// Sets the current directory of a non-default drive (host path inside it).
void DosSetDriveCurrentDir(char driveLetter, const std::string& hostDir);

// Splits a DOS path before its last component: "C:\A\B.TXT" gives "C:\A\"
// and "B.TXT"; "C:B.TXT" gives "C:" and "B.TXT".
void DosSplitLastComponent(std::string_view dosPath, std::string_view& dirPart,
                           std::string_view& namePart);

// True when a host path is the directory `root` or lies below it.
bool DosHostPathInside(const std::string& path, const std::string& root);

// True for the separators `\` and `/`.
inline bool DosIsSeparator(char c) { return c == '\\' || c == '/'; }

// True for a letter that can name a drive ('A'..'Z', either case).
inline bool DosIsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Validates the TESSRA_DRIVE_x settings (each must be an existing
// directory) and reads them; false with a message naming the setting.
bool DosSetup(std::string& message);

// Forgets the current directories of non-default drives and reads the
// drive settings again (tests).
void DosPathsResetForTest();
