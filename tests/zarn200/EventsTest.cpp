// Event numbers, their texts, and the translation of raw event codes in both
// directions, checked against a transcription of the model tables.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Zarn200.h"
#include "Zarn200Models.h"
#include "Zarn200Peer.h"
#include "Zarn200Events.h"

using namespace comm;

namespace {

using Table = std::map<int, int>;

// Maps each code from..to inclusive to consecutive values starting at firstValue. For example,
// Range(t, 3, 10, 5) gives 3→5 through 10→12. Like Fill, it overwrites any earlier entry.
void Range(Table& t, int from, int to, int firstValue) {
  for (int c = from; c <= to; ++c) t[c] = firstValue + (c - from);
}
void Fill(Table& t, int from, int to, int value) {
  for (int c = from; c <= to; ++c) t[c] = value;
}

// Raw code -> event number, as the model tables list them.
Table CodesZarn110New() {  // Zarn110 from 713, relay panel from 736
  // The brace list is applied first, and Range and Fill then add codes 3..10 → 5..12 and set
  // 11..18 to 0. Codes left out of a table are expected to come back unchanged.
  Table t{{1, 59}, {2, 60}, {20, 0}, {21, 15}, {22, 16}, {23, 0}, {24, 0}, {25, 13}, {26, 17}, {27, 0}, {28, 0}, {32, 0}};
  Range(t, 3, 10, 5);
  Fill(t, 11, 18, 0);
  return t;
}
// Here only 21..28 shift as a block, to 46..53; every other code listed is a single entry.
Table CodesZarn170() {
  Table t{{13, 32}, {14, 33}, {17, 36}, {18, 37}, {20, 38}, {32, 27}};
  Range(t, 21, 28, 46);
  return t;
}
// This differs from the newer Zarn110 table in raw 23 and 24 (36 and 37 instead of 0) and in
// 11..18, which shift to 46..53 instead of becoming 0.
Table CodesZarn130() {
  Table t{{1, 59}, {2, 60}, {20, 0}, {21, 15}, {22, 16}, {23, 36}, {24, 37}, {25, 13}, {26, 17}, {27, 0}, {28, 0}};
  Range(t, 3, 10, 5);
  Range(t, 11, 18, 46);
  return t;
}
// Built from the Zarn130 table: raw 20 is dropped so it keeps its own number, 27 and 28 become 63
// and 64 instead of 0, and 32 becomes 67.
Table CodesZarn180() {
  Table t = CodesZarn130();
  t.erase(20);
  t[27] = 63;
  t[28] = 64;
  t[32] = 67;
  return t;
}
Table CodesZarn115() {
  Table t{{1, 59}, {2, 60}, {21, 15}, {22, 16}, {23, 0}, {24, 0}, {25, 13}, {26, 17}, {27, 63}, {28, 64}, {32, 67}};
  Range(t, 3, 10, 5);
  Fill(t, 11, 18, 0);
  return t;
}
Table CodesZarn50() {
  Table t{{1, 59}, {2, 60}, {3, 5}, {4, 6}, {5, 0}, {6, 8}, {21, 15}, {32, 0}};
  // Fill covers 7..20 and 22..28, leaving 21 at the value 15 it was given. Raw 5 is also 0 from
  // the brace list, so many raw codes collapse into event 0.
  Fill(t, 7, 20, 0);
  Fill(t, 22, 28, 0);
  return t;
}
// Two raw codes give event 6 and eight give event 5, so there is no single way back.
Table CodesMF() {
  Table t{{1, 6}, {2, 6}};
  Fill(t, 3, 10, 5);
  return t;
}

// Event number -> raw code.
Table IndexZarn110New() {
  // These are the reverse lookups: event number to raw code. They are not exact inverses of the
  // code tables. Here events 5..12 go back to raw 3..10.
  Table t{{13, 25}, {15, 21}, {16, 22}, {17, 26}, {59, 1}, {60, 2}};
  Range(t, 5, 12, 3);
  return t;
}
Table IndexZarn170() {
  Table t{{32, 13}, {33, 14}, {36, 17}, {37, 18}, {38, 20}};
  Range(t, 46, 53, 21);
  return t;
}
Table IndexZarn130() {
  // Event 0 goes back to raw 20, although raw 20, 27 and 28 all give event 0.
  Table t{{0, 20}, {13, 25}, {15, 21}, {16, 22}, {17, 26}, {36, 23}, {37, 24}, {59, 1}, {60, 2}};
  Range(t, 5, 12, 3);
  Range(t, 46, 53, 11);
  return t;
}
// Removing event 0 leaves it unchanged for Zarn180, which matches raw 20 no longer being
// translated there.
Table IndexZarn180() {
  Table t = IndexZarn130();
  t.erase(0);
  t[63] = 27;
  t[64] = 28;
  return t;
}
Table IndexZarn115() {
  Table t{{13, 25}, {15, 21}, {16, 22}, {17, 26}, {59, 1}, {60, 2}, {63, 27}, {64, 28}};
  Range(t, 5, 12, 3);
  return t;
}
// Events 5..8 go back to raw 3..6 even though raw 5 gives 0 and raw 6 gives 8 forwards.
Table IndexZarn50() { return {{5, 3}, {6, 4}, {7, 5}, {8, 6}, {15, 21}, {59, 1}, {60, 2}}; }

// Empty tables mean that every number from 0 to 255 is expected to translate to itself in that
// direction.
struct ModelCase {
  int Type;
  int Firmware;
  Table Codes;
  Table Index;
};

// Firmware decides whether a table applies: Zarn110 uses it from 713 and not at 712, and the relay
// panel takes forward codes from 736 with no reverse table. Type -1 is a value outside the named
// types.
std::vector<ModelCase> Models() {
  return {
      {ztZarn110, 713, CodesZarn110New(), IndexZarn110New()},
      {ztZarn110, 740, CodesZarn110New(), IndexZarn110New()},
      {ztZarn110, 712, {}, {}},
      {ztRelayPanel, 736, CodesZarn110New(), {}},
      {ztRelayPanel, 735, {}, {}},
      {ztZarn170, 700, CodesZarn170(), IndexZarn170()},
      {ztTempRh, 700, {{51, 57}, {52, 58}}, {{57, 51}, {58, 52}}},
      {ztVending, 700, {{46, 54}, {47, 55}, {48, 56}, {49, 65}}, {{54, 46}, {55, 47}, {56, 48}}},
      {ztMFReader, 700, CodesMF(), {{5, 61}, {6, 62}}},
      {ztZarn130, 700, CodesZarn130(), IndexZarn130()},
      {ztZarn180, 740, CodesZarn180(), IndexZarn180()},
      {ztZarn115, 720, CodesZarn115(), IndexZarn115()},
      {ztVapreo, 720, {{54, 66}}, {}},
      {ztZarn50, 733, CodesZarn50(), IndexZarn50()},
      // Types without entries.
      {-1, 720, {}, {}},
      {ztZarn1XX, 720, {}, {}},
      {ztZarn120, 740, {}, {}},
      {ztZarn140, 740, {}, {}},
      {ztZarn150, 740, {}, {}},
      {ztZarn160, 740, {}, {}},
      {ztFirePanel, 740, {}, {}},
      {ztAlarmPanel, 740, {}, {}},
      {ztRelayPanel512, 740, {}, {}},
      {ztKelvane, 740, {}, {}},
  };
}

}  // namespace

TEST(Zarn200Events, EveryCodeTranslatesAsTheModelTableSays) {
  for (const ModelCase& m : Models()) {
    // Every byte value is checked, not just the listed ones, so a translation added for an
    // unlisted code fails here as a mismatch with the identity.
    for (int c = 0; c < 256; ++c) {
      const auto it = m.Codes.find(c);
      const int want = it == m.Codes.end() ? c : it->second;
      EXPECT_EQ(TranslateEventCode(static_cast<TControllerType>(m.Type), static_cast<uint8_t>(c), m.Firmware), want)
          << "type " << m.Type << " fw " << m.Firmware << " raw " << c;
    }
  }
}

TEST(Zarn200Events, EveryEventNumberTranslatesBackAsTheModelTableSays) {
  for (const ModelCase& m : Models()) {
    for (int n = 0; n < 256; ++n) {
      const auto it = m.Index.find(n);
      const int want = it == m.Index.end() ? n : it->second;
      EXPECT_EQ(TranslateEventIndex(static_cast<TControllerType>(m.Type), static_cast<uint8_t>(n), m.Firmware), want)
          << "type " << m.Type << " fw " << m.Firmware << " event " << n;
    }
  }
}

// 712/713 and 735/736 are the first firmware values on each side of where the tables start to
// apply.
TEST(Zarn200Events, FirmwareBoundaries) {
  EXPECT_EQ(TranslateEventCode(ztZarn110, 3, 712), 3);
  EXPECT_EQ(TranslateEventCode(ztZarn110, 3, 713), 5);
  EXPECT_EQ(TranslateEventIndex(ztZarn110, 5, 712), 5);
  EXPECT_EQ(TranslateEventIndex(ztZarn110, 5, 713), 3);
  EXPECT_EQ(TranslateEventCode(ztRelayPanel, 1, 735), 1);
  EXPECT_EQ(TranslateEventCode(ztRelayPanel, 1, 736), 59);
  EXPECT_EQ(TranslateEventCode(ztRelayPanel, 2, 736), 60);
  // The relay panel never translates event numbers back.
  EXPECT_EQ(TranslateEventIndex(ztRelayPanel, 59, 736), 59);
  // Firmware 900 shows that the relay panel's missing reverse lookup is not a range that ends.
  EXPECT_EQ(TranslateEventIndex(ztRelayPanel, 59, 900), 59);
}

TEST(Zarn200Events, TranslationsThatAreNotInverse) {
  // Zarn130: event 0 goes to raw 20, but raw 20 becomes 0 too, while raw 27
  // and 28 also become 0 without a way back.
  EXPECT_EQ(TranslateEventIndex(ztZarn130, 0, 720), 20);
  EXPECT_EQ(TranslateEventIndex(ztZarn180, 0, 740), 0);
  EXPECT_EQ(TranslateEventCode(ztZarn130, 27, 720), 0);
  // A round trip through event 0 lands on raw 20, not on the 27 it started from.
  EXPECT_EQ(TranslateEventIndex(ztZarn130, TranslateEventCode(ztZarn130, 27, 720), 720), 20);
  // Zarn50: raw 5 and raw 7 both become 0; event 7 goes back to raw 5.
  EXPECT_EQ(TranslateEventCode(ztZarn50, 5, 733), 0);
  EXPECT_EQ(TranslateEventIndex(ztZarn50, 7, 733), 5);
  // Raw 5 and raw 7 both become 0, so the event number 7 that maps back to raw 5 never comes out
  // of raw 5.
  EXPECT_EQ(TranslateEventCode(ztZarn50, 5, 733) == 7, false);
  // MF reader: raw 1 is event 6, event 6 goes to raw 62.
  EXPECT_EQ(TranslateEventCode(ztMFReader, 1, 720), 6);
  EXPECT_EQ(TranslateEventIndex(ztMFReader, 6, 720), 62);
  // Vending: event 65 keeps its number although raw 49 becomes 65.
  EXPECT_EQ(TranslateEventCode(ztVending, 49, 720), 65);
  EXPECT_EQ(TranslateEventIndex(ztVending, 65, 720), 65);
  // Newer firmware: raw codes 1 and 2 become 59 and 60.
  EXPECT_EQ(TranslateEventCode(ztZarn110, 1, 713), 59);
  EXPECT_EQ(TranslateEventCode(ztZarn115, 2, 720), 60);
  // Raw 32 is eArmDenied for Zarn180 and Zarn115, 0 for Zarn110 from 713.
  EXPECT_EQ(TranslateEventCode(ztZarn180, 32, 740), TZarn200::eArmDenied);
  EXPECT_EQ(TranslateEventCode(ztZarn115, 32, 740), TZarn200::eArmDenied);
  EXPECT_EQ(TranslateEventCode(ztZarn110, 32, 713), 0);
}

// Numbers outside the table (-1, 1000) give an empty text rather than failing. Texts with format
// placeholders are returned as they are.
TEST(Zarn200Events, TextsAndTheirBounds) {
  EXPECT_EQ(Zarn200EventText(0), "Not use");
  EXPECT_EQ(Zarn200EventText(20), "Arm ON Sitrn");
  EXPECT_EQ(Zarn200EventText(31), "%s #%d %s from PC");
  EXPECT_EQ(Zarn200EventText(39), "");
  EXPECT_EQ(Zarn200EventText(40), "");
  EXPECT_EQ(Zarn200EventText(59), "Duress");
  EXPECT_EQ(Zarn200EventText(67), "Arm/Disarm Denied");
  EXPECT_EQ(Zarn200EventText(68), "");
  EXPECT_EQ(Zarn200EventText(127), "");
  EXPECT_EQ(Zarn200EventText(-1), "");
  EXPECT_EQ(Zarn200EventText(1000), "");
  int nonEmpty = 0;
  // Inside 0..kZarn200EventCount-1, exactly two texts are expected to be empty.
  for (int n = 0; n < kZarn200EventCount; ++n) nonEmpty += Zarn200EventText(n).empty() ? 0 : 1;
  EXPECT_EQ(nonEmpty, kZarn200EventCount - 2);
}

// The IO table accepts rows 0..67 and cells 0..7. An out-of-range set is dropped and an
// out-of-range get returns 0.
TEST(Zarn200Events, IOTableRowAccessIsRangeChecked) {
  TZarn200 z(1, 1);
  TZarn200Peer::SetIOTableCell(z, 67, 0, 11);
  TZarn200Peer::SetIOTableCell(z, 67, 7, 12);
  EXPECT_EQ(TZarn200Peer::GetIOTableCell(z, 67, 0), 11);
  EXPECT_EQ(TZarn200Peer::GetIOTableCell(z, 67, 7), 12);
  // Numbers from 68 on (a raw code without a translation, masked to 7 bits) read 0 and store nothing.
  TZarn200Peer::SetIOTableCell(z, 68, 0, 13);
  TZarn200Peer::SetIOTableCell(z, 127, 0, 14);
  TZarn200Peer::SetIOTableCell(z, 67, 8, 15);
  EXPECT_EQ(TZarn200Peer::GetIOTableCell(z, 68, 0), 0);
  EXPECT_EQ(TZarn200Peer::GetIOTableCell(z, 127, 0), 0);
  EXPECT_EQ(TZarn200Peer::GetIOTableCell(z, 67, 8), 0);
  EXPECT_EQ(TZarn200Peer::GetIOTableCell(z, -1, 0), 0);
  // Scanning the whole table checks that none of the dropped writes (13, 14, 15) landed in some
  // other cell.
  for (const auto& row : TZarn200Peer::FIOTable(z))
    for (uint8_t cell : row) EXPECT_TRUE(cell == 0 || cell == 11 || cell == 12);
}
