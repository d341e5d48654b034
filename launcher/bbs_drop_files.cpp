// DOOR32.SYS and DOOR.SYS: one field a line, CR LF or LF endings. The fields
// the door has a place for are checked and kept; the rest (passwords above
// all) are never looked at beyond their line.
#include "launcher/bbs_drop_files.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

namespace {

constexpr std::size_t kDoor32Lines = 11;
constexpr std::size_t kDoorSysMinLines = 31;

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool ParseLong(std::string_view s, long& value) {
  s = Trim(s);
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, value);
  return ec == std::errc() && ptr == end;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Reads the numbered lines of one drop file and says which line is wrong.
struct LineReader {
  const char* fileName;
  const std::vector<std::string_view>& lines;
  std::string& message;

  std::string_view Text(std::size_t n) const {
    return n <= lines.size() ? Trim(lines[n - 1]) : std::string_view();
  }
  bool Fail(std::size_t n, const std::string& what) const {
    message = std::string(fileName) + " line " + std::to_string(n) + ": " + what;
    return false;
  }
  // A number in [low, high]; an empty line only when `optional` (then 0).
  bool Number(std::size_t n, const char* field, long low, long high, bool optional,
              long& value) const {
    std::string_view t = Text(n);
    value = 0;
    if (t.empty() && optional) return true;
    if (!ParseLong(t, value))
      return Fail(n, std::string(field) + " must be a number, not \"" + std::string(t) + "\"");
    if (value < low || value > high)
      return Fail(n, std::string(field) + " " + std::to_string(value) + " is outside " +
                         std::to_string(low) + ".." + std::to_string(high));
    return true;
  }
};

constexpr long kLongMax = std::numeric_limits<int32_t>::max();

bool ParseDoor32(const std::vector<std::string_view>& lines, BbsCall& call, std::string& message) {
  LineReader in{"DOOR32.SYS", lines, message};
  if (lines.size() < kDoor32Lines)
    return in.Fail(lines.size() + 1, "missing (truncated file: DOOR32.SYS has 11 lines, this one " +
                                         std::to_string(lines.size()) + ")");
  call.kind = BbsDropKind::kDoor32;
  long comm = 0;
  if (!in.Number(1, "comm type", 0, 2, false, comm)) return false;
  call.comm = comm == 0 ? BbsCommType::kLocal : comm == 1 ? BbsCommType::kSerial : BbsCommType::kTelnet;
  if (!in.Number(2, "comm handle", 0, 1'000'000, call.comm == BbsCommType::kLocal, call.handle))
    return false;
  if (!in.Number(3, "baud rate", 0, kLongMax, true, call.baudRate)) return false;
  call.lockedRate = call.baudRate;
  call.realName = in.Text(6);
  call.alias = in.Text(7);
  if (!in.Number(8, "security level", 0, 65535, false, call.securityLevel)) return false;
  if (!in.Number(9, "time left", 0, 32767, false, call.minutesLeft)) return false;
  long emulation = 0;
  if (!in.Number(10, "emulation", 0, 4, false, emulation)) return false;
  call.ansi = emulation != 0;  // ANSI, Avatar, RIP and "max graphics" all take ANSI
  return in.Number(11, "node number", 0, kBbsNodeMax, false, call.node);
}

// "COMn:" with n from 0; the colon may be missing.
bool ParseComPort(std::string_view t, long& port) {
  if (t.size() < 4 || Upper(t[0]) != 'C' || Upper(t[1]) != 'O' || Upper(t[2]) != 'M') return false;
  t.remove_prefix(3);
  if (!t.empty() && t.back() == ':') t.remove_suffix(1);
  return ParseLong(t, port) && port >= 0 && port <= 255;
}

bool ParseDoorSys(const std::vector<std::string_view>& lines, BbsCall& call, std::string& message) {
  LineReader in{"DOOR.SYS", lines, message};
  if (lines.size() < kDoorSysMinLines)
    return in.Fail(lines.size() + 1, "missing (truncated file: DOOR.SYS has at least 31 lines, "
                                     "this one " + std::to_string(lines.size()) + ")");
  call.kind = BbsDropKind::kDoorSys;
  long port = 0;
  ParseComPort(in.Text(1), port);
  call.comm = port == 0 ? BbsCommType::kLocal : BbsCommType::kSerial;
  if (!in.Number(2, "baud rate", 0, kLongMax, true, call.baudRate)) return false;
  if (!in.Number(4, "node number", 0, kBbsNodeMax, false, call.node)) return false;
  if (!in.Number(5, "DTE rate", 0, kLongMax, true, call.lockedRate)) return false;
  call.realName = in.Text(10);
  call.location = in.Text(11);
  call.homePhone = in.Text(12);
  // Line 14 is the caller's password: it is not read.
  if (!in.Number(15, "security level", 0, 65535, false, call.securityLevel)) return false;
  if (!in.Number(16, "times on", 0, kLongMax, true, call.callCount)) return false;
  call.lastCallDate = in.Text(17);
  if (in.Text(19).empty()) {
    long seconds = 0;
    if (!in.Number(18, "seconds remaining", 0, 32767L * 60, false, seconds)) return false;
    call.minutesLeft = seconds / 60;
  } else if (!in.Number(19, "minutes remaining", 0, 32767, false, call.minutesLeft)) {
    return false;
  }
  std::string graphics;
  for (char c : in.Text(20)) graphics += Upper(c);
  if (graphics == "GR" || graphics == "RIP") {
    call.ansi = true;
  } else if (graphics == "NG" || graphics == "7E") {
    call.ansi = false;
  } else {
    return in.Fail(20, "graphics mode must be GR, NG or 7E, not \"" + std::string(in.Text(20)) + "\"");
  }
  if (!in.Number(21, "page length", 0, 255, true, call.pageLength)) return false;
  if (!in.Number(24, "conference", 0, 65535, true, call.conference)) return false;
  if (!in.Number(28, "total uploads", 0, kLongMax, true, call.uploadCount)) return false;
  if (!in.Number(29, "total downloads", 0, kLongMax, true, call.downloadCount)) return false;
  if (!in.Number(30, "download KB today", 0, kLongMax, true, call.downloadKbToday)) return false;
  call.birthDate = in.Text(32);
  call.alias = in.Text(36);
  call.lastCallTime = in.Text(45);
  if (!in.Number(48, "KB uploaded", 0, kLongMax, true, call.uploadKb)) return false;
  if (!in.Number(49, "KB downloaded", 0, kLongMax, true, call.downloadKb)) return false;
  call.comment = in.Text(50);
  return in.Number(52, "messages left", 0, kLongMax, true, call.messagesPosted);
}

uint16_t U16Capped(long v) { return static_cast<uint16_t>(std::clamp(v, 0L, 65535L)); }

int32_t KbToBytes(long kb) {
  long long bytes = static_cast<long long>(kb) * 1024;
  return static_cast<int32_t>(std::min<long long>(bytes, std::numeric_limits<int32_t>::max()));
}

}  // namespace

bool BbsParseDropFile(std::string_view text, BbsCall& call, std::string& message) {
  call = BbsCall{};
  std::vector<std::string_view> lines = SplitLines(text);
  if (lines.empty()) {
    message = "the drop file is empty";
    return false;
  }
  std::string_view first = Trim(lines[0]);
  long port = 0, comm = 0;
  if (ParseComPort(first, port)) return ParseDoorSys(lines, call, message);
  if (ParseLong(first, comm)) return ParseDoor32(lines, call, message);
  message = "not a DOOR32.SYS (line 1 a comm type 0, 1 or 2) nor a DOOR.SYS (line 1 \"COMn:\"): "
            "line 1 is \"" + std::string(first.substr(0, 40)) + "\"";
  return false;
}

DoorInfo BbsCallToDoorInfo(const BbsCall& call) {
  DoorInfo info;
  auto& b = info.bytes;
  RecSetPString(b, kDiUserName, call.realName.empty() ? call.alias : call.realName);
  RecSetPString(b, kDiLocation, call.location);
  RecSetPString(b, kDiPhoneNumber, call.homePhone);
  RecSetPString(b, kDiLastCallDate, call.lastCallDate);
  RecSetPString(b, kDiLastCallTime, call.lastCallTime);
  RecSetPString(b, kDiBirthDate, call.birthDate);
  RecSetPString(b, kDiComment, call.comment);
  RecSetU16(b, kDiSecurityLevel, U16Capped(call.securityLevel));
  RecSetI16(b, kDiMinutesLeft, static_cast<int16_t>(std::clamp(call.minutesLeft, 0L, 32767L)));
  RecSetU8(b, kDiAnsiFlag, call.ansi ? 1 : 0);
  RecSetU8(b, kDiLocalFlag, call.comm == BbsCommType::kLocal ? 1 : 0);
  RecSetU8(b, kDiComPortNumber, 1);
  RecSetU8(b, kDiCommDriver, 0);
  RecSetU8(b, kDiNode, call.node <= 255 ? static_cast<uint8_t>(call.node) : 0);
  RecSetI32(b, kDiBaudRate, static_cast<int32_t>(call.baudRate));
  RecSetI32(b, kDiLockedRate, static_cast<int32_t>(call.lockedRate));
  RecSetU16(b, kDiPageLength, U16Capped(call.pageLength > 0 ? call.pageLength : kDefaultPageLength));
  RecSetU8(b, kDiCurrentConference, call.conference <= 255 ? static_cast<uint8_t>(call.conference) : 0);
  RecSetU16(b, kDiLastConference, U16Capped(call.conference));
  RecSetU16(b, kDiCallCount, U16Capped(call.callCount));
  RecSetU16(b, kDiUploadCount, U16Capped(call.uploadCount));
  RecSetU16(b, kDiDownloadCount, U16Capped(call.downloadCount));
  RecSetU16(b, kDiMessagesPosted, U16Capped(call.messagesPosted));
  RecSetI32(b, kDiDownloadBytesToday, KbToBytes(call.downloadKbToday));
  RecSetI32(b, kDiUploadBytes, KbToBytes(call.uploadKb));
  RecSetI32(b, kDiDownloadBytes, KbToBytes(call.downloadKb));
  return info;
}
