// Environment settings of the machine.
#include "platform/core/settings.h"

#include <cerrno>
#include <cstdlib>

#include "platform/core/ascii.h"

// Reads configuration from the process environment and checks it against a number range or a word
// list. Each checking function fetches its text through SettingValue, where unset and
// set-but-empty look alike, so both give the fallback, which is itself not checked. On failure the
// output value stays untouched and only the message is written.
std::string SettingValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool SettingPositiveNumber(const char* name, double fallback, double& value, std::string& message) {
  std::string text = SettingValue(name);
  if (text.empty()) {
    value = fallback;
    return true;
  }
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  // The negated test also rejects NaN, which strtod parses; "inf" fails the upper bound, and "5x"
  // fails because parsing stops at the x.
  if (errno != 0 || end == text.c_str() || *end != '\0' || !(v > 0) || v > 1e9) {
    message = std::string(name) + "=" + text + ": expected a number greater than 0";
    return false;
  }
  value = v;
  return true;
}

bool SettingInteger(const char* name, long fallback, long low, long high, long& value,
                    std::string& message) {
  std::string text = SettingValue(name);
  if (text.empty()) {
    value = fallback;
    return true;
  }
  char* end = nullptr;
  errno = 0;
  // Base 10 is fixed: "010" is ten, and "0x10" stops at the x and is refused.
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < low || v > high) {
    message = std::string(name) + "=" + text + ": expected a whole number from " +
              std::to_string(low) + " to " + std::to_string(high);
    return false;
  }
  value = v;
  return true;
}

bool SettingChoice(const char* name, std::string_view fallback,
                   std::initializer_list<std::string_view> choices, std::string& value,
                   std::string& message) {
  std::string text = SettingValue(name);
  if (text.empty()) {
    value = std::string(fallback);
    return true;
  }
  const std::string lower = AsciiLower(text);
  std::string list;
  for (std::string_view c : choices) {
    // Only the text was lower-cased, so a choice containing capitals could never match.
    if (lower == c) {
      value = lower;
      return true;
    }
    if (!list.empty()) list += ", ";
    list += c;
  }
  message = std::string(name) + "=" + text + ": expected one of " + list;
  return false;
}

bool SerialSettingUsesStdio() {
  for (int com = 1; com <= 8; ++com) {
    std::string name = "TESSRA_COM" + std::to_string(com);
    const std::string value = AsciiLower(SettingValue(name.c_str()));
    // The comma keeps a longer word such as "stdiox" from matching.
    if (value == "stdio" || value.starts_with("stdio,")) return true;
  }
  return false;
}
