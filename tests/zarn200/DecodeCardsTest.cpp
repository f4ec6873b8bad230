// The card, card-list, look-up and firmware transfer decoders as functions of
// (model row, firmware, bytes): the values each reply carries, and "damaged"
// with its reason for every reply that is short or inconsistent.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Zarn200Decoders.h"
#include "DecodeVerdict.h"
#include "Zarn200Models.h"

using namespace comm;
using zarn200test::Verdict;

namespace {

// Builds the decoders' input from the vector's data pointer and size; an empty vector gives a span
// of size 0, which the "nothing" cases use.
TByteSpan Span(const std::vector<uint8_t>& b) { return TByteSpan(b.data(), b.size()); }

// Sets only the record form, record length and look-up form; the rest of the row keeps
// TZarn200Model's defaults. Look-up defaults to None, under which DecodeCardLookup gives no card.
TZarn200Model Row(TCardRecord ARecord, uint8_t ALength, TCardLookup ALookup = TCardLookup::None) {
  TZarn200Model m;
  m.CardRecord = ARecord;
  m.CardRecordLength = ALength;
  m.CardLookup = ALookup;
  return m;
}

// The card's ten digits, one a byte.
std::vector<uint8_t> Number(const std::string& ADigits) {
  std::vector<uint8_t> out;
  // Subtracts '0' from each character without checking it, so "0000005001" gives the ten bytes
  // 0,0,0,0,0,0,5,0,0,1 that open a record.
  for (char c : ADigits) out.push_back(static_cast<uint8_t>(c - '0'));
  return out;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> AParts) {
  std::vector<uint8_t> out;
  for (const auto& p : AParts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// APBFlag and APBFlag2 stay at TRegisteredCard's defaults; the look-up test sets them with its
// flags lambda.
TRegisteredCard Card(int32_t AIndex, std::string ANumber, std::string APin, std::vector<int32_t> ATS, uint32_t ADoors,
                     std::vector<bool> AZones = {}) {
  TRegisteredCard c;
  c.Index = AIndex;
  c.CardNumber = std::move(ANumber);
  c.Password = std::move(APin);
  // Pads a short schedule list with 0, so {3} expects schedules 3,0,0,0; zones pad with false the
  // same way below.
  ATS.resize(4);
  c.TSCode1 = ATS[0], c.TSCode2 = ATS[1], c.TSCode3 = ATS[2], c.TSCode4 = ATS[3];
  c.Doors = ADoors;
  AZones.resize(4);
  c.AlarmZ1 = AZones[0], c.AlarmZ2 = AZones[1], c.AlarmZ3 = AZones[2], c.AlarmZ4 = AZones[3];
  return c;
}

// Groups the schedules, APB flags and zones into vectors so a failure prints the whole group.
void ExpectCard(const TRegisteredCard& AGot, const TRegisteredCard& AWant) {
  EXPECT_EQ(AGot.Index, AWant.Index);
  EXPECT_EQ(AGot.CardNumber, AWant.CardNumber);
  EXPECT_EQ(AGot.Password, AWant.Password);
  EXPECT_EQ(std::vector<int32_t>({AGot.TSCode1, AGot.TSCode2, AGot.TSCode3, AGot.TSCode4}),
            std::vector<int32_t>({AWant.TSCode1, AWant.TSCode2, AWant.TSCode3, AWant.TSCode4}));
  EXPECT_EQ(AGot.Doors, AWant.Doors);
  EXPECT_EQ(std::vector<bool>({AGot.APBFlag, AGot.APBFlag2}), std::vector<bool>({AWant.APBFlag, AWant.APBFlag2}));
  EXPECT_EQ(std::vector<bool>({AGot.AlarmZ1, AGot.AlarmZ2, AGot.AlarmZ3, AGot.AlarmZ4}),
            std::vector<bool>({AWant.AlarmZ1, AWant.AlarmZ2, AWant.AlarmZ3, AWant.AlarmZ4}));
}

}  // namespace

// The firmware chooses the digit count: five from 710 on, four from 704 to 709, none below 704. A
// reply too short for five but long enough for four is read as four, so {0,0,4,2} at 720 gives 42.
// Bytes past the digits are ignored, and every digit read must be 0..9.
TEST(Zarn200DecodeCards, CountAfterWriteOrDelete) {
  struct Case {
    const char* Name;
    int32_t Firmware;
    std::vector<uint8_t> Bytes;
    std::string Damaged;  // empty: the value is Want
    // nullopt with an empty Damaged means the reply decodes, undamaged, to no count.
    std::optional<uint32_t> Want{};
  };
  const std::vector<Case> cases{
      {"five digits from 710", 720, {0, 0, 1, 2, 3}, "", 123},
      {"five digits of a longer reply", 710, {1, 2, 3, 4, 5, 9}, "", 12345},
      {"four digits from 704", 708, {0, 1, 2, 3, 4}, "", 123},
      {"four digits where five do not fit", 720, {0, 0, 4, 2}, "", 42},
      {"the largest count", 720, {9, 9, 9, 9, 9}, "", 99999},
      {"too short for four", 720, {1, 2, 3}, "", std::nullopt},
      {"no count below 704", 700, {0, 0, 1, 2, 3}, "", std::nullopt},
      {"nothing", 720, {}, "", std::nullopt},
      {"a byte above 9", 720, {0, 10, 1, 2, 3}, "card count digits are not 0..9"},
      {"a BCD byte", 704, {0x99, 0, 0, 0}, "card count digits are not 0..9"},
      {"a byte above 9 in the fifth digit", 710, {0, 0, 0, 0, 10}, "card count digits are not 0..9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto r = zarn200::DecodeCardCountAfterWrite(c.Firmware, Span(c.Bytes));
    // Verdict checks the result against Damaged and returns true only when there is a value to
    // compare, so r.Value is dereferenced just then.
    if (Verdict(r, c.Damaged)) {
      EXPECT_EQ(*r.Value, c.Want);
    }
  }
}

// Takes no firmware: the reply must be exactly 4 or 5 bytes, each 0..9, read as one decimal
// number, so {0,1,2,3} is 123. Other lengths are damaged with the length in the reason, and 0x99
// is rejected rather than read as BCD.
TEST(Zarn200DecodeCards, CardListCount) {
  struct Case {
    std::vector<uint8_t> Bytes;
    std::string Damaged;
    uint32_t Want = 0;
  };
  const std::vector<Case> cases{
      {{0, 1, 2, 3}, "", 123},
      {{9, 9, 9, 9, 9}, "", 99999},
      {{0, 0, 0, 0}, "", 0},
      {{1, 2, 3}, "card count of 3 bytes (4 or 5 expected)"},
      {{0, 0, 0, 0, 1, 2}, "card count of 6 bytes (4 or 5 expected)"},
      {{}, "card count of 0 bytes (4 or 5 expected)"},
      {{0, 10, 1, 2}, "card count digits are not 0..9"},
      {{0x99, 0, 0, 0, 0}, "card count digits are not 0..9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bytes.size());
    const auto r = zarn200::DecodeCardCount(Span(c.Bytes));
    if (Verdict(r, c.Damaged)) {
      EXPECT_EQ(*r.Value, c.Want);
    }
  }
}

// The block is split into whole records of the chosen length, each taking the next index; a bad
// record becomes an empty entry and never damages the block. From 732 every model uses 19-byte
// records: number, PIN, four schedule bytes and a door byte.
TEST(Zarn200DecodeCards, CardListBlock) {
  const std::vector<uint8_t> n1 = Number("0000005001"), n2 = Number("0000005002");
  struct Case {
    const char* Name;
    TZarn200Model Model;
    int32_t Firmware;
    std::vector<uint8_t> Bytes;
    // The length the decoder chose: at firmware 733 it is 19 although the row says 22.
    size_t RecordLength;
    std::vector<std::optional<TRegisteredCard>> Want;  // none: the record is skipped
    // Per-record PIN-cut flags; cases may leave it short, and the loop pads it with false.
    std::vector<bool> PinCut = {};
  };
  // 16 bytes: 10 number digits, 4 PIN digits, a schedule byte and a door byte whose low nibble
  // gives the doors, read as 0 above 9, so 0x0C gives 0 and 0x43 gives 3.
  const TZarn200Model door = Row(TCardRecord::Door, 16);
  // Relay-panel doors are the bytes after the PIN read as nibbles, high first: 8..15 give
  // 0x89ABCDEF and the 512 form's six give 0xABCDEF. The sensor form reads seven three-digit
  // values, 001 to 006 and 255, as two hex digits each: "010203040506FF".
  const std::vector<Case> cases{
      {"two door records and a byte more", door, 720,
       Join({n1, {1, 2, 3, 4}, {3, 1}, n2, {5, 6, 7, 8}, {4, 2}, {7}}), 16,
       {Card(12, "0000005001", "1234", {3}, 1), Card(13, "0000005002", "5678", {4}, 2)}},
      {"door nibble above 9", door, 720, Join({n1, {0, 0, 4, 2}, {9, 0x0C}}), 16,
       {Card(12, "0000005001", "0042", {9}, 0)}},
      {"door nibble of a byte with high bits", door, 720, Join({n1, {0, 0, 4, 2}, {9, 0x43}}), 16,
       {Card(12, "0000005001", "0042", {9}, 3)}},
      {"Zarn160", Row(TCardRecord::Zarn160, 16), 650, Join({n1, {1, 1, 1, 1}, {5, 0x33}}), 16,
       {Card(12, "0000005001", "1111", {5}, 3, {true, true})}},
      {"Zarn180", Row(TCardRecord::Zarn180, 18), 714, Join({n1, {2, 2, 2, 2}, {0x21, 0x13, 0x0B, 0x0A}}), 18,
       {Card(12, "0000005001", "2222", {1, 2, 3, 1}, 0, {false, true, false, true})}},
      {"relay panel", Row(TCardRecord::RelayPanel, 22), 710,
       Join({n1, {0, 0, 0, 0}, {8, 9, 10, 11, 12, 13, 14, 15}}), 22,
       {Card(12, "0000005001", "", {}, 0x89ABCDEF)}},
      {"relay panel 512: six nibbles up to byte 15", Row(TCardRecord::RelayPanel512, 16), 710,
       Join({n1, {10, 11, 12, 13, 14, 15}}), 16, {Card(12, "0000005001", "", {}, 0xABCDEF)}},
      {"temperature sensor", Row(TCardRecord::Sensor, 24), 720,
       Join({{0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 6, 2, 5, 5}, {0, 0, 0}}), 24,
       {Card(12, "010203040506FF", "", {}, 0)}},
      {"wide records from 732 on any model", Row(TCardRecord::RelayPanel, 22), 733,
       Join({n1, {4, 3, 2, 1}, {1, 2, 3, 0}, {0x43}}), 19, {Card(12, "0000005001", "4321", {1, 2, 3, 0}, 3)}},
      {"a card byte above 9 skips its record only", door, 720,
       Join({{10, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {1, 2, 3, 4}, {1, 1}, n2, {5, 6, 7, 8}, {4, 2}}), 16,
       {std::nullopt, Card(13, "0000005002", "5678", {4}, 2)}},
      {"a PIN byte above 9 gives more digits, cut to four", door, 720, Join({n1, {1, 12, 3, 4}, {3, 1}}), 16,
       {Card(12, "0000005001", "1123", {3}, 1)}, {true}},
      {"bytes short of a record hold none", door, 720, Join({n1, {1, 2, 3, 4}, {3}}), 16, {}},
      {"nothing", door, 720, {}, 16, {}},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.Name);
    // 12 is the first record's index, so the second record expects 13 even when the first is
    // skipped.
    const auto r = zarn200::DecodeCardListBlock(c.Model, c.Firmware, Span(c.Bytes), 12);
    EXPECT_EQ(r.Damaged, "");
    ASSERT_TRUE(r.Value.has_value());
    EXPECT_EQ(r.Value->RecordLength, c.RecordLength);
    ASSERT_EQ(r.Value->Records.size(), c.Want.size());
    c.PinCut.resize(c.Want.size());
    for (size_t i = 0; i < c.Want.size(); ++i) {
      SCOPED_TRACE(i);
      const zarn200::TCardListRecord& got = r.Value->Records[i];
      ASSERT_EQ(got.Card.has_value(), c.Want[i].has_value());
      if (got.Card) ExpectCard(*got.Card, *c.Want[i]);
      EXPECT_EQ(got.PinCut, c.PinCut[i]);
    }
  }
}

// Door look-ups use the reply's last ten bytes, so 10 to 12 are accepted: four PIN bytes, a
// schedule byte, then the door row's doors in the low nibble and flags above. Flags are read only
// from 600 to 999: two from 606, one from 600 to 605, where the schedule byte is a single
// schedule. Where flags are read, Privilege is the last byte's top three bits: 0x63 gives 0x60 =
// 96, 0x83 gives 128.
TEST(Zarn200DecodeCards, CardLookup) {
  struct Case {
    const char* Name;
    TZarn200Model Model;
    int32_t Firmware;
    std::vector<uint8_t> Bytes;
    std::string Damaged;
    std::optional<TRegisteredCard> Want{};  // none: the reply carries no card
    uint32_t Privilege = 0;
  };
  const TZarn200Model door = Row(TCardRecord::Door, 16, TCardLookup::Door);
  const TZarn200Model zarn160 = Row(TCardRecord::Zarn160, 16, TCardLookup::Door);
  const TZarn200Model zarn180 = Row(TCardRecord::Zarn180, 18, TCardLookup::Door);
  // Sets both APB flags on a copy, since Card leaves them at their defaults.
  auto flags = [](TRegisteredCard c, bool a, bool b) {
    c.APBFlag = a;
    c.APBFlag2 = b;
    return c;
  };
  // Relay-panel look-ups need exactly 12 bytes; the 512 form takes only byte 4, so 0xA5 becomes
  // the doors and the following 9s are ignored.
  const std::vector<Case> cases{
      {"door, two flags (606..999)", door, 720, {0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x21, 0x63}, "",
       flags(Card(0, "", "1234", {1, 2}, 3), true, true), 96},
      {"door, one flag (600..605)", door, 602, {0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x83}, "",
       flags(Card(0, "", "1234", {5}, 3), true, false), 128},
      {"door, no flags below 600", door, 590, {0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x21, 0xE3}, "",
       Card(0, "", "1234", {1, 2}, 3), 0},
      {"door, no flags above 999", door, 1000, {0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x21, 0x63}, "",
       Card(0, "", "1234", {1, 2}, 3), 0},
      {"door, the last ten of twelve bytes", door, 720, {9, 9, 0, 0, 0, 0, 0x05, 0x06, 0x07, 0x08, 0x10, 0x22}, "",
       flags(Card(0, "", "5678", {0, 1}, 2), false, true), 32},
      {"Zarn160: the zone byte lies past the reply and reads 0", zarn160, 720,
       {0, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x21, 0x0F}, "", Card(0, "", "1234", {1, 2}, 15), 0},
      {"Zarn180: schedules 3 and 4 from the flag byte", zarn180, 720,
       {0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x21, 0x43}, "", flags(Card(0, "", "1234", {1, 2, 3, 4}, 0), true, false),
       64},
      {"door, 9 bytes", door, 720, {0, 0, 0, 0, 1, 2, 3, 4, 5}, "card look-up of 9 bytes (10 to 12 expected)"},
      {"door, 13 bytes", door, 720, std::vector<uint8_t>(13, 0), "card look-up of 13 bytes (10 to 12 expected)"},
      {"door, nothing", door, 720, {}, "card look-up of 0 bytes (10 to 12 expected)"},
      {"relay panel", Row(TCardRecord::RelayPanel, 22, TCardLookup::RelayPanel), 710,
       {0, 0, 0, 0, 8, 9, 10, 11, 12, 13, 14, 15}, "", Card(0, "", "", {}, 0x89ABCDEF), 0},
      {"relay panel 512", Row(TCardRecord::RelayPanel512, 16, TCardLookup::RelayPanel512), 710,
       {0, 0, 0, 0, 0xA5, 9, 9, 9, 9, 9, 9, 9}, "", Card(0, "", "", {}, 0xA5), 0},
      {"relay panel, 11 bytes", Row(TCardRecord::RelayPanel, 22, TCardLookup::RelayPanel), 710,
       std::vector<uint8_t>(11, 0), "card look-up of 11 bytes (12 expected)"},
      {"relay panel 512, 13 bytes", Row(TCardRecord::RelayPanel512, 16, TCardLookup::RelayPanel512), 710,
       std::vector<uint8_t>(13, 0), "card look-up of 13 bytes (12 expected)"},
      {"a model whose reply carries no card", Row(TCardRecord::Door, 16, TCardLookup::None), 720, {1, 2, 3}, "",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto r = zarn200::DecodeCardLookup(c.Model, c.Firmware, Span(c.Bytes));
    if (!Verdict(r, c.Damaged)) continue;
    // The value is itself optional: a row with look-up None decodes, undamaged, to no card.
    ASSERT_EQ(r.Value->has_value(), c.Want.has_value());
    if (!c.Want) continue;
    ExpectCard((*r.Value)->Card, *c.Want);
    EXPECT_EQ((*r.Value)->Privilege, c.Privilege);
  }
}

// The loader reply passes when it ends in a single 'K' after any bytes. The start byte's reply
// must be exactly a processor byte, of any value, then 'K'. A record's reply must be exactly "K",
// so "k" and "KK" are refused.
TEST(Zarn200DecodeCards, TransferReply) {
  using S = zarn200::TTransferStage;
  struct Case {
    S Stage;
    std::string Bytes;
    std::string Damaged;
    // Stays 0 for the stages whose reply carries no processor byte.
    uint8_t Processor = 0;
  };
  const std::string noLoader = "no loader reply to the upgrade command";
  const std::string noStart = "the start byte's reply is not a processor letter and \"K\"";
  const std::string refused = "the record was not accepted";
  const std::vector<Case> cases{
      {S::LoaderAt255, "K", ""},
      {S::LoaderAt255, "\x01\x02K", ""},
      {S::LoaderAt255, "", noLoader},
      {S::LoaderAt255, "KX", noLoader},
      {S::StartByte, "AK", "", 'A'},
      {S::StartByte, "\xF0K", "", 0xF0},
      {S::StartByte, "A", noStart},
      {S::StartByte, "AKK", noStart},
      {S::StartByte, "AX", noStart},
      {S::StartByte, "", noStart},
      {S::Record, "K", ""},
      {S::Record, "", refused},
      {S::Record, "KK", refused},
      {S::Record, "k", refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Stage));
    SCOPED_TRACE(testing::PrintToString(c.Bytes));
    const auto r = zarn200::DecodeTransferReply(
        c.Stage, TByteSpan(reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size()));
    if (Verdict(r, c.Damaged)) {
      EXPECT_EQ(r.Value->Processor, c.Processor);
    }
  }
}
