// DOOR32.SYS, DOOR.SYS, DORINFOx.DEF and CHAIN.TXT: one field a line, CR LF
// or LF endings. The fields the door has a place for are checked and kept;
// the rest (passwords above all) are never looked at beyond their line.
#include "launcher/bbs_drop_files.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

namespace {

// These line counts are checked before a parser reads its first field, so a cut-off file is
// refused as truncated instead of passing with blank fields. DOOR.SYS is the one whose parser also
// reads lines past its minimum.
constexpr std::size_t kDoor32Lines = 11;
constexpr std::size_t kDoorSysMinLines = 31;
constexpr std::size_t kDorinfoLines = 13;
constexpr std::size_t kChainLines = 31;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The views point into `text`, so the caller's buffer must outlive the result. Blank lines are
// kept because fields are found by line number, and a final line end adds no extra line:
// "a\r\n\r\nb\n" gives "a", "" and "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // One CR at most is taken off, which lets CR LF and LF endings mix within a file.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // The last line had no line end. Without this stop, end + 1 would wrap to 0 and the loop would
    // push the same line forever.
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

// True only when the whole trimmed text is one decimal number that fits a long. from_chars takes a
// leading minus but no plus, so "-1" passes here and is left to the range checks, while "+5",
// "12x" and an overflowing number fail.
bool ParseLong(std::string_view s, long& value) {
  s = Trim(s);
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// ASCII only and independent of the locale, so bytes from 80h pass through unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A line as a refusal quotes it: control bytes, DEL and every byte from 80h
// (a stray byte order mark, a no-break space) written as \xHH, so that what
// makes the line wrong is seen even when a terminal would not show it.
std::string Shown(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    // Plain char may be signed. Without the cast, byte A0h could be negative and c >> 4 would
    // index before kHex; with it the byte comes out as \xA0.
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return "\"" + out + "\"";
}

// Reads the numbered lines of one drop file and says which line is wrong.
struct LineReader {
  const char* fileName;
  // Both the lines and the message are references, so a reader lives only as long as the parser
  // call that makes it.
  const std::vector<std::string_view>& lines;
  std::string& message;

  // `n` counts from 1, as the format descriptions do, and must not be 0. A line past the end reads
  // as empty, which is what lets optional fields be absent from a short file.
  std::string_view Text(std::size_t n) const {
    return n <= lines.size() ? Trim(lines[n - 1]) : std::string_view();
  }
  // Returns false in every case, so that a parser can set the message and give up in one return
  // statement.
  bool Fail(std::size_t n, const std::string& what) const {
    message = std::string(fileName) + " line " + std::to_string(n) + ": " + what;
    return false;
  }
  // A number in [low, high]; an empty line only when `optional` (then 0).
  bool Number(std::size_t n, const char* field, long low, long high, bool optional,
              long& value) const {
    std::string_view t = Text(n);
    // Zeroed before the blank test, so an optional field that is blank or absent gives 0 and not
    // what the variable held before.
    value = 0;
    if (t.empty() && optional) return true;
    if (!ParseLong(t, value))
      return Fail(n, std::string(field) + " must be a number, not " + Shown(t));
    if (value < low || value > high)
      return Fail(n, std::string(field) + " " + std::to_string(value) + " is outside " +
                         std::to_string(low) + ".." + std::to_string(high));
    return true;
  }
};

// The 32-bit limit holds even where long has 64 bits. BbsCallToDoorInfo casts the two rates to
// int32_t without clamping and relies on this bound.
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
  // Only a local call may leave the handle blank. The upper bound also keeps the value within an
  // int, which DoorLineSetting casts it to before it asks about the descriptor.
  if (!in.Number(2, "comm handle", 0, 1'000'000, call.comm == BbsCommType::kLocal, call.handle))
    return false;
  if (!in.Number(3, "baud rate", 0, kLongMax, true, call.baudRate)) return false;
  // This format gives a single rate, so it serves as the locked rate too.
  call.lockedRate = call.baudRate;
  // The text is copied into the call's own strings, so the call does not depend on the file's
  // buffer afterwards.
  call.realName = in.Text(6);
  call.alias = in.Text(7);
  if (!in.Number(8, "security level", 0, 65535, false, call.securityLevel)) return false;
  if (!in.Number(9, "time left", 0, 32767, false, call.minutesLeft)) return false;
  long emulation = 0;
  if (!in.Number(10, "emulation", 0, 4, false, emulation)) return false;
  call.ansi = emulation != 0;  // ANSI, Avatar, RIP and "max graphics" all take ANSI
  return in.Number(11, "node number", 0, kBbsNodeMax, false, call.node);
}

bool StartsWithCom(std::string_view t) {
  return t.size() >= 3 && Upper(t[0]) == 'C' && Upper(t[1]) == 'O' && Upper(t[2]) == 'M';
}

// "COMn:" with n from 0; the colon may be missing.
bool ParseComPort(std::string_view t, long& port) {
  // At least one character must follow "COM". "COM:" has one but is left with nothing once the
  // colon goes, and ParseLong refuses that; "COM1:" gives 1 and "com0" gives 0.
  if (t.size() < 4 || !StartsWithCom(t)) return false;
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
  // The result can be ignored: BbsParseDropFile comes here only after ParseComPort has accepted
  // this same line. Port 0 means a local call.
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
  // Raised to upper case first, so "gr" and "GR" are the same answer. A blank line matches none of
  // the modes and is refused.
  for (char c : in.Text(20)) graphics += Upper(c);
  if (graphics == "GR" || graphics == "RIP") {
    call.ansi = true;
  } else if (graphics == "NG" || graphics == "7E") {
    call.ansi = false;
  } else {
    return in.Fail(20, "graphics mode must be GR, NG or 7E, not " + Shown(in.Text(20)));
  }
  if (!in.Number(21, "page length", 0, 255, true, call.pageLength)) return false;
  if (!in.Number(24, "conference", 0, 65535, true, call.conference)) return false;
  if (!in.Number(28, "total uploads", 0, kLongMax, true, call.uploadCount)) return false;
  if (!in.Number(29, "total downloads", 0, kLongMax, true, call.downloadCount)) return false;
  if (!in.Number(30, "download KB today", 0, kLongMax, true, call.downloadKbToday)) return false;
  // From here on the fields lie past the 31 lines that are required. In a shorter file the texts
  // come out empty and the numbers 0, without a refusal.
  call.birthDate = in.Text(32);
  call.alias = in.Text(36);
  call.lastCallTime = in.Text(45);
  if (!in.Number(48, "KB uploaded", 0, kLongMax, true, call.uploadKb)) return false;
  if (!in.Number(49, "KB downloaded", 0, kLongMax, true, call.downloadKb)) return false;
  call.comment = in.Text(50);
  return in.Number(52, "messages left", 0, kLongMax, true, call.messagesPosted);
}

// Reports the first line that is not there, as the DOOR32.SYS and DOOR.SYS parsers do for
// themselves, and returns false for the caller to pass on.
bool Truncated(const LineReader& in, const char* has) {
  return in.Fail(in.lines.size() + 1, std::string("missing (truncated file: ") + in.fileName + " has " + has +
                                          ", this one " + std::to_string(in.lines.size()) + ")");
}

// "First Last": the parts joined by one blank, either may be empty.
std::string JoinName(std::string_view first, std::string_view last) {
  if (first.empty() || last.empty()) return std::string(first.empty() ? last : first);
  return std::string(first) + " " + std::string(last);
}

bool ParseDorinfo(const std::vector<std::string_view>& lines, BbsCall& call, std::string& message) {
  LineReader in{"DORINFOx.DEF", lines, message};
  if (lines.size() < kDorinfoLines) return Truncated(in, "13 lines");
  call.kind = BbsDropKind::kDorinfo;
  long port = 0;
  // BbsParseDropFile has only seen that this line starts with "COM", so a bad port such as "COMX"
  // is caught here and named by its line.
  if (!ParseComPort(in.Text(4), port))
    return in.Fail(4, "COM port must be COM0 (local), COM1 ..., not " + Shown(in.Text(4)));
  call.comm = port == 0 ? BbsCommType::kLocal : BbsCommType::kSerial;
  // "38400 BAUD,N,8,1": the rate is the number the line starts with.
  std::string_view settings = in.Text(5);
  std::size_t digits = 0;
  while (digits < settings.size() && settings[digits] >= '0' && settings[digits] <= '9') ++digits;
  // Zero digits covers a blank line and a minus sign. ParseLong refuses a number too long for a
  // long, and the last test one that fits a long but not 32 bits. "38400 BAUD,N,8,1" has 5 leading
  // digits and gives 38400.
  if (digits == 0 || !ParseLong(settings.substr(0, digits), call.baudRate) || call.baudRate > kLongMax)
    return in.Fail(5, "line settings must start with the baud rate (\"38400 BAUD,N,8,1\"), not " +
                          Shown(settings));
  call.lockedRate = call.baudRate;
  call.realName = JoinName(in.Text(7), in.Text(8));
  call.location = in.Text(9);
  long graphics = 0;
  if (!in.Number(10, "graphics", 0, 3, false, graphics)) return false;
  call.ansi = graphics != 0;  // ANSI, Avatar and ANSI with Avatar all take ANSI
  if (!in.Number(11, "security level", 0, 65535, false, call.securityLevel)) return false;
  return in.Number(12, "minutes left", 0, 32767, false, call.minutesLeft);
}

bool ParseChain(const std::vector<std::string_view>& lines, BbsCall& call, std::string& message) {
  LineReader in{"CHAIN.TXT", lines, message};
  if (lines.size() < kChainLines) return Truncated(in, "31 lines");
  call.kind = BbsDropKind::kChain;
  long userNumber = 0;
  // The user number is checked for form but not kept, since BbsCall has no place for it.
  if (!in.Number(1, "user number", 0, kLongMax, false, userNumber)) return false;
  call.alias = in.Text(2);
  call.realName = in.Text(3);
  if (!in.Number(10, "screen rows", 0, 255, true, call.pageLength)) return false;
  if (!in.Number(11, "security level", 0, 65535, false, call.securityLevel)) return false;
  long ansi = 0;
  if (!in.Number(14, "ANSI", 0, 1, false, ansi)) return false;
  call.ansi = ansi == 1;
  long seconds = 0;
  // Bounded in seconds so that the quotient stays within 32767 minutes; 119 seconds count as 1
  // minute.
  if (!in.Number(16, "seconds left", 0, 32767L * 60, false, seconds)) return false;
  call.minutesLeft = seconds / 60;
  // Line 21 is "KB" for the sysop at the keyboard, else the caller's rate.
  std::string rate;
  for (char c : in.Text(21)) rate += Upper(c);
  const bool keyboard = rate == "KB";
  // With "KB" the number check is skipped and the rate stays at the 0 that BbsParseDropFile reset
  // it to.
  if (!keyboard && !in.Number(21, "baud rate (or KB)", 0, kLongMax, false, call.baudRate)) return false;
  call.lockedRate = call.baudRate;
  long port = 0;
  if (!in.Number(22, "COM port", 0, 255, false, port)) return false;
  call.comm = keyboard || port == 0 ? BbsCommType::kLocal : BbsCommType::kSerial;
  return true;
}

// CHAIN.TXT and DOOR32.SYS both open with a number. CHAIN.TXT has 31 lines
// with an alias on line 2; DOOR32.SYS has 11, a handle on line 2. A file
// between the two is read by its second line, so that a cut-off CHAIN.TXT
// is refused as one.
bool LooksLikeChain(const std::vector<std::string_view>& lines) {
  // With 31 lines the second line is not consulted, so an alias made of digits does not turn a
  // full CHAIN.TXT into a DOOR32.SYS.
  if (lines.size() >= kChainLines) return true;
  long number = 0;
  std::string_view second = Trim(lines.size() >= 2 ? lines[1] : std::string_view());
  return lines.size() > kDoor32Lines && !second.empty() && !ParseLong(second, number);
}

uint16_t U16Capped(long v) { return static_cast<uint16_t>(std::clamp(v, 0L, 65535L)); }

int32_t KbToBytes(long kb) {
  // Multiplied in 64 bits, then capped: 2097151 KB gives 2147482624 bytes, while 2097152 KB would
  // be one past the 32-bit limit and becomes 2147483647.
  long long bytes = static_cast<long long>(kb) * 1024;
  return static_cast<int32_t>(std::min<long long>(bytes, std::numeric_limits<int32_t>::max()));
}

}  // namespace

const char* BbsDropKindName(BbsDropKind kind) {
  switch (kind) {
    case BbsDropKind::kDoor32: return "DOOR32.SYS";
    case BbsDropKind::kDoorSys: return "DOOR.SYS";
    case BbsDropKind::kDorinfo: return "DORINFOx.DEF";
    case BbsDropKind::kChain: return "CHAIN.TXT";
  }
  // Reached only by a value that is none of the enumerators.
  return "drop file";
}

// Picks one parser by content, and that parser fills the call field by field, stopping at the
// first bad line. After false the call may be half filled, and only `message` is meant for use;
// after true, BbsSettleNode still has to settle the node for formats that do not carry it.
bool BbsParseDropFile(std::string_view text, BbsCall& call, std::string& message) {
  // Cleared first, so fields a format lacks keep their defaults and nothing from an earlier parse
  // remains.
  call = BbsCall{};
  // Editors and some BBSes on Windows-minded hosts start text with a mark.
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  std::vector<std::string_view> lines = SplitLines(text);
  if (lines.empty()) {
    message = "the drop file is empty";
    return false;
  }
  std::string_view first = Trim(lines[0]);
  long port = 0, number = 0;
  bool ok = false;
  if (ParseComPort(first, port)) {
    ok = ParseDoorSys(lines, call, message);
  } else if (ParseLong(first, number)) {
    ok = LooksLikeChain(lines) ? ParseChain(lines, call, message) : ParseDoor32(lines, call, message);
  } else if (lines.size() >= 4 && StartsWithCom(Trim(lines[3]))) {
    ok = ParseDorinfo(lines, call, message);
  } else {
    // At most 40 bytes of the first line are quoted, so that a file of some other kind cannot
    // flood the message.
    message = "not a DOOR32.SYS (line 1 a comm type 0, 1 or 2) nor a DOOR.SYS (line 1 \"COMn:\") nor a "
              "CHAIN.TXT (line 1 a user number, 31 lines) nor a DORINFOx.DEF (line 4 \"COMn\"): line 1 is " +
              Shown(first.substr(0, 40));
    return false;
  }
  call.nodeGiven = call.kind == BbsDropKind::kDoor32 || call.kind == BbsDropKind::kDoorSys;
  return ok;
}

long BbsDorinfoNameNode(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // 12 is "DORINFO" (7), one node character and ".DEF" (4). The test also makes the index 7 below
  // valid.
  if (name.size() != 12) return 0;
  std::string upper;
  for (char c : name) upper += Upper(c);
  if (!upper.starts_with("DORINFO") || !upper.ends_with(".DEF")) return 0;
  char n = upper[7];
  if (n >= '1' && n <= '9') return n - '0';
  if (n == '0') return 10;
  // Letters carry on after 10: "/bbs/dorinfob.def" has 'B' and gives 11 + 1 = 12.
  if (n >= 'A' && n <= 'Z') return 11 + (n - 'A');
  return 0;
}

bool BbsSettleNode(BbsCall& call, std::string_view path, long nodeOption, std::string& message) {
  // 0 counts as a choice; only a negative option means none was given.
  if (nodeOption >= 0) {
    call.node = nodeOption;
    return true;
  }
  if (call.nodeGiven) return true;
  if (call.kind == BbsDropKind::kDorinfo) {
    call.node = BbsDorinfoNameNode(path);
    // 0 is the answer for a name that carries no node, so it cannot stand for a node here.
    if (call.node > 0) return true;
    message = "a DORINFOx.DEF names its node in the file name (DORINFO1.DEF ... DORINFO9.DEF, DORINFO0.DEF for 10, "
              "DORINFOA.DEF ... DORINFOZ.DEF for 11..36), not " + Shown(path) + ": give the node with --node N";
    return false;
  }
  // After a successful parse only CHAIN.TXT gets this far, as the other kinds have returned above.
  message = std::string(BbsDropKindName(call.kind)) + " does not name the node: give it with --node N";
  return false;
}

DoorInfo BbsCallToDoorInfo(const BbsCall& call) {
  DoorInfo info;
  auto& b = info.bytes;
  // The alias stands in only when the file gives no real name.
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
  // Fixed at 1 whatever port the drop file names; the parsers use that number only to tell a local
  // call from a serial one.
  RecSetU8(b, kDiComPortNumber, 1);
  RecSetU8(b, kDiCommDriver, 0);
  // A node above 255 is written as 0, because a plain cast would turn 300 into 44, the number of
  // another node.
  RecSetU8(b, kDiNode, call.node <= 255 ? static_cast<uint8_t>(call.node) : 0);
  RecSetI32(b, kDiBaudRate, static_cast<int32_t>(call.baudRate));
  RecSetI32(b, kDiLockedRate, static_cast<int32_t>(call.lockedRate));
  // 0 means the file gave no length, and the door then gets 24 lines.
  RecSetU16(b, kDiPageLength, U16Capped(call.pageLength > 0 ? call.pageLength : kDefaultPageLength));
  // The byte has room only up to 255: conference 300 is written as 0 here, while the 16-bit field
  // after it holds 300.
  RecSetU8(b, kDiCurrentConference, call.conference <= 255 ? static_cast<uint8_t>(call.conference) : 0);
  RecSetU16(b, kDiLastConference, U16Capped(call.conference));
  // The counters may run up to the 32-bit limit in the call but have 16 bits in the record, so
  // they stop at 65535 instead of wrapping: 70000 calls are written as 65535.
  RecSetU16(b, kDiCallCount, U16Capped(call.callCount));
  RecSetU16(b, kDiUploadCount, U16Capped(call.uploadCount));
  RecSetU16(b, kDiDownloadCount, U16Capped(call.downloadCount));
  RecSetU16(b, kDiMessagesPosted, U16Capped(call.messagesPosted));
  RecSetI32(b, kDiDownloadBytesToday, KbToBytes(call.downloadKbToday));
  RecSetI32(b, kDiUploadBytes, KbToBytes(call.uploadKb));
  RecSetI32(b, kDiDownloadBytes, KbToBytes(call.downloadKb));
  return info;
}
