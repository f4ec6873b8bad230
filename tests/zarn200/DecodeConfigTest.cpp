// The decoders of the schedule, holiday, status, mask, output-schedule and
// IO-table replies as functions of (model row, firmware, bytes): the value a
// reply carries, and "damaged" with its reason for every record that is short
// or inconsistent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Zarn200Decoders.h"
#include "DecodeVerdict.h"
#include "Zarn200Models.h"

using namespace comm;
using zarn200test::Verdict;

namespace {

// Builds the decoders' input from the vector's data pointer and size.
TByteSpan Span(const std::vector<uint8_t>& b) { return TByteSpan(b.data(), b.size()); }

std::vector<uint8_t> Repeat(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

// Takes the first part by value and appends the second, so brace lists can be joined without named
// vectors.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Tens go to the high nibble and units to the low, so 59 gives 0x59; only 0..99 give valid BCD.
uint8_t ToBcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// A BCD byte as its value; 0 when a nibble is above 9.
uint8_t FromBcd(uint8_t b) {
  // Matches what the schedule and holiday decoders give per byte, so each expected value comes
  // from the raw reply: 0x59 gives 59, 0x5A gives 0.
  return (b >> 4) > 9 || (b & 0x0F) > 9 ? 0 : static_cast<uint8_t>((b >> 4) * 10 + (b & 0x0F));
}

// Checks what a decoder made of a record: damaged for AWhy, or a value when
// AWhy is empty. True when there is a value to check further.
}  // namespace

// The reply must start with the asked code, itself 1..16, then hold at least 128 BCD bytes laid
// out as 8 rows of 4 entries of 4 bytes, so [i][j][k] sits at byte 1 + 16i + 4j + k. Bytes past
// 129 are ignored, and a non-BCD byte reads 0 without damage. A code out of range is damaged even
// when it is the one asked.
TEST(Zarn200DecodeConfig, TimeSchedule) {
  // Code 3, then BCD bytes i % 60 for i = 0..127 (byte 1 + 16 row + 4 interval + byte).
  std::vector<uint8_t> good{3};
  // i % 60 keeps every value below 60, so each byte is valid BCD.
  for (int i = 0; i < 128; ++i) good.push_back(ToBcd(i % 60));
  std::vector<uint8_t> notBcd = good;
  // Byte 40 is row 2, entry 1, byte 3; 0x5A has a low nibble above 9.
  notBcd[1 + 16 * 2 + 4 * 1 + 3] = 0x5A;
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    uint8_t Asked;
    std::string Damaged;
  };
  const std::vector<Case> cases{
      {"code 3", good, 3, ""},
      {"130 bytes: the last one unused", Join(good, {0}), 3, ""},
      {"a byte that is not BCD reads 0", notBcd, 3, ""},
      {"code 16", Join({16}, Repeat(128, 0x21)), 16, ""},
      {"128 bytes", Join({3}, Repeat(127, 0x12)), 3, "time-schedule reply of 128 data bytes (129 needed)"},
      {"no data", {}, 3, "time-schedule reply of 0 data bytes (129 needed)"},
      {"code 0", Join({0}, Repeat(128, 0x12)), 0, "time-schedule code 0 (0 asked)"},
      {"code 17", Join({17}, Repeat(128, 0x12)), 17, "time-schedule code 17 (17 asked)"},
      {"another code than asked", Join({4}, Repeat(128, 0x12)), 3, "time-schedule code 4 (3 asked)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto r = zarn200::DecodeTimeSchedule(Span(c.Bytes), c.Asked);
    if (!Verdict(r, c.Damaged)) continue;
    EXPECT_EQ(r.Value->Code, c.Bytes[0]);
    for (size_t i = 0; i < 8; ++i)
      for (size_t j = 0; j < 4; ++j)
        for (size_t k = 0; k < 4; ++k) {
          // Every one of the 128 bytes is checked against the raw reply through FromBcd.
          EXPECT_EQ(r.Value->Bytes[i][j][k], FromBcd(c.Bytes[1 + 16 * i + 4 * j + k])) << i << "." << j << "." << k;
        }
  }
  // Worked spot checks: [0][1][2] is byte 7, from i = 6, so 6; [7][3][3] is byte 128, from i =
  // 127, so 127 % 60 = 7; [2][1][3] is the 0x5A byte.
  const auto ts = zarn200::DecodeTimeSchedule(Span(notBcd), 3);
  ASSERT_TRUE(ts.Value);
  EXPECT_EQ(ts.Value->Bytes[0][1][2], 6);
  EXPECT_EQ(ts.Value->Bytes[7][3][3], 127 % 60);
  EXPECT_EQ(ts.Value->Bytes[2][1][3], 0) << "$5A is not BCD";
}

// A code 1..8 that must match the asked one, then 32 entries of two BCD bytes; 65 bytes are needed
// and more are ignored.
TEST(Zarn200DecodeConfig, HolidayTable) {
  std::vector<uint8_t> good{8};
  for (int i = 0; i < 32; ++i) {
    // Entry i holds i % 28 + 1 and i % 12 + 1, both valid BCD.
    good.push_back(ToBcd(i % 28 + 1));
    good.push_back(ToBcd(i % 12 + 1));
  }
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    uint8_t Asked;
    std::string Damaged;
  };
  const std::vector<Case> cases{
      {"code 8", good, 8, ""},
      {"more than 65 bytes", Join(good, {0x99, 0x99}), 8, ""},
      {"code 1", Join({1}, Repeat(64, 0x11)), 1, ""},
      {"64 bytes", Join({2}, Repeat(63, 0x11)), 2, "holiday reply of 64 data bytes (65 needed)"},
      {"no data", {}, 2, "holiday reply of 0 data bytes (65 needed)"},
      {"code 0", Join({0}, Repeat(64, 0x11)), 0, "holiday code 0 (0 asked)"},
      {"code 9", Join({9}, Repeat(64, 0x11)), 9, "holiday code 9 (9 asked)"},
      {"another code than asked", Join({1}, Repeat(64, 0x11)), 2, "holiday code 1 (2 asked)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto r = zarn200::DecodeHolidayTable(Span(c.Bytes), c.Asked);
    if (!Verdict(r, c.Damaged)) continue;
    EXPECT_EQ(r.Value->Code, c.Bytes[0]);
    for (size_t i = 0; i < 32; ++i)
      for (size_t j = 0; j < 2; ++j)
        EXPECT_EQ(r.Value->Entries[i][j], FromBcd(c.Bytes[1 + 2 * i + j])) << i << "." << j;
  }
  // Entry 31 holds 31 % 28 + 1 = 4 and 31 % 12 + 1 = 8.
  const auto h = zarn200::DecodeHolidayTable(Span(good), 8);
  ASSERT_TRUE(h.Value);
  EXPECT_EQ(h.Value->Entries[31][0], 4);
  EXPECT_EQ(h.Value->Entries[31][1], 8);
}

TEST(Zarn200DecodeConfig, SettingCard) {
  // Whole pairs of nibble bytes from byte 1, at most 22; the rest reads 0.
  for (size_t len : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{8}, size_t{45}, size_t{46}, size_t{80}}) {
    SCOPED_TRACE(std::to_string(len) + " data bytes");
    std::vector<uint8_t> d;
    for (size_t i = 0; i < len; ++i) d.push_back(static_cast<uint8_t>(0x30 | (i % 16)));  // high nibble ignored
    // Every length tried, from 0 to 80, must decode without damage.
    const auto r = zarn200::DecodeSettingCard(Span(d));
    if (!Verdict(r, "")) continue;
    const std::string card = r.Value->ToBytes();
    ASSERT_EQ(card.size(), 22u);
    // Whole pairs after byte 0: 8 bytes give 3 pairs, 2 bytes none, and from 45 bytes on the cap
    // of 22 holds.
    const size_t n = std::min<size_t>(len >= 1 ? (len - 1) / 2 : 0, 22);
    for (size_t i = 0; i < 22; ++i) {
      // Output byte i packs the low nibbles of bytes 1 + 2i and 2 + 2i, the first one high: i = 0
      // gives 0x12, and i = 7 gives 0xF0 since byte 16's low nibble is 0.
      const uint8_t want = i < n ? static_cast<uint8_t>(((1 + 2 * i) % 16) << 4 | ((2 + 2 * i) % 16)) : 0;
      EXPECT_EQ(static_cast<uint8_t>(card[i]), want) << i;
    }
  }
}

// Byte 0 is the board count, bytes 1 and 2 the first and last relay, and Relays their difference,
// so 1 and 25 give 24 and equal ends give 0. Fewer than three bytes give no value without damage,
// extra bytes are ignored, and a last relay below the first is damaged.
TEST(Zarn200DecodeConfig, RelayBoards) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::string Damaged;
    std::optional<std::pair<int, int>> Want;  // boards, relays
  };
  const std::vector<Case> cases{
      {"three boards, relays 1..25", {3, 1, 25}, "", std::pair{3, 24}},
      {"more bytes", {2, 0, 16, 7, 7}, "", std::pair{2, 16}},
      {"first and last the same", {1, 5, 5}, "", std::pair{1, 0}},
      {"two bytes: no range", {3, 1}, "", std::nullopt},
      {"no data", {}, "", std::nullopt},
      {"last relay below the first", {2, 9, 4}, "last relay 4 below first relay 9", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto r = zarn200::DecodeRelayBoards(Span(c.Bytes));
    if (!Verdict(r, c.Damaged)) continue;
    ASSERT_EQ(r.Value->has_value(), c.Want.has_value());
    if (c.Want) {
      EXPECT_EQ((*r.Value)->Boards, c.Want->first);
      EXPECT_EQ((*r.Value)->Relays, c.Want->second);
    }
  }
}

// One or two bytes are the input and output masks whole; four bytes are two 7-bit pairs, low byte
// first, so 0x25, 0x05 gives 0x25 + (0x05 << 7) = 0x2A5. The top bit of each byte is dropped:
// 0xFF, 0xFF gives 0x3FFF, 0x80, 0x80 gives 0. Zero, three or five bytes give neither mask, and
// none of these lengths is damaged.
TEST(Zarn200DecodeConfig, IOMasks) {
  struct Case {
    std::vector<uint8_t> Bytes;
    std::optional<uint16_t> In, Out;
  };
  const std::vector<Case> cases{
      {{0x25}, 0x25, std::nullopt},
      {{0x25, 0x07}, 0x25, 0x07},
      {{0xFF, 0xFE}, 0xFF, 0xFE},
      {{0x25, 0x05, 0x43, 0x03}, 0x2A5, 0x1C3},  // 7-bit pairs, low first
      {{0xFF, 0xFF, 0x80, 0x80}, 0x3FFF, 0x0000},
      {{1, 2, 3}, std::nullopt, std::nullopt},
      {{}, std::nullopt, std::nullopt},
      {{1, 2, 3, 4, 5}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bytes.size());
    const auto r = zarn200::DecodeIOMasks(Span(c.Bytes));
    if (!Verdict(r, "")) continue;
    EXPECT_EQ(r.Value->Inputs, c.In);
    EXPECT_EQ(r.Value->Outputs, c.Out);
  }
}

// Each byte's low nibble becomes one uppercase hex digit, so 0x1A gives "A"; an empty reply gives
// an empty code.
TEST(Zarn200DecodeConfig, MFReaderCode) {
  struct Case {
    std::vector<uint8_t> Bytes;
    std::string Want;
  };
  for (const Case& c : std::vector<Case>{{{0x0A, 0x03, 0x0F}, "A3F"}, {{0x1A, 0x00}, "1A0"}, {{}, ""}}) {
    SCOPED_TRACE(c.Want);
    const auto r = zarn200::DecodeMFReaderCode(Span(c.Bytes));
    if (!Verdict(r, "")) continue;
    EXPECT_EQ(*r.Value, c.Want);
  }
}

// Below 732 each byte holds two outputs, the odd one in the low nibble, so 0x53 gives outputs 3
// then 5, and at most four bytes, eight outputs, are read. From 732 each output has its own byte;
// eight are needed and more are ignored. Only the wide form is damaged when short.
TEST(Zarn200DecodeConfig, OutputSchedules) {
  struct Case {
    const char* Name;
    int32_t Firmware;
    std::vector<uint8_t> Bytes;
    std::string Damaged;
    bool Wide = false;
    std::vector<uint8_t> Codes{};  // outputs 1..n
  };
  const std::vector<Case> cases{
      {"nibbles: odd output low", 720, {0x53, 0x72}, "", false, {3, 5, 2, 7}},
      {"nibbles: at most 8 outputs", 731, {0x21, 0x43, 0x65, 0x87, 0xA9}, "", false, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"nibbles: no data", 720, {}, "", false, {}},
      {"wide from 732", 732, {4, 5, 6, 7, 8, 9, 10, 11}, "", true, {4, 5, 6, 7, 8, 9, 10, 11}},
      {"wide: more bytes", 740, {1, 2, 3, 4, 5, 6, 7, 8, 9}, "", true, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"wide: 7 bytes", 733, Repeat(7, 1), "output-schedule reply of 7 data bytes (8 needed)"},
      {"wide: no data", 732, {}, "output-schedule reply of 0 data bytes (8 needed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto r = zarn200::DecodeOutputSchedules(c.Firmware, Span(c.Bytes));
    if (!Verdict(r, c.Damaged)) continue;
    EXPECT_EQ(r.Value->Wide, c.Wide);
    ASSERT_EQ(r.Value->Count, c.Codes.size());
    for (size_t k = 0; k < c.Codes.size(); ++k) EXPECT_EQ(r.Value->Codes[k], c.Codes[k]) << "output " << k + 1;
  }
}

// The first three digit bytes are LPG and the next three CO, so 1,2,0 gives 120; extra bytes are
// ignored, while fewer than six or any byte above 9 share one reason.
TEST(Zarn200DecodeConfig, GasLevelRead) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::string Damaged;
    int32_t LPG = 0, CO = 0;
  };
  const std::vector<Case> cases{
      {"LPG 120, CO 45", {1, 2, 0, 0, 4, 5}, "", 120, 45},
      {"999 and 0, more bytes", {9, 9, 9, 0, 0, 0, 77}, "", 999, 0},
      {"five bytes", {1, 2, 0, 0, 4}, "gas levels are not six digits"},
      {"no data", {}, "gas levels are not six digits"},
      {"digit 12", {1, 2, 0, 0, 12, 5}, "gas levels are not six digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto r = zarn200::DecodeGasLevelRead(Span(c.Bytes));
    if (!Verdict(r, c.Damaged)) continue;
    EXPECT_EQ(r.Value->LPG, c.LPG);
    EXPECT_EQ(r.Value->CO, c.CO);
  }
}

// Six three-digit values, then a reset byte taken as it is, 19 bytes in all. The two temperature
// limits and the temperature correction turn negative above 150 by subtracting 255: 160 gives -95,
// 151 gives -104, 255 gives 0, while RhMax keeps 255. Each value must be 0..255; a bad one is
// named by its first byte, 3 for bytes 3 to 5.
TEST(Zarn200DecodeConfig, AnalogLimits) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::string Damaged;
    std::array<int32_t, 7> Want{};  // Tmax, Tmin, RhMax, RhMin, RhCorrection, TempCorrection, TReset
  };
  const std::vector<Case> cases{
      {"signed limits: 1 6 0 gives -95",
       {1, 6, 0, 2, 4, 5, 0, 8, 0, 0, 2, 0, 0, 0, 3, 2, 5, 0, 6},
       "",
       {-95, -10, 80, 20, 3, -5, 6}},
      {"150 stays, 151 turns, 255 is 0; reset byte as it is",
       {1, 5, 0, 1, 5, 1, 2, 5, 5, 0, 0, 0, 0, 9, 9, 2, 5, 5, 200},
       "",
       {150, -104, 255, 0, 99, 0, 200}},
      {"18 bytes", Repeat(18, 1), "analog limits reply of 18 data bytes (19 needed)"},
      {"no data", {}, "analog limits reply of 0 data bytes (19 needed)"},
      {"digit 10", Join(Join(Repeat(5, 0), {10}), Repeat(13, 0)), "analog limits are not digit bytes"},
      {"value 256", Join(Join(Repeat(3, 0), {2, 5, 6}), Repeat(13, 0)), "analog value 256 at byte 3 (255 at most)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto r = zarn200::DecodeAnalogLimits(Span(c.Bytes));
    if (!Verdict(r, c.Damaged)) continue;
    const zarn200::TAnalogLimits& a = *r.Value;
    EXPECT_EQ((std::array<int32_t, 7>{a.TemperatureMax, a.TemperatureMin, a.RhMax, a.RhMin, a.RhCorrection,
                                      a.TempCorrection, a.TReset}),
              c.Want);
  }
}

// Row count and event numbers depend on model and firmware: Zarn110 has 28 rows from 720 and 20
// below, Zarn170 has 28. The table is whole only when the reply is exactly 8 bytes per row;
// otherwise Rows still gives the model's count and the reply is not damaged. MF reader and
// no-model rows give 0 rows.
TEST(Zarn200DecodeConfig, IOTableRows) {
  auto rows = [](size_t n) {
    std::vector<uint8_t> d;
    for (size_t r = 1; r <= n; ++r)
      for (size_t j = 0; j < 8; ++j) d.push_back(static_cast<uint8_t>(r == 1 && j == 0 ? 120 : (r + j) % 100));
    return d;
  };
  struct Case {
    const char* Name;
    TControllerType Type;
    int32_t Firmware;
    std::vector<uint8_t> Bytes;
    int32_t Rows;
    bool Whole;
    std::vector<std::pair<int, int>> Events{};  // controller row -> event number
  };
  const std::vector<Case> cases{
      {"Zarn110 from 720: 28 rows, shared codes", ztZarn110, 720, rows(28), 28, true,
       {{1, 59}, {3, 5}, {11, 0}, {19, 19}, {21, 15}, {25, 13}, {26, 17}}},
      {"Zarn110 below 720: 20 rows, its own codes", ztZarn110, 712, rows(20), 20, true,
       {{11, 11}, {19, 19}, {20, 20}}},
      {"Zarn170: its own codes", ztZarn170, 712, rows(28), 28, true,
       {{13, 32}, {14, 33}, {17, 36}, {18, 37}, {19, 19}, {20, 38}, {21, 46}, {28, 53}}},
      {"Zarn110 from 720, 20 rows", ztZarn110, 720, rows(20), 28, false},
      {"Zarn110 below 720, 28 rows", ztZarn110, 712, rows(28), 20, false},
      {"one byte short", ztZarn170, 712, [&] {
         auto d = rows(28);
         d.pop_back();
         return d;
       }(), 28, false},
      {"no data", ztZarn170, 712, {}, 28, false},
      {"MF reader: no rows", ztMFReader, 720, rows(1), 0, false},
      {"no model: no rows", -1, 720, {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The model row comes from the controller type, so the type decides the table's layout.
    const auto r = zarn200::DecodeIOTableRows(Zarn200Model(c.Type), c.Firmware, Span(c.Bytes));
    if (!Verdict(r, "")) continue;
    EXPECT_EQ(r.Value->Rows, c.Rows);
    EXPECT_EQ(r.Value->Whole, c.Whole);
    // A partial table has no row bytes or events to check.
    if (!c.Whole) continue;
    for (size_t row = 0; row < static_cast<size_t>(c.Rows); ++row)
      for (size_t j = 0; j < 8; ++j) EXPECT_EQ(r.Value->RowBytes[row][j], c.Bytes[8 * row + j]) << row + 1 << "." << j;
    EXPECT_EQ(r.Value->RowBytes[0][0], 120) << "the bytes as received, not capped";
    // Event is indexed from 0 while cases list controller rows from 1; Zarn110 maps row 11 to 0
    // from 720 and to 11 below.
    for (const auto& [row, event] : c.Events) EXPECT_EQ(r.Value->Event[static_cast<size_t>(row - 1)], event) << row;
  }
}
