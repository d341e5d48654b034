// CRC tables and update steps against the standard check values.
#include <gtest/gtest.h>

#include <string>

#include "comm/crc.h"
#include "comm_test_support.h"

namespace {

const std::string kCheck = "123456789";

TEST(Crc, Crc16AugmentedGivesXmodemCheckValue) {
  uint16_t crc = 0;
  for (char c : kCheck) crc = UpdateCrc16(static_cast<uint8_t>(c), crc);
  crc = UpdateCrc16(0, UpdateCrc16(0, crc));
  EXPECT_EQ(crc, 0x31C3);
  // The receiver's test: message, the CRC high byte first, two zeros → 0.
  uint16_t check = 0;
  for (char c : kCheck) check = UpdateCrc16(static_cast<uint8_t>(c), check);
  check = UpdateCrc16(0x31, check);
  check = UpdateCrc16(0xC3, check);
  check = UpdateCrc16(0, UpdateCrc16(0, check));
  EXPECT_EQ(check, 0);
  EXPECT_EQ(crc16Table[0], 0);
  EXPECT_EQ(crc16Table[1], 0x1021);
  EXPECT_EQ(crc16Table[255], 0x1EF0);
}

TEST(Crc, Crc32IsTheIeeeReflectedCrc) {
  CommTestReset();
  uint32_t crc = 0xFFFFFFFF;
  for (char c : kCheck) crc = UpdateCrc32(static_cast<uint8_t>(c), crc);
  EXPECT_EQ(~crc, 0xCBF43926u);
  // Register over the data and its complemented CRC, low byte first.
  uint32_t sent = ~crc;
  for (int i = 0; i < 4; ++i) crc = UpdateCrc32(static_cast<uint8_t>(sent >> (8 * i)), crc);
  EXPECT_EQ(crc, 0xDEBB20E3u);
  EXPECT_EQ(crc32Table[1], 0x77073096u);
  EXPECT_EQ(crc32TableRef, crc32Table.data());
}

}  // namespace
