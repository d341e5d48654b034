// The formatting routines: pure text operations on PStrings, plus the clock
// for the time and date texts and DOS for the file test.
#include "console/formatting.h"

#include <cstdio>
#include <string>

#include "platform/core/ascii.h"
#include "platform/core/clock.h"
#include "platform/dos/dos_files.h"

// Builds short display texts from colours, numbers, strings and the clock, and parses numbers back
// out of text. Each string_view argument first passes through Cut, which bounds its length before
// anything is copied or measured. IntToStr and RealToStr share RightAligned for padding, while
// TimeStr and DateStr share TwoDigits. The two colour functions return unfinished escape
// sequences, so the caller can join a foreground to a continued background before adding the final
// letter. The tables are constant and no function here keeps state between calls.
const char ansiColourDigits[9] = "04261537";

const PString dayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};

const PString monthNames[13] = {"",        "January",  "February", "March",  "April",
                                "May",     "June",     "July",     "August", "September",
                                "October", "November", "December"};

namespace {

// The result is a view into the caller's text, not a copy, so it lasts only as long as that text.
std::string_view Cut(std::string_view text, std::size_t capacity = kPStringMax) {
  return text.substr(0, text.size() < capacity ? text.size() : capacity);
}

PString RightAligned(std::string digits, uint8_t width) {
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  PStrCut(digits);
  return digits;
}

}  // namespace

// Peels the attribute from the top: 140 loses 128 and gives "5;", the remaining 12 loses 8 and
// gives "1;", and 4 picks digit '1', so the result is ESC "[5;1;31".
PString AnsiForeground(uint8_t attribute) {
  PString s = "\x1b[";
  unsigned value = attribute;
  if (value >= 128) {
    value -= 128;
    s += "5;";
  } else {
    s += "0;";
  }
  if (value > 7) {
    s += "1;";
    value -= 8;
  }
  s += '3';
  s += ansiColourDigits[value & 7];  // outside the table: its low three bits
  return s;
}

PString AnsiBackground(uint8_t colour, bool continued) {
  PString s = continued ? ";4" : "\x1b[4";
  s += ansiColourDigits[colour & 7];
  return s;
}

bool FileExists(std::string_view name) {
  name = Cut(name, 79);
  if (name.empty()) return false;
  uint8_t attr = 0;
  if (DosGetFileAttr(name, attr) != 0) return false;
  return (attr & (0x10 | 0x08)) == 0;  // neither a directory nor a volume label
}

int16_t StrToInt(std::string_view text) {
  text = Cut(text);
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return 0;
  int32_t value = 0;
  if (text[i] == '$') {
    // Hexadecimal is a 16-bit pattern: $FFFF is -1, as a word read into an integer.
    if (++i >= text.size()) return 0;
    for (; i < text.size(); ++i) {
      int d = AsciiHexValue(text[i]);
      if (d < 0) return 0;
      value = value * 16 + d;
      // Testing after every digit also keeps the 32-bit value from overflowing on a long digit
      // string.
      if (value > 0xFFFF) return 0;
    }
    auto word = static_cast<int16_t>(static_cast<uint16_t>(value));
    // The sign applies after the 16-bit reinterpretation, so "-$FFFF" gives 1.
    return static_cast<int16_t>(negative ? -word : word);
  }
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // The limit is one above the largest int16_t so that "-32768" gets through; the test after the
    // sign is applied turns a positive 32768 into 0.
    if (value > 32768) return 0;
  }
  if (negative) value = -value;
  if (value > 32767) return 0;
  return static_cast<int16_t>(value);
}

PString IntToStr(int32_t value, uint8_t width) { return RightAligned(std::to_string(value), width); }

PString RealToStr(double value, uint8_t width, uint8_t decimals) {
  // The largest double in fixed point with 255 decimals fits in 600 bytes.
  char buffer[700];
  std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(decimals), value);
  return RightAligned(buffer, width);
}

PString PadRight(std::string_view text, uint8_t width, char fill) {
  PString s(Cut(text, width));
  // Cut has already limited s to width, so this unsigned subtraction cannot wrap.
  s.append(width - s.size(), fill);
  return s;
}

PString CentreText(std::string_view text, uint8_t width, char fill) {
  text = Cut(text);
  if (text.size() <= width) {
    // Rounds down: "abc" in width 6 gets one fill character before it and two after.
    std::size_t before = (width - text.size()) / 2;
    PString s(before, fill);
    s += text;
    s.append(width - s.size(), fill);
    return s;
  }
  // For "abcdef" and width 3 the start is (6 - 3) / 2 = 1, which gives "bcd".
  return PString(text.substr((text.size() - width) / 2, width));
}

PString TwoDigits(uint16_t value) {
  PString s = std::to_string(value);
  if (s.size() == 1) s.insert(0, 1, '0');
  return s;
}

PString LeftStr(std::string_view text, uint8_t count) { return PString(Cut(Cut(text), count)); }

PString UpperStr(std::string_view text) {
  PString s(Cut(text));
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

PString TimeStr(char form) {
  // One reading supplies all three parts, so the text cannot mix two moments.
  ClockDateTime now = ClockNow();
  int h = now.hour;
  PString mmss = ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second);
  if (form != 'U' && form != 'u') return std::to_string(h) + mmss;
  if (h > 12) {
    PString hh = std::to_string(h - 12);
    if (hh.size() == 1) hh.insert(0, 1, ' ');
    return hh + mmss + " p.m.";
  }
  // Noon is not above 12, so it arrives here and needs its own test for "p.m.".
  return std::to_string(h) + mmss + (h == 12 ? " p.m." : " a.m.");
}

PString DateStr(char form) {
  ClockDateTime now = ClockNow();
  PString year = std::to_string(now.year);
  // The length test keeps substr from throwing on a one-digit year; 1995 gives "95".
  PString yy = year.size() > 2 ? year.substr(2) : PString();
  PString mm = TwoDigits(now.month), dd = TwoDigits(now.day);
  const PString& day = dayNames[now.dayOfWeek % 7];
  // A month outside 1..12 selects the empty entry 0 instead of reading past the table.
  const PString& month = monthNames[now.month >= 1 && now.month <= 12 ? now.month : 0];
  switch (form) {
    case 'L':
    case 'l':
      return day + " " + month + " " + std::to_string(now.day) + ", " + year;
    case 'M':
    case 'm':
      return day.substr(0, 3) + " " + year + "-" + mm + "-" + dd;
    case 'U':
    case 'u':
      return mm + "/" + dd + "/" + yy;
    default:
      return yy + "-" + mm + "-" + dd;
  }
}
