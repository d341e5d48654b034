// The call's status file: with TESSRA_STATUS=PATH the door keeps a small
// text file at PATH up to date (its process, the caller, the minutes left,
// the last key, an attached sysop, the screen's first row) for the sysop's
// list of nodes, and removes it at its end. Also the reading side.
#pragma once
#include <cstdint>
#include <string>

// Adds the status file as a machine device when TESSRA_STATUS is set and
// writes it once at once. False with a message when PATH cannot be written.
bool CallStatusFileSetup(std::string& message);

// One status file as read back.
struct CallStatusRecord {
  long pid = 0;
  uint64_t started = 0;   // the process's start, in clock ticks since boot
  std::string userName;   // CP437
  int minutesLeft = 0;
  int64_t lastKeyUnixSecs = 0;
  bool sysopAttached = false;
  std::string screenRow;  // CP437, trailing blanks cut
};

// False when the file is missing, unreadable or not a status file.
bool CallStatusFileRead(const std::string& path, CallStatusRecord& record);

// True while the process that wrote the record runs: the same process id
// with the same start time (not a later process given the id again), and
// not a zombie. A door that was killed leaves its file behind; this tells.
bool CallStatusWriterAlive(const CallStatusRecord& record);
