// Reading the TESSRA_* settings from the environment, with clear messages.
#pragma once
#include <string>
#include <string_view>

// The value of a setting, or empty when unset.
std::string SettingValue(const char* name);

// A number > 0 (integer or decimal). Unset gives the default. False with a
// message naming the setting for anything else.
bool SettingPositiveNumber(const char* name, double fallback, double& value, std::string& message);

// A whole number in [low, high]. Unset gives the default.
bool SettingInteger(const char* name, long fallback, long low, long high, long& value,
                    std::string& message);

// One of a list of words (case-insensitive), returned lower-cased.
bool SettingChoice(const char* name, std::string_view fallback,
                   std::initializer_list<std::string_view> choices, std::string& value,
                   std::string& message);

// True when some TESSRA_COMn (n = 1..8) asks for `stdio` (the local console
// must then leave stdin/stdout alone). Reads the environment only.
bool SerialSettingUsesStdio();
