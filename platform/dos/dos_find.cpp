// DOS find first / find next over a host directory: a wildcard mask with DOS
// 8.3 field semantics and an attribute mask. The matching names are listed
// once at find first (in byte order) and their attributes read as they are returned.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_paths.h"

namespace {


// A name DOS itself could hold: 1-8 characters, optionally a dot and 1-3 more.
bool FitsEightThree(std::string_view name) {
  if (name.empty() || name[0] == '.') return false;
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return name.size() <= 8;
  if (name.find('.', dot + 1) != std::string_view::npos) return false;
  return dot <= 8 && name.size() - dot - 1 <= 3 && name.size() - dot - 1 >= 1;
}

// One field (name or extension) against its pattern, as DOS compares the
// blank-padded FCB fields: "?" matches any character or the padding after the
// end, "*" matches the rest of the field and ends the pattern there.
bool MatchField(std::string_view pattern, std::string_view text, std::size_t limit) {
  if (pattern.size() > limit) pattern = pattern.substr(0, limit);
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    char p = pattern[i];
    if (p == '*') return true;
    if (p == '?') continue;
    if (i >= text.size() || DosUpperAscii(p) != DosUpperAscii(text[i])) return false;
  }
  return text.size() <= pattern.size();
}

// A DOS mask against a host name. Names that fit 8.3 are compared exactly as
// DOS compares them (fields cut to 8 and 3); longer host names are split at
// their last dot and compared field by field without the length limits, so
// "*.ANS" still finds "longname.ans".
bool MatchMask(std::string_view mask, std::string_view name) {
  std::size_t maskDot = mask.find('.');
  std::string_view maskBase = mask.substr(0, maskDot);
  std::string_view maskExt =
      maskDot == std::string_view::npos ? std::string_view() : mask.substr(maskDot + 1);
  bool fits = FitsEightThree(name);
  std::size_t nameDot = fits ? name.find('.') : name.rfind('.');
  std::string_view base = name.substr(0, nameDot);
  std::string_view ext =
      nameDot == std::string_view::npos ? std::string_view() : name.substr(nameDot + 1);
  std::size_t baseLimit = fits ? 8 : std::string_view::npos;
  std::size_t extLimit = fits ? 3 : std::string_view::npos;
  return MatchField(maskBase, base, baseLimit) && MatchField(maskExt, ext, extLimit);
}

}  // namespace

int DosFindFirst(std::string_view dosPathMask, uint8_t attrMask, DosSearchRec& rec) {
  rec = DosSearchRec{};
  std::string_view dirPart, namePart;
  DosSplitLastComponent(dosPathMask, dirPart, namePart);
  if (DosHasWildcard(dirPart)) return kDosPathNotFound;
  DosHostPath dir;
  int error = DosMapPath(dirPart.empty() ? std::string_view(".") : dirPart, dir);
  if (error != kDosOk) return error;
  if (!dir.exists || !dir.isDir) return kDosPathNotFound;
  // There are no volume labels on the host; a mask without a name finds nothing.
  if (attrMask == kAttrVolume || namePart.empty()) return kDosNoMoreFiles;

  DIR* d = opendir(dir.host.c_str());
  if (d == nullptr) return kDosPathNotFound;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (MatchMask(namePart, name)) rec.pending.emplace_back(name);
  }
  closedir(d);
  // Kept in reverse byte order: the next entry is taken from the back.
  std::sort(rec.pending.begin(), rec.pending.end(), std::greater<>());
  rec.hostDir = dir.host;
  rec.mask.assign(namePart);
  rec.attrMask = attrMask;
  return DosFindNext(rec);
}

int DosFindNext(DosSearchRec& rec) {
  while (!rec.pending.empty()) {
    std::string name = std::move(rec.pending.back());
    rec.pending.pop_back();
    struct stat st;
    std::string host = rec.hostDir == "/" ? "/" + name : rec.hostDir + "/" + name;
    if (stat(host.c_str(), &st) != 0) continue;  // gone since find first, or a dangling link
    uint8_t attr = DosAttrFromStat(st, name);
    // Hidden, system and directory entries are found only when asked for;
    // read-only and archive never keep an entry out.
    uint8_t special = attr & (kAttrHidden | kAttrSystem | kAttrDirectory);
    if ((special & ~rec.attrMask) != 0) continue;
    rec.attr = attr;
    DosPackTime(st.st_mtime, rec.date, rec.time);
    rec.size = S_ISDIR(st.st_mode)                ? 0
               : st.st_size > 0xFFFFFFFFLL         ? 0xFFFFFFFFu
                                                   : static_cast<uint32_t>(st.st_size);
    rec.name = std::move(name);
    return kDosOk;
  }
  return kDosNoMoreFiles;
}
