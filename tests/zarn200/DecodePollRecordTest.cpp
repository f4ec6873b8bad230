// The event record of the poll reply as a value, from bytes and a model row:
// the event and the fields its row reads, and "damaged" with the first field
// past the record for every record too short for its event. Records are
// written here byte by byte from the wire format:
//   below 732: code at 8, time 9..15, card 16..25, field 26, reader 27, PIN 28..29
//   from 732:  code at 10, time 11..17, card 18..27, fields 26 and 27 at 28, PIN 29..30
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "StderrCapture.h"
#include "DecodeVerdict.h"
#include "Trace.h"
#include "Zarn200.h"
#include "Zarn200Models.h"
#include "Zarn200Rig.h"

using namespace comm;
using zarn200test::Verdict;
using zarn200::TPollRecord;

namespace {

const std::vector<uint8_t> kTime{0x30, 0x45, 0x13, 0x04, 0x29, 0x02, 0x24};  // 2024-02-29 13:45:30
// The decoded value of kTime; every case whose record carries kTime expects exactly this in Time,
// and cases without a time stamp expect Time to stay at its default.
const TDateTime kT(2024, 2, 29, 13, 45, 30);
// One digit a byte, ten bytes; kCard is the string these must decode to, so the two change
// together.
const std::vector<uint8_t> kCardDigits{0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
const std::string kCard = "0000001234";

// A record of n bytes, zero but for the fields given as (position, bytes).
std::vector<uint8_t> Rec(size_t n, std::initializer_list<std::pair<size_t, std::vector<uint8_t>>> fields) {
  // Bytes not named in fields stay zero, so a case writes only the fields its event reads and
  // every other field decodes from zeros.
  std::vector<uint8_t> d(n, 0);
  // A field byte that falls at or past n is dropped, not appended, which is how CardRead and
  // CardRead733 cut a full record short to test damage.
  for (const auto& [at, bytes] : fields)
    for (size_t i = 0; i < bytes.size() && at + i < n; ++i) d[at + i] = bytes[i];
  return d;
}

// The narrow and the wide door record of a card read: code, time, card,
// reader byte, PIN 12 34, cut to n bytes.
std::vector<uint8_t> CardRead(uint8_t code, uint8_t reader, size_t n = 30) {
  // With the default of 30 bytes the record ends right after the PIN's second byte at 29; n of 29
  // drops that byte and n of 28 drops the whole PIN.
  return Rec(n, {{8, {code}}, {9, kTime}, {16, kCardDigits}, {27, {reader}}, {28, {0x12, 0x34}}});
}
std::vector<uint8_t> CardRead733(uint8_t code, uint8_t reader, size_t n = 38) {
  // The from-732 form moves code, time and card two bytes on and puts the reader at 28 and the PIN
  // at 29 and 30, so the default of 38 leaves spare zero bytes past the PIN.
  return Rec(n, {{10, {code}}, {11, kTime}, {18, kCardDigits}, {28, {reader}}, {29, {0x12, 0x34}}});
}

const TZarn200Model& Row(int type) { return Zarn200Model(static_cast<TControllerType>(type)); }
// Zarn120: a door controller whose raw codes are the event numbers.
const TZarn200Model& Door() { return Row(ztZarn120); }
TZarn200Model WithZones(TZoneForm zones) {
  // A copy of the Zarn120 row with only its zone form changed, so the arm event can be decoded by
  // a zone form on an otherwise plain door row.
  TZarn200Model m = Door();
  m.Zones = zones;
  return m;
}

// One decode case; Want is compared only when Damaged is empty, and damaged cases pass {} for it.
struct Case {
  const char* Name;
  TZarn200Model Model;
  int32_t Firmware;
  std::vector<uint8_t> Bytes;
  TPollRecord Want;       // when Damaged is empty
  std::string Damaged{};  // the reason
};

void Check(const Case& c) {
  SCOPED_TRACE(c.Name);
  // The model row, the firmware number and the bytes are the decoder's only inputs, so the
  // firmware value alone picks the narrow or the wide layout.
  const auto r = zarn200::DecodePollRecord(c.Model, c.Firmware, TByteSpan(c.Bytes.data(), c.Bytes.size()));
  // Verdict receives the expected reason; the fields are compared only when it returns true, and
  // the code after it dereferences r.Value.
  if (!Verdict(r, c.Damaged)) return;
  const TPollRecord& g = *r.Value;
  const TPollRecord& w = c.Want;
  // Every field is compared, so a field a case leaves out of Want must decode to its default
  // value.
  EXPECT_EQ(g.Event, w.Event);
  EXPECT_EQ(g.Reader, w.Reader);
  EXPECT_EQ(g.Zone, w.Zone);
  EXPECT_EQ(g.Output, w.Output);
  EXPECT_EQ(g.State, w.State);
  EXPECT_EQ(g.GasFlags, w.GasFlags);
  EXPECT_EQ(g.Sold, w.Sold);
  EXPECT_EQ(g.Door, w.Door);
  EXPECT_EQ(g.Relays, w.Relays);
  EXPECT_EQ(g.ReaderNumber, w.ReaderNumber);
  EXPECT_EQ(g.ErrorCode, w.ErrorCode);
  EXPECT_EQ(g.Temperature, w.Temperature);
  EXPECT_EQ(g.Card, w.Card);
  EXPECT_EQ(g.Pin, w.Pin);
  EXPECT_EQ(g.Time, w.Time);
  // GasDigits is a span, so it is compared by content through two vectors and the expected span
  // may point into a different buffer from the decoded one.
  EXPECT_EQ(std::vector<uint8_t>(g.GasDigits.begin(), g.GasDigits.end()),
            std::vector<uint8_t>(w.GasDigits.begin(), w.GasDigits.end()));
}

// The reason for a record that ends before a field: n is the record's length and at is the first
// byte of the first field that does not fit whole.
std::string Short(size_t n, size_t at) {
  return "record of " + std::to_string(n) + " bytes ends before byte " + std::to_string(at);
}
// The reason for a record too short to hold even its event code byte.
std::string NoCode(size_t n) { return "record of " + std::to_string(n) + " bytes holds no event code"; }

}  // namespace

TEST(Zarn200DecodePollRecord, DoorEvents) {
  // In these cases raw code 0x85 decodes as event 5, so bit 7 is ignored, and the Zarn110 row
  // turns raw 3 into 5. Below firmware 600 the granted and refused reads stop after the reader
  // byte and a 28-byte record is enough, yet event 46 on reader 3 still reads its PIN. PIN bytes
  // F0 0A give nibbles 15, 0, 0 and 10, each written in decimal as "150010". In the last case
  // seconds 75, minutes 61 and hour 25 come out as 23:59:59 and day 31 as the month's last day.
  const std::vector<Case> cases{
      {"card granted", Door(), 720, CardRead(5, 0x41),
       {.Event = 5, .Reader = 0x41, .Card = kCard, .Pin = "1234", .Time = kT}},
      {"card granted, longer record", Door(), 720, CardRead(5, 1, 35),
       {.Event = 5, .Reader = 1, .Card = kCard, .Pin = "1234", .Time = kT}},
      {"card granted from 732 (Zarn110 raw code 3)", Row(ztZarn110), 733, CardRead733(3, 1),
       {.Event = 5, .Reader = 1, .Card = kCard, .Pin = "1234", .Time = kT}},
      {"raw code with bit 7", Door(), 720, CardRead(0x85, 1),
       {.Event = 5, .Reader = 1, .Card = kCard, .Pin = "1234", .Time = kT}},
      {"card granted below 600: no PIN", Door(), 590, CardRead(5, 2, 28),
       {.Event = 5, .Reader = 2, .Card = kCard, .Time = kT}},
      {"card refused", Door(), 720, CardRead(6, 1), {.Event = 6, .Reader = 1, .Card = kCard, .Pin = "1234", .Time = kT}},
      {"card refused below 600: no PIN", Door(), 590, CardRead(10, 2, 28),
       {.Event = 10, .Reader = 2, .Card = kCard, .Time = kT}},
      {"reader 3 granted reads its PIN below 600 too", Door(), 590, CardRead(46, 3),
       {.Event = 46, .Reader = 3, .Card = kCard, .Pin = "1234", .Time = kT}},
      {"PIN nibbles above 9", Door(), 720, Rec(30, {{8, {6}}, {9, kTime}, {16, kCardDigits}, {28, {0xF0, 0x0A}}}),
       {.Event = 6, .Card = kCard, .Pin = "150010", .Time = kT}},
      {"duress", Door(), 720, Rec(16, {{8, {1}}, {9, kTime}}), {.Event = 1, .Time = kT}},
      {"door 1 left open from 711 names its reader", Door(), 720, Rec(28, {{8, {13}}, {9, kTime}, {27, {2}}}),
       {.Event = 13, .Reader = 2, .Time = kT}},
      {"door 1 left open below 711", Door(), 650, Rec(16, {{8, {13}}, {9, kTime}}), {.Event = 13, .Time = kT}},
      {"door 2 left open names no reader", Door(), 720, Rec(16, {{8, {14}}, {9, kTime}}), {.Event = 14, .Time = kT}},
      {"forced door 1 from 711", Door(), 720, Rec(28, {{8, {17}}, {9, kTime}, {27, {1}}}),
       {.Event = 17, .Reader = 1, .Time = kT}},
      {"forced door 2", Door(), 720, Rec(16, {{8, {18}}, {9, kTime}}), {.Event = 18, .Time = kT}},
      {"exit button", Door(), 720, Rec(28, {{8, {15}}, {9, kTime}, {27, {2}}}), {.Event = 15, .Reader = 2, .Time = kT}},
      {"power on", Door(), 720, Rec(16, {{8, {30}}, {9, kTime}}), {.Event = 30, .Time = kT}},
      {"a time stamp out of range is clamped", Door(), 720,
       Rec(16, {{8, {30}}, {9, {0x75, 0x61, 0x25, 0, 0x31, 0x02, 0x24}}}),
       {.Event = 30, .Time = TDateTime(2024, 2, 29, 23, 59, 59)}},
  };
  // Check reports through EXPECT and not ASSERT, so a failing case does not stop the later ones.
  for (const Case& c : cases) Check(c);
}

TEST(Zarn200DecodePollRecord, AlarmEvents) {
  // The zone byte sits at a place set by the model: at 29 on the fire panel (31 from 732), inside
  // the card digits on Zarn160, where card bytes 20 and 21 give zone 2 and state 1 while Card
  // keeps all ten digits, at 26 beside the reader at 27 in the Zarn180 form, and in the Zarn115
  // form from 732 as the one byte at 28 that fills both Zone and Reader. Event 34, and event 35 on
  // a row without zones, read only the code, so nine bytes suffice.
  const std::vector<Case> cases{
      {"emergency", Door(), 720, Rec(16, {{8, {19}}, {9, kTime}}), {.Event = 19, .Time = kT}},
      {"fire zone", Row(ztFirePanel), 720, Rec(30, {{8, {23}}, {9, kTime}, {29, {6}}}),
       {.Event = 23, .Zone = 6, .Time = kT}},
      {"fire zone from 732", Row(ztFirePanel), 733, Rec(32, {{10, {23}}, {11, kTime}, {31, {6}}}),
       {.Event = 23, .Zone = 6, .Time = kT}},
      {"sensor input 3", Door(), 720, Rec(16, {{8, {27}}, {9, kTime}}), {.Event = 27, .Time = kT}},
      {"alarm zone record: read by the zone event", Door(), 720, Rec(9, {{8, {34}}}), {.Event = 34}},
      {"arm, Zarn160", Row(ztZarn160), 720,
       Rec(30, {{8, {35}}, {9, kTime}, {16, {0, 0, 0, 0, 2, 1, 1, 2, 3, 4}}}),
       {.Event = 35, .Zone = 2, .State = 1, .Card = "0000211234", .Time = kT}},
      {"arm, Zarn180 form", WithZones(TZoneForm::Zarn180), 720,
       Rec(28, {{8, {35}}, {9, kTime}, {16, kCardDigits}, {26, {3, 0x40}}}),
       {.Event = 35, .Reader = 0x40, .Zone = 3, .Card = kCard, .Time = kT}},
      {"arm, Zarn115 form from 732", WithZones(TZoneForm::Zarn115), 733,
       Rec(29, {{10, {35}}, {11, kTime}, {18, kCardDigits}, {28, {4}}}),
       {.Event = 35, .Reader = 4, .Zone = 4, .Card = kCard, .Time = kT}},
      {"arm on a model without zones reads nothing", Door(), 720, Rec(9, {{8, {35}}}), {.Event = 35}},
      {"arm refused", Door(), 720, Rec(28, {{8, {67}}, {9, kTime}, {16, kCardDigits}, {27, {0x12}}}),
       {.Event = 67, .Reader = 0x12, .Card = kCard, .Time = kT}},
  };
  // All alarm cases run even when one fails.
  for (const Case& c : cases) Check(c);
}

TEST(Zarn200DecodePollRecord, RelayPanelAndOutputEvents) {
  const std::vector<uint8_t> mask{0, 0, 1, 0, 0, 0, 2, 5, 5, 0, 0, 4};  // 1, 0, 255, 4
  // The twelve mask digits are read three at a time as decimal bytes, 001, 000, 255 and 004, and
  // Relays is expected to hold them high byte first as 0x0100FF04. From 732 the output byte 0x13
  // is expected as Output 3 from its low nibble and State 1 from its high nibble. The door-bit
  // cases expect Door 0x15 from eight bytes ending 21 35 and 0x12 from eight ending 01 02, while
  // event 41 reads a single door byte.
  const std::vector<Case> cases{
      {"relay panel card granted: the relay mask", Row(ztRelayPanel), 710,
       Rec(38, {{8, {5}}, {9, kTime}, {16, kCardDigits}, {26, mask}}),
       {.Event = 5, .Relays = 0x0100FF04, .Card = kCard, .Time = kT}},
      {"relay panel card refused", Row(ztRelayPanel), 710, CardRead(10, 1),
       {.Event = 10, .Reader = 1, .Card = kCard, .Pin = "1234", .Time = kT}},
      {"relay panel output: number, state and mask", Row(ztRelayPanel), 710,
       Rec(38, {{8, {31}}, {9, kTime}, {26, mask}}), {.Event = 31, .Output = 0, .State = 0, .Relays = 0x0100FF04, .Time = kT}},
      {"output from the PC below 732", Door(), 720, Rec(28, {{8, {31}}, {9, kTime}, {26, {3, 1}}}),
       {.Event = 31, .Output = 3, .State = 1, .Time = kT}},
      {"output from the PC from 732: number and state in one byte", Door(), 733,
       Rec(29, {{10, {31}}, {11, kTime}, {28, {0x13}}}), {.Event = 31, .Output = 3, .State = 1, .Time = kT}},
      {"access refused by door bits", Door(), 720,
       Rec(34, {{8, {42}}, {9, kTime}, {16, kCardDigits}, {26, {0x10, 0, 0, 0, 0, 0, 0x21, 0x35}}}),
       {.Event = 42, .Door = 0x00000015, .Card = kCard, .Time = kT}},
      {"access granted by door byte", Door(), 720, Rec(27, {{8, {41}}, {9, kTime}, {16, kCardDigits}, {26, {2}}}),
       {.Event = 41, .Door = 2, .Card = kCard, .Time = kT}},
      {"relay panel access granted by door bits", Row(ztRelayPanel), 710,
       Rec(34, {{8, {43}}, {9, kTime}, {16, kCardDigits}, {26, {0, 0, 0, 0, 0, 0, 1, 2}}}),
       {.Event = 43, .Door = 0x12, .Card = kCard, .Time = kT}},
  };
  // The relay panel reads the mask only for its granted and output events; its refused event
  // decodes like a door's card read.
  for (const Case& c : cases) Check(c);
}

TEST(Zarn200DecodePollRecord, ClimateVendingDeviceAndMFReader) {
  std::vector<uint8_t> sensor;
  // Seven three-byte groups ending in 1 to 6 and 10, 21 bytes filling 16 to 36; the analog cases
  // expect the last byte of each group as hex pairs, "0102030405060A", in Card.
  for (uint8_t g : {1, 2, 3, 4, 5, 6, 10}) sensor.insert(sensor.end(), {0, 0, g});
  const std::vector<uint8_t> gas{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2};
  // The reading sits in the three bytes at 37: with code 51, 0 3 0 is expected as 30 and event 57;
  // with code 52, 2 5 0 is expected as -5 and event 58.
  const std::vector<uint8_t> analog = Rec(40, {{8, {51}}, {9, kTime}, {16, sensor}, {37, {0, 3, 0}}});
  // Twelve gas digits at 16 and the flag byte at 28; the expected GasDigits is a span over these
  // same twelve bytes of gasRecord.
  const std::vector<uint8_t> gasRecord = Rec(29, {{8, {54}}, {9, kTime}, {16, gas}, {28, {3}}});
  // A system-information record has its kind at 28 and its state at 29 and no time stamp, so Time
  // stays at its default; from 732 the kind moves to 30.
  const auto error = [](uint8_t kind, uint8_t state) { return Rec(30, {{8, {26}}, {28, {kind, state}}}); };
  // Per the expectations, mains kind 1 gives 33 with state 1 and 34 with state 0, battery kind 2
  // gives 35 for state 1 and 36 for state 7, and kind 3 gives 37 without reading a state, while
  // kind 9 sets no ErrorCode. A sale reads result 1, count 3 and a two-byte amount 1 and 44, 1 ×
  // 256 + 44 = 300, written as "3/300" in Pin; result 2 reads nothing past the result. The MF
  // reader has no time: code at 0, eight hex card digits at 1, four number digits at 9 and eight
  // at 13, so F F gives "255" and 0 0 0 0 0 1 0 0 gives 0x100, "256".
  const std::vector<Case> cases{
      {"analog: sensor number and reading", Row(ztTempRh), 720, analog,
       {.Event = 57, .Temperature = 30, .Card = "0102030405060A", .Time = kT}},
      {"analog below zero", Row(ztTempRh), 720, Rec(40, {{8, {52}}, {9, kTime}, {16, sensor}, {37, {2, 5, 0}}}),
       {.Event = 58, .Temperature = -5, .Card = "0102030405060A", .Time = kT}},
      {"gas levels", Row(ztVapreo), 720, gasRecord,
       {.Event = 66, .GasFlags = 3, .Time = kT, .GasDigits = TByteSpan(gasRecord.data() + 16, 12)}},
      {"balance request", Row(ztVending), 720, CardRead(46, 0), {.Event = 54, .Card = kCard, .Pin = "1234", .Time = kT}},
      {"sale: count and amount", Row(ztVending), 720,
       Rec(30, {{8, {47}}, {9, kTime}, {16, kCardDigits}, {26, {1, 3, 1, 44}}}),
       {.Event = 55, .Sold = true, .Card = kCard, .Pin = "3/300", .Time = kT}},
      {"sale that failed carries nothing more", Row(ztVending), 720, Rec(27, {{8, {47}}, {26, {2}}}), {.Event = 55}},
      {"vending link lost", Row(ztVending), 720, Rec(9, {{8, {48}}}), {.Event = 56}},
      {"IO notice", Row(ztVending), 720, Rec(28, {{8, {49}}, {27, {7}}}), {.Event = 65, .Reader = 7}},
      {"mains back", Door(), 720, error(1, 1), {.Event = 26, .ErrorCode = 33}},
      {"mains lost", Door(), 720, error(1, 0), {.Event = 26, .ErrorCode = 34}},
      {"battery ok", Door(), 720, error(2, 1), {.Event = 26, .ErrorCode = 35}},
      {"battery low", Door(), 720, error(2, 7), {.Event = 26, .ErrorCode = 36}},
      {"battery disconnected needs no state", Door(), 720, Rec(29, {{8, {26}}, {28, {3}}}),
       {.Event = 26, .ErrorCode = 37}},
      {"other system information", Door(), 720, error(9, 1), {.Event = 26}},
      {"system information from 732", Door(), 733, Rec(32, {{10, {26}}, {30, {2, 1}}}), {.Event = 26, .ErrorCode = 35}},
      {"external module error", Door(), 720, Rec(9, {{8, {45}}}), {.Event = 45}},
      {"MF reader granted: door, card, reader and number", Row(ztMFReader), 720,
       Rec(21, {{0, {3}}, {1, {1, 2, 3, 4, 0xA, 0xB, 0xC, 0xD}}, {9, {0, 0, 1, 2}}, {13, {0, 0, 0, 0, 0, 0, 0xF, 0xF}}}),
       {.Event = 5, .Door = 3, .ReaderNumber = 0x12, .Card = "1234ABCD", .Pin = "255"}},
      {"MF reader refused", Row(ztMFReader), 720, Rec(17, {{0, {1}}, {1, {0, 0, 0, 0, 0, 0, 0, 9}}, {9, {0, 0, 0, 0, 0, 1, 0, 0}}}),
       {.Event = 6, .Door = 1, .Card = "00000009", .Pin = "256"}},
      {"MF reader, other code", Row(ztMFReader), 720, Rec(1, {{0, {11}}}), {.Event = 0}},
      {"no event 20", Door(), 720, Rec(9, {{8, {20}}}), {.Event = 20}},
      {"event 0", Door(), 720, Rec(9, {{8, {0}}}), {.Event = 0}},
  };
  for (const Case& c : cases) Check(c);
}

// Damage is found in reading order, so a record is named short at the first field it cannot hold,
// even when later fields are missing as well.
TEST(Zarn200DecodePollRecord, ARecordTooShortIsDamagedAtItsFirstMissingField) {
  const std::vector<uint8_t> mask(12, 0);
  std::vector<uint8_t> sensor(21, 1);
  // The position named is the start of the field that does not fit whole, not the missing byte: 39
  // bytes lack only the last of the relay mask at 28..39 and 33 bytes lack only the last door byte
  // at 26..33, yet each reason names the field's first byte. The code byte is at 8 below 732, at
  // 10 from 732 and at 0 for the MF reader, so an empty record gives NoCode(0) on every row.
  const std::vector<Case> cases{
      {"empty", Door(), 720, {}, {}, NoCode(0)},
      {"no code below 732", Door(), 720, Rec(8, {}), {}, NoCode(8)},
      {"no code from 732", Door(), 733, Rec(10, {}), {}, NoCode(10)},
      {"MF reader empty", Row(ztMFReader), 720, {}, {}, NoCode(0)},
      {"granted without the PIN's second byte", Door(), 720, CardRead(5, 1, 29), {}, Short(29, 28)},
      {"granted without the PIN", Door(), 720, CardRead(5, 1, 28), {}, Short(28, 28)},
      // The reader byte is read before the card: it is the field named.
      {"granted, card cut", Door(), 720, CardRead(5, 1, 24), {}, Short(24, 27)},
      {"granted below 600 without the reader", Door(), 590, CardRead(5, 1, 27), {}, Short(27, 27)},
      {"granted from 732 without the PIN's second byte", Row(ztZarn110), 733, CardRead733(3, 1, 30), {},
       Short(30, 29)},
      {"refused without the PIN's second byte", Door(), 720, Rec(29, {{8, {6}}}), {}, Short(29, 28)},
      {"reader 3 granted below 600 without the PIN", Door(), 590, CardRead(46, 3, 28), {}, Short(28, 28)},
      {"duress without its time", Door(), 720, Rec(15, {{8, {1}}}), {}, Short(15, 9)},
      {"door 1 left open from 711 without the reader", Door(), 720, Rec(27, {{8, {13}}, {9, kTime}}), {},
       Short(27, 27)},
      {"exit button without the reader", Door(), 720, Rec(16, {{8, {15}}, {9, kTime}}), {}, Short(16, 27)},
      {"forced door 1 without its time", Door(), 720, Rec(12, {{8, {17}}}), {}, Short(12, 9)},
      {"fire zone from 732 without its zone", Row(ztFirePanel), 733, Rec(31, {{10, {23}}, {11, kTime}}), {},
       Short(31, 31)},
      {"arm, Zarn160, without the state", Row(ztZarn160), 720, Rec(21, {{8, {35}}}), {}, Short(21, 21)},
      {"arm refused, card cut", Door(), 720, Rec(25, {{8, {67}}}), {}, Short(25, 27)},
      {"relay panel granted from 736 without the last mask digit", Row(ztRelayPanel), 736,
       Rec(39, {{10, {3}}, {11, kTime}, {18, kCardDigits}}), {}, Short(39, 28)},
      {"relay panel output without the mask's last digit", Row(ztRelayPanel), 710,
       Rec(37, {{8, {31}}, {9, kTime}, {26, mask}}), {}, Short(37, 26)},
      {"output below 732 without its state", Door(), 720, Rec(27, {{8, {31}}, {9, kTime}}), {}, Short(27, 27)},
      {"access by door bits without the last", Door(), 720, Rec(33, {{8, {42}}, {9, kTime}, {16, kCardDigits}}), {},
       Short(33, 26)},
      {"analog from 732 without the reading", Row(ztTempRh), 733, Rec(40, {{10, {51}}, {11, kTime}, {18, sensor}}), {},
       Short(40, 39)},
      {"analog without the sensor", Row(ztTempRh), 720, Rec(30, {{8, {51}}, {9, kTime}}), {}, Short(30, 16)},
      {"gas without the last digit", Row(ztVapreo), 720, Rec(27, {{8, {54}}, {9, kTime}}), {}, Short(27, 16)},
      {"gas without its flags", Row(ztVapreo), 720, Rec(28, {{8, {54}}, {9, kTime}}), {}, Short(28, 28)},
      {"balance without the PIN", Row(ztVending), 720, CardRead(46, 0, 28), {}, Short(28, 28)},
      {"sale without its result", Row(ztVending), 720, Rec(26, {{8, {47}}}), {}, Short(26, 26)},
      {"sale without the amount's low byte", Row(ztVending), 720, Rec(29, {{8, {47}}, {26, {1}}}), {}, Short(29, 29)},
      {"IO notice without its value", Row(ztVending), 720, Rec(27, {{8, {49}}}), {}, Short(27, 27)},
      {"system information without its kind", Door(), 720, Rec(28, {{8, {26}}}), {}, Short(28, 28)},
      {"mains without its state", Door(), 720, Rec(29, {{8, {26}}, {28, {1}}}), {}, Short(29, 29)},
      {"MF reader code only", Row(ztMFReader), 720, Rec(1, {{0, {3}}}), {}, Short(1, 1)},
      {"MF reader granted without the number", Row(ztMFReader), 720, Rec(20, {{0, {3}}}), {}, Short(20, 13)},
      {"MF reader refused without the number", Row(ztMFReader), 720, Rec(16, {{0, {1}}}), {}, Short(16, 9)},
  };
  // Each damaged case gets its own trace name, so a wrong reason points at the case.
  for (const Case& c : cases) Check(c);
}

// What the driver does with a damaged record: a record too short for the
// fields of its event raises nothing, is traced with its PIN masked and is
// confirmed; one too short for its code is traced and not confirmed.
TEST(Zarn200DecodePollRecord, TheDriverTracesADamagedRecord) {
  // A raw poll reply, a piece of the trace text the driver must write for it, and whether the poll
  // must queue a confirmation.
  struct TraceCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::string Trace;
    bool Confirmed;
  };
  // In the first trace each byte is written as $ and hex without a leading zero; the 29-byte
  // record ends on the PIN's first byte at 28, which the trace shows as $**; raw code 3 is named
  // as event 5.
  const std::vector<TraceCase> cases{
      {"record too short for its PIN", CardRead(3, 1, 29),
       "Event 5: record of 29 bytes ends before byte 28; not raised: $0 $0 $0 $0 $0 $0 $0 $0 $3 $30 $45 $13 $4 $29 "
       "$2 $24 $0 $0 $0 $0 $0 $0 $1 $2 $3 $4 $0 $1 $** ",
       true},
      {"record too short for its code", Rec(8, {{0, {0xAB}}}),
       "Poll reply too short for an event code, not confirmed: $AB $0 $0 $0 $0 $0 $0 $0 ", false},
  };
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The rig is built inside the loop, so each case starts with its own empty event log and
    // command queue.
    zarn200test::TDetachedZarn200 b(715, ztZarn110);
    // The random seed and the rig's address go into the file name so concurrent test runs do not
    // write to one capture file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("zarn200_poll_record_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                       "_" + std::to_string(reinterpret_cast<uintptr_t>(&b)) + ".txt");
    // Tracing is on only while the poll runs and is set to Off again once the capture is read.
    trace::SetLevel(trace::Level::Note);
    testsupport::TStderrCapture capture(file);
    // The bytes pass as a std::string built from iterators, which keeps the zero bytes the records
    // are full of.
    b.Poll(std::string(c.Bytes.begin(), c.Bytes.end()));
    const std::string text = capture.Finish();
    trace::SetLevel(trace::Level::Off);
    // The capture file is removed before the checks, so a failing EXPECT does not leave it behind.
    std::filesystem::remove(file);
    // On failure the whole captured text is printed to show what the driver traced instead.
    EXPECT_NE(text.find(c.Trace), std::string::npos) << text;
    // The PIN's first byte must appear only masked; the second case holds no 0x12 byte, so the
    // check passes there trivially.
    EXPECT_EQ(text.find("$12 "), std::string::npos) << text;  // the PIN's first byte
    // Neither damaged record may raise an event, whether or not it is confirmed.
    EXPECT_TRUE(b.log.Events().empty());
    // Only the record that holds a code queues one cmPoolConfirm; a record without a code leaves
    // the queue empty, so the reply is not confirmed.
    EXPECT_EQ(b.Queue(), c.Confirmed ? std::vector<int>{TZarn200::cmPoolConfirm} : std::vector<int>{});
  }
}
