// PString: the system's length-prefixed string, held as a std::string whose
// characters are CP437 bytes. Every operation that takes a PString of a given
// capacity cuts it to that capacity; nothing here grows a text past 255.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using PString = std::string;

constexpr std::size_t kPStringMax = 255;

// Cut a text to a capacity (255 unless a field says otherwise).
inline void PStrCut(PString& s, std::size_t capacity = kPStringMax) {
  if (s.size() > capacity) s.resize(capacity);
}

inline PString PStrCutCopy(std::string_view s, std::size_t capacity = kPStringMax) {
  return PString(s.substr(0, s.size() < capacity ? s.size() : capacity));
}

// The byte value of a character, never negative.
inline uint8_t PChar(char c) { return static_cast<uint8_t>(c); }
