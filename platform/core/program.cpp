// The exit handler chain and the run-time error path.
#include "platform/core/program.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

ExitHandlerProc ExitProc = nullptr;
int ExitCode = 0;
bool runtimeErrorPending = false;

namespace {

bool gInChain = false;
bool gEndRequested = false;
int gRequestedCode = 0;

// A Halt inside an exit handler ends that handler; the chain goes on.
struct HaltInChain {};

void WriteStderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(2, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

StdOutWriter gStdOut = WriteStderr;

[[noreturn]] void RunChainAndEnd() {
  if (gInChain) throw HaltInChain{};
  gInChain = true;
  // A handler installed twice would name itself as its own successor
  // somewhere down the chain; each handler runs once, and a repeat ends it.
  std::vector<ExitHandlerProc> ran;
  while (ExitProc != nullptr) {
    ExitHandlerProc handler = ExitProc;
    ExitProc = nullptr;
    if (std::find(ran.begin(), ran.end(), handler) != ran.end()) break;
    ran.push_back(handler);
    try {
      handler();
    } catch (const HaltInChain&) {
    }
  }
  gInChain = false;
  if (runtimeErrorPending) {
    // Nothing reported the error in words: the run time's own short report.
    runtimeErrorPending = false;
    StdOutWriteLn("Runtime error " + std::to_string(ExitCode));
  }
  throw ProgramEnd{ExitCode};
}

}  // namespace

void Halt(int code) {
  // An explicit end, also one from inside an exit handler, is no run-time
  // error: nothing is left for the run time to report.
  ExitCode = code;
  runtimeErrorPending = false;
  RunChainAndEnd();
}

void RunError(int code) {
  ExitCode = code;
  runtimeErrorPending = true;
  RunChainAndEnd();
}

void ProgramRequestEnd(int code) {
  if (gEndRequested || gInChain) return;
  gEndRequested = true;
  gRequestedCode = code;
}

void ProgramEndIfRequested() {
  if (!gEndRequested || gInChain) return;
  gEndRequested = false;
  Halt(gRequestedCode);
}

void SetStdOutWriter(StdOutWriter writer) { gStdOut = writer ? writer : WriteStderr; }

void StdOutWrite(std::string_view text) { gStdOut(text); }

void StdOutWriteLn(std::string_view text) {
  gStdOut(text);
  gStdOut("\r\n");
}

void ProgramReset() {
  ExitProc = nullptr;
  ExitCode = 0;
  runtimeErrorPending = false;
  gInChain = false;
  gEndRequested = false;
}
