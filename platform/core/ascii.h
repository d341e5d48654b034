// ASCII helpers for the host's settings and names and for hex digits in
// texts (TESSRA_* values, terminal types, \xNN escapes, colour codes). Not
// DOS file names, whose upper-casing is the DOS services' own.
#pragma once
#include <string>
#include <string_view>

// The text with A-Z made a-z; every other byte as it is.
inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The value of a hex digit (0-9, a-f, A-F), or -1 for any other byte.
inline int AsciiHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
