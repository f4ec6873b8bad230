#include <gtest/gtest.h>

#include "BaseTypes.h"
#include "HexText.h"

using namespace comm;

namespace {

using testsupport::Bytes;

TEST(FrameRoutines, BCDToByte) {
  const std::pair<uint8_t, uint8_t> cases[] = {{0x25, 25}, {0x09, 9}, {0x10, 10}, {0x0A, 0},
                                               {0x1A, 0},  {0x99, 99}, {0xFF, 0}, {0xA1, 0}};
  for (auto [in, out] : cases) {
    SCOPED_TRACE(int(in));
    EXPECT_EQ(BCDToByte(in), out);
  }
}

TEST(FrameRoutines, ByteToBCDChar) {
  const std::pair<int, int> cases[] = {{0, 0x00}, {25, 0x25}, {59, 0x59}, {99, 0x99},
                                       {100, 0x00}, {123, 0x23}, {-1, 0x00}};
  for (auto [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(ByteToBCDChar(in), Bytes({out}));
  }
}

TEST(FrameRoutines, CRC8) {
  EXPECT_EQ(CRC8("123456789"), Bytes({0xA1}));
  EXPECT_EQ(CRC8(""), Bytes({0x00}));
  EXPECT_EQ(CRC8Table[1], 0x5E);
  EXPECT_EQ(CRC8Table[2], 0xBC);
}

TEST(FrameRoutines, CRC8Digits) {
  EXPECT_EQ(CRC8Digits("123456789"), Bytes({0x01, 0x06, 0x01}));
  EXPECT_EQ(CRC8Digits(""), Bytes({0x00, 0x00, 0x00}));
}

TEST(FrameRoutines, HexDump) {
  const std::pair<std::string, std::string> cases[] = {
      {Bytes({0xCB, 0x01, 0xF0}), "$CB $1 $F0 "}, {Bytes({0x00}), "$0 "}, {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(HexDump(in), out);
  EXPECT_EQ(HexDump4(TByteArray{1, 2, 3, 4, 5, 0xAB}), "$1 $2 $3 $4 ");
  EXPECT_EQ(HexDump4(TByteArray{0xFF}), "$FF ");
  EXPECT_EQ(HexDump4(TByteArray{}), "");
}

TEST(FrameRoutines, FrameHexDumpShowsTheFirst64BytesOfALongFrame) {
  const std::string frame64(64, '\xAB');
  std::string dump64;
  for (int i = 0; i < 64; ++i) dump64 += "$AB ";
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {Bytes({0xCB, 0x01, 0xF0}), "$CB $1 $F0 "},
      {frame64, dump64},
      {frame64 + "\x01", dump64 + "\u2026 (65 bytes)"},
      {frame64 + std::string(1'000'000 - 64, 'x'), dump64 + "\u2026 (1000000 bytes)"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(FrameHexDump(in), out) << in.size() << " bytes";
  // Masked bytes stay masked; a range beyond the cut changes nothing.
  EXPECT_EQ(FrameHexDump(frame64 + "12", {{1, 2}, {64, 2}}),
            "$AB $** $** " + dump64.substr(12) + "\u2026 (66 bytes)");
}

TEST(FrameRoutines, GetNibble) {
  EXPECT_EQ(GetNibble(true, 0xA5), 0x0A);
  EXPECT_EQ(GetNibble(false, 0xA5), 0x05);
  EXPECT_EQ(GetNibble(true, 0x0F), 0x00);
  EXPECT_EQ(GetNibble(false, 0xF0), 0x00);
}

}  // namespace

#include "VeltranaBase.h"
#include "HexText.h"

namespace {
TEST(Utilities, Bit) {
  const std::pair<uint8_t, uint32_t> cases[] = {{0, 1u}, {1, 2u}, {31, 0x80000000u}, {32, 1u}, {255, 0x80000000u}};
  for (auto [n, mask] : cases) EXPECT_EQ(comm::Bit(n), mask) << int(n);
}
}  // namespace
