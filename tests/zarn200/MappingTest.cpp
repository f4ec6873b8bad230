// Door, reader and I/O mapping for every model group and door mode.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Zarn200.h"
#include "Zarn200Models.h"
#include "Zarn200Peer.h"
#include "Zarn200Mapping.h"

using namespace comm;
using namespace comm::zarn200;

namespace {

using Row = std::array<uint32_t, 6>;  // values for door or reader 0..5

// S builds a TShape from plain integers so the tables can list types and modes as numbers. The
// hardware version defaults to 0 and the relay count to 16; tests that need other values pass them
// explicitly, as DoorCount does.
TShape S(int type, int mode, int hw = 0, uint8_t relays = 16) {
  return TShape{static_cast<TControllerType>(type), static_cast<TControllerMode>(mode), hw, relays};
}

// kSelf is the identity row: the expected value equals the argument, so door 3 expects reader 3.
// kZero expects 0 for every argument from 0 to 5.
const Row kSelf{0, 1, 2, 3, 4, 5};
const Row kZero{0, 0, 0, 0, 0, 0};

// One table entry: a controller type with one expected Row per mode, so ByMode[mode][x] is the
// value expected for argument x. Group is only a label printed on failure, so several types can
// share it.
struct GroupModes {
  const char* Group;
  int Type;
  std::array<Row, 6> ByMode;  // modes 0..5
};

// Sweeps modes 0..5 and arguments 0..5 for every entry, which gives 36 checks per type. The
// streamed text names the function, group, mode and argument, so a failing cell can be found in
// its table.
void CheckTable(const char* what, const std::vector<GroupModes>& table, uint32_t (*f)(const TShape&, uint32_t)) {
  for (const GroupModes& g : table)
    for (int mode = 0; mode <= 5; ++mode)
      for (uint32_t x = 0; x <= 5; ++x)
        EXPECT_EQ(f(S(g.Type, mode), x), g.ByMode[static_cast<size_t>(mode)][x])
            << what << " " << g.Group << " mode " << mode << " arg " << x;
}

// These adapters give each mapping function the one signature CheckTable accepts. The
// reader-indexed ones narrow to uint8_t, which loses nothing because CheckTable passes only 0..5.
uint32_t DoorReaderOf(const TShape& s, uint32_t d) { return DoorReader(s, d); }
uint32_t ReaderDoorOf(const TShape& s, uint32_t r) { return ReaderDoor(s, static_cast<uint8_t>(r)); }
uint32_t ReaderTypeOf(const TShape& s, uint32_t r) { return ReaderType(s, static_cast<uint8_t>(r)); }
uint32_t ReadersForDoorOf(const TShape& s, uint32_t d) { return ReadersForDoor(s, d); }
uint32_t ReaderEventDoorOf(const TShape& s, uint32_t r) { return ReaderEventDoor(s, static_cast<uint8_t>(r)); }
uint32_t LinesForSOTOf(const TShape& s, uint32_t l) { return LinesForSOT(s, static_cast<uint8_t>(l)); }

}  // namespace

// Worked rows: in mode 1 a two-reader type sends doors 1 and 2 to reader 1 (two1). A four-reader
// type in mode 2 sends door 1 to reader 1 and doors 2..4 to reader 3 (four2). Door 0 and door 5
// stay as they are there, while Zarn50 expects reader 1 for every door, even door 0.
TEST(Zarn200Mapping, DoorReaderForEveryGroupAndMode) {
  const Row four1{0, 1, 1, 1, 1, 5}, four2{0, 1, 3, 3, 3, 5}, four3{0, 1, 3, 4, 4, 5};
  const Row two1{0, 1, 1, 3, 4, 5}, relay{0, 1, 1, 1, 1, 1}, all1{1, 1, 1, 1, 1, 1};
  CheckTable("DoorReader",
             {{"two-reader", ztZarn110, {kSelf, two1, kSelf, kSelf, kSelf, kSelf}},
              {"two-reader", ztZarn115, {kSelf, two1, kSelf, kSelf, kSelf, kSelf}},
              {"four-reader", ztZarn170, {kSelf, four1, four2, four3, kSelf, kSelf}},
              {"four-reader", ztZarn180, {kSelf, four1, four2, four3, kSelf, kSelf}},
              {"relay panel", ztRelayPanel, {kSelf, relay, relay, relay, kSelf, kSelf}},
              {"Zarn50", ztZarn50, {all1, all1, all1, all1, all1, all1}},
              {"other", ztFirePanel, {kSelf, kSelf, kSelf, kSelf, kSelf, kSelf}},
              {"other", ztRelayPanel512, {kSelf, kSelf, kSelf, kSelf, kSelf, kSelf}}},
             DoorReaderOf);
}

// This checks the reverse direction, reader to door. Mode 0 expects door 0 everywhere. For
// two-reader mode 1 both readers give door 1, and for mode 2 reader 2 gives door 2. Relay panels
// and Zarn50 expect door 1 for every reader, including reader 0.
TEST(Zarn200Mapping, ReaderDoorForEveryGroupAndMode) {
  const Row two1{0, 1, 1, 0, 0, 0}, two2{0, 1, 2, 0, 0, 0};
  const Row four1{0, 1, 1, 1, 1, 0}, four2{0, 1, 1, 2, 2, 0}, four3{0, 1, 1, 2, 3, 0}, four4{0, 1, 2, 3, 4, 0};
  const Row one{0, 1, 1, 1, 1, 1};
  CheckTable("ReaderDoor",
             {{"two-reader", ztZarn110, {kZero, two1, two2, kZero, kZero, kZero}},
              {"two-reader", ztZarn160, {kZero, two1, two2, kZero, kZero, kZero}},
              {"four-reader", ztZarn130, {kZero, four1, four2, four3, four4, kZero}},
              {"relay panel", ztRelayPanel, {one, one, one, one, one, one}},
              {"Zarn50", ztZarn50, {one, one, one, one, one, one}},
              {"other", ztTempRh, {kZero, kZero, kZero, kZero, kZero, kZero}}},
             ReaderDoorOf);
}

// Only the listed readers expect a nonzero type, for example readers 2 and 4 of a Zarn170 in modes
// 1 and 2. The loop below covers all 256 reader values in modes 0..5 and bounds each result by
// rtOut.
TEST(Zarn200Mapping, ReaderTypeIsInUnlessListedOut) {
  const Row two1{0, 0, 1, 0, 0, 0}, four12{0, 0, 1, 0, 1, 0}, four3{0, 0, 1, 0, 0, 0};
  CheckTable("ReaderType",
             {{"two-reader", ztZarn140, {kZero, two1, kZero, kZero, kZero, kZero}},
              {"four-reader", ztZarn170, {kZero, four12, four12, four3, kZero, kZero}},
              {"relay panel", ztRelayPanel, {kZero, kZero, kZero, kZero, kZero, kZero}},
              {"Zarn50", ztZarn50, {kZero, kZero, kZero, kZero, kZero, kZero}},
              {"other", ztVending, {kZero, kZero, kZero, kZero, kZero, kZero}}},
             ReaderTypeOf);
  // Readers beyond the listed ones are entry readers too (never a value outside the enumeration).
  for (int type : {ztZarn110, ztZarn170, ztRelayPanel, ztZarn50, ztFirePanel})
    for (int mode = 0; mode <= 5; ++mode)
      for (int r = 0; r < 256; ++r)
        EXPECT_LE(ReaderType(S(type, mode), static_cast<uint8_t>(r)), rtOut);
}

// Results are reader bit masks with bit r-1 for reader r, as the round-trip test checks. Example:
// a four-reader type in mode 2 gives door 1 the mask 3 (readers 1, 2) and door 2 the mask 12
// (readers 3, 4). In mode 1, door 1 gets 3 and door 2 gets nothing.
TEST(Zarn200Mapping, ReadersForDoorForEveryGroupAndMode) {
  const Row two1{0, 3, 3, 0, 0, 0}, two2{0, 1, 2, 0, 0, 0};
  const Row four1{0, 3, 0, 0, 0, 0}, four2{0, 3, 12, 0, 0, 0}, four3{0, 3, 4, 8, 0, 0}, four4{0, 1, 2, 4, 8, 0};
  const Row relay13{0, 3, 3, 3, 3, 3}, relay2{0, 1, 1, 1, 1, 1}, z50{0, 1, 0, 0, 0, 0};
  CheckTable("ReadersForDoor",
             {{"two-reader", ztZarn120, {kZero, two1, two2, kZero, kZero, kZero}},
              {"four-reader", ztZarn180, {kZero, four1, four2, four3, four4, kZero}},
              {"relay panel", ztRelayPanel, {kZero, relay13, relay2, relay13, kZero, kZero}},
              {"Zarn50", ztZarn50, {z50, z50, z50, z50, z50, z50}},
              {"other", ztMFReader, {kZero, kZero, kZero, kZero, kZero, kZero}}},
             ReadersForDoorOf);
}

// The lambda builds the four-reader row for each mode. Readers 1 and 2 give door 1, reader 3 gives
// door 2, and reader 4 gives the mode number, so in mode 3 reader 4 gives door 3. Mode 4 is the
// identity row instead. Other two-reader types and Zarn50 expect door 2 for every reader, except
// door 1 in mode 1.
TEST(Zarn200Mapping, ReaderEventDoorForEveryGroupAndMode) {
  const Row z110m1{0, 1, 1, 3, 4, 5};
  const Row ones{1, 1, 1, 1, 1, 1}, twos{2, 2, 2, 2, 2, 2};
  auto four = [](uint32_t mode) { return mode == 4 ? kSelf : Row{0, 1, 1, 2, mode, 5}; };
  CheckTable("ReaderEventDoor",
             {{"Zarn110", ztZarn110, {kSelf, z110m1, kSelf, kSelf, kSelf, kSelf}},
              {"Zarn115", ztZarn115, {kSelf, z110m1, kSelf, kSelf, kSelf, kSelf}},
              {"other two-reader", ztZarn150, {twos, ones, twos, twos, twos, twos}},
              {"four-reader", ztZarn170, {four(0), four(1), four(2), four(3), four(4), four(5)}},
              {"relay panel", ztRelayPanel, {kSelf, kSelf, kSelf, kSelf, kSelf, kSelf}},
              {"Zarn50", ztZarn50, {twos, ones, twos, twos, twos, twos}}},
             ReaderEventDoorOf);
}

TEST(Zarn200Mapping, LinesForSOTOnlyForZarn130) {
  const Row m2{0, 3, 12, 12, 12, 0}, m3{0, 3, 4, 8, 0, 0}, m4{0, 1, 2, 4, 8, 0};
  CheckTable("LinesForSOT",
             {{"Zarn130", ztZarn130, {kZero, kZero, m2, m3, m4, kZero}},
              {"Zarn180", ztZarn180, {kZero, kZero, kZero, kZero, kZero, kZero}},
              {"Zarn110", ztZarn110, {kZero, kZero, kZero, kZero, kZero, kZero}}},
             LinesForSOTOf);
}

// In mode 2, doors 1..16 expect reader 1 and doors 17..511 expect reader 2, and ReadersForDoor
// gives the single-bit masks 1 and 2 to match. Modes 1 and 3 expect the mask 3 even for door 17
// and for a door-set value.
TEST(Zarn200Mapping, RelayPanelLargeDoorNumbers) {
  EXPECT_EQ(DoorReader(S(ztRelayPanel, 2), 16), 1);
  EXPECT_EQ(DoorReader(S(ztRelayPanel, 2), 17), 2);
  EXPECT_EQ(DoorReader(S(ztRelayPanel, 2), 511), 2);
  EXPECT_EQ(DoorReader(S(ztRelayPanel, 2), 512), 0);  // 512 kept in one byte
  EXPECT_EQ(DoorReader(S(ztRelayPanel, 1), 511), 1);
  EXPECT_EQ(ReadersForDoor(S(ztRelayPanel, 2), 16), 1u);
  EXPECT_EQ(ReadersForDoor(S(ztRelayPanel, 2), 17), 2u);
  EXPECT_EQ(ReadersForDoor(S(ztRelayPanel, 2), 511), 2u);
  EXPECT_EQ(ReadersForDoor(S(ztRelayPanel, 2), 512), 0u);  // a door set naming no door
  EXPECT_EQ(ReadersForDoor(S(ztRelayPanel, 1), 512 + 16 + 32), 3u);
  EXPECT_EQ(ReadersForDoor(S(ztRelayPanel, 3), 17), 3u);
  EXPECT_EQ(ReaderDoor(S(ztRelayPanel, 2), 200), 1u);
}

// Door-set arguments use bits 4..7 for doors 1..4, so 0x30 means doors 1 and 2 and 0xF0 means
// doors 1..4. The expected result is the OR of each door's reader mask.
TEST(Zarn200Mapping, DoorSetsCombineTheirMasks) {
  // Doors {1, 2} of a two-reader controller in mode 1 both use readers 1 and 2: 3, not 6.
  EXPECT_EQ(ReadersForDoor(S(ztZarn110, 1), 0x30), 3u);
  EXPECT_EQ(ReadersForDoor(S(ztZarn110, 2), 0x30), 3u);
  // Zarn170 in mode 2: door 1 gives mask 3 and door 2 gives mask 12, and 3 | 12 = 15.
  EXPECT_EQ(ReadersForDoor(S(ztZarn170, 2), 0x30), 15u);
  EXPECT_EQ(ReadersForDoor(S(ztZarn170, 4), 0xF0), 15u);
  // 0x40 is bit 6, which is door 3. In mode 3, door 3 owns only reader 4, so the mask is 8.
  EXPECT_EQ(ReadersForDoor(S(ztZarn170, 3), 0x40), 8u);
  EXPECT_EQ(ReadersForDoor(S(ztZarn170, 4), 0x105), 0u);  // no bit 4..7 set
  // Zarn50 and other types do not read door sets.
  EXPECT_EQ(ReadersForDoor(S(ztZarn50, 1), 0x10), 0u);
  EXPECT_EQ(ReadersForDoor(S(ztFirePanel, 1), 0x30), 0u);
}

// For ordinary types the counts expected here equal the mode number. Vending in its normal mode
// has no doors. A relay panel takes its count from the relay argument, so 40 relays give 40 doors
// and 0 relays give 0 doors.
TEST(Zarn200Mapping, DoorCount) {
  EXPECT_EQ(DoorCount(S(ztZarn110, 2)), 2);
  EXPECT_EQ(DoorCount(S(ztZarn170, 5)), 5);
  EXPECT_EQ(DoorCount(S(ztVending, cmVendingNormal)), 0);
  EXPECT_EQ(DoorCount(S(ztRelayPanel, 1, 30, 40)), 40);
  EXPECT_EQ(DoorCount(S(ztRelayPanel, 3, 30, 0)), 0);
  // Hardware version 9 has one door whatever its mode.
  for (int mode = 0; mode <= 10; ++mode) EXPECT_EQ(DoorCount(S(ztZarn130, mode, 9)), 1);
}

TEST(Zarn200Mapping, ListedEdges) {
  // A Zarn170 in mode 2: readers 1, 2 at door 1, readers 3, 4 at door 2.
  EXPECT_EQ(ReaderDoor(S(ztZarn170, 2), 1), 1u);
  EXPECT_EQ(ReaderDoor(S(ztZarn170, 2), 2), 1u);
  EXPECT_EQ(ReaderDoor(S(ztZarn170, 2), 3), 2u);
  EXPECT_EQ(ReaderDoor(S(ztZarn170, 2), 4), 2u);
  // Mask 12 agrees with readers 3 and 4 both mapping back to door 2 above.
  EXPECT_EQ(ReadersForDoor(S(ztZarn170, 2), 2), 12u);
  // A Zarn110 without doors.
  for (int r = 0; r < 256; ++r) EXPECT_EQ(ReaderDoor(S(ztZarn110, 0), static_cast<uint8_t>(r)), 0u);
  for (uint32_t d = 0; d < 600; ++d) EXPECT_EQ(ReadersForDoor(S(ztZarn110, 0), d), 0u);
  // A relay panel in mode 2.
  for (uint32_t d = 1; d <= 16; ++d) EXPECT_EQ(DoorReader(S(ztRelayPanel, 2), d), 1);
  // Door 511 is the last door that expects reader 2. Door 512 expects reader 0, as
  // RelayPanelLargeDoorNumbers shows.
  for (uint32_t d = 17; d <= 511; ++d) EXPECT_EQ(DoorReader(S(ztRelayPanel, 2), d), 2);
}

// Checks the round trip for every door from 1 to DoorCount. DoorReader's reader must be inside
// ReadersForDoor's mask, and every reader in that mask must map back to the same door through
// ReaderDoor. Only readers 1..8 are examined.
TEST(Zarn200Mapping, ReadersOfADoorBelongToThatDoor) {
  struct Case {
    int Type;
    std::vector<int> Modes;
  };
  for (const Case& c : std::vector<Case>{{ztZarn110, {1, 2}}, {ztZarn120, {1, 2}}, {ztZarn140, {1, 2}},
                                         {ztZarn150, {1, 2}}, {ztZarn160, {1, 2}},
                                         {ztZarn115, {1, 2}}, {ztZarn170, {1, 2, 3, 4}}, {ztZarn130, {1, 2, 3, 4}},
                                         {ztZarn180, {1, 2, 3, 4}},
                                         {ztZarn50, {1}}}) {
    for (int mode : c.Modes) {
      const TShape s = S(c.Type, mode);
      for (int32_t d = 1; d <= DoorCount(s); ++d) {
        const uint32_t mask = ReadersForDoor(s, static_cast<uint32_t>(d));
        const uint8_t reader = DoorReader(s, static_cast<uint32_t>(d));
        // ASSERT ends the test when the reader is 0, before reader - 1 would give a negative shift
        // count in the mask test below.
        ASSERT_GE(reader, 1) << c.Type << " mode " << mode << " door " << d;
        EXPECT_TRUE(mask & (1u << (reader - 1))) << c.Type << " mode " << mode << " door " << d;
        for (uint8_t r = 1; r <= 8; ++r) {
          if (mask & (1u << (r - 1))) {
            EXPECT_EQ(ReaderDoor(s, r), static_cast<uint32_t>(d)) << c.Type << " mode " << mode << " reader " << int(r);
          }
        }
      }
    }
  }
}

// The input number is the vector index, so input 0 is the system-voltage entry. The expected doors
// follow the order in which each function repeats: the first exit and first door contact give door
// 1, the second ones give door 2. Other functions, input 0 and inputs past the end give 0.
TEST(Zarn200Mapping, DoorOfAnInputOrOutput) {
  const std::vector<TIOFunctions> in{iofSystemVoltage, iofExit,          iofDoorContact, iofExit,
                                     iofDoorContact,   iofExternalEmergency};
  EXPECT_EQ(DoorForInput(S(ztZarn140, 2), in, 1), 1);
  EXPECT_EQ(DoorForInput(S(ztZarn140, 2), in, 3), 2);  // the second exit button belongs to door 2
  EXPECT_EQ(DoorForInput(S(ztZarn140, 2), in, 4), 2);
  EXPECT_EQ(DoorForInput(S(ztZarn140, 2), in, 0), 0);
  EXPECT_EQ(DoorForInput(S(ztZarn140, 2), in, 5), 0);
  EXPECT_EQ(DoorForInput(S(ztZarn140, 2), in, 6), 0);  // beyond the inputs
  EXPECT_EQ(DoorForInput(S(ztZarn140, 2), {}, 1), 0);

  // Zarn180: lines on 10..13, zones on 14..21, doors of readers.
  std::vector<TIOFunctions> z180(23, iofNone);
  for (int i = 10; i <= 13; ++i) z180[static_cast<size_t>(i)] = iofAlarmLine;
  for (int i = 14; i <= 21; ++i) z180[static_cast<size_t>(i)] = iofAlarmZone;
  EXPECT_EQ(DoorForInput(S(ztZarn180, 4), z180, 10), 1);
  EXPECT_EQ(DoorForInput(S(ztZarn180, 4), z180, 13), 4);
  EXPECT_EQ(DoorForInput(S(ztZarn180, 4), z180, 14), 1);
  EXPECT_EQ(DoorForInput(S(ztZarn180, 4), z180, 21), 4);
  EXPECT_EQ(DoorForInput(S(ztZarn180, 2), z180, 12), 2);
  EXPECT_EQ(DoorForInput(S(ztZarn115, 1), z180, 10), 1);   // Zarn115: always door 1
  EXPECT_EQ(DoorForInput(S(ztZarn160, 1), z180, 10), 0);   // other types: 0
  // Here inputs 0..9 are all lines. With this list, input 3 is expected to give door 0.
  std::vector<TIOFunctions> early(10, iofAlarmLine);
  EXPECT_EQ(DoorForInput(S(ztZarn180, 4), early, 3), 0);  // a line before input 9 names no reader

  // Outputs follow the same repeat order. The second door relay (index 3) and the second alarm
  // relay (index 4) give door 2, while the free-use output gives 0. For Zarn180, output 14 gives
  // door 2 in mode 2 and door 3 in mode 3, but mode 4 expects 15.
  std::vector<TIOFunctions> out{iofNone, iofDoorRelay, iofAlarmRelay, iofDoorRelay, iofAlarmRelay, iofFreeUseOutput};
  EXPECT_EQ(DoorForOutput(S(ztZarn140, 2), out, 1), 1);
  EXPECT_EQ(DoorForOutput(S(ztZarn140, 2), out, 3), 2);
  EXPECT_EQ(DoorForOutput(S(ztZarn140, 2), out, 4), 2);
  EXPECT_EQ(DoorForOutput(S(ztZarn140, 2), out, 5), 0);
  EXPECT_EQ(DoorForOutput(S(ztZarn140, 2), {}, 1), 0);
  std::vector<TIOFunctions> out180(15, iofAlarmLine);
  EXPECT_EQ(DoorForOutput(S(ztZarn180, 2), out180, 12), 1);
  EXPECT_EQ(DoorForOutput(S(ztZarn180, 2), out180, 13), 2);
  EXPECT_EQ(DoorForOutput(S(ztZarn180, 2), out180, 14), 2);
  EXPECT_EQ(DoorForOutput(S(ztZarn180, 3), out180, 14), 3);
  EXPECT_EQ(DoorForOutput(S(ztZarn180, 4), out180, 14), 15);
}

// The driver answers from the type and mode set on it. The values here equal the mode-2 entries of
// the tables above: door 2 gives reader 3, reader 4 gives door 2, and door 2 gives mask 12.
// TZarn200Peer gives the test access to members the driver does not expose.
TEST(Zarn200Mapping, TheDriverAnswersFromItsState) {
  TZarn200 z(3, 3);
  z.SetControllerType(ztZarn170);
  z.SetControllerMode(cm2Door);
  EXPECT_EQ(z.GetDoorCount(), 2);
  EXPECT_EQ(z.GetDoorReader(2), 3);
  EXPECT_EQ(z.GetReaderDoor(4), 2u);
  EXPECT_EQ(z.GetReaderType(2), rtOut);
  EXPECT_EQ(TZarn200Peer::GetReadersForDoor(z, 2), 12u);
  EXPECT_EQ(TZarn200Peer::ReaderEventDoor(z, 4), 2u);
  // Before any input functions are set, input 3 gives door 0. After six inputs are declared with
  // exits at 1 and 3, input 3 is the second exit and gives door 2, while input 2 has no function
  // and gives 0.
  EXPECT_EQ(z.GetIODoor(iotInput, 3), 0);
  z.SetHWInputsCount(6);
  z.SetHWInputsFunctions(1, iofExit);
  z.SetHWInputsFunctions(3, iofExit);
  EXPECT_EQ(TZarn200Peer::GetDoorForInput(z, 3), 2);
  EXPECT_EQ(TZarn200Peer::GetDoorForInput(z, 2), 0);
  EXPECT_EQ(TZarn200Peer::GetDoorForOutput(z, 1), 0);  // no outputs

  // A relay panel's door count comes from the relay count, written here through the peer. hw9 sets
  // HWVersion before the mode and still expects one door in cm4Door, which matches the DoorCount
  // sweep.
  TZarn200 panel(4, 4);
  panel.SetControllerType(ztRelayPanel);
  TZarn200Peer::fRelayCount(panel) = 40;
  EXPECT_EQ(panel.GetDoorCount(), 40);
  TZarn200 hw9(5, 5);
  hw9.SetControllerType(ztZarn130);
  hw9.HWVersion = 9;
  hw9.SetControllerMode(cm4Door);
  EXPECT_EQ(hw9.GetDoorCount(), 1);
}
