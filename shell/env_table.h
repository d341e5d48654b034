// EnvTable: the door's private, editable copy of the DOS environment, made
// on first change, from which a child program's environment is built. Not
// the program's own environment reads (platform/dos/dos_env.h).
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/core/pstring.h"

struct EnvTable {
  bool created = false;
  // "NAME=value" strings in the environment's order; an empty entry is a
  // deleted variable, so the order of the others never changes.
  std::vector<PString> entries;
};

extern EnvTable envTable;

// Creates the table from the DOS environment unless it exists.
void LoadEnvTable();
// "NAME=value": sets or replaces NAME (stored upper-cased up to the "="); an
// empty value deletes it. A text without "=" changes nothing.
void SetEnvVar(std::string_view text);
// The value of NAME (case ignored), or empty: from the table when it
// exists, else from the DOS environment.
PString GetEnvVar(std::string_view name);
// Drops the table (tests).
void EnvTableReset();
