// The record images: field layout against the documented offsets, PString
// rooms that a damaged length byte cannot overrun, and the text form of fields.
#include <gtest/gtest.h>

#include <random>

#include "runtime/host_records.h"

namespace {

// Checks byte-level access to four kinds of record image: field tables looked up by kind and name,
// getters and setters working on raw bytes, and conversion of fields to and from text. Several
// tests fill an image with a known byte, write or damage a few positions and read back, so a stray
// write shows as a changed filler and an overlong read as a wrong length. The first test lets
// fields claim their bytes one by one, which exposes two table entries sharing a byte.
TEST(HostRecords, FieldTablesStayInsideTheirRecordsAndNeverOverlap) {
  std::size_t count = 0;
  const HostRecordKind* kinds = HostRecordKinds(count);
  ASSERT_EQ(count, 4u);
  for (std::size_t k = 0; k < count; ++k) {
    const HostRecordKind& kind = kinds[k];
    // One entry per record byte: the index of the field that claimed it, or -1. Gaps between
    // fields are allowed and simply stay -1.
    std::vector<int> owner(kind.recordSize, -1);
    for (std::size_t i = 0; i < kind.fieldCount; ++i) {
      const HostField& f = kind.fields[i];
      // Fatal on purpose: the loop below indexes owner up to offset + size - 1, which would leave
      // the vector if the field left its record.
      ASSERT_LE(f.offset + f.size, kind.recordSize) << kind.name << "." << f.name;
      for (std::size_t b = f.offset; b < f.offset + f.size; ++b) {
        EXPECT_EQ(owner[b], -1) << kind.name << "." << f.name << " overlaps at " << b;
        owner[b] = static_cast<int>(i);
      }
      // Compares addresses, so two fields of one kind with the same name fail here: a name can
      // lead to one entry only.
      EXPECT_EQ(HostFieldByName(kind, f.name), &f);
    }
  }
}

// Text sizes include the length byte, so userName with 31 bytes holds 30 characters. The computer
// type names are 16 bytes apart: name 34 lies (34 - 2) * 16 = 512 after name 2, at 1264 + 512 =
// 1776.
TEST(HostRecords, KnownOffsetsAndSizes) {
  struct Case {
    const char* kind;
    const char* field;
    std::size_t offset, size;
  } cases[] = {
      {"dropfile", "userName", 0, 31},          {"dropfile", "birthDate", 121, 1018},
      {"dropfile", "securityLevel", 1143, 2},   {"dropfile", "downloadBytesToday", 1165, 4},
      {"dropfile", "killFlag", 1184, 1},        {"dropfile", "vipFlag", 1193, 1},
      {"dropfile", "comment", 1205, 46},        {"dropfile", "fileCredits", 1268, 2},
      {"dropfile", "comPortNumber", 1306, 1},   {"dropfile", "minutesLeft", 1317, 2},
      {"dropfile", "commDriver", 1384, 1},      {"boardconfig", "boardName", 501, 31},
      {"boardconfig", "computerTypeName2", 1264, 16},
      {"boardconfig", "computerTypeName34", 1776, 16},
      {"boardconfig", "uartBase", 5054, 2},     {"boardconfig", "bbsLocation", 5271, 9940},
      {"conference", "hasMsgBase", 691, 1},     {"bbsstats", "callsToday", 17, 2},
  };
  for (const Case& c : cases) {
    const HostRecordKind* kind = HostRecordKindByName(c.kind);
    ASSERT_NE(kind, nullptr);
    const HostField* f = HostFieldByName(*kind, c.field);
    ASSERT_NE(f, nullptr) << c.field;
    EXPECT_EQ(f->offset, c.offset) << c.field;
    EXPECT_EQ(f->size, c.size) << c.field;
  }
  EXPECT_EQ(HostFieldByName(*HostRecordKindByName("boardconfig"), "computerTypeName35"), nullptr);
}

TEST(HostRecords, LengthByteIsClampedToTheRoomAndTheRecord) {
  DoorInfo info;
  info.bytes.fill('x');
  info.bytes[kDiUserName.offset] = 255;
  EXPECT_EQ(RecPString(info.bytes, kDiUserName).size(), 30u);
  info.bytes[kDiBirthDate.offset] = 255;
  EXPECT_EQ(RecPString(info.bytes, kDiBirthDate).size(), 255u);  // never past 255
  // A field whose room runs past the end of the image reads only what is there.
  std::array<uint8_t, 10> tiny{};
  tiny[5] = 200;
  // The length byte at index 5 claims 200 characters and the room allows 299, but the image ends
  // at index 9, which leaves indexes 6 to 9.
  EXPECT_EQ(RecPString(tiny, PStrField{5, 300}).size(), 4u);
  // Offset 10 is one past the image, so there is no length byte to read. The zero room below has
  // no place for one either.
  EXPECT_EQ(RecPString(tiny, PStrField{10, 5}), "");
  EXPECT_EQ(RecPString(tiny, PStrField{3, 0}), "");
}

TEST(HostRecords, StoringATextKeepsTheRestOfItsRoom) {
  DoorInfo info;
  info.bytes.fill(0xAB);
  RecSetPString(info.bytes, kDiUserName, "BOB");
  EXPECT_EQ(info.bytes[0], 3);
  EXPECT_EQ(RecPString(info.bytes, kDiUserName), "BOB");
  // "BOB" takes bytes 0 to 3, so the filler must survive from byte 4 on: storing does not pad the
  // room.
  for (std::size_t i = 4; i < kDiLocation.offset; ++i) EXPECT_EQ(info.bytes[i], 0xAB);
  RecSetPString(info.bytes, kDiUserName, std::string(100, 'Z'));
  EXPECT_EQ(info.bytes[0], 30);
  EXPECT_EQ(info.bytes[kDiLocation.offset], 0xAB);  // the next field is untouched
}

TEST(HostRecords, ComputerTypeNameBeyondTheTableIsEmpty) {
  BoardConfig config;
  config.bytes.fill('q');
  // Gives every slot a length of 2, so a slot left alone reads as "qq" and cannot be mistaken for
  // an empty result.
  for (std::size_t i = 0; i < kBcComputerTypeSlots; ++i)
    config.bytes[kBcComputerTypeNames + i * kBcComputerTypeSlotSize] = 2;
  RecSetPString(config.bytes, PStrField{1264, 16}, "AMIGA");
  EXPECT_EQ(ComputerTypeName(config, 2), "AMIGA");
  EXPECT_EQ(ComputerTypeName(config, 34), "qq");
  EXPECT_EQ(ComputerTypeName(config, 35), "");
  EXPECT_EQ(ComputerTypeName(config, 65535), "");
  // Offset 1264 is the length byte of slot 2; 255 is cut to the 15 characters that a 16-byte slot
  // can hold.
  config.bytes[1264] = 255;
  EXPECT_EQ(ComputerTypeName(config, 2).size(), 15u);
}

// The pairs sit at the edges of each field's type: signed 16-bit stops at 32767, unsigned 16-bit
// takes 65535 but no minus sign, a byte stops at 255. Surrounding blanks are accepted; trailing
// letters and empty text are not.
TEST(HostRecords, FieldTextAndParsing) {
  DoorInfo info;
  const HostRecordKind& kind = *HostRecordKindByName("dropfile");
  std::string message;
  struct Case {
    const char* field;
    const char* text;
    bool ok;
    const char* shown;
  } cases[] = {
      {"minutesLeft", "-5", true, "-5"},       {"minutesLeft", "32768", false, ""},
      {"securityLevel", "65535", true, "65535"}, {"securityLevel", "-1", false, ""},
      {"node", " 7 ", true, "7"},              {"node", "256", false, ""},
      {"baudRate", "-2147483648", true, "-2147483648"}, {"baudRate", "12x", false, ""},
      {"callCount", "", false, ""},            {"userName", "JOHN", true, "JOHN"},
  };
  for (const Case& c : cases) {
    const HostField* f = HostFieldByName(kind, c.field);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(HostFieldSet(info.bytes.data(), info.bytes.size(), *f, c.text, message), c.ok)
        << c.field << "=" << c.text;
    if (c.ok) {
      EXPECT_EQ(HostFieldText(info.bytes.data(), info.bytes.size(), *f), c.shown);
    }
  }
  // "32768" was refused after "-5" had been stored, so this also shows that a refused text leaves
  // the field as it was.
  EXPECT_EQ(RecI16(info.bytes, kDiMinutesLeft), -5);
}

// Directories with either slash are skipped and letter case does not matter. An unknown name gives
// null, which the first four checks would dereference.
TEST(HostRecords, KindFromFileName) {
  EXPECT_STREQ(HostRecordKindForFile("/srv/bbs/hcydoor.da3")->name, "dropfile");
  EXPECT_STREQ(HostRecordKindForFile("C:\\BBS\\HALCYON.CF0")->name, "boardconfig");
  EXPECT_STREQ(HostRecordKindForFile("CONFER.CFG")->name, "conference");
  EXPECT_STREQ(HostRecordKindForFile("bbs.dat")->name, "bbsstats");
  EXPECT_EQ(HostRecordKindForFile("README"), nullptr);
}

}  // namespace
