// @NAME@ substitution: every code of the table, the stop rules, values that
// hold "@" or codes themselves, and the cut at 255.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "host_test_support.h"
#include "platform/bios/text_console.h"
#include "runtime/host_lookups.h"
#include "runtime/mci_codes.h"

namespace {

// Runs texts through SubstituteMciCodes, which replaces codes in place, and compares what is left
// in the string. The fixture fills the drop file and board configuration images in the global door
// state with distinct values, so a code wired to the wrong field shows up. Single tests then
// change one field, the clock, local mode or the files in the temporary home directory before
// substituting. The base set-up must run first, because it resets the door state that is filled
// here.
class MciCodes : public HostDirTest {
 protected:
  void SetUp() override {
    HostDirTest::SetUp();
    auto& di = door.doorInfo.bytes;
    auto& bc = door.boardConfig.bytes;
    RecSetPString(di, kDiUserName, "JOHN SMITH");
    RecSetPString(di, kDiLocation, "Springfield");
    RecSetPString(di, kDiPhoneNumber, "555-1234");
    RecSetPString(di, kDiLastCallTime, "21:15");
    RecSetPString(di, kDiLastCallDate, "03-06-95");
    RecSetU16(di, kDiSecurityLevel, 100);
    RecSetU16(di, kDiLastConference, 3);
    RecSetU16(di, kDiMessagesPosted, 12);
    // The highest unsigned 16-bit value: read as signed it would come out as -1. The -7 and -3
    // below check the opposite case, fields that must keep their sign.
    RecSetU16(di, kDiMessagesReceived, 65535);
    RecSetU16(di, kDiUploadCount, 4);
    RecSetU16(di, kDiDownloadCount, 9);
    RecSetU16(di, kDiRatio, 5);
    RecSetU16(di, kDiRatioType, 1);
    RecSetU16(di, kDiComputerType, 2);
    RecSetU16(di, kDiTimePerDay, 60);
    RecSetU16(di, kDiTopUploadCps, 1650);
    RecSetU16(di, kDiTopDownloadCps, 1700);
    RecSetI32(di, kDiDownloadBytesToday, -7);
    RecSetI32(di, kDiUploadBytes, 123456);
    RecSetI32(di, kDiDownloadBytes, 2000000000);
    RecSetU16(di, kDiCallCount, 42);
    RecSetI16(di, kDiMinutesLeft, -3);
    RecSetU8(di, kDiNode, 4);
    RecSetI32(di, kDiBaudRate, 14400);
    RecSetU8(di, kDiCurrentConference, 2);
    RecSetPString(bc, kBcBoardName, "The Board");
    RecSetPString(bc, kBcSysopName, "Sysop Sam");
    RecSetPString(bc, kBcBbsLocation, "Shelbyville");
    // Slot 2 of the computer type names, the one selected by the computer type 2 stored above.
    RecSetPString(bc, PStrField{1264, 16}, "AMIGA");
    door.nodeNumber = 7;  // NODENR@ is the drop file's node, not this
  }
};

// The clock takes ticks, at 1675 / 92 per second. 9:05:07 is 32707 seconds, or 595480.7 ticks;
// cutting that to 595480 would fall just before the second begins, so one is added to reach
// 595481.
TEST_F(MciCodes, EveryCodeOfTheTable) {
  // 9:05:07 on Tuesday 1995-03-07.
  ClockUseVirtual(1995, 3, 7, static_cast<uint32_t>((9 * 3600 + 5 * 60 + 7) * 1675.0 / 92 + 1));
  // In local mode @BAUD@ would give "Local" instead of the 14400 expected below.
  door.localMode = false;
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"Hi @UserName@, welcome", "Hi JOHN SMITH, welcome"},
      {"@LOCATION@", "Springfield"},       {"@BOARDNAME@", "The Board"},
      {"@SYSOP@", "Sysop Sam"},            {"@BBSLOCATION@!", "Shelbyville!"},
      {"@KITVERSION@", "2.66"},            {"@SECLEVELS@", "100"},
      {"@PHONENR@", "555-1234"},           {"@LASTTIME@", "21:15"},
      {"@LASTDATE@", "03-06-95"},          {"@LASTCONF@", "3"},
      {"@MPOSTED@", "12"},                 {"@MRECIVED@", "65535"},
      {"@UPS@", "4"},                      {"@DOWNS@", "9"},
      {"@RATIO@", "5"},                    {"@RATIOTYPE@", "files only"},
      {"@COMPUTERTYPE@", "AMIGA"},         {"@TIMEDAY@", "60"},
      {"@TOPUPCPS@ cps", "1650 cps"},      {"@TOPDOWNCPS@", "1700"},
      {"@DOWNBDAY@", "-7"},                {"@UPK@", "123456"},
      {"@DOWNK@", "2000000000"},           {"@CALLS@", "42"},
      {"@TIMELEFT@", "-3"},                {"@DATE@", "Tue 1995-03-07"},
      {"@TIME@", "9:05:07"},               {"@NODENR@", "4"},
      {"@BAUD@", "14400"},                 {"a@MOREOFF@b@MOREON@c", "abc"},
      {"@CONFNAME@", ""},                  // no CONFER.CFG
      {"@TOTALSCALLS@/@TODAYCALLS@", "0/0"},  // no BBS.DAT
      {"@USERNAME@ @USERNAME@", "JOHN SMITH JOHN SMITH"},
      {"x@@USERNAME@", "x@@USERNAME@"},    // "@" that starts no code stops here
      {"@ @USERNAME@", "@ @USERNAME@"},
      {"@USERNAME", "@USERNAME"},          {"@", "@"},
      {"@X0F@USERNAME@", "@X0F@USERNAME@"},
      {"@USERNAME@ then @bogus@ @USERNAME@", "JOHN SMITH then @bogus@ @USERNAME@"},
      {"@ThisTokenIsMuchTooLongForAnyCode@", "@ThisTokenIsMuchTooLongForAnyCode@"},
  };
  // A fresh copy for each case, since substitution overwrites its argument. Codes match in any
  // letter case. An "@" that starts no known code ends the scan for good: codes before it are
  // already replaced, while those after it stay as typed.
  for (const Case& c : cases) {
    PString text = c.text;
    SubstituteMciCodes(text);
    EXPECT_EQ(text, c.result) << c.text;
  }
}

TEST_F(MciCodes, RatioTypesAndBaudInLocalMode) {
  const char* names[] = {"files+bytes", "files only", "bytes only", "disabled", "unknown", "unknown"};
  for (uint16_t t = 0; t < 6; ++t) {
    // Types 0 to 3 have names. 4 is the first without one, and the last round stores 65535 in
    // place of 5 to try the far end of the field.
    RecSetU16(door.doorInfo.bytes, kDiRatioType, t == 5 ? 65535 : t);
    PString text = "@RATIOTYPE@";
    SubstituteMciCodes(text);
    EXPECT_EQ(text, names[t]);
  }
  door.localMode = true;
  PString text = "@baud@";
  SubstituteMciCodes(text);
  EXPECT_EQ(text, "Local");
  RecSetU16(door.doorInfo.bytes, kDiComputerType, 35);  // beyond the table
  // The brackets show that the code itself is removed even when its value is empty.
  text = "[@COMPUTERTYPE@]";
  SubstituteMciCodes(text);
  EXPECT_EQ(text, "[]");
}

// Scanning goes on behind the inserted value. Otherwise a user name containing @USERNAME@ would
// expand into itself without end. The "@" signs inside a value do not stop the scan either, as
// @KITVERSION@ is still replaced.
TEST_F(MciCodes, ValuesHoldingCodesAreNotScannedAgain) {
  RecSetPString(door.doorInfo.bytes, kDiUserName, "@USERNAME@@CLS@");
  RecSetPString(door.doorInfo.bytes, kDiLocation, "@LOCATION@");
  PString text = "@USERNAME@ from @LOCATION@ @KITVERSION@";
  SubstituteMciCodes(text);
  EXPECT_EQ(text, "@USERNAME@@CLS@ from @LOCATION@ 2.66");
}

TEST_F(MciCodes, ResultIsCutAt255AndALongValueKeepsWhatFollows) {
  RecSetPString(door.doorInfo.bytes, kDiUserName, std::string(30, 'N'));
  PString text = "@USERNAME@ and the rest";
  SubstituteMciCodes(text);
  EXPECT_EQ(text, std::string(30, 'N') + " and the rest");
  // 240 dots and a 30-character name make 270, so only the first 15 characters of the name fit
  // within 255.
  text = std::string(240, '.') + "@USERNAME@";
  SubstituteMciCodes(text);
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text, std::string(240, '.') + std::string(15, 'N'));
  // Many codes each growing the text: still ends, still at most 255.
  RecSetPString(door.boardConfig.bytes, kBcBbsLocation, std::string(255, 'L'));
  text.clear();
  // 19 codes of 13 characters make 247, which still fits in the string; a twentieth would not. The
  // first value alone fills all 255 places and pushes the remaining codes out.
  for (int i = 0; i < 19; ++i) text += "@BBSLOCATION@";
  SubstituteMciCodes(text);
  EXPECT_EQ(text, std::string(255, 'L'));
}

// Overrides the 100 stored by the fixture, so a value remembered from set-up would show here.
TEST_F(MciCodes, LiveValuesAreReadWhenMet) {
  RecSetU16(door.doorInfo.bytes, kDiSecurityLevel, 105);
  PString text = "@SECLEVELS@";
  SubstituteMciCodes(text);
  EXPECT_EQ(text, "105");
}

TEST_F(MciCodes, ClsClearsTheLocalScreenAndVanishes) {
  door.localMode = true;
  ConsoleWrite("some text");
  // Makes sure the cursor has left column 1; without that, the position checks below would pass
  // even if nothing had been cleared.
  ASSERT_GT(ConsoleWhereX(), 1);
  PString text = "@CLS@Hello";
  SubstituteMciCodes(text);
  EXPECT_EQ(text, "Hello");
  // The cursor still being home also shows that "Hello" was only left in the string, not written
  // to the screen.
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
}

TEST_F(MciCodes, ConferenceAndCallCountersFromTheirFiles) {
  std::vector<uint8_t> confer(3 * kConferenceRecSize, 0);
  const char* names[] = {"Main", "Games", "Files"};
  for (int i = 0; i < 3; ++i) {
    // A record begins with its name as a length byte followed by the characters; the rest stays
    // zero.
    confer[i * kConferenceRecSize] = static_cast<uint8_t>(std::strlen(names[i]));
    std::memcpy(&confer[i * kConferenceRecSize + 1], names[i], std::strlen(names[i]));
  }
  WriteFile("CONFER.CFG", confer);
  std::vector<uint8_t> stats(kBbsStatsSize, 0);
  // The total is stored low byte first: 0x40 + 0xE2 * 256 + 0x01 * 65536 = 64 + 57856 + 65536 =
  // 123456.
  stats[0] = 0x40;  // 0x0001E240 = 123456
  stats[1] = 0xE2;
  stats[2] = 0x01;
  // Today's count is the 16-bit field at offset 17; its high byte at 18 stays zero.
  stats[17] = 17;
  WriteFile("BBS.DAT", stats);
  PString text = "@CONFNAME@ @TOTALSCALLS@ @TODAYCALLS@";  // conference 2: record 1
  SubstituteMciCodes(text);
  EXPECT_EQ(text, "Games 123456 17");
}

// The alphabet is made of "@" and letters from real code names, so that random texts come close to
// codes. The fixed seed makes a failing round repeatable.
TEST_F(MciCodes, AnyTextEnds) {
  std::mt19937 rng(7);
  const char alphabet[] = "@USERNAMECLSBAUDTIME@@@ x";
  for (int round = 0; round < 2000; ++round) {
    PString text;
    // Lengths run from 0 to 299, so some rounds append beyond 255 characters.
    std::size_t len = rng() % 300;
    // The minus one keeps the terminating zero of the array out of the draw.
    for (std::size_t i = 0; i < len; ++i) text += alphabet[rng() % (sizeof alphabet - 1)];
    SubstituteMciCodes(text);
    EXPECT_LE(text.size(), 255u);
  }
}

}  // namespace
