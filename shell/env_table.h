// EnvTable: the door's private, editable copy of the DOS environment, made
// on first change, from which a child program's environment is built. The
// pointer array and every string live on the run time's heap, in the door's
// own memory. Not the program's own environment reads (platform/dos/dos_env.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/pstring.h"

struct EnvTable {
  bool created = false;
  uint16_t envCount = 0;
  // envCount pointers, each to a heap PString "NAME=value" (length byte,
  // then the text); a nil entry is a deleted variable, so the order of the
  // others never changes.
  uint8_t** entries = nullptr;
};

extern EnvTable envTable;

// Creates the table from the DOS environment unless it exists; it stays
// absent when the heap has no room for it.
void LoadEnvTable();
// "NAME=value": sets or replaces NAME (stored upper-cased up to the "="); an
// empty value deletes it. A text without "=" changes nothing; a table that
// cannot grow stays as it was.
void SetEnvVar(std::string_view text);
// The value of NAME (case ignored), or empty: from the table when it
// exists, else from the DOS environment.
PString GetEnvVar(std::string_view name);
// Entry i as text (empty for a deleted one).
PString EnvTableEntry(uint16_t i);
// Releases the table (tests).
void EnvTableReset();
