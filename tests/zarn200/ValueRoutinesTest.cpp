// Value routines shared by the builders and the decoders, and the input
// numbers of alarm lines, zone lines and sirens.
#include <gtest/gtest.h>

#include <limits>

#include "Zarn200.h"
#include "Zarn200Models.h"
#include "Zarn200Peer.h"
#include "HexText.h"

using namespace comm;

namespace {
// Builds a byte array from small integers; each value is narrowed to uint8_t, so the test tables
// can be written as plain decimal digit lists.
TByteArray B(std::initializer_list<int> v) {
  TByteArray out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}
using testsupport::Bytes;
}  // namespace

// The three digit bytes read as a decimal number; a value above 150 has 255 taken off. For
// example, 1 5 1 is 151 and gives -104, 2 5 0 is 250 and gives -5, while 150 stays 150.
TEST(Zarn200Values, Temperature) {
  struct Case {
    TByteArray Bytes;
    size_t Offset;
    std::optional<int32_t> Want;
  };
  // The read needs offset + 3 bytes. Offsets near the top of size_t must fail instead of wrapping
  // around and passing the length check, as must an offset whose third byte lies past the end.
  const std::vector<Case> cases{
      {B({1, 5, 0}), 0, 150},
      {B({1, 5, 1}), 0, -104},
      {B({2, 5, 0}), 0, -5},
      {B({0, 0, 0}), 0, 0},
      {B({9, 9, 9}), 0, 999 - 255},
      {B({7, 7, 0, 3, 5}), 2, 35},
      {B({0, 3, 5}), 1, std::nullopt},  // the third digit lies past the reply
      {B({0, 3, 5}), 3, std::nullopt},
      {B({0, 3, 5}), 4, std::nullopt},
      {B({}), 0, std::nullopt},
      {B({1, 2, 3}), std::numeric_limits<size_t>::max(), std::nullopt},
      {B({1, 2, 3}), std::numeric_limits<size_t>::max() - 1, std::nullopt},
  };
  // The offset goes into the failure message because many rows share the same bytes.
  for (const Case& c : cases)
    EXPECT_EQ(zarn200::DecodeTemperature(c.Bytes, c.Offset), c.Want) << "offset " << c.Offset;
}

// Seven BCD bytes are read in this order: second, minute, hour, an unread fourth byte, day, month,
// and year after 2000. Values out of range are clamped rather than rejected. A day past the
// month's end, or day 0, becomes the last day of that month. Month 0 or 13 becomes December.
// Seconds and minutes of 60 or more become 59, and hours of 24 or more become 23.
TEST(Zarn200Values, TimeStamp) {
  struct Case {
    TByteArray Bytes;
    size_t Offset;
    std::optional<TDateTime> Want;
  };
  // In the 0xFF row the seconds byte is not BCD, so it reads 0 and the result is 08:10:00 on 3
  // March 2099.
  const std::vector<Case> cases{
      {B({0x59, 0x59, 0x23, 0x06, 0x12, 0x12, 0x26}), 0, TDateTime(2026, 12, 12, 23, 59, 59)},
      {B({0x00, 0x00, 0x00, 0x01, 0x31, 0x04, 0x25}), 0, TDateTime(2025, 4, 30)},      // day 31 in April
      {B({0x00, 0x00, 0x00, 0x01, 0x15, 0x00, 0x25}), 0, TDateTime(2025, 12, 15)},     // month 0
      {B({0x00, 0x00, 0x00, 0x01, 0x15, 0x13, 0x25}), 0, TDateTime(2025, 12, 15)},     // month 13
      {B({0x60, 0x60, 0x24, 0x01, 0x01, 0x01, 0x25}), 0, TDateTime(2025, 1, 1, 23, 59, 59)},
      {B({0x99, 0x99, 0x99, 0x01, 0x01, 0x01, 0x25}), 0, TDateTime(2025, 1, 1, 23, 59, 59)},
      {B({0x00, 0x00, 0x00, 0x01, 0x30, 0x02, 0x24}), 0, TDateTime(2024, 2, 29)},      // leap year
      {B({0x00, 0x00, 0x00, 0x01, 0x30, 0x02, 0x23}), 0, TDateTime(2023, 2, 28)},
      {B({0x00, 0x00, 0x00, 0x01, 0x00, 0x05, 0x23}), 0, TDateTime(2023, 5, 31)},      // day 0
      {B({0x1A, 0x00, 0x00, 0x01, 0x02, 0x05, 0x23}), 0, TDateTime(2023, 5, 2)},       // bad BCD reads 0
      {B({0xFF, 0x10, 0x08, 0x02, 0x03, 0x03, 0x99}), 0, TDateTime(2099, 3, 3, 8, 10, 0)},
      {B({0xAA, 0x10, 0x10, 0x10, 0x01, 0x02, 0x03, 0x25}), 1, TDateTime(2025, 3, 2, 10, 10, 10)},
      {B({0x10, 0x10, 0x10, 0x01, 0x02, 0x03}), 0, std::nullopt},  // six bytes only
      {B({0x10, 0x10, 0x10, 0x01, 0x02, 0x03, 0x25}), 1, std::nullopt},
      {B({}), 0, std::nullopt},
      {B({1, 2, 3, 4, 5, 6, 7}), std::numeric_limits<size_t>::max() - 3, std::nullopt},
  };
  // Only a short reply gives nullopt: fewer than seven bytes from the offset, including an offset
  // whose sum would overflow.
  for (const Case& c : cases) EXPECT_EQ(TZarn200::DecodeTimeStamp(c.Bytes, c.Offset), c.Want);
}

// Ten bytes from the offset are each written in decimal and joined, so a byte above 9 adds more
// than one character.
TEST(Zarn200Values, CardDigitsText) {
  EXPECT_EQ(TZarn200::CardDigitsText(B({0, 0, 0, 0, 0, 0, 1, 2, 3, 4}), 0), "0000001234");
  // With offset 2 the bytes are eight zeros, then 12, then 255. This gives "00000000" + "12" +
  // "255", which is 13 characters.
  EXPECT_EQ(TZarn200::CardDigitsText(B({9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 255}), 2), "0000000012255");
  EXPECT_EQ(TZarn200::CardDigitsText(B({0, 0, 0, 0, 0, 0, 1, 2, 3}), 0), std::nullopt);
  EXPECT_EQ(TZarn200::CardDigitsText(B({0, 0, 0, 0, 0, 0, 1, 2, 3, 4}), 1), std::nullopt);
  EXPECT_EQ(TZarn200::CardDigitsText(B({}), 0), std::nullopt);
  EXPECT_EQ(TZarn200::CardDigitsText(B({1}), std::numeric_limits<size_t>::max()), std::nullopt);
}

// ByteToDigits gives the three decimal digits of a byte. RelayMaskDigits does the same for each
// byte of a 32-bit mask, most significant byte first.
TEST(Zarn200Values, DigitForms) {
  EXPECT_EQ(TZarn200Peer::ByteToDigits(0), Bytes({0, 0, 0}));
  EXPECT_EQ(TZarn200Peer::ByteToDigits(5), Bytes({0, 0, 5}));
  EXPECT_EQ(TZarn200Peer::ByteToDigits(250), Bytes({2, 5, 0}));
  EXPECT_EQ(TZarn200Peer::ByteToDigits(255), Bytes({2, 5, 5}));
  EXPECT_EQ(TZarn200Peer::RelayMaskDigits(5), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}));
  // 0x80000100 splits into bytes 128, 0, 1, 0, which become the digits 1 2 8, 0 0 0, 0 0 1, 0 0 0.
  EXPECT_EQ(TZarn200Peer::RelayMaskDigits(0x80000100), Bytes({1, 2, 8, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(TZarn200Peer::RelayMaskDigits(0xFFFFFFFF), Bytes({2, 5, 5, 2, 5, 5, 2, 5, 5, 2, 5, 5}));
}

// KeepDigits edits the string in place and leaves it empty when no digit is present.
TEST(Zarn200Values, KeepDigitsAndValidID) {
  std::string t = "12-34 A5";
  TZarn200Peer::KeepDigits(t);
  EXPECT_EQ(t, "12345");
  t = "no digits";
  TZarn200Peer::KeepDigits(t);
  EXPECT_EQ(t, "");
  // Addresses 203 and 206 are refused, both by the static check and by an instance's PermitedID,
  // while the ends of the byte range are accepted.
  EXPECT_FALSE(TZarn200::ValidID(203));
  EXPECT_FALSE(TZarn200::ValidID(206));
  EXPECT_TRUE(TZarn200::ValidID(0));
  EXPECT_TRUE(TZarn200::ValidID(254));
  EXPECT_TRUE(TZarn200::ValidID(255));
  TZarn200 z(1, 1);
  EXPECT_FALSE(z.PermitedID(203));
  EXPECT_FALSE(z.PermitedID(206));
  EXPECT_TRUE(z.PermitedID(1));
}

// The last argument of each ...For call is what comes back for a type with no such input. That is
// why the Zarn110 row expects 99 and 98 back.
TEST(Zarn200Values, AlarmInputNumbers) {
  struct Case {
    int Type;
    uint8_t Line, Zone;
    int LineInput, ZoneLine, Siren;
  };
  // Zarn160 lines 6/7 and zone lines 2z + 5 + l; Zarn180 zones on 10..13 and
  // zone lines on 14..21; Zarn115 zone on 6 and its lines on 7 and 8.
  const std::vector<Case> cases{
      {ztZarn160, 1, 1, 6, 8, 12},  {ztZarn160, 2, 4, 7, 14, 12}, {ztZarn180, 1, 1, 10, 14, 22},
      {ztZarn180, 4, 4, 13, 20, 22},
      {ztZarn115, 1, 1, 6, 7, 9},   {ztZarn110, 1, 3, 99, 3, 98},
  };
  // SCOPED_TRACE names the type, because one loop checks all three lookups for each row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Type);
    EXPECT_EQ(TZarn200Peer::AlarmLineInputIndexFor(static_cast<TControllerType>(c.Type), c.Line, 99), c.LineInput);
    EXPECT_EQ(TZarn200Peer::ZoneLineInputFor(static_cast<TControllerType>(c.Type), c.Zone, 1), c.ZoneLine);
    EXPECT_EQ(TZarn200Peer::SirenInputIndexFor(static_cast<TControllerType>(c.Type), 98), c.Siren);
  }
  // Zarn115: line 2 of the zone is input 8, not the siren input 9.
  EXPECT_EQ(TZarn200Peer::ZoneLineInputFor(ztZarn115, 1, 2), 8);
  EXPECT_NE(TZarn200Peer::ZoneLineInputFor(ztZarn115, 1, 2), TZarn200Peer::SirenInputIndexFor(ztZarn115, 0));
  EXPECT_EQ(TZarn200Peer::ZoneLineInputFor(ztZarn180, 1, 2), 15);
  // 2·200 + 11 + 2 is 413, and the result is uint8_t, so the expected value wraps to 157.
  EXPECT_EQ(TZarn200Peer::ZoneLineInputFor(ztZarn180, 200, 2), static_cast<uint8_t>(2 * 200 + 11 + 2));

  // The instance forms read the type from the controller, so SetControllerType must come first.
  // Without it, the Zarn115 inputs would not be returned.
  TZarn200 z(1, 1);
  z.SetControllerType(ztZarn115);
  EXPECT_EQ(TZarn200Peer::AlarmLineInputIndex(z, 1, 0), 6);
  EXPECT_EQ(TZarn200Peer::ZoneLineInput(z, 1, 1), 7);
  EXPECT_EQ(TZarn200Peer::SirenInputIndex(z, 0), 9);
}

// GetOutputTS(z, n) returns element n of the stored vector, and 0 for any n at or past its size,
// rather than reading beyond it.
TEST(Zarn200Values, OutputSchedulesBeyondTheOutputsReadZero) {
  TZarn200 z(1, 1);
  TZarn200Peer::fOutputTS(z) = {0, 3, 4, 5, 6};  // elements 0..4 only
  EXPECT_EQ(TZarn200Peer::GetOutputTS(z, 1), 3);
  EXPECT_EQ(TZarn200Peer::GetOutputTS(z, 4), 6);
  EXPECT_EQ(TZarn200Peer::GetOutputTS(z, 5), 0);
  EXPECT_EQ(TZarn200Peer::GetOutputTS(z, 8), 0);
  EXPECT_EQ(TZarn200Peer::GetOutputTS(z, 1000), 0);
}
