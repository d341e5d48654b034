// Running the built door as a process on a real line: a temporary BBS with a
// drop file and board configuration, the door's own directory, the child
// process in its own process group, and the caller's end of the line.
// Every wait here has a deadline; a failed test kills what it started.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime/host_records.h"

namespace remote {

namespace fs = std::filesystem;

// Long enough for a loaded CI machine under the sanitizers; a door that
// hangs fails the test after it instead of blocking the suite.
constexpr int kWaitLimitMs = 20000;

// A BBS home directory with HCYDOOR.DA0 and HALCYON.CF0 of a remote ANSI
// caller on COM1, and the door's directory beside it.
struct DoorSite {
  fs::path root, bbs, doorDir;
  DoorInfo drop;
  BoardConfig config;

  // Creates the directories and writes both host files. Bytes of no field
  // the door reads are filled with a pattern, so that a write-back which
  // changes anything but minutesLeft shows.
  bool Make(int minutesLeft = 60);
  ~DoorSite();

  void WriteDoorFile(const std::string& name, const std::string& bytes) const;
  // VRM_DSP1.CFG and VRM_DSP2.CFG.
  void WriteSettings(const std::string& count, const std::string& clear,
                     const std::string& prompt) const;
  void WriteList(const std::vector<std::string>& names) const;
  std::string ReadFile(const fs::path& path) const;
  std::string DropFileNow() const { return ReadFile(bbs / "HCYDOOR.DA0"); }
  std::string ConfigNow() const { return ReadFile(bbs / "HALCYON.CF0"); }
  std::string OriginalDrop() const;
  std::string OriginalConfig() const;
  // Empty when the drop file written back equals the original but for
  // minutesLeft, which must lie in [low, high]; else what differs.
  std::string DropFileDifference(int low, int high) const;
  // What the door wrote on stderr (its local-only texts when headless).
  std::string Stderr() const { return ReadFile(root / "stderr.txt"); }
};

// A free TCP port on 127.0.0.1 (bound and released at once).
int FreeTcpPort();

// The door as a child process.
struct DoorProcess {
  pid_t pid = -1;
  pid_t group = -1;
  // The program started: the door, or another that runs it (the launcher).
  std::string binary = TESSRA_BINARY_DIR "/vrmdsp";

  // Starts vrmdsp in `dir` with TESSRA_CONSOLE=none, HALCYONBB=`bbs` and
  // `env` ("NAME=value") added. `fds` maps child descriptors to the parent's
  // (child, parent); stdin not mapped is /dev/null, stdout and stderr not
  // mapped go to files in the site's root. All other descriptors are closed.
  bool Start(const DoorSite& site, const std::vector<std::string>& env,
             const std::vector<std::pair<int, int>>& fds = {}, const std::vector<std::string>& args = {});
  // The exit code (128 + signal for a signal); -1 when the limit passed,
  // after which the child is killed.
  int Wait(int limitMs = kWaitLimitMs);
  bool Running();
  // True when no process of the door's process group is left.
  bool GroupGone() const;
  ~DoorProcess();
};

// The caller's end of the line: a connected stream socket.
struct Caller {
  int fd = -1;
  std::string received;
  std::size_t seen = 0;  // ReadUntil's search starts here

  // Connects to the door's tcp-listen port, retrying while it is not yet
  // listening (the door starts listening during its boot). A receive buffer
  // size above 0 is set before connecting (a caller that takes little at a
  // time holds the door's output back).
  bool ConnectTcp(int port, int limitMs = kWaitLimitMs, int receiveBufferBytes = 0);
  // Reads until `text` has arrived after `seen`; moves `seen` past it.
  bool ReadUntil(const std::string& text, int limitMs = kWaitLimitMs);
  // Reads until `count` bytes in all have arrived.
  bool ReadCount(std::size_t count, int limitMs = kWaitLimitMs);
  // Reads what arrives within `quietMs` of silence (at most `limitMs`).
  void ReadQuiet(int quietMs, int limitMs = kWaitLimitMs);
  // Reads until the door closes the line. False when the limit passed.
  bool ReadToEnd(int limitMs = kWaitLimitMs);
  // Sends all of it, waiting while the socket is full (bounded).
  bool Send(const std::string& bytes, int limitMs = kWaitLimitMs);
  // The bytes after `seen`, and marks them seen.
  std::string TakeNew();
  void Close();
  ~Caller() { Close(); }

 private:
  // One read, waiting at most `timeoutMs`; false on timeout or end.
  bool ReadSome(int timeoutMs, bool* ended = nullptr);
};

// A stream socket pair: [0] for the door, [1] for the caller.
bool SocketPair(int fds[2]);

// Milliseconds on the steady clock.
long long NowMs();

// ESC followed by `rest`.
inline std::string Esc(const std::string& rest) { return "\x1b" + rest; }

}  // namespace remote
