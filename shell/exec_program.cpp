// ExecProgram: the interpreter and program search, the command line for a
// batch file or the interpreter, the redirections, the environment block
// from the table, the swap decision and the swap directory, then the swap
// engine. The redirection names and the block live on the run time's heap.
#include "shell/exec_program.h"

#include <cstring>

#include "comm/comm_util.h"
#include "platform/dos/dos_exec.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "shell/env_table.h"
#include "shell/program_search.h"
#include "shell/swap.h"

namespace {

constexpr std::string_view kDelimiters = ";,=+/\"[]|<> \t";
constexpr std::size_t kCandidateMax = 81;
// The swap file's full name as the swap state keeps it (NUL-terminated in
// 81 bytes), and the unique name DOS gives it in the directory.
constexpr std::size_t kSwapNameMax = sizeof(SwapState{}.fileName) - 1;
constexpr std::size_t kSwapFileNameChars = 8;

char* gRedirect[3] = {nullptr, nullptr, nullptr};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t SkipBlanks(const PString& s, std::size_t i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
  return i;
}

// The environment block: every entry as a NUL-terminated string, then one
// more NUL. Nil with `empty` when the table holds no variable.
uint8_t* BuildEnvBlock(uint16_t& length, bool& noMemory) {
  noMemory = false;
  length = 0;
  std::size_t total = 1;
  bool any = false;
  for (uint16_t i = 0; i < envTable.envCount; ++i) {
    if (envTable.entries[i] == nullptr) continue;
    total += envTable.entries[i][0] + 1u;
    any = true;
  }
  if (!any) return nullptr;
  if (total > 32768) total = 32768;
  auto* block = static_cast<uint8_t*>(CommAlloc(total));
  if (block == nullptr) {
    noMemory = true;
    return nullptr;
  }
  std::size_t at = 0;
  for (uint16_t i = 0; i < envTable.envCount; ++i) {
    const uint8_t* e = envTable.entries[i];
    if (e == nullptr) continue;
    if (at + e[0] + 2u > total) break;
    std::memcpy(block + at, e + 1, e[0]);
    at += e[0];
    block[at++] = 0;
  }
  block[at++] = 0;
  length = static_cast<uint16_t>(at);
  return block;
}

}  // namespace

bool ParseRedirections(PString& parameters, std::size_t start) {
  std::size_t i = start;
  while (true) {
    int stream = 0;
    bool append = false;
    if (i >= parameters.size()) return false;
    if (parameters[i] == '<') {
      ++i;
    } else {
      stream = 1;
      ++i;
      if (i < parameters.size() && parameters[i] == '&') {
        stream = 2;
        ++i;
      }
      if (i < parameters.size() && parameters[i] == '>') {
        append = true;
        ++i;
      }
    }
    i = SkipBlanks(parameters, i);
    std::size_t end = i;
    while (end < parameters.size() && kDelimiters.find(parameters[end]) == std::string_view::npos) ++end;
    if (end == i) return false;
    const std::string name = (append ? ">" : "") + parameters.substr(i, end - i);
    if (gRedirect[stream] != nullptr) return false;
    auto* copy = static_cast<char*>(CommAlloc(name.size() + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, name.c_str(), name.size() + 1);
    gRedirect[stream] = copy;
    i = SkipBlanks(parameters, end);
    if (i < parameters.size() && (parameters[i] == '<' || parameters[i] == '>')) continue;
    parameters.erase(start);
    return true;
  }
}

const char* RedirectionName(int stream) {
  return stream >= 0 && stream < 3 ? gRedirect[stream] : nullptr;
}

void RedirectionsRelease() {
  for (char*& name : gRedirect) {
    CommFree(name);
    name = nullptr;
  }
}

bool SelectSwapDirectory(PString& directory) {
  const PString candidates[4] = {GetEnvVar("TMP"), GetEnvVar("TEMP"), ".\\", "\\"};
  for (const PString& c : candidates) {
    const PString candidate = PStrCutCopy(c, kCandidateMax);
    if (candidate.empty()) continue;
    PString full;
    const int16_t q = QualifyPath(candidate, 0, full);
    if (q < 0 || (q & kPathAttrDirectory) == 0 || (q & kPathAttrReadOnly) != 0) continue;
    if (full.empty() || full.back() != '\\') full += '\\';
    // The swap state keeps the file's full name in 81 bytes: a directory
    // (the current one, as a rule) whose name leaves no room for the file's
    // is no place for it, and the next candidate is tried.
    if (full.size() + kSwapFileNameChars > kSwapNameMax) continue;
    directory = full;
    return true;
  }
  return false;
}

uint16_t ExecProgram(const PString& program, const PString& parameters, uint16_t swapFlags,
                     uint16_t neededParas, bool passEnv) {
  FindCommandProcessor();
  PString prog = program;
  PString params = parameters;
  const int kind = FindProgram(prog);
  if (kind <= 0) return static_cast<uint16_t>(kExecNotFound + (-kind));
  if (kind == 2 || kind == 3) {
    if (ComspecPath().empty()) return kExecNoInterpreter;
    PString line = ComspecArgs();
    if (kind == 2) line += "/c " + prog + " ";
    params = PStrCutCopy(line + params);
    prog = ComspecPath();
  }

  RedirectionsRelease();
  const std::size_t first = params.find_first_of("<>");
  if (first != PString::npos && !ParseRedirections(params, first)) {
    RedirectionsRelease();
    return kExecBadRedirection;
  }

  uint16_t envLen = 0;
  uint8_t* env = nullptr;
  if (passEnv && envTable.created) {
    bool noMemory = false;
    env = BuildEnvBlock(envLen, noMemory);
    if (noMemory) {
      RedirectionsRelease();
      return kExecNoEnvMemory;
    }
  }

  int8_t method = kSwapEndDoor;
  if (swapFlags != 0) {
    method = kSwapNone;
    if (neededParas >= DosLargestFree()) {
      uint16_t flags = swapFlags;
      PString name;
      if ((flags & kSwapFlagFile) != 0) {
        uint8_t major = 0, minor = 0;
        DosGetVersion(major, minor);
        if (!SelectSwapDirectory(name)) {
          flags &= static_cast<uint16_t>(~kSwapFlagFile);
        } else if (major >= 3) {
          flags |= kSwapFlagUnique;
        } else {
          // DOS 2: TESSRA.$$$ in the directory, the last letter stepped
          // while a file of that name exists.
          name += "TESSRA.$$$";
          uint8_t attr = 0;
          while (DosGetFileAttr(name, attr) == kDosOk) {
            std::size_t at = name.size() - 1;
            if (static_cast<unsigned char>(name[at]) >= 'Z') {
              --at;
              if (name[at] == '.') --at;
            }
            ++name[at];
          }
        }
      }
      if (env == nullptr) flags |= kSwapFlagKeepEnv;
      const int prepared = PrepareSwap(flags, name);
      if (prepared < 0) {
        CommFree(env);
        RedirectionsRelease();
        return static_cast<uint16_t>(0x0100 + (-prepared));
      }
      method = static_cast<int8_t>(prepared);
    }
  }

  const uint16_t result = SwapAndExec(method, prog, params, envLen, env, gRedirect[0], gRedirect[1], gRedirect[2]);
  CommFree(env);
  RedirectionsRelease();
  return result;
}
