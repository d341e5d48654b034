// The drop files Linux BBS software writes for a door (DOOR32.SYS, DOOR.SYS,
// DORINFOx.DEF, CHAIN.TXT), read into one record of the call, and that call
// written as the door's own drop-file record. Pure text and record work: no
// files, no descriptors.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/host_records.h"

enum class BbsDropKind : uint8_t { kDoor32, kDoorSys, kDorinfo, kChain };

// The format's name as messages give it ("DOOR32.SYS", "DORINFOx.DEF" ...).
const char* BbsDropKindName(BbsDropKind kind);

// How the caller is connected, as the drop file says.
enum class BbsCommType : uint8_t { kLocal, kSerial, kTelnet };

// Node numbers a BBS may give; the node's directory is named after it.
constexpr long kBbsNodeMax = 999;

struct BbsCall {
  BbsDropKind kind = BbsDropKind::kDoor32;
  BbsCommType comm = BbsCommType::kLocal;
  long handle = 0;  // DOOR32.SYS: the inherited descriptor (serial or telnet)
  long node = 0;
  bool nodeGiven = false;  // the file itself names the node (DORINFOx.DEF and CHAIN.TXT do not)
  long baudRate = 0;
  long lockedRate = 0;
  std::string realName, alias, location, homePhone;
  std::string lastCallDate, lastCallTime, birthDate, comment;
  long securityLevel = 0;
  long minutesLeft = 0;
  bool ansi = false;
  long pageLength = 0;  // 0: not given
  long conference = 0;
  long callCount = 0, uploadCount = 0, downloadCount = 0, messagesPosted = 0;
  long downloadKbToday = 0, uploadKb = 0, downloadKb = 0;
};

// Reads a drop file's text. The kind is told by content: a first line
// "COMn:" is DOOR.SYS (at least 31 lines); a fourth line starting "COM"
// under a first line that is no number is DORINFOx.DEF (13 lines); a first line that
// is a number starts CHAIN.TXT when the file has more lines than DOOR32.SYS
// and its second line (the alias) is no number, or when it has CHAIN.TXT's
// 31 lines, and DOOR32.SYS (11 lines) otherwise. A UTF-8 byte order mark at
// the start is skipped. False with a message naming the line (its text
// quoted with invisible bytes as \xHH) for a truncated file or a field that
// is not what it must be.
bool BbsParseDropFile(std::string_view text, BbsCall& call, std::string& message);

// The node a DORINFOx.DEF's file name carries (any directory before it, any
// letter case): DORINFO1.DEF .. DORINFO9.DEF nodes 1..9, DORINFO0.DEF node
// 10, DORINFOA.DEF .. DORINFOZ.DEF nodes 11..36. 0 for any other name.
long BbsDorinfoNameNode(std::string_view path);

// Settles the call's node: `nodeOption` (the sysop's choice, -1 for none)
// over everything, else the node the file names, else for DORINFOx.DEF the
// node of its file name `path`. False with a message asking for the node
// when none of these gives one.
bool BbsSettleNode(BbsCall& call, std::string_view path, long nodeOption, std::string& message);

// The door's drop-file record for the call, from zeros: caller data, the
// line on COM1 through the built-in UART driver, the node number where it
// fits in its byte.
DoorInfo BbsCallToDoorInfo(const BbsCall& call);

// The page length the door gets when the drop file gives none.
constexpr long kDefaultPageLength = 24;
