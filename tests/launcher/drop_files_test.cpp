// The BBS drop files read by the launcher: each format's fields landing in
// the door's drop-file record, the kind told by content, the node settled
// from the file, its name or the sysop's choice, and the refusals of
// truncated and malformed files with the line they name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/bbs_drop_files.h"

namespace {

// `end` lets the same lines be tried with CR LF and with a bare LF. It also follows the last line;
// a test that wants an unfinished last line has to cut it off.
std::string Join(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string text;
  for (const std::string& l : lines) text += l + end;
  return text;
}

std::vector<std::string> Door32(const std::string& comm = "2", const std::string& handle = "7") {
  return {comm, handle, "38400", "Mystic BBS 1.12", "14", "John Smith", "jsmith", "110", "45", "1", "12"};
}

// A DOOR.SYS as full-featured BBSes write it: 52 lines.
std::vector<std::string> DoorSys() {
  std::vector<std::string> l(52);
  l[0] = "COM1:";    l[1] = "57600";       l[2] = "8";           l[3] = "3";
  l[4] = "115200";   l[5] = "Y";           l[6] = "N";           l[7] = "Y";
  l[8] = "Y";        l[9] = "Jane Doe";    l[10] = "Springfield, IL";
  l[11] = "555-1234"; l[12] = "555-9876";  l[13] = "SECRET";     l[14] = "30";
  l[15] = "77";      l[16] = "12/20/26";   l[17] = "1500";       l[18] = "25";
  l[19] = "GR";      l[20] = "23";         l[21] = "N";          l[22] = "1,2,3";
  l[23] = "4";       l[24] = "12/31/99";   l[25] = "31";         l[26] = "Z";
  l[27] = "9";       l[28] = "70000";      l[29] = "250";        l[30] = "1000";
  l[31] = "01/02/70"; l[32] = "C:\\BBS";   l[33] = "C:\\BBS\\GEN"; l[34] = "The Sysop";
  l[35] = "janed";   l[36] = "00:00";      l[37] = "Y";          l[38] = "N";
  l[39] = "Y";       l[40] = "7";          l[41] = "0";          l[42] = "12/01/26";
  l[43] = "14:05";   l[44] = "09:30";      l[45] = "99";         l[46] = "2";
  l[47] = "3000";    l[48] = "4000000";    l[49] = "Nice caller"; l[50] = "5";
  l[51] = "12";
  return l;
}

// A DORINFOx.DEF of a remote ANSI caller with a name of two words.
std::vector<std::string> Dorinfo() {
  return {"The Rusty Anchor", "Sam", "Sysop", "COM1", "38400 BAUD,N,8,1", "0", "JOHN", "SMITH",
          "Springfield, IL", "1", "50", "42", "-1"};
}

// A CHAIN.TXT of a remote ANSI caller.
std::vector<std::string> Chain() {
  std::vector<std::string> l(31);
  l[0] = "7";        l[1] = "JSMITH";      l[2] = "John Smith";  l[3] = "";
  l[4] = "33";       l[5] = "M";           l[6] = "120";         l[7] = "12/20/26";
  l[8] = "80";       l[9] = "25";          l[10] = "60";         l[11] = "0";
  l[12] = "0";       l[13] = "1";          l[14] = "1";          l[15] = "2723";
  l[16] = "C:\\WWIV\\GFILES\\"; l[17] = "C:\\WWIV\\DATA\\"; l[18] = "122026.LOG"; l[19] = "";
  l[20] = "19200";   l[21] = "2";          l[22] = "Rusty Anchor"; l[23] = "Sam Sysop";
  l[24] = "37800";   l[25] = "0";          l[26] = "12";         l[27] = "3";
  l[28] = "400";     l[29] = "20";         l[30] = "8N1";
  return l;
}

TEST(BbsDropFiles, Door32TelnetCall) {
  BbsCall call;
  std::string message;
  // ASSERT ends the test here on failure, since the checks after it would look at a call that was
  // never filled in. Streaming the message shows why the parse was refused.
  ASSERT_TRUE(BbsParseDropFile(Join(Door32()), call, message)) << message;
  EXPECT_EQ(call.kind, BbsDropKind::kDoor32);
  EXPECT_EQ(call.comm, BbsCommType::kTelnet);
  EXPECT_EQ(call.handle, 7);
  EXPECT_EQ(call.node, 12);
  // Reading goes in two steps: the text becomes a BbsCall, which keeps the comm type and handle,
  // and that becomes the fixed record the door reads. Checks on both sides show in which step a
  // field went wrong.
  DoorInfo info = BbsCallToDoorInfo(call);
  EXPECT_EQ(RecPString(info.bytes, kDiUserName), "John Smith");
  EXPECT_EQ(RecU16(info.bytes, kDiSecurityLevel), 110);
  EXPECT_EQ(RecI16(info.bytes, kDiMinutesLeft), 45);
  EXPECT_EQ(RecU8(info.bytes, kDiAnsiFlag), 1);
  EXPECT_EQ(RecU8(info.bytes, kDiLocalFlag), 0);
  EXPECT_EQ(RecU8(info.bytes, kDiComPortNumber), 1);
  EXPECT_EQ(RecU8(info.bytes, kDiCommDriver), 0);
  EXPECT_EQ(RecU8(info.bytes, kDiNode), 12);
  EXPECT_EQ(RecI32(info.bytes, kDiBaudRate), 38400);
  // DOOR32.SYS has no line for the screen height, so the default has to be filled in.
  EXPECT_EQ(RecU16(info.bytes, kDiPageLength), kDefaultPageLength);
}

TEST(BbsDropFiles, Door32Variants) {
  // Local, ASCII, LF endings, no real name (the alias stands in), a node
  // number too big for the record's byte.
  std::vector<std::string> l = Door32("0", "0");
  l[5] = "";
  l[9] = "0";
  // 300 passes the parser's limit of 999 but not a byte. The record must then hold 0 and not the
  // wrapped value 300 - 256 = 44, which would name another node.
  l[10] = "300";
  BbsCall call;
  std::string message;
  ASSERT_TRUE(BbsParseDropFile(Join(l, "\n"), call, message)) << message;
  EXPECT_EQ(call.comm, BbsCommType::kLocal);
  DoorInfo info = BbsCallToDoorInfo(call);
  EXPECT_EQ(RecPString(info.bytes, kDiUserName), "jsmith");
  EXPECT_EQ(RecU8(info.bytes, kDiAnsiFlag), 0);
  EXPECT_EQ(RecU8(info.bytes, kDiLocalFlag), 1);
  EXPECT_EQ(RecU8(info.bytes, kDiNode), 0);
  // Serial (comm type 1) and a last line without its line end.
  std::string text = Join(Door32("1", "4"));
  // Drops the final CR LF, two bytes, so that the node number is ended by the end of the text.
  text.resize(text.size() - 2);
  // The same `call` is parsed into again, so the old local type and node 300 must both be
  // replaced.
  ASSERT_TRUE(BbsParseDropFile(text, call, message)) << message;
  EXPECT_EQ(call.comm, BbsCommType::kSerial);
  EXPECT_EQ(call.node, 12);
}

TEST(BbsDropFiles, DoorSysEveryMappedField) {
  BbsCall call;
  std::string message;
  ASSERT_TRUE(BbsParseDropFile(Join(DoorSys()), call, message)) << message;
  EXPECT_EQ(call.kind, BbsDropKind::kDoorSys);
  EXPECT_EQ(call.comm, BbsCommType::kSerial);
  DoorInfo info = BbsCallToDoorInfo(call);
  const auto& b = info.bytes;
  EXPECT_EQ(RecPString(b, kDiUserName), "Jane Doe");
  EXPECT_EQ(RecPString(b, kDiLocation), "Springfield, IL");
  EXPECT_EQ(RecPString(b, kDiPhoneNumber), "555-1234");
  EXPECT_EQ(RecU16(b, kDiSecurityLevel), 30);
  EXPECT_EQ(RecU16(b, kDiCallCount), 77);
  EXPECT_EQ(RecPString(b, kDiLastCallDate), "12/20/26");
  EXPECT_EQ(RecI16(b, kDiMinutesLeft), 25);
  EXPECT_EQ(RecU8(b, kDiAnsiFlag), 1);
  EXPECT_EQ(RecU16(b, kDiPageLength), 23);
  EXPECT_EQ(RecU8(b, kDiCurrentConference), 4);
  EXPECT_EQ(RecU16(b, kDiLastConference), 4);
  EXPECT_EQ(RecU16(b, kDiUploadCount), 9);
  EXPECT_EQ(RecU16(b, kDiDownloadCount), 65535);  // 70000 does not fit: the field's largest
  // The file counts kilobytes and the record bytes: 250 becomes 256000.
  EXPECT_EQ(RecI32(b, kDiDownloadBytesToday), 250 * 1024);
  EXPECT_EQ(RecPString(b, kDiBirthDate), "01/02/70");
  EXPECT_EQ(RecPString(b, kDiLastCallTime), "09:30");
  EXPECT_EQ(RecI32(b, kDiUploadBytes), 3000 * 1024);
  EXPECT_EQ(RecI32(b, kDiDownloadBytes), INT32_MAX);  // 4000000 KB is past 2 GiB
  EXPECT_EQ(RecPString(b, kDiComment), "Nice caller");
  EXPECT_EQ(RecU16(b, kDiMessagesPosted), 12);
  EXPECT_EQ(RecI32(b, kDiBaudRate), 57600);
  EXPECT_EQ(RecI32(b, kDiLockedRate), 115200);
  EXPECT_EQ(RecU8(b, kDiNode), 3);
  EXPECT_EQ(RecU8(b, kDiLocalFlag), 0);
  // The password is nowhere in the record.
  std::string image(b.begin(), b.end());
  // The search covers the whole image of the record, so a password copied into any field would be
  // found, not just one in a field checked above.
  EXPECT_EQ(image.find("SECRET"), std::string::npos);
}

TEST(BbsDropFiles, ShortDoorSysAndLocalCom0) {
  // Older writers stop after line 31; the missing lines read as empty.
  std::vector<std::string> l = DoorSys();
  // 31 lines is the least a DOOR.SYS may have; with 20 the Refusals test expects it to be turned
  // down as truncated.
  l.resize(31);
  l[0] = "COM0:";
  // Lower case, to show that the graphics mode is matched without regard to case.
  l[19] = "ng";
  BbsCall call;
  std::string message;
  ASSERT_TRUE(BbsParseDropFile(Join(l, "\n"), call, message)) << message;
  EXPECT_EQ(call.comm, BbsCommType::kLocal);
  EXPECT_FALSE(call.ansi);
  EXPECT_EQ(call.alias, "");
  EXPECT_EQ(call.messagesPosted, 0);
}

TEST(BbsDropFiles, DorinfoAndChainFields) {
  // `l` is taken by value and returned, so calls can be nested to change several lines without
  // touching the base file. `line` counts from 1, as the error messages do.
  auto with = [](std::vector<std::string> l, std::size_t line, const std::string& value) {
    l[line - 1] = value;
    return l;
  };
  // Expected values of note: graphics 0 means no ANSI while 1 and 3 both mean ANSI; "KB" gives
  // baud 0, but a call made local by COM port 0 keeps its 19200; a CHAIN.TXT with an empty rows
  // line falls back to 24.
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    BbsDropKind kind;
    BbsCommType comm;
    std::string name, location;
    int security, minutes, ansi, pageLength, baud;
  } cases[] = {
      {"dorinfo remote", Dorinfo(), BbsDropKind::kDorinfo, BbsCommType::kSerial, "JOHN SMITH",
       "Springfield, IL", 50, 42, 1, 24, 38400},
      {"dorinfo local, one word", with(with(with(Dorinfo(), 4, "COM0"), 5, "0 BAUD,N,8,1"), 8, ""),
       BbsDropKind::kDorinfo, BbsCommType::kLocal, "JOHN", "Springfield, IL", 50, 42, 1, 24, 0},
      {"dorinfo plain text", with(Dorinfo(), 10, "0"), BbsDropKind::kDorinfo, BbsCommType::kSerial,
       "JOHN SMITH", "Springfield, IL", 50, 42, 0, 24, 38400},
      {"dorinfo avatar", with(Dorinfo(), 10, "3"), BbsDropKind::kDorinfo, BbsCommType::kSerial, "JOHN SMITH",
       "Springfield, IL", 50, 42, 1, 24, 38400},
      {"dorinfo rate without BAUD", with(Dorinfo(), 5, "19200,N,8,1"), BbsDropKind::kDorinfo,
       BbsCommType::kSerial, "JOHN SMITH", "Springfield, IL", 50, 42, 1, 24, 19200},
      {"chain remote", Chain(), BbsDropKind::kChain, BbsCommType::kSerial, "John Smith", "", 60, 45, 1, 25,
       19200},
      {"chain local by KB", with(Chain(), 21, "KB"), BbsDropKind::kChain, BbsCommType::kLocal, "John Smith",
       "", 60, 45, 1, 25, 0},
      {"chain local by COM 0", with(Chain(), 22, "0"), BbsDropKind::kChain, BbsCommType::kLocal, "John Smith",
       "", 60, 45, 1, 25, 19200},
      {"chain alias only", with(with(Chain(), 3, ""), 14, "0"), BbsDropKind::kChain, BbsCommType::kSerial,
       "JSMITH", "", 60, 45, 0, 25, 19200},
      {"chain no rows", with(Chain(), 10, ""), BbsDropKind::kChain, BbsCommType::kSerial, "John Smith", "",
       60, 45, 1, 24, 19200},
      {"chain with a node line", [] { auto l = Chain(); l.push_back("4"); return l; }(),
       BbsDropKind::kChain, BbsCommType::kSerial, "John Smith", "", 60, 45, 1, 25, 19200},
  };
  for (const Case& c : cases) {
    for (const char* end : {"\r\n", "\n"}) {
      BbsCall call;
      std::string message;
      ASSERT_TRUE(BbsParseDropFile(Join(c.lines, end), call, message)) << c.what << ": " << message;
      EXPECT_EQ(call.kind, c.kind) << c.what;
      EXPECT_EQ(call.comm, c.comm) << c.what;
      // Neither format gives a node. This holds for the CHAIN.TXT with a 32nd line too: the extra
      // "4" is accepted but not taken for a node.
      EXPECT_FALSE(call.nodeGiven) << c.what;
      DoorInfo info = BbsCallToDoorInfo(call);
      const auto& b = info.bytes;
      EXPECT_EQ(RecPString(b, kDiUserName), c.name) << c.what;
      EXPECT_EQ(RecPString(b, kDiLocation), c.location) << c.what;
      EXPECT_EQ(RecU16(b, kDiSecurityLevel), c.security) << c.what;
      EXPECT_EQ(RecI16(b, kDiMinutesLeft), c.minutes) << c.what;
      EXPECT_EQ(RecU8(b, kDiAnsiFlag), c.ansi) << c.what;
      // The local flag in the record follows from the comm type alone, so it is derived from the
      // expected type instead of having its own column.
      EXPECT_EQ(RecU8(b, kDiLocalFlag), c.comm == BbsCommType::kLocal ? 1 : 0) << c.what;
      EXPECT_EQ(RecU16(b, kDiPageLength), c.pageLength) << c.what;
      EXPECT_EQ(RecI32(b, kDiBaudRate), c.baud) << c.what;
      EXPECT_EQ(RecU8(b, kDiComPortNumber), 1) << c.what;
    }
  }
}

// Drop files as BBSes really write them: a byte order mark, blanks and tabs
// around numbers, a last line without its end.
TEST(BbsDropFiles, AsWrittenInTheWild) {
  struct Case {
    const char* what;
    std::string text;
    BbsDropKind kind;
    long minutes;
  } cases[] = {
      {"door32 with a mark", "\xEF\xBB\xBF" + Join(Door32()), BbsDropKind::kDoor32, 45},
      {"door.sys with a mark", "\xEF\xBB\xBF" + Join(DoorSys()), BbsDropKind::kDoorSys, 25},
      {"dorinfo with a mark", "\xEF\xBB\xBF" + Join(Dorinfo()), BbsDropKind::kDorinfo, 42},
      {"chain with a mark", "\xEF\xBB\xBF" + Join(Chain()), BbsDropKind::kChain, 45},
      {"door32 blanks", Join({"2 ", "\t7", " 38400\t", "X", "1", "A B", "ab", "110 \t", " 45", "1\t", "12  "}),
       BbsDropKind::kDoor32, 45},
      {"dorinfo blanks", [] {
         auto l = Dorinfo();
         l[3] = "COM1 ";
         l[9] = " 1";
         l[10] = "50\t";
         l[11] = "\t42 ";
         return Join(l);
       }(), BbsDropKind::kDorinfo, 42},
      {"chain blanks", [] {
         auto l = Chain();
         l[0] = "7 ";
         l[15] = " 2723\t";
         // The trailing blank tests a word where a number could also stand: "KB " must still be
         // read as KB.
         l[20] = "KB ";
         l[21] = "\t0";
         return Join(l);
       }(), BbsDropKind::kChain, 45},
  };
  for (const Case& c : cases) {
    BbsCall call;
    std::string message;
    ASSERT_TRUE(BbsParseDropFile(c.text, call, message)) << c.what << ": " << message;
    EXPECT_EQ(call.kind, c.kind) << c.what;
    EXPECT_EQ(call.minutesLeft, c.minutes) << c.what;
  }
}

TEST(BbsDropFiles, NodeFromTheFileItsNameOrTheSysop) {
  // The character after DORINFO is the node: 1 to 9 stand for themselves, 0 for 10, and A to Z for
  // 11 to 36, in either case. A result of 0 means the name gives no node. Just the last part of
  // the path counts, so "/DORINFO1.DEF/x" yields 0.
  struct NameCase {
    const char* path;
    long node;
  } names[] = {
      {"DORINFO1.DEF", 1}, {"/srv/bbs/node9/DORINFO9.DEF", 9}, {"dorinfo0.def", 10},
      {"DORINFOA.DEF", 11}, {"DorInfoz.Def", 36}, {"DORINFO.DEF", 0},   {"DORINFO10.DEF", 0},
      {"DORINFO#.DEF", 0},  {"DORINFO1.TXT", 0},  {"/DORINFO1.DEF/x", 0}, {"XDORINFO1.DEF", 0},
  };
  for (const NameCase& n : names) EXPECT_EQ(BbsDorinfoNameNode(n.path), n.node) << n.path;

  struct Case {
    const char* what;
    std::vector<std::string> lines;
    const char* path;
    // -1 stands for no --node given. It cannot be 0, because 0 is a node the sysop may choose, as
    // the DOOR.SYS case does.
    long option;
    long node;  // -1: refused
    const char* message;
  } cases[] = {
      {"door32 own node", Door32(), "DOOR32.SYS", -1, 12, ""},
      {"door32 overridden", Door32(), "DOOR32.SYS", 5, 5, ""},
      {"door.sys overridden", DoorSys(), "DOOR.SYS", 0, 0, ""},
      {"dorinfo by name", Dorinfo(), "/bbs/DORINFOC.DEF", -1, 13, ""},
      {"dorinfo overridden", Dorinfo(), "/bbs/DORINFO1.DEF", 400, 400, ""},
      {"dorinfo other name", Dorinfo(), "/bbs/door.def", -1, -1,
       "a DORINFOx.DEF names its node in the file name"},
      {"chain", Chain(), "CHAIN.TXT", 17, 17, ""},
      {"chain without a node", Chain(), "CHAIN.TXT", -1, -1,
       "CHAIN.TXT does not name the node: give it with --node N"},
  };
  for (const Case& c : cases) {
    BbsCall call;
    std::string message;
    ASSERT_TRUE(BbsParseDropFile(Join(c.lines), call, message)) << c.what << ": " << message;
    // The option comes before the node in the file and before the file's name. Without it,
    // DORINFOC.DEF gives 10 + 3 = 13, and a DORINFO text under any other name is refused, as is a
    // CHAIN.TXT.
    bool settled = BbsSettleNode(call, c.path, c.option, message);
    EXPECT_EQ(settled, c.node >= 0) << c.what;
    // The node is compared when one was settled, the message when it was refused. Messages are
    // matched at their start, so the table may leave out the rest.
    if (c.node >= 0) EXPECT_EQ(call.node, c.node) << c.what;
    else EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
  }
}

TEST(BbsDropFiles, Refusals) {
  // `line` counts from 1, so the number in a table row is the same as the one in the message it
  // expects.
  auto door32With = [](std::size_t line, const std::string& value) {
    std::vector<std::string> l = Door32();
    l[line - 1] = value;
    return Join(l);
  };
  auto doorSysWith = [](std::size_t line, const std::string& value) {
    std::vector<std::string> l = DoorSys();
    l[line - 1] = value;
    return Join(l);
  };
  std::vector<std::string> shortDoor32 = Door32();
  shortDoor32.resize(8);
  std::vector<std::string> shortDoorSys = DoorSys();
  shortDoorSys.resize(20);
  auto dorinfoWith = [](std::size_t line, const std::string& value) {
    std::vector<std::string> l = Dorinfo();
    l[line - 1] = value;
    return Join(l);
  };
  auto chainWith = [](std::size_t line, const std::string& value) {
    std::vector<std::string> l = Chain();
    l[line - 1] = value;
    return Join(l);
  };
  std::vector<std::string> shortDorinfo = Dorinfo();
  shortDorinfo.resize(12);
  std::vector<std::string> shortChain = Chain();
  // With 20 of its 31 lines the file must still be told as a CHAIN.TXT, or the sysop would read
  // that its kind is unknown and not that it was cut short.
  shortChain.resize(20);
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", "the drop file is empty"},
      {"hello\r\nworld\r\n", "not a DOOR32.SYS (line 1 a comm type 0, 1 or 2) nor a DOOR.SYS"},
      {Join(shortDoor32), "DOOR32.SYS line 9: missing (truncated file: DOOR32.SYS has 11 lines, this one 8)"},
      {Join(shortDoorSys), "DOOR.SYS line 21: missing (truncated file: DOOR.SYS has at least 31 lines"},
      {door32With(1, "3"), "DOOR32.SYS line 1: comm type 3 is outside 0..2"},
      {door32With(2, ""), "DOOR32.SYS line 2: comm handle must be a number, not \"\""},
      {door32With(2, "x7"), "DOOR32.SYS line 2: comm handle must be a number, not \"x7\""},
      {door32With(8, "-5"), "DOOR32.SYS line 8: security level -5 is outside 0..65535"},
      {door32With(9, "sixty"), "DOOR32.SYS line 9: time left must be a number"},
      {door32With(10, "7"), "DOOR32.SYS line 10: emulation 7 is outside 0..4"},
      {door32With(11, "1000"), "DOOR32.SYS line 11: node number 1000 is outside 0..999"},
      {door32With(11, ""), "DOOR32.SYS line 11: node number must be a number"},
      {doorSysWith(4, "node"), "DOOR.SYS line 4: node number must be a number"},
      {doorSysWith(15, ""), "DOOR.SYS line 15: security level must be a number"},
      {doorSysWith(20, "XX"), "DOOR.SYS line 20: graphics mode must be GR, NG or 7E, not \"XX\""},
      {doorSysWith(19, "-1"), "DOOR.SYS line 19: minutes remaining -1 is outside 0..32767"},
      {doorSysWith(28, "many"), "DOOR.SYS line 28: total uploads must be a number"},
      // What a terminal would not show is spelled out.
      {door32With(9, "4\xC2\xA0" "5"), "DOOR32.SYS line 9: time left must be a number, not \"4\\xC2\\xA05\""},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "2\r\n",
       "not a DOOR32.SYS (line 1 a comm type 0, 1 or 2) nor a DOOR.SYS (line 1 \"COMn:\") nor a CHAIN.TXT "
       "(line 1 a user number, 31 lines) nor a DORINFOx.DEF (line 4 \"COMn\"): line 1 is \"\\xEF\\xBB\\xBF2\""},
      {door32With(10, "1\x7F"), "DOOR32.SYS line 10: emulation must be a number, not \"1\\x7F\""},
      {doorSysWith(20, "G\x1bR"), "DOOR.SYS line 20: graphics mode must be GR, NG or 7E, not \"G\\x1BR\""},
      {dorinfoWith(4, "COMX"), "DORINFOx.DEF line 4: COM port must be COM0 (local), COM1 ..., not \"COMX\""},
      {dorinfoWith(5, "BAUD,N,8,1"), "DORINFOx.DEF line 5: line settings must start with the baud rate"},
      {dorinfoWith(10, "ANSI"), "DORINFOx.DEF line 10: graphics must be a number, not \"ANSI\""},
      {dorinfoWith(10, "4"), "DORINFOx.DEF line 10: graphics 4 is outside 0..3"},
      {dorinfoWith(11, ""), "DORINFOx.DEF line 11: security level must be a number, not \"\""},
      {dorinfoWith(12, "lots"), "DORINFOx.DEF line 12: minutes left must be a number, not \"lots\""},
      {Join(shortDorinfo), "DORINFOx.DEF line 13: missing (truncated file: DORINFOx.DEF has 13 lines, this one 12)"},
      {chainWith(1, "seven"), "not a DOOR32.SYS"},
      {chainWith(10, "tall"), "CHAIN.TXT line 10: screen rows must be a number, not \"tall\""},
      {chainWith(11, "-1"), "CHAIN.TXT line 11: security level -1 is outside 0..65535"},
      {chainWith(14, "Y"), "CHAIN.TXT line 14: ANSI must be a number, not \"Y\""},
      {chainWith(16, "2723.5"), "CHAIN.TXT line 16: seconds left must be a number, not \"2723.5\""},
      {chainWith(16, ""), "CHAIN.TXT line 16: seconds left must be a number"},
      {chainWith(21, "fast"), "CHAIN.TXT line 21: baud rate (or KB) must be a number, not \"fast\""},
      {chainWith(22, "COM1"), "CHAIN.TXT line 22: COM port must be a number, not \"COM1\""},
      {Join(shortChain), "CHAIN.TXT line 21: missing (truncated file: CHAIN.TXT has 31 lines, this one 20)"},
  };
  for (const Case& c : cases) {
    BbsCall call;
    std::string message;
    // EXPECT, unlike ASSERT, lets the loop go on, so one run shows every row that fails.
    EXPECT_FALSE(BbsParseDropFile(c.text, call, message)) << c.expected;
    // Compares just the start of the message, as long as the expected text, so rows may stop
    // before the end. If it differs, the full message is printed.
    EXPECT_EQ(message.substr(0, c.expected.size()), c.expected) << message;
  }
}

}  // namespace
