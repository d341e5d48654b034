// Path and string routines over PStrings; every result is cut to 255.
#include "comm/comm_strings.h"

#include <cstddef>

namespace {

constexpr std::size_t kFileNameMax = 64;

// 1-based position of the last colon or backslash, 0 when there is none.
std::size_t LastSeparator(const PString& p) {
  for (std::size_t i = p.size(); i > 0; --i) {
    char c = p[i - 1];
    if (c == ':' || c == '\\') return i;
  }
  return 0;
}

}  // namespace

PString UpcaseString(const PString& s) {
  PString r = PStrCutCopy(s);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

PString AddBackslash(const PString& s) {
  PString r = PStrCutCopy(s);
  if (r.empty() || r.back() == ':' || r.back() == '\\') return r;
  r.push_back('\\');
  PStrCut(r);
  return r;
}

PString JustPathName(const PString& path) {
  PString p = PStrCutCopy(path);
  std::size_t i = LastSeparator(p);
  if (i == 0) return PString();
  if (i == 1) return p.substr(0, 1);
  if (p[i - 1] == '\\' && p[i - 2] == ':') return p.substr(0, i);  // keep C:\ after a drive
  if (p[i - 1] == '\\') return p.substr(0, i - 1);
  return p.substr(0, i);  // ends in a colon
}

PString JustFileName(const PString& path) {
  PString p = PStrCutCopy(path);
  std::size_t i = LastSeparator(p);
  return p.substr(i, kFileNameMax);
}
