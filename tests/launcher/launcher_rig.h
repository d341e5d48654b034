// The launcher's test site: the remote-call rig's BBS and door directories,
// a state directory for the nodes, drop files as BBSes write them, and the
// call every launcher test plays. Helpers only; the tests are beside it.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/remote/remote_door.h"

namespace remote {

// The 11 lines of a DOOR32.SYS.
std::string Door32Text(const std::string& comm, const std::string& handle, const std::string& name,
                       const std::string& node);
// A 52-line DOOR.SYS: 30 security, 45 minutes, ANSI.
std::string DoorSysText(const std::string& com, const std::string& name, const std::string& node);
// A connected TCP pair on 127.0.0.1: the caller's end and the door's end.
bool TcpPair(int& callerFd, int& doorFd);

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void WriteDrop(const std::string& text) const { std::ofstream(dropPath, std::ios::binary) << text; }
  // tessra-door with --board, --state, `options` and the drop file; options
  // from "--" on go after the drop file.
  bool StartLauncher(DoorProcess& process, const std::vector<std::string>& options,
                     const std::vector<std::pair<int, int>>& fds);
  // The prompt as the caller receives it, and the bytes of a whole call.
  static std::string PromptSent(const std::string& name);
  static std::string WholeCall(const std::string& name);
  // A key at each of the two prompts, then the door's end and its exit code.
  void PlayCall(DoorProcess& process, Caller& caller, const std::string& name, int exitCode);
  // The door's drop file as left in the node's directory.
  bool ReadDrop(long node, DoorInfo& info) const;
  std::string Stderr() const { return site.Stderr(); }

  DoorSite site;
  fs::path state, board, dropPath;
};

}  // namespace remote
