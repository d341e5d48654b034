// A node's own directory under the launcher's state directory: made and
// locked for one door run, with the board configuration, the door's drop
// file and a TMP directory in it. Host files only; no door is started here.
#pragma once
#include <string>

#include "runtime/host_records.h"

struct NodeSite {
  std::string dir;      // DIR/node<N>: the door's HALCYONBB
  std::string tmpDir;   // dir/TMP: TMP and TEMP of the door
  std::string consolePath;  // dir/console: the door's console socket
  int doorNode = 0;     // the digit of the door's -N switch: the node's last digit
  int lockFd = -1;      // holds the node's lock while open (kept across exec)
};

// The board configuration file next to the door's drop file, and the
// board-wide CONFER.CFG and BBS.DAT found beside `boardFile` (copies, so that
// no two nodes share a writable file). Fails with a message when the state
// directory is not a directory, belongs to another user or lets others write
// in it without the sticky bit; when the node directory or its TMP is a link,
// not a directory, not the launcher's user's or open to group or others; when
// the node is in use, the board configuration is missing or shorter than one
// record, or a file cannot be written.
bool NodeSitePrepare(const std::string& stateDir, long node, const std::string& boardFile,
                     const DoorInfo& drop, NodeSite& site, std::string& message);

// The drop file and board configuration names for the door's node digit.
std::string NodeDropFileName(int doorNode);
std::string NodeBoardFileName(int doorNode);
