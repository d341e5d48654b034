// Finding what a child run needs: the full form of a path (QualifyPath),
// the program (.COM, .EXE, .BAT, then PATH) and the command interpreter
// (COMSPEC, else COMMAND.COM). Not the run itself (exec_program.h).
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/core/pstring.h"

// QualifyPath classification bits; bits 8-14 hold the entry's DOS attributes.
constexpr int16_t kPathWildcards = 0x0001;
constexpr int16_t kPathHasExt = 0x0002;
constexpr int16_t kPathHasName = 0x0004;
constexpr int16_t kPathHasDir = 0x0008;
constexpr int16_t kPathHasDrive = 0x0010;
constexpr int16_t kPathFound = 0x0020;
constexpr int16_t kPathAttrDirectory = 0x1000;
constexpr int16_t kPathAttrReadOnly = 0x0100;
// Negative QualifyPath results.
constexpr int16_t kPathBadDrive = -1;
constexpr int16_t kPathNoDir = -2;
constexpr int16_t kPathBadDots = -3;
constexpr int16_t kPathBadDriveChar = -4;
constexpr int16_t kPathDirTooLong = -5;
constexpr int16_t kPathCriticalError = -6;
// FindProgram without a name and without an interpreter.
constexpr int kFindNoInterpreter = -7;

// Expands `name` to drive, full directory, name and extension and checks
// what exists. Mode bit 0: a name that turns out to be a directory stays a
// file name; mode 0 turns it into a directory path ending in a backslash.
// `fullName` gets the full name, or empty on an error.
int16_t QualifyPath(std::string_view name, uint8_t mode, PString& fullName);

// Locates a program: 1 .COM or .EXE, 2 a batch file, 3 no name but an
// interpreter is known, 0 not found, negative a QualifyPath error or -7.
// On success `name` holds the full file name.
int FindProgram(PString& name);

// Fills the interpreter's name and arguments once.
void FindCommandProcessor();
// The command interpreter's full name (empty when none was found) and the
// extra arguments from COMSPEC (with one trailing space, or empty).
PString ComspecPath();
PString ComspecArgs();
// Forgets them, so the next FindCommandProcessor looks again (tests).
void CommandProcessorReset();
