// Text helpers shared by the whole runtime: ANSI colour sequences from PC
// colours, the file test, numbers to and from text, padding and centring,
// and the time and date texts. Only the clock and FileExists touch the machine.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/core/pstring.h"

// ANSI colour digit of PC colours 0..7.
extern const char ansiColourDigits[9];  // "04261537"
// Index 0 = Sunday, as the clock reports the day of the week.
extern const PString dayNames[7];
// Index 1..12; entry 0 is empty.
extern const PString monthNames[13];

// ESC "[" then "5;" (128 and up: blink) or "0;", "1;" when bright, "3" and the
// colour digit; no final letter. Values outside 0..15 / 128..143 use the low three bits.
PString AnsiForeground(uint8_t attribute);
// ";4" + digit when continued, else ESC "[4" + digit; no final letter.
PString AnsiBackground(uint8_t colour, bool continued);
// True when DOS has exactly that name (first 79 characters) as a file that is
// neither a directory nor a volume label.
bool FileExists(std::string_view name);
// Leading blanks, optional sign, "$" hex or decimal digits to the end; anything
// else (or a value outside 16 bits) gives 0.
int16_t StrToInt(std::string_view text);
// Decimal, right-aligned with blanks to at least width; never cut.
PString IntToStr(int32_t value, uint8_t width);
// Fixed-point with exactly `decimals` digits (no point for 0), right-aligned to width.
PString RealToStr(double value, uint8_t width, uint8_t decimals);
// Exactly width characters: the text cut or filled on the right.
PString PadRight(std::string_view text, uint8_t width, char fill);
// Exactly width characters: the text centred (odd surplus to the right), or its middle.
PString CentreText(std::string_view text, uint8_t width, char fill);
// "U" (either case): 12-hour with " a.m."/" p.m."; else 24-hour h:mm:ss.
PString TimeStr(char form);
// "L" long, "M" day and ISO date, "U" mm/dd/yy, else yy-mm-dd.
PString DateStr(char form);
// Decimal with a leading "0" when it has one digit.
PString TwoDigits(uint16_t value);
PString LeftStr(std::string_view text, uint8_t count);
// Letters a..z upper-cased; everything else unchanged.
PString UpperStr(std::string_view text);
