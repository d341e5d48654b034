// ASCII case folding for the host's settings and names (TESSRA_* values,
// terminal types). Not DOS file names, whose upper-casing is the DOS
// services' own.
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
