// The environment table: loaded from the DOS environment on first need,
// edited by SetEnvVar, read by GetEnvVar. Building the child's block from it
// belongs to ExecProgram.
#include "shell/env_table.h"

#include "console/formatting.h"
#include "platform/dos/dos_env.h"

EnvTable envTable;

namespace {

// An entry matches NAME when it starts with NAME (case ignored) followed by "=".
bool Matches(const PString& entry, std::string_view name) {
  if (entry.size() <= name.size() || entry[name.size()] != '=') return false;
  return UpperStr(std::string_view(entry).substr(0, name.size())) == UpperStr(name);
}

}  // namespace

void LoadEnvTable() {
  if (envTable.created) return;
  envTable.entries.clear();
  for (const std::string& s : DosEnvStrings()) envTable.entries.push_back(PStrCutCopy(s));
  envTable.created = true;
}

void SetEnvVar(std::string_view text) {
  LoadEnvTable();
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return;
  const PString name = UpperStr(text.substr(0, eq));
  const bool hasValue = eq + 1 < text.size();
  const PString entry = PStrCutCopy(name + "=" + PString(text.substr(eq + 1)));
  for (PString& e : envTable.entries) {
    if (!Matches(e, name)) continue;
    e = hasValue ? entry : PString();
    return;
  }
  if (hasValue) envTable.entries.push_back(entry);
}

PString GetEnvVar(std::string_view name) {
  if (!envTable.created) return DosGetEnv(name);
  for (const PString& e : envTable.entries) {
    if (Matches(e, name)) return e.substr(name.size() + 1);
  }
  return PString();
}

void EnvTableReset() { envTable = EnvTable{}; }
