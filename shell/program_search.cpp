// QualifyPath, FindProgram and FindCommandProcessor on the DOS services:
// current directories, change-directory and read back, find first, and a
// critical-error handler that only records that an error happened.
#include "shell/program_search.h"

#include <cstring>

#include "comm/comm_util.h"
#include "console/formatting.h"
#include "platform/core/cpu.h"
#include "platform/dos/dos_heap.h"
#include "platform/dos/dos_critical.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_paths.h"
#include "shell/env_table.h"

namespace {

// The thirteen characters that end a file name in COMSPEC and redirections.
constexpr std::string_view kDelimiters = ";,=+/\"[]|<> \t";
// Limit on the directory part as typed, its last separator included, before dots are expanded.
constexpr std::size_t kMaxDirPart = 66;
constexpr std::size_t kExtTryMax = 81;

// The interpreter's strings, on the run time's heap (the door's memory).
struct ShellStrings {
  // Length byte, then text. A zero length also tells FindCommandProcessor that no interpreter is
  // known yet.
  uint8_t comspecPath[256];
  uint8_t comspecArgs[256];
};
ShellStrings* gStrings = nullptr;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Checks that the heap block is still live before using it and allocates another if not. Callers
// must handle null.
ShellStrings* Strings() {
  if (gStrings == nullptr || !HeapBlockLive(gStrings)) {
    gStrings = CommNew<ShellStrings>();
  }
  return gStrings;
}

PString Get(const uint8_t* s) { return PString(reinterpret_cast<const char*>(s + 1), s[0]); }
void Put(uint8_t* s, std::string_view text) {
  const std::size_t n = text.size() < 255 ? text.size() : 255;
  s[0] = static_cast<uint8_t>(n);
  std::memcpy(s + 1, text.data(), n);
}

// The critical-error handler QualifyPath installs: it records the error
// and tells DOS to ignore it.
bool gCriticalSeen = false;
void RecordCritical(CpuRegs& r, void*) {
  gCriticalSeen = true;
  SetRegLo(r.ax, kCritIgnore);
}

// Splits "A\B\C" into components.
std::vector<std::string> Components(std::string_view path) {
  // Empty components are dropped, so "\A\\B\" gives A and B, and no component's first character is
  // out of range.
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (DosIsSeparator(c)) {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// Applies the directory part to the current directory's components,
// expanding dot runs: "." stays, ".." one up, each further dot one more.
bool ApplyDir(std::vector<std::string>& dir, std::string_view part) {
  for (const std::string& c : Components(part)) {
    if (c[0] != '.') {
      dir.push_back(UpperStr(c));
      continue;
    }
    // A component that starts with a dot but holds other characters, such as ".A", is refused.
    if (c.find_first_not_of('.') != std::string::npos) return false;
    // Starts at 1 because the first dot means "here": from A\B\C, "..." removes two components and
    // leaves A. Climbing above the root is an error.
    for (std::size_t up = 1; up < c.size(); ++up) {
      if (dir.empty()) return false;
      dir.pop_back();
    }
  }
  return true;
}

std::string JoinDir(char drive, const std::vector<std::string>& dir) {
  std::string s(1, drive);
  s += ":\\";
  for (const std::string& c : dir) s += c + "\\";
  return s;
}

// Works in stages: drive, directory, name and extension, then a look at the disk. Result bits
// collect along the way, and an early negative return leaves fullName unset.
int16_t Qualify(std::string_view input, uint8_t mode, PString& fullName) {
  std::size_t i = 0;
  while (i < input.size() && IsBlank(input[i])) ++i;
  std::string_view name = input.substr(i);
  int16_t result = 0;
  char drive = DosDefaultDrive();
  if (name.size() >= 2 && name[1] == ':') {
    if (!DosIsDriveLetter(name[0])) return kPathBadDriveChar;
    // Clearing bit 0x20 upper-cases the letter: "c" (0x63) becomes "C" (0x43).
    drive = static_cast<char>(name[0] & ~0x20);
    name.remove_prefix(2);
    result |= kPathHasDrive;
  }
  std::string current;
  // DOS numbers drives from 1 here, so C is 3. The call also shows whether the drive can be used
  // at all.
  if (DosGetCurrentDir(drive - 'A' + 1, current) != kDosOk) return kPathBadDrive;
  std::vector<std::string> dir = Components(current);

  std::size_t lastSep = name.find_last_of("\\/");
  std::string_view dirPart = lastSep == std::string_view::npos ? std::string_view() : name.substr(0, lastSep + 1);
  std::string_view namePart = lastSep == std::string_view::npos ? name : name.substr(lastSep + 1);
  if (dirPart.size() > kMaxDirPart) return kPathDirTooLong;
  // A name that is only dots is a directory step too.
  if (!namePart.empty() && namePart.find_first_not_of('.') == std::string_view::npos) {
    dirPart = name;
    namePart = {};
  }
  if (!dirPart.empty()) {
    result |= kPathHasDir;
    // A leading separator makes the path absolute, so the current directory's components are
    // discarded.
    if (DosIsSeparator(dirPart[0])) dir.clear();
    if (!ApplyDir(dir, dirPart)) return kPathBadDots;
    // Change there and read it back for its full form, then change back.
    std::string saved;
    if (DosGetCurrentDir(drive - 'A' + 1, saved) != kDosOk) return kPathBadDrive;
    const std::string target = JoinDir(drive, dir);
    if (DosSetCurrentDir(target) != kDosOk) return kPathNoDir;
    std::string back;
    const int readError = DosGetCurrentDir(drive - 'A' + 1, back);
    // Restored before readError is tested, so a failed read does not leave the drive in the target
    // directory.
    DosSetCurrentDir(std::string(1, drive) + ":\\" + saved);
    if (readError != kDosOk) return kPathNoDir;
    dir = Components(back);
  }

  std::string base, ext;
  const std::size_t dot = namePart.find('.');
  // Name and extension are cut to 8 and 3 characters: "longfilename.text" becomes LONGFILE.TEX.
  base = UpperStr(namePart.substr(0, dot == std::string_view::npos ? namePart.size() : dot)).substr(0, 8);
  if (dot != std::string_view::npos) ext = UpperStr(namePart.substr(dot + 1)).substr(0, 3);
  if (!base.empty()) result |= kPathHasName;
  if (dot != std::string_view::npos && !ext.empty()) result |= kPathHasExt;
  if ((base + ext).find_first_of("?*") != std::string::npos) result |= kPathWildcards;

  std::string dirText = JoinDir(drive, dir);
  std::string file = base + (ext.empty() ? "" : "." + ext);
  if ((result & kPathWildcards) == 0) {
    if (!file.empty()) {
      DosSearchRec rec;
      if (DosFindFirst(dirText + file, kAttrHidden | kAttrSystem | kAttrDirectory, rec) == kDosOk) {
        if ((rec.attr & kAttrDirectory) == 0) {
          result |= kPathFound;
          // Attributes move up eight bits, so read-only 0x01 becomes kPathAttrReadOnly 0x0100. The
          // 0x7F mask keeps bit 15 clear; otherwise the result would read as a negative error.
          result = static_cast<int16_t>(result | ((rec.attr & 0x7F) << 8));
        } else if ((mode & 0x01) == 0) {
          // Mode 0 moves the name into the directory path, so the name and extension bits must go
          // too.
          dirText += file + "\\";
          file.clear();
          result = static_cast<int16_t>((result & ~(kPathHasName | kPathHasExt)) | kPathHasDir | kPathAttrDirectory);
        } else {
          // kPathFound stays clear for a directory, so TestQualified does not take one with an
          // extension for a program.
          result = static_cast<int16_t>(result | ((rec.attr & 0x7F) << 8));
        }
      }
    } else if (dir.empty()) {
      result |= kPathAttrDirectory;  // the root, or a bare drive
    } else {
      uint8_t attr = 0;
      // The attribute query needs the path without its closing backslash: "C:\TOOLS\" is asked as
      // "C:\TOOLS".
      if (DosGetFileAttr(dirText.substr(0, dirText.size() - 1), attr) != kDosOk) return kPathNoDir;
      result = static_cast<int16_t>(result | ((attr & 0x7F) << 8));
    }
  }
  fullName = PStrCutCopy(dirText + file);
  return result;
}

// TryExtensions: .COM, .EXE, .BAT in turn; the first existing file wins.
int TryExtensions(PString& name) {
  static constexpr const char* kExts[] = {".COM", ".EXE", ".BAT"};
  for (int k = 0; k < 3; ++k) {
    PString candidate = PStrCutCopy(name + kExts[k], kExtTryMax);
    uint8_t attr = 0;
    if (DosGetFileAttr(candidate, attr) == kDosOk && (attr & kAttrDirectory) == 0) {
      // The name is replaced only on a hit, so after a miss the caller still has the one it
      // passed.
      name = candidate;
      return k == 2 ? 2 : 1;
    }
  }
  return 0;
}

// Steps 3 and 4 of the search on a qualified name.
int TestQualified(int16_t q, PString& full) {
  // With an extension given, only that exact file counts and no other is tried; anything but .BAT
  // is kind 1. "FOO." has an empty extension, so it goes on to TryExtensions.
  if ((q & kPathHasExt) != 0) {
    const std::size_t dot = full.find_last_of('.');
    const bool bat = dot != PString::npos && UpperStr(full.substr(dot)) == ".BAT";
    return (q & kPathFound) != 0 ? (bat ? 2 : 1) : 0;
  }
  return TryExtensions(full);
}

}  // namespace

int16_t QualifyPath(std::string_view name, uint8_t mode, PString& fullName) {
  fullName.clear();
  // Vector 0x24 is DOS's critical-error interrupt. Qualify has many early returns, so the old
  // handler is saved and put back around the whole call.
  const FarPtr old = CpuGetVector(0x24);
  CpuSetVector(0x24, CpuRegisterHandler(RecordCritical, nullptr));
  gCriticalSeen = false;
  int16_t result = Qualify(name, mode, fullName);
  CpuSetVector(0x24, old);
  // Overrides even a success, since DOS was told to ignore the error and its answers cannot be
  // relied on.
  if (gCriticalSeen) result = kPathCriticalError;
  if (result < 0) fullName.clear();
  return result;
}

int FindProgram(PString& name) {
  if (name.empty()) return ComspecPath().empty() ? kFindNoInterpreter : 3;
  PString full;
  // Mode 1 keeps a directory called FOO as a file name, so FOO.COM beside it can still be found.
  const int16_t q = QualifyPath(name, 1, full);
  if (q < 0) return q;
  if ((q & kPathWildcards) != 0 || (q & kPathHasName) == 0) return kPathBadDots;
  int kind = TestQualified(q, full);
  // The current directory has already been tried, because QualifyPath fills it in. PATH is
  // searched only for a bare name without drive or directory.
  if (kind == 0 && (q & (kPathHasDrive | kPathHasDir)) == 0) {
    const PString path = GetEnvVar("PATH");
    std::size_t start = 0;
    const std::size_t slash = full.find_last_of('\\');
    // The file part comes from the qualified name, already upper-cased and cut to length.
    const PString file = slash == PString::npos ? full : full.substr(slash + 1);
    // For "A;B" the entries start at 0 and 2; start then becomes 4, past the size of 3, and the
    // loop ends.
    while (start <= path.size() && kind == 0) {
      std::size_t end = path.find(';', start);
      if (end == PString::npos) end = path.size();
      PString entry = path.substr(start, end - start);
      start = end + 1;
      if (entry.empty()) continue;
      if (!DosIsSeparator(entry.back())) entry += '\\';
      PString candidate;
      const int16_t cq = QualifyPath(entry + file, 1, candidate);
      if (cq < 0) continue;  // a bogus entry is skipped
      kind = TestQualified(cq, candidate);
      if (kind != 0) full = candidate;
    }
  }
  if (kind != 0) name = full;
  return kind;
}

// ExecProgram calls this first, since FindProgram with an empty name relies on the stored path. A
// search that finds nothing stores an empty path, so the next call searches again.
void FindCommandProcessor() {
  ShellStrings* s = Strings();
  if (s == nullptr || s->comspecPath[0] != 0) return;
  PString path = GetEnvVar("COMSPEC");
  PString args;
  if (!path.empty()) {
    std::size_t i = 0;
    while (i < path.size() && IsBlank(path[i])) ++i;
    path.erase(0, i);
    const std::size_t d = path.find_first_of(kDelimiters);
    if (d != PString::npos) {
      // Cut from the delimiter itself, so a "/" that ends the path stays with the arguments.
      // "C:\COMMAND.COM /E:512" gives the path "C:\COMMAND.COM" and the arguments "/E:512 ".
      args = path.substr(d, 128);
      std::size_t b = 0;
      while (b < args.size() && IsBlank(args[b])) ++b;
      args.erase(0, b);
      // The trailing space lets ExecProgram append "/c" or the parameters directly.
      if (!args.empty()) args += ' ';
      path.erase(d);
    }
  }
  int kind = path.empty() ? 0 : FindProgram(path);
  if (kind <= 0) {
    path = "COMMAND.COM";
    // These arguments belonged to the COMSPEC interpreter that was not found, so they are not
    // passed to COMMAND.COM.
    args.clear();
    kind = FindProgram(path);
    if (kind <= 0) path.clear();
  }
  Put(s->comspecPath, path);
  Put(s->comspecArgs, args);
}

PString ComspecPath() {
  ShellStrings* s = Strings();
  return s == nullptr ? PString() : Get(s->comspecPath);
}

PString ComspecArgs() {
  ShellStrings* s = Strings();
  return s == nullptr ? PString() : Get(s->comspecArgs);
}

void CommandProcessorReset() {
  // A block that is no longer live must not be freed again; then only the pointer is cleared.
  if (gStrings != nullptr && HeapBlockLive(gStrings)) CommDelete(gStrings);
  gStrings = nullptr;
}
