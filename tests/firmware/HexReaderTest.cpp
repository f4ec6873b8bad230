// The Intel HEX reader over hand-made files: merging, gaps, the address limit,
// upper address records, damaged lines, the processor marker and the files
// checked in under data/.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FirmwareRoutines.h"
#include "HexTestUtil.h"
#include "Zarn200Models.h"

using namespace comm;
using namespace hextest;

namespace {

constexpr int32_t kLimitX = 16032;
constexpr int32_t kLimitA = 32255;
constexpr int32_t kLimitALarge = 32383;

struct HexCase {
  HexCase(std::string n, std::vector<std::string> l) : name(std::move(n)), lines(std::move(l)) {}
  std::string name;
  std::vector<std::string> lines;
  TControllerType type = ztZarn1XX;
  int32_t firmware = 700;
  bool valid = true;
  uint8_t processor = 'X';
  int32_t limit = kLimitX;
  std::vector<std::string> records;
};

std::string Join(const std::vector<std::string>& lines, std::string_view eol = "\n") {
  std::string t;
  for (const auto& l : lines) t += l + std::string(eol);
  return t;
}

// First two lines of most cases: 16 bytes at 0, then 16 bytes at 0x10 whose
// first and third bytes are the processor marker.
std::string Head0() { return Pattern(16, 1); }
std::string Head1(char processor = 'X') {
  std::string d = Pattern(16, 2);
  PutMarker(d, 0, processor);
  return d;
}
std::vector<std::string> Base(char processor = 'X') {
  return {HexLine(0, 0x0000, Head0()), HexLine(0, 0x0010, Head1(processor))};
}
std::string BaseRecord(char processor = 'X') { return Record(0, 0, Head0() + Head1(processor)); }

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

std::string Corrupt(std::string line, size_t at, char c) {
  line[at] = c;
  return line;
}

std::vector<HexCase> Cases() {
  std::vector<HexCase> v;
  const std::string eof = HexLine(1, 0, "");

  {  // 8 contiguous lines of 16 bytes: two records of 64
    HexCase c{"MergeTo64", Base()};
    std::string image = Head0() + Head1();
    for (uint16_t a = 0x20; a < 0x80; a += 16) {
      const std::string d = Pattern(16, a);
      c.lines.push_back(HexLine(0, a, d));
      image += d;
    }
    c.lines.push_back(eof);
    c.records = {Record(0, 0, image.substr(0, 64)), Record(0, 64, image.substr(64, 64))};
    v.push_back(c);
  }
  {  // 5 lines: 64, then 16
    HexCase c{"MergeStopsAt64", Base()};
    std::string image = Head0() + Head1();
    for (uint16_t a = 0x20; a < 0x50; a += 16) {
      const std::string d = Pattern(16, a);
      c.lines.push_back(HexLine(0, a, d));
      image += d;
    }
    c.records = {Record(0, 0, image.substr(0, 64)), Record(0, 64, image.substr(64))};
    v.push_back(c);
  }
  {  // 30-byte lines: 30 + 30 merge, the third does not fit
    std::string a = Pattern(30, 7), b = Pattern(30, 8), d = Pattern(30, 9);
    PutMarker(b, 0, 'X');
    HexCase c{"UnevenLinesMergeWhileTheyFit",
              {HexLine(0, 0, a), HexLine(0, 30, b), HexLine(0, 60, d)}};
    c.records = {Record(0, 0, a + b), Record(0, 60, d)};
    v.push_back(c);
  }
  {  // a gap starts a new record although the first holds 32 bytes only
    const std::string d = Pattern(16, 3);
    HexCase c{"GapStartsNewRecord", With(Base(), {HexLine(0, 0x0030, d), eof})};
    c.records = {BaseRecord(), Record(0, 0x30, d)};
    v.push_back(c);
  }
  {  // a line that overlaps the previous record's end is not merged either
    const std::string d = Pattern(16, 4);
    HexCase c{"OverlapStartsNewRecord", With(Base(), {HexLine(0, 0x0018, d)})};
    c.records = {BaseRecord(), Record(0, 0x18, d)};
    v.push_back(c);
  }

  // The address limit: nothing at limit - 1 or above goes out.
  struct LimitRow {
    const char* name;
    char processor;
    TControllerType type;
    int32_t firmware;
    int32_t limit;
    int32_t start;  // relative to the limit
    size_t kept;    // bytes of a 16-byte line kept; SIZE_MAX: line dropped
  };
  const LimitRow limits[] = {
      {"LimitLineEndsBelow", 'X', ztZarn1XX, 700, kLimitX, -17, 16},
      {"LimitLineTouchesLimit", 'X', ztZarn1XX, 700, kLimitX, -16, 15},
      {"LimitLineCut", 'X', ztZarn1XX, 700, kLimitX, -8, 7},
      {"LimitLineAtLimitMinusOne", 'X', ztZarn1XX, 700, kLimitX, -1, 0},
      {"LimitLineAtLimitDropped", 'X', ztZarn1XX, 700, kLimitX, 0, SIZE_MAX},
      {"LimitLineAboveDropped", 'X', ztZarn1XX, 700, kLimitX, 100, SIZE_MAX},
      {"LimitAType24Fw711", 'A', ztVending, 711, kLimitALarge, -16, 15},
      {"LimitAType26Fw711", 'A', ztZarn130, 711, kLimitALarge, -17, 16},
      {"LimitAType27Fw800", 'A', ztZarn180, 800, kLimitALarge, -8, 7},
      {"LimitAType28Fw711", 'A', ztZarn115, 711, kLimitALarge, -16, 15},
      {"LimitAType24Fw710", 'A', ztVending, 710, kLimitA, -16, 15},
      {"LimitAType25Fw900", 'A', ztMFReader, 900, kLimitA, -16, 15},
      {"LimitAUnknownType", 'A', -1, 0, kLimitA, -8, 7},
      {"LimitAType24Fw710LineOfLargeLimit", 'A', ztVending, 710, kLimitA, kLimitALarge - kLimitA - 16, SIZE_MAX},
      {"LimitXIgnoresType", 'X', ztVending, 900, kLimitX, -16, 15},
  };
  for (const auto& r : limits) {
    const auto at = static_cast<uint16_t>(r.limit + r.start);
    const std::string d = Pattern(16, at);
    HexCase c{r.name, With(Base(r.processor), {HexLine(0, at, d)})};
    c.type = r.type;
    c.firmware = r.firmware;
    c.processor = static_cast<uint8_t>(r.processor);
    c.limit = r.limit;
    c.records = {BaseRecord(r.processor)};
    if (r.kept != SIZE_MAX) c.records.push_back(Record(0, at, d.substr(0, r.kept)));
    v.push_back(c);
  }
  {  // a cut line merges into the record it continues
    const std::string a = Pattern(16, 5), b = Pattern(16, 6);
    HexCase c{"LimitCutLineMerges",
              With(Base(), {HexLine(0, kLimitX - 32, a), HexLine(0, kLimitX - 16, b), HexLine(0, kLimitX, a)})};
    c.records = {BaseRecord(), Record(0, kLimitX - 32, a + b.substr(0, 15))};
    v.push_back(c);
  }

  // Upper address records.
  {  // 04 0001: following lines carry upper byte 1; data there is above any limit
    HexCase c{"Type4SetsUpperByte",
              With(Base(), {HexLine(4, 0, std::string("\x00\x01", 2)), HexLine(0, 0x0040, Pattern(16, 10)),
                            HexLine(5, 0, std::string("\x00\x00\x12\x34", 4)),
                            HexLine(4, 0, std::string("\x00\x00", 2)), HexLine(0, 0x0040, Pattern(16, 11))})};
    c.records = {BaseRecord(), Record(1, 0, ""), Record(0, 0x40, Pattern(16, 11))};
    v.push_back(c);
  }
  {  // only the low byte of the 04 value counts
    HexCase c{"Type4TakesLowByteOfValue",
              With(Base(), {HexLine(4, 0, std::string("\x12\x7F", 2)), HexLine(3, 0, std::string(4, '\0'))})};
    c.records = {BaseRecord(), Record(0x7F, 0, "")};
    v.push_back(c);
  }
  {  // 02 records are dropped and leave the upper byte alone
    const std::string d = Pattern(16, 12);
    HexCase c{"Type2LeavesUpperByte",
              With(Base(), {HexLine(2, 0, std::string("\x00\x10", 2)), HexLine(0, 0x0020, d),
                            HexLine(3, 0, std::string(4, '\0'))})};
    c.records = {Record(0, 0, Head0() + Head1() + d), Record(0, 0, "")};
    v.push_back(c);
  }
  {  // kinds 3 and 5 keep their header, address included, but no data
    HexCase c{"Kinds3And5WithoutData",
              With(Base(), {HexLine(3, 0xABCD, std::string("\x00\x00\x12\x34", 4)), eof,
                            HexLine(5, 0x0102, std::string("\x00\x01\x23\x45", 4))})};
    c.records = {BaseRecord(), Record(0, 0xABCD, ""), Record(0, 0x0102, "")};
    v.push_back(c);
  }
  {  // a data line right after a kind 5 header at the same address joins it
    const std::string d = Pattern(16, 13);
    HexCase c{"DataJoinsHeaderRecordAtSameAddress",
              With(Base(), {HexLine(5, 0x0200, std::string(4, '\0')), HexLine(0, 0x0200, d)})};
    c.records = {BaseRecord(), Record(0, 0x0200, d)};
    v.push_back(c);
  }
  {  // end-of-file, unknown kinds and empty data lines are dropped; reading goes on
    const std::string d = Pattern(16, 14);
    HexCase c{"DroppedKinds",
              With(Base(), {eof, HexLine(6, 0x0100, "ab"), HexLine(0xFF, 0x0100, "cd"), HexLine(0, 0x0100, ""),
                            HexLine(0, 0x0020, d)})};
    c.records = {Record(0, 0, Head0() + Head1() + d)};
    v.push_back(c);
  }

  // Damaged lines: left out, the file stays valid.
  {
    const std::string good = HexLine(0, 0x0020, Pattern(16, 15));
    struct Row {
      const char* name;
      std::string line;
    };
    const Row rows[] = {
        {"BadChecksumDropped", Corrupt(good, good.size() - 1, good.back() == '0' ? '1' : '0')},
        {"LineTooShortForCountDropped", good.substr(0, good.size() - 1)},
        {"LineTooLongForCountDropped", good + "0"},
        {"TrailingSpaceDropped", good + " "},
        {"EmptyLineDropped", ""},
        {"NoColonDropped", good.substr(1) + "0"},
        {"ShortGarbageDropped", ":XYZ"},
        {"TenCharactersDropped", ":00000001F"},
        {"WrongLengthWithBadDigitDropped", Corrupt(good, 20, 'G') + "00"},
        {"CountAboveLineDropped", ":FF000000" + std::string(20, '0')},
    };
    for (const auto& r : rows) {
      HexCase c{r.name, With(Base(), {r.line, eof})};
      c.records = {BaseRecord()};
      v.push_back(c);
    }
    HexCase lower{"LowerCaseDigitsAccepted", Base()};
    std::string l = good;
    for (auto& ch : l) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    lower.lines.push_back(l);
    lower.records = {Record(0, 0, Head0() + Head1() + Pattern(16, 15))};
    v.push_back(lower);
  }
  // A character that is not a digit where a byte is read: the file is invalid.
  {
    const std::string good = HexLine(0, 0x0020, Pattern(16, 16));
    const std::pair<const char*, std::string> rows[] = {
        {"BadDigitInData", Corrupt(good, 12, 'G')},
        {"BadDigitInChecksum", Corrupt(good, good.size() - 2, 'Z')},
        {"BadDigitInType", Corrupt(good, 8, '.')},
        {"BadDigitInCount", Corrupt(good, 1, 'x')},
        {"BadDigitInEndOfFileLine", ":00000001FG"},
        {"BadDigitSpaceInData", Corrupt(good, 15, ' ')},
    };
    for (const auto& [name, line] : rows) {
      HexCase c{name, With(Base(), {line})};
      c.valid = false;
      v.push_back(c);
    }
  }

  // The file as a whole.
  {
    HexCase c{"OneLineFileInvalid", {HexLine(0, 0x10, Head1())}};
    c.valid = false;
    c.processor = 0;
    c.limit = 0;
    v.push_back(c);
  }
  {
    HexCase c{"EmptyFileInvalid", {}};
    c.valid = false;
    c.processor = 0;
    c.limit = 0;
    v.push_back(c);
  }
  {
    HexCase c{"NoRecordsInvalid", {eof, HexLine(2, 0, std::string(2, '\0')), eof}};
    // the second line carries no marker here, so the limit is 0 too
    c.valid = false;
    c.processor = 0;
    c.limit = 0;
    v.push_back(c);
  }
  {  // marker present, but every line is dropped: the second fails its checksum
    std::string marker = HexLine(0, 0x10, Head1());
    marker.back() = marker.back() == '0' ? '1' : '0';
    HexCase c{"MarkerButNoRecordsInvalid", {eof, marker, eof}};
    c.valid = false;
    v.push_back(c);
  }
  {  // the limit comes from the second line even when that line is damaged
    HexCase c{"MarkerFromDamagedSecondLine", {HexLine(0, 0, Head0()), HexLine(0, 0x10, Head1('A'))}};
    c.lines[1].back() = c.lines[1].back() == '0' ? '1' : '0';
    c.lines.push_back(HexLine(0, 0x20, Pattern(16, 17)));
    c.processor = 'A';
    c.limit = kLimitA;
    c.records = {Record(0, 0, Head0()), Record(0, 0x20, Pattern(16, 17))};
    v.push_back(c);
  }
  {  // no marker on the second line (it sits on the first): invalid
    HexCase c{"MarkerOnFirstLineInvalid", {HexLine(0, 0x10, Head1()), HexLine(0, 0, Head0())}};
    c.valid = false;
    c.processor = 0;
    c.limit = 0;
    v.push_back(c);
  }
  {  // the second line's marker is read by position alone, in a wrong-length line
    HexCase c{"MarkerInWrongLengthLine", {HexLine(0, 0, Head0()), ":10001000A0003F00"}};
    c.processor = 'A';
    c.limit = kLimitA;
    c.records = {Record(0, 0, Head0())};
    v.push_back(c);
  }
  {  // the second digit of byte 8 of the second line must be a digit
    HexCase c{"MarkerByte8SecondDigitBad", {HexLine(0, 0, Head0()), ":10001000A0003F0G"}};
    c.valid = false;
    c.processor = 0;
    c.limit = 0;
    v.push_back(c);
  }
  {  // ... but the first digit of byte 8 is not read
    HexCase c{"MarkerByte8FirstDigitNotRead", {HexLine(0, 0, Head0()), ":10001000A0003FG0"}};
    c.processor = 'A';
    c.limit = kLimitA;
    c.records = {Record(0, 0, Head0())};
    v.push_back(c);
  }
  {  // a short second line reads its missing bytes as 0: no marker
    HexCase c{"ShortSecondLine", {HexLine(0, 0, Head0()), ":10001000A0"}};
    c.valid = false;
    c.processor = 0;
    c.limit = 0;
    v.push_back(c);
  }
  {  // a data line of more than 64 bytes goes out in records of 64 at most
    const std::string d = Pattern(200, 18);
    HexCase c{"LongLineSplitInto64", With(Base(), {HexLine(0, 0x0020, d), HexLine(0, 0x20 + 200, "xy")})};
    c.records = {BaseRecord(), Record(0, 0x20, d.substr(0, 64)), Record(0, 0x60, d.substr(64, 64)),
                 Record(0, 0xA0, d.substr(128, 64)), Record(0, 0xE0, d.substr(192) + "xy")};
    v.push_back(c);
  }
  {  // a long line through the limit is cut first, then split
    const std::string d = Pattern(100, 19);
    const uint16_t at = kLimitX - 80;
    HexCase c{"LongLineCutThenSplit", With(Base(), {HexLine(0, at, d)})};
    c.records = {BaseRecord(), Record(0, at, d.substr(0, 64)), Record(0, at + 64, d.substr(64, 15))};
    v.push_back(c);
  }
  return v;
}

// Keeps the test names readable in listings.
void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

class HexTable : public ::testing::TestWithParam<HexCase> {};

void ExpectImage(TFirmware& fw, const HexCase& c) {
  EXPECT_EQ(fw.IsValid(), c.valid);
  EXPECT_EQ(fw.ProccessorType(), c.processor);
  EXPECT_EQ(fw.LimitAddress(), c.limit);
  EXPECT_EQ(fw.CurrentLine(), -1);
  std::vector<std::string> got;
  for (std::string r = fw.NextLine(); !r.empty(); r = fw.NextLine()) got.push_back(r);
  const std::vector<std::string> want = c.valid ? c.records : std::vector<std::string>{};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i], want[i]) << "record " << i << "\n got  " << Printable(got[i]) << "\n want "
                               << Printable(want[i]);
  EXPECT_EQ(fw.NextLine(), "");
  EXPECT_EQ(fw.CurrentLine(), static_cast<int32_t>(want.size()) - 1);
}

TEST_P(HexTable, FromText) {
  const auto& c = GetParam();
  TFirmware fw(c.type, c.firmware);
  EXPECT_EQ(fw.LoadFromText(Join(c.lines)), c.valid);
  ExpectImage(fw, c);
}

TEST_P(HexTable, FromFileWithCrLf) {
  const auto& c = GetParam();
  TempDir dir;
  TFirmware fw(c.type, c.firmware);
  EXPECT_EQ(fw.LoadFromFile(dir.Write("image.hex", Join(c.lines, "\r\n"))), c.valid);
  ExpectImage(fw, c);
}

INSTANTIATE_TEST_SUITE_P(Cases, HexTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// One line at a time.

TEST(HexLine, FieldsOfADataLine) {
  uint8_t u = 3;
  tFirmwareLine l(u, HexLine(0, 0x1234, "abc"), 0x7FFFFFFF);
  EXPECT_TRUE(l.IsValid());
  EXPECT_TRUE(l.LineCRCCheck());
  EXPECT_FALSE(l.BadDigit());
  EXPECT_EQ(l.RecordType(), rtData);
  EXPECT_EQ(l.HighAddress(), 0x12);
  EXPECT_EQ(l.LowAddress(), 0x34);
  EXPECT_EQ(l.Address(), 3 * 65536 + 0x1234);
  EXPECT_EQ(l.DataLength(), 3);
  EXPECT_EQ(l.Data(), "abc");
  EXPECT_EQ(l.AsAnsiString(), Record(3, 0x1234, "abc"));
  EXPECT_EQ(u, 3);
}

TEST(HexLine, Type4UpdatesTheCallersUpperByte) {
  uint8_t u = 0;
  tFirmwareLine ext(u, HexLine(4, 0, std::string("\x00\x01", 2)), kLimitX);
  EXPECT_FALSE(ext.IsValid());
  EXPECT_EQ(ext.RecordType(), rtStartLinearAddress);
  EXPECT_EQ(u, 1);
  tFirmwareLine data(u, HexLine(0, 0x0010, "xy"), 0x7FFFFFFF);
  EXPECT_EQ(data.Address(), 0x10010);
  EXPECT_EQ(data.AsAnsiString(), Record(1, 0x10, "xy"));
  // the same line under a real limit is dropped
  tFirmwareLine high(u, HexLine(0, 0x0010, "xy"), kLimitALarge);
  EXPECT_FALSE(high.IsValid());
}

TEST(HexLine, Type4WithoutDataReadsMissingByteAsZero) {
  uint8_t u = 9;
  tFirmwareLine ext(u, HexLine(4, 0, ""), kLimitX);
  EXPECT_TRUE(ext.LineCRCCheck());
  EXPECT_EQ(u, 0);
}

TEST(HexLine, RecordKindsFromTypeByte) {
  const std::pair<uint8_t, TRecordTypes> rows[] = {{0, rtData},
                                                   {1, rtEndOfFile},
                                                   {2, rtExtendedSegment},
                                                   {3, rtStartSegmentAddress},
                                                   {4, rtStartLinearAddress},
                                                   {5, rtCorvane},
                                                   {6, rtUnknown},
                                                   {0x7F, rtUnknown},
                                                   {0xFF, rtUnknown}};
  for (const auto& [type, kind] : rows) {
    uint8_t u = 0;
    tFirmwareLine l(u, HexLine(type, 0, std::string(4, '\0')), kLimitX);
    EXPECT_EQ(l.RecordType(), kind) << int(type);
    EXPECT_EQ(l.IsValid(), kind == rtData || kind == rtStartSegmentAddress || kind == rtCorvane) << int(type);
  }
}

TEST(HexLine, TryAddLineNeedsContiguityAndRoom) {
  uint8_t u = 0;
  tFirmwareLine a(u, HexLine(0, 0x100, Pattern(48, 1)), kLimitX);
  tFirmwareLine gap(u, HexLine(0, 0x131, Pattern(8, 2)), kLimitX);
  tFirmwareLine big(u, HexLine(0, 0x130, Pattern(17, 3)), kLimitX);
  tFirmwareLine fits(u, HexLine(0, 0x130, Pattern(16, 4)), kLimitX);
  tFirmwareLine dropped(u, HexLine(0, 0x140, ""), kLimitX);
  EXPECT_FALSE(a.TryAddLine(gap));
  EXPECT_FALSE(a.TryAddLine(big));
  EXPECT_FALSE(a.TryAddLine(dropped));
  EXPECT_TRUE(a.TryAddLine(fits));
  EXPECT_EQ(a.DataLength(), 64);
  EXPECT_EQ(a.AsAnsiString(), Record(0, 0x100, Pattern(48, 1) + Pattern(16, 4)));
  EXPECT_FALSE(a.TryAddLine(dropped));
}

TEST(HexLine, NeverReadsPastItsEnd) {
  // Lines cut at every length: each is dropped or flagged, none is read beyond.
  const std::string full = HexLine(0, 0x20, Pattern(16, 5));
  for (size_t n = 0; n < full.size(); ++n) {
    uint8_t u = 0;
    const std::string cut = full.substr(0, n);
    tFirmwareLine l(u, cut, kLimitX);
    EXPECT_FALSE(l.IsValid()) << n;
    EXPECT_FALSE(l.BadDigit()) << n;
  }
}

TEST(HexFirmware, OutOfRangeRecordIsEmpty) {
  TFirmware fw(ztZarn1XX, 700);
  ASSERT_TRUE(fw.LoadFromText(Join(Base())));
  EXPECT_EQ(fw.Count(), 1u);
  EXPECT_TRUE(fw.Lines(0).IsValid());
  EXPECT_FALSE(fw.Lines(1).IsValid());
  EXPECT_EQ(fw.Lines(5).DataLength(), 0);
}

TEST(HexFirmware, ReloadReplacesEarlierImage) {
  TFirmware fw(ztZarn1XX, 700);
  ASSERT_TRUE(fw.LoadFromText(Join(Base())));
  EXPECT_FALSE(fw.NextLine().empty());
  EXPECT_FALSE(fw.LoadFromText("garbage\n"));
  EXPECT_EQ(fw.Count(), 0u);
  EXPECT_EQ(fw.CurrentLine(), -1);
  EXPECT_EQ(fw.NextLine(), "");
  ASSERT_TRUE(fw.LoadFromText(Join(Base('A'))));
  EXPECT_EQ(fw.ProccessorType(), 'A');
  EXPECT_EQ(fw.NextLine(), BaseRecord('A'));
}

TEST(HexFirmware, LineBreaksOfEveryKind) {
  const auto lines = With(Base(), {HexLine(0, 0x20, Pattern(16, 6))});
  const std::string want = Record(0, 0, Head0() + Head1() + Pattern(16, 6));
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    TFirmware fw(ztZarn1XX, 700);
    EXPECT_TRUE(fw.LoadFromText(Join(lines, eol)));
    EXPECT_EQ(fw.NextLine(), want) << Printable(eol);
  }
  std::string noFinalBreak = Join(lines);
  noFinalBreak.pop_back();
  TFirmware fw(ztZarn1XX, 700);
  EXPECT_TRUE(fw.LoadFromText(noFinalBreak));
  EXPECT_EQ(fw.NextLine(), want);
}

TEST(HexFirmware, EmptyFirstLineMovesTheMarkerLine) {
  // Line 2 is then the first data line, which carries no marker.
  TFirmware fw(ztZarn1XX, 700);
  EXPECT_FALSE(fw.LoadFromText("\n" + Join(Base())));
}

TEST(HexFirmware, ControllerDecidesTheLargeLimit) {
  EXPECT_EQ(TFirmware::LimitFor(0x3F40, ztVending, 900), kLimitX);
  EXPECT_EQ(TFirmware::LimitFor(0x7F40, ztVending, 711), kLimitALarge);
  EXPECT_EQ(TFirmware::LimitFor(0x7F40, ztTempRh, 711), kLimitA);
  EXPECT_EQ(TFirmware::LimitFor(0x7F40, ztZarn115, 710), kLimitA);
  EXPECT_EQ(TFirmware::LimitFor(0x7F41, ztVending, 711), 0);
  EXPECT_EQ(TFirmware::LimitFor(0, 24, 711), 0);
}

// ---------------------------------------------------------------------------
// Files checked in under data/.

std::filesystem::path Data(const char* name) { return std::filesystem::path(FIRMWARE_DATA_DIR) / name; }

using testsupport::Bytes;

// merge_x.hex: bytes 0..95 counting up, marker A0 at 16 and 1F at 18, then
// a start record.
std::string MergeXImage() {
  std::string image;
  for (int i = 0; i < 96; ++i) image.push_back(static_cast<char>(i));
  image[16] = static_cast<char>(0xA0);
  image[18] = static_cast<char>(0x1F);
  return image;
}

TEST(HexFiles, MergeX) {
  const std::string image = MergeXImage();
  TFirmware fw(std::filesystem::path(Data("merge_x.hex")), nullptr);
  ASSERT_TRUE(fw.IsValid());
  EXPECT_EQ(fw.ProccessorType(), 'X');
  EXPECT_EQ(fw.Count(), 3u);
  EXPECT_EQ(fw.NextLine(), Record(0, 0, image.substr(0, 64)));
  EXPECT_EQ(fw.NextLine(), Record(0, 64, image.substr(64)));
  EXPECT_EQ(fw.NextLine(), Bytes({0, 0, 0, 0, 0}));
  EXPECT_EQ(fw.NextLine(), "");
}

TEST(HexFiles, LinearAddressWithCrLf) {
  std::string image;
  for (int i = 0; i < 48; ++i) image.push_back(static_cast<char>(0x40 + i));
  image[0] = static_cast<char>(0xA0);
  image[2] = static_cast<char>(0x3F);
  TFirmware fw(ztVending, 711);
  ASSERT_TRUE(fw.LoadFromFile(Data("linear_a_crlf.hex")));
  EXPECT_EQ(fw.ProccessorType(), 'A');
  EXPECT_EQ(fw.LimitAddress(), kLimitALarge);
  EXPECT_EQ(fw.NextLine(), Record(0, 0x100, image));
  // the data line after 04 0001 lies above the limit; the kind 5 header stays
  EXPECT_EQ(fw.NextLine(), Bytes({1, 0, 0, 0, 0xFF}));
  EXPECT_EQ(fw.NextLine(), "");
}

TEST(HexFiles, BadDigitAndOneLine) {
  TFirmware fw(ztZarn1XX, 700);
  EXPECT_FALSE(fw.LoadFromFile(Data("bad_digit.hex")));
  EXPECT_EQ(fw.NextLine(), "");
  EXPECT_FALSE(fw.LoadFromFile(Data("one_line.hex")));
  EXPECT_EQ(fw.NextLine(), "");
}

TEST(HexFiles, MissingOrUnreadableFile) {
  TFirmware fw(ztZarn1XX, 700);
  EXPECT_FALSE(fw.LoadFromFile(Data("no_such_file.hex")));
  EXPECT_FALSE(fw.LoadFromFile(FIRMWARE_DATA_DIR));  // a folder
  EXPECT_FALSE(fw.LoadFromFile(""));
  EXPECT_EQ(fw.NextLine(), "");
}

TEST(HexFiles, Utf8SignatureIsSkipped) {
  TempDir dir;
  std::ifstream in(Data("merge_x.hex"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TFirmware fw(ztZarn1XX, 700);
  ASSERT_TRUE(fw.LoadFromFile(dir.Write("bom.hex", "\xEF\xBB\xBF" + text)));
  EXPECT_EQ(fw.Count(), 3u);
  EXPECT_EQ(fw.NextLine(), Record(0, 0, MergeXImage().substr(0, 64)));
}

}  // namespace
