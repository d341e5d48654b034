// The program's environment and command-line arguments as the run time gives
// them: variables by name, ParamCount and ParamStr. Not the child
// environment block of a program run (that copy belongs to the shell).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/pstring.h"

// The value of an environment variable (cut to 255), empty when unset. Names
// are compared ignoring case, since DOS keeps them in upper case.
PString DosGetEnv(std::string_view name);

// Every "NAME=value" string of the environment, in host order.
std::vector<std::string> DosEnvStrings();

// Records the program's arguments from main's argc/argv.
void ProgramSetArgs(int argc, const char* const* argv);

// The number of arguments after the program name.
int ParamCount();

// Argument i (0 = the program's path), cut to 255; empty outside 0..ParamCount().
PString ParamStr(int i);
