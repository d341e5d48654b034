// The BBS drop files read by the launcher: each format's fields landing in
// the door's drop-file record, the kind told by content, and the refusals of
// truncated and malformed files with the line they name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/bbs_drop_files.h"

namespace {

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

TEST(BbsDropFiles, Door32TelnetCall) {
  BbsCall call;
  std::string message;
  ASSERT_TRUE(BbsParseDropFile(Join(Door32()), call, message)) << message;
  EXPECT_EQ(call.kind, BbsDropKind::kDoor32);
  EXPECT_EQ(call.comm, BbsCommType::kTelnet);
  EXPECT_EQ(call.handle, 7);
  EXPECT_EQ(call.node, 12);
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
  EXPECT_EQ(RecU16(info.bytes, kDiPageLength), kDefaultPageLength);
}

TEST(BbsDropFiles, Door32Variants) {
  // Local, ASCII, LF endings, no real name (the alias stands in), a node
  // number too big for the record's byte.
  std::vector<std::string> l = Door32("0", "0");
  l[5] = "";
  l[9] = "0";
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
  text.resize(text.size() - 2);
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
  EXPECT_EQ(image.find("SECRET"), std::string::npos);
}

TEST(BbsDropFiles, ShortDoorSysAndLocalCom0) {
  // Older writers stop after line 31; the missing lines read as empty.
  std::vector<std::string> l = DoorSys();
  l.resize(31);
  l[0] = "COM0:";
  l[19] = "ng";
  BbsCall call;
  std::string message;
  ASSERT_TRUE(BbsParseDropFile(Join(l, "\n"), call, message)) << message;
  EXPECT_EQ(call.comm, BbsCommType::kLocal);
  EXPECT_FALSE(call.ansi);
  EXPECT_EQ(call.alias, "");
  EXPECT_EQ(call.messagesPosted, 0);
}

TEST(BbsDropFiles, Refusals) {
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
  };
  for (const Case& c : cases) {
    BbsCall call;
    std::string message;
    EXPECT_FALSE(BbsParseDropFile(c.text, call, message)) << c.expected;
    EXPECT_EQ(message.substr(0, c.expected.size()), c.expected) << message;
  }
}

}  // namespace
