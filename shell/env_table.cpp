// The environment table: loaded from the DOS environment on first need,
// edited by SetEnvVar, read by GetEnvVar. Building the child's block from it
// belongs to ExecProgram.
#include "shell/env_table.h"

#include <cstring>

#include "comm/comm_util.h"
#include "console/formatting.h"
#include "platform/dos/dos_env.h"

// Keeps an editable copy of the environment as heap strings behind one global array. SetEnvVar
// builds it through LoadEnvTable, and once it exists GetEnvVar searches it instead of asking DOS.
// Loading is all or nothing, and changes allocate before they free, so running out of memory
// leaves the earlier state in place. A deleted variable leaves a nil slot, which readers see as an
// empty text that matches no name.
EnvTable envTable;

namespace {

uint8_t* NewString(std::string_view text) {
  const std::size_t n = text.size() < kPStringMax ? text.size() : kPStringMax;
  auto* s = static_cast<uint8_t*>(CommAlloc(n + 1));
  if (s == nullptr) return nullptr;
  s[0] = static_cast<uint8_t>(n);
  std::memcpy(s + 1, text.data(), n);
  return s;
}

std::string_view View(const uint8_t* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s + 1), s[0]);
}

// An entry matches NAME when it starts with NAME (case ignored) followed by "=".
bool Matches(std::string_view entry, std::string_view name) {
  // The size test keeps the index in range and also rejects nil entries. PATH does not match
  // "PATHEXT=x", because the character at index 4 is "E".
  if (entry.size() <= name.size() || entry[name.size()] != '=') return false;
  return UpperStr(entry.substr(0, name.size())) == UpperStr(name);
}

void Release() {
  for (uint16_t i = 0; i < envTable.envCount; ++i) CommFree(envTable.entries[i]);
  CommFree(envTable.entries);
  envTable = EnvTable{};
}

}  // namespace

void LoadEnvTable() {
  if (envTable.created) return;
  const std::vector<std::string> strings = DosEnvStrings();
  // An empty environment still gets one slot, so the request is never for zero bytes.
  auto** entries = static_cast<uint8_t**>(CommAlloc(sizeof(uint8_t*) * (strings.empty() ? 1 : strings.size())));
  if (entries == nullptr) return;
  envTable.entries = entries;
  envTable.envCount = 0;
  envTable.created = true;
  for (const std::string& s : strings) {
    uint8_t* copy = NewString(s);
    if (copy == nullptr) {
      Release();  // a partial copy would lose variables
      return;
    }
    // The count rises only once the copy is stored, so Release frees just the filled slots.
    envTable.entries[envTable.envCount++] = copy;
  }
}

void SetEnvVar(std::string_view text) {
  LoadEnvTable();
  if (!envTable.created) return;
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return;
  const PString name = UpperStr(text.substr(0, eq));
  // "NAME=" has nothing after the "=" and therefore means delete.
  const bool hasValue = eq + 1 < text.size();
  const PString entry = PStrCutCopy(name + "=" + PString(text.substr(eq + 1)));
  for (uint16_t i = 0; i < envTable.envCount; ++i) {
    if (!Matches(View(envTable.entries[i]), name)) continue;
    uint8_t* copy = nullptr;
    if (hasValue) {
      // Copied before the old string is freed, so a failed allocation keeps the old value.
      copy = NewString(entry);
      if (copy == nullptr) return;
    }
    CommFree(envTable.entries[i]);
    // Nil when deleting. The slot is not reused: setting the name again appends a new entry.
    envTable.entries[i] = copy;
    return;
  }
  if (!hasValue) return;
  uint8_t* copy = NewString(entry);
  if (copy == nullptr) return;
  auto** grown = static_cast<uint8_t**>(CommAlloc(sizeof(uint8_t*) * (envTable.envCount + 1u)));
  if (grown == nullptr) {
    CommFree(copy);
    return;
  }
  if (envTable.envCount > 0) std::memcpy(grown, envTable.entries, sizeof(uint8_t*) * envTable.envCount);
  grown[envTable.envCount] = copy;
  CommFree(envTable.entries);
  envTable.entries = grown;
  ++envTable.envCount;
}

PString GetEnvVar(std::string_view name) {
  if (!envTable.created) return DosGetEnv(name);
  for (uint16_t i = 0; i < envTable.envCount; ++i) {
    const std::string_view e = View(envTable.entries[i]);
    if (Matches(e, name)) return PString(e.substr(name.size() + 1));
  }
  return PString();
}

PString EnvTableEntry(uint16_t i) {
  if (!envTable.created || i >= envTable.envCount) return PString();
  return PString(View(envTable.entries[i]));
}

void EnvTableReset() {
  if (envTable.created) Release();
  envTable = EnvTable{};
}
