// The status block, gas levels and alarm-zone event of the poll as functions
// of (model row, firmware, bytes): the values they carry, and "damaged" with
// the reason for every record that is short or does not parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Zarn200Decoders.h"
#include "DecodeVerdict.h"
#include "Zarn200Models.h"

using namespace comm;
using zarn200test::Verdict;

namespace {

// A view over the vector's bytes; the vector must stay alive while the span is used, as every call
// here keeps it in scope.
TByteSpan Span(const std::vector<uint8_t>& b) { return TByteSpan(b.data(), b.size()); }

// "in i=v" and "out i=v" are the text forms every expected list of a status block is written in.
std::string In(int i, int v) { return "in " + std::to_string(i) + "=" + std::to_string(v); }
std::string Out(int i, int v) { return "out " + std::to_string(i) + "=" + std::to_string(v); }

// A status block as the values it gives, one a point, in order; "|" marks
// where the model's extras begin.
std::vector<std::string> Values(const zarn200::TStatusBlock& b) {
  std::vector<std::string> out;
  // ExtrasFrom is the index of the first point that belongs to the model's extras, so "|" goes
  // before that point.
  for (size_t p = 0; p < b.Count; ++p) {
    if (p == b.ExtrasFrom) out.push_back("|");
    const zarn200::TStatusPoints& points = b.Points[p];
    // A point is a run of Count consecutive inputs or outputs starting at Index, and At(k) gives
    // the value of its k-th member.
    for (int32_t k = 0; k < points.Count; ++k)
      out.push_back(points.Output ? Out(points.Index + k, points.At(k)) : In(points.Index + k, points.At(k)));
  }
  // When the extras start at Count there are no extra points and "|" closes the list; the loop
  // cannot also add it then, so a list holds at most one marker.
  if (b.ExtrasFrom == b.Count) out.push_back("|");
  // The optional values follow all points in a fixed order, gas, card lost, unknown zone, then
  // voltage, and the expected lists use that order.
  if (b.Gas) out.push_back("gas " + std::to_string(b.Gas->CO) + " " + std::to_string(b.Gas->LPG));
  if (b.CardLost) out.push_back("card lost");
  if (b.UnknownZone) out.push_back("zone " + std::to_string(*b.UnknownZone));
  if (b.Voltage) out.push_back("voltage " + std::to_string(*b.Voltage));
  return out;
}

// Short names for the low and high input states used in the expected lists.
constexpr int L = ieLow, H = ieHigh;

}  // namespace

TEST(Zarn200DecodeStatus, ZoneFlags) {
  struct Case {
    uint8_t Flags;
    TIOStates Zone, Line1, Line2, Arm;
  };
  const std::vector<Case> cases{
      {0x00, ieDisabled, ieDisabled, ieDisabled, ieDisabled},
      {0x01, ieShort, ieShort, ieShort, ieDisarm},
      {0x43, ieShort, ieShort, ieShort, ieArm},  // short wins over normal
      {0x02, ieNormal, ieNormal, ieNormal, ieDisarm},
      {0x04, ieAlarm, ieAlarm, ieNormal, ieDisarm},
      {0x48, ieAlarm, ieNormal, ieAlarm, ieArm},
      {0x10, ieAlarm, ieAlarm, ieAlarm, ieDisarm},
      {0x20, ieOpen, ieOpen, ieOpen, ieDisarm},
      // A non-zero byte without bits 0..5 has no zone or line state.
      {0x40, ieNone, ieNone, ieNone, ieArm},
      {0x80, ieNone, ieNone, ieNone, ieDisarm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Flags));
    const zarn200::TZoneStates s = zarn200::ZoneFlagsToStates(c.Flags);
    EXPECT_EQ(s.Zone, c.Zone);
    EXPECT_EQ(s.Line1, c.Line1);
    EXPECT_EQ(s.Line2, c.Line2);
    EXPECT_EQ(s.Arm, c.Arm);
  }
}

TEST(Zarn200DecodeStatus, ZoneLineState) {
  const std::vector<std::pair<uint8_t, TIOStates>> lines = {{0, ieShort}, {1, ieDisarm}, {2, ieArm}, {3, ieOpen},
                                                            {4, ieNone},  {5, ieNone},   {6, ieNone}, {7, ieNone},
                                                            {0x0A, ieArm}};  // the low three bits only
  // The value is cast to int for the failure message because a uint8_t would be streamed as a
  // character.
  for (const auto& [v, want] : lines) EXPECT_EQ(zarn200::ZoneLineState(v), want) << int(v);
}

TEST(Zarn200DecodeStatus, GasLevels) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Digits;
    std::string Damaged{};
    std::array<uint8_t, 4> Raw{};
    int32_t CO = 0, LPG = 0;
  };
  // Raw is three decimal digits a value: 2 0 0, 2 0 0, 1 0 0, 1 5 0 give 200, 200, 100, 150. The
  // first two are the references and the last two the readings, so references of zero give 0 ppm
  // even with readings of 100. Fewer than twelve digit bytes is damage, with the count in the
  // reason.
  const std::vector<Case> cases{
      {"readings", {2, 0, 0, 2, 0, 0, 1, 0, 0, 1, 5, 0}, "", {200, 200, 100, 150}, 75, 111},
      {"more readings", {0, 5, 0, 0, 4, 0, 0, 9, 0, 0, 6, 0}, "", {50, 40, 90, 60}, 789, 1585},
      // Readings 254 against references 1: about 2.4e10 ppm, clamped.
      {"clamped", {0, 0, 1, 0, 0, 1, 2, 5, 4, 2, 5, 4}, "", {1, 1, 254, 254}, zarn200::kGasPpmMax,
       zarn200::kGasPpmMax},
      {"255 taken as 254", {2, 5, 5, 2, 5, 5, 2, 5, 5, 2, 5, 5}, "", {254, 254, 254, 254}, 579, 1000},
      {"no reading", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "", {0, 0, 0, 0}, 0, 0},
      {"no reference", {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0}, "", {0, 0, 100, 100}, 0, 0},
      {"eleven digits", {2, 0, 0, 2, 0, 0, 1, 0, 0, 1, 5}, "gas levels of 11 digit bytes (12 needed)"},
      {"none", {}, "gas levels of 0 digit bytes (12 needed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto r = zarn200::DecodeGasLevels(Span(c.Digits));
    // Raw, CO and LPG are checked only when Verdict finds a value and no damage was expected.
    if (Verdict(r, c.Damaged)) {
      EXPECT_EQ(r.Value->Raw, c.Raw);
      EXPECT_EQ(r.Value->CO, c.CO);
      EXPECT_EQ(r.Value->LPG, c.LPG);
    }
  }
}

TEST(Zarn200DecodeStatus, StatusBlock) {
  // RealInputs and RealOutputs are passed straight to the decoder; only the wide Zarn130 cases set
  // them.
  struct Case {
    const char* Name;
    TControllerType Type;
    int32_t Firmware;
    std::vector<uint8_t> Bytes;
    std::vector<std::string> Want{};  // empty with Damaged set
    std::string Damaged{};
    int32_t RealInputs = 0, RealOutputs = 0;
  };
  // Past "|" come the model's extras: zone lines and states, climate and gas readings. Climate
  // values are the BCD digits times ten with the sign applied: '-' and 12 34 give -12340,
  // Kelvane's sign byte 1 and 02 35 give -2350. A zero sensor, a sign other than '+' or '-', or a
  // short block yields no point, and the zero-sensor case shows that check comes before the BCD
  // parse; only a value that does not parse is damage. With both real counts zero, the all-ones
  // wide block gives no inputs or outputs at all.
  const std::vector<Case> cases{
      // Inputs and outputs; from firmware 708 inputs at byte 0, outputs at 2, voltage at 4.
      {"Zarn110", ztZarn110, 720, {0x05, 0, 0x02, 0, 0x12, 0x34},
       {In(1, H), In(2, L), In(3, H), Out(1, L), Out(2, H), "|", "voltage 1843"}},
      {"Zarn110 voltage scaled from 734", ztZarn110, 734, {0x05, 0, 0x02, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0},
       {In(1, H), In(2, L), In(3, H), Out(1, L), Out(2, H), "|", "voltage 1974"}},
      // Below 708 inputs at byte 8, outputs at 9, voltage at 10.
      {"Zarn140 below 708", ztZarn140, 600, {0, 0, 0, 0, 0, 0, 0, 0, 0x1F, 0x09, 0x00, 0x50},
       {In(1, H), In(2, H), In(3, H), In(4, H), In(5, L), Out(1, H), Out(2, L), Out(3, L), Out(4, H), "|",
        "voltage 74"}},
      {"Zarn140 input 5 high when bit 4 is clear", ztZarn140, 720, {0x00, 0, 0x00, 0, 0, 0},
       {In(1, L), In(2, L), In(3, L), In(4, L), In(5, H), Out(1, L), Out(2, L), Out(3, L), Out(4, L), "|",
        "voltage 0"}},
      {"relay panel", ztRelayPanel, 720, {0x02, 0, 0x01, 0, 0x12, 0x34}, {In(0, L), In(1, H), Out(0, H), "|"}},
      {"wide: the real inputs and outputs", ztZarn130, 732, {0x05, 0x01, 0x02, 0, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {In(1, H), In(2, L), In(3, H), In(4, L), In(5, L), In(6, L), In(7, L), In(8, H), In(9, L), Out(1, L),
        Out(2, H), Out(3, L), "|", "voltage 1792"},
       "", 10, 4},
      {"wide without real inputs", ztZarn130, 732, {0xFF, 0x7F, 0xFF, 0x7F, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {"|", "voltage 1792"}},
      {"Zarn50", ztZarn50, 720, {0x01, 0, 0x03, 0, 0, 0}, {In(1, H), Out(1, H), Out(2, H), "|", "voltage 0"}},
      {"alarm panel voltage", ztAlarmPanel, 720, {0, 0, 0, 0, 0x01, 0x02}, {"|", "voltage 383"}},
      // Zarn160 zone lines: from 708 bits 5..7 of the input bytes, voltage from byte 5.
      {"Zarn160 from 708", ztZarn160, 720, {0x61, 0x40, 0x1F, 0, 0, 50},
       {In(1, H), In(2, L), In(3, L), In(4, L), In(5, H), Out(1, H), Out(2, H), Out(3, H), Out(4, H), Out(5, H),
        "|", In(8, ieOpen), In(9, ieArm), "voltage 280"}},
      // Below 708 one zone byte at 10: a zone and its arm output, or a line.
      {"Zarn160 siren zone", ztZarn160, 600, {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0x6E, 37},
       {In(1, L), In(2, L), In(3, L), In(4, L), In(5, L), Out(1, L), Out(2, L), Out(3, L), Out(4, L), Out(5, L),
        "|", In(12, 4), Out(7, H), "voltage 207"}},
      {"Zarn160 zone 2", ztZarn160, 600, {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0x51, 0},
       {In(1, L), In(2, L), In(3, L), In(4, L), In(5, L), Out(1, L), Out(2, L), Out(3, L), Out(4, L), Out(5, L),
        "|", In(7, 3), Out(6, ieDisarm), "voltage 0"}},
      {"Zarn160 line", ztZarn160, 600, {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0x3A, 0},
       {In(1, L), In(2, L), In(3, L), In(4, L), In(5, L), Out(1, L), Out(2, L), Out(3, L), Out(4, L), Out(5, L),
        "|", In(21, 8), "voltage 0"}},
      {"Zarn160 zone 6 does not exist", ztZarn160, 600, {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0x70},
       {In(1, L), In(2, L), In(3, L), In(4, L), In(5, L), Out(1, L), Out(2, L), Out(3, L), Out(4, L), Out(5, L),
        "|", "zone 6"}},
      // Zarn180: four zone bytes from byte 6.
      {"Zarn180 zones", ztZarn180, 720, {0, 0, 0, 0, 0x00, 0x00, 0x01, 0x42, 0x04, 0x00},
       {"|", In(10, ieShort), In(14, ieShort), In(15, ieShort), Out(11, ieDisarm), In(11, ieNormal),
        In(16, ieNormal), In(17, ieNormal), Out(12, ieArm), In(12, ieAlarm), In(18, ieAlarm), In(19, ieNormal),
        Out(13, ieDisarm), In(13, ieDisabled), In(20, ieDisabled), In(21, ieDisabled), Out(14, ieDisabled),
        "voltage 0"}},
      {"Zarn180 block ends after zone 2", ztZarn180, 720, {0, 0, 0, 0, 0x00, 0x00, 0x01, 0x42},
       {"|", In(10, ieShort), In(14, ieShort), In(15, ieShort), Out(11, ieDisarm), In(11, ieNormal),
        In(16, ieNormal), In(17, ieNormal), Out(12, ieArm), "voltage 0"}},
      {"Zarn115 zone", ztZarn115, 720, {0, 0, 0, 0, 0, 0, 0x48},
       {"|", In(6, ieAlarm), In(7, ieNormal), In(8, ieAlarm), Out(5, ieArm), "voltage 0"}},
      // Temperature module: sensor at byte 8, sign at 9, BCD value at 10 and 11.
      {"climate below zero", ztTempRh, 720, {0, 0, 0, 0, 0, 0, 0, 0, 3, '-', 0x12, 0x34}, {"|", In(3, -12340)}},
      {"climate above zero", ztTempRh, 720, {0, 0, 0, 0, 0, 0, 0, 0, 3, '+', 0x00, 0x21}, {"|", In(3, 210)}},
      {"climate without a sign", ztTempRh, 720, {0, 0, 0, 0, 0, 0, 0, 0, 3, 'x', 0x12, 0x34}, {"|"}},
      {"climate without a sensor", ztTempRh, 720, {0, 0, 0, 0, 0, 0, 0, 0, 0, '+', 0x1A, 0x34}, {"|"}},
      {"climate short", ztTempRh, 720, {0, 0, 0, 0, 0, 0, 0, 0, 3, '+', 0x12}, {"|"}},
      {"climate value not BCD", ztTempRh, 720, {0, 0, 0, 0, 0, 0, 0, 0, 3, '+', 0x1A, 0x34}, {},
       "the temperature value 1A34 does not parse"},
      // Kelvane: sign, temperature, humidity.
      {"Kelvane", ztKelvane, 720, {1, 0x02, 0x35, 0x04, 0x50}, {"|", In(1, -2350), In(2, 4500)}},
      {"Kelvane above zero", ztKelvane, 720, {0, 0x00, 0x21, 0x00, 0x55}, {"|", In(1, 210), In(2, 550)}},
      {"Kelvane short", ztKelvane, 720, {1, 0x02, 0x35, 0x04}, {"|"}},
      {"Kelvane temperature not BCD", ztKelvane, 720, {1, 0x02, 0x3A, 0x04, 0x50}, {},
       "the temperature 23A does not parse"},
      {"Kelvane humidity not BCD", ztKelvane, 720, {1, 0x02, 0x35, 0x0B, 0x50}, {},
       "the humidity B50 does not parse"},
      // Gas module: its 12 digit bytes.
      {"Vapreo", ztVapreo, 720, {2, 0, 0, 2, 0, 0, 1, 0, 0, 1, 5, 0}, {"|", In(1, 75), In(2, 111), "gas 75 111"}},
      {"Vapreo without a reading", ztVapreo, 720, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {"|", "gas 0 0"}},
      {"Vapreo short", ztVapreo, 720, {2, 0, 0, 2, 0, 0, 1, 0, 0, 1, 5}, {"|"}},
      {"MF reader card lost", ztMFReader, 720, {0}, {"|", "card lost"}},
      {"MF reader card present", ztMFReader, 720, {1}, {"|"}},
      {"MF reader empty", ztMFReader, 720, {}, {"|"}},
      // A block too short for a field leaves the field out.
      {"Zarn110 empty", ztZarn110, 720, {}, {"|"}},
      {"Zarn110 inputs only", ztZarn110, 720, {0x07, 0}, {In(1, H), In(2, H), In(3, H), "|"}},
      {"Zarn110 no voltage", ztZarn110, 720, {0x07, 0, 0x00, 0, 0x12}, {In(1, H), In(2, H), In(3, H), Out(1, L),
                                                                         Out(2, L), "|"}},
      {"wide one input byte", ztZarn130, 732, {0x05}, {"|"}, "", 10, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Unlike DecodeGasLevels, a status block too short for a field is not damaged: the field is
    // left out, as the short Vapreo, Kelvane and Zarn110 cases show.
    const auto r =
        zarn200::DecodeStatusBlock(Zarn200Model(c.Type), c.Firmware, Span(c.Bytes), c.RealInputs, c.RealOutputs);
    if (Verdict(r, c.Damaged)) {
      // The whole value list is compared in order, so both an extra point and a missing one fail
      // the case.
      EXPECT_EQ(Values(*r.Value), c.Want);
    }
  }
}

TEST(Zarn200DecodeStatus, StatusBlockFitsEveryRow) {
  // The longest block at every firmware form, all bits set, for every row and
  // for a row with the most inputs and outputs and the most zones.
  const std::vector<uint8_t> ones(64, 0xFF);
  // Every table row, plus a default row given four inputs and the Zarn180 zones, which has the
  // most inputs, outputs and zones.
  std::vector<TZarn200Model> rows(kZarn200Models.begin(), kZarn200Models.end());
  TZarn200Model most;
  most.StatusIO = TStatusIO::FourInputs;
  most.Zones = TZoneForm::Zarn180;
  rows.push_back(most);
  for (const TZarn200Model& m : rows) {
    // One firmware from each layout form: below 600, 600 up to 708, from 708, from 732 and from
    // 734.
    for (int32_t fw : {500, 600, 720, 732, 734}) {
      SCOPED_TRACE(std::to_string(m.Type) + " " + std::to_string(fw));
      const auto r = zarn200::DecodeStatusBlock(m, fw, Span(ones), 255, 255);
      // A damaged result has no value and is skipped; this test only checks that a decoded block
      // never holds more than kMaxPoints points.
      if (r.Value) {
        EXPECT_LE(r.Value->Count, zarn200::TStatusBlock::kMaxPoints);
      }
    }
  }
  // With real counts zero the synthetic row at 720 fills the block exactly, so lowering kMaxPoints
  // makes this test fail.
  const auto r = zarn200::DecodeStatusBlock(most, 720, Span(ones), 0, 0);
  ASSERT_TRUE(r.Value);
  EXPECT_EQ(r.Value->Count, zarn200::TStatusBlock::kMaxPoints);
}

TEST(Zarn200DecodeStatus, ZoneEvent) {
  using S = std::array<uint8_t, 8>;
  struct Case {
    const char* Name;
    TControllerType Type;
    uint8_t Zone, Flags;
    S Stored;
    // After is the stored states as the decoder returns them.
    std::vector<std::string> Want;  // input, door or not, event kind
    S After;
  };
  // Writes one decoded input as its number, "door" when DoorOfInput is set, and the event kind as
  // a number.
  auto ev = [](int input, bool door, TEvents kind) {
    return std::to_string(input) + (door ? " door " : " ") + std::to_string(static_cast<int>(kind));
  };
  const S none{};
  const S lines1{ieAlarm, ieAlarm, 0, 0, 0, 0, 0, 0};
  const S zone2line1{0, 0, ieAlarm, 0, 0, 0, 0, 0};
  // On Zarn180 a line event is raised only on a change: alarm over a stored normal raises
  // detected, normal over a stored alarm raises sensor normal and is stored, a line already in
  // alarm raises nothing, and normal over a stored zero raises nothing and stores nothing. A
  // disabled zone raises nothing and leaves the stored state as it was.
  const std::vector<Case> cases{
      // Zarn180: zone Z on input Z + 9, its lines on 2Z + 12 and 2Z + 13, the siren on 22.
      {"siren on", ztZarn180, 5, 0x40, none, {ev(22, false, eSirenOn)}, none},
      {"siren off", ztZarn180, 5, 0x00, none, {ev(22, false, eSirenOff)}, none},
      {"line short", ztZarn180, 2, 0x01, none, {ev(11, true, eLineShort)}, none},
      {"line open", ztZarn180, 2, 0x20, none, {ev(11, true, eLineOpen)}, none},
      {"normal after alarms", ztZarn180, 1, 0x02, S{ieAlarm, ieAlarm, 0, 0, 0, 0, 0, 0},
       {ev(14, true, eSensorNormal), ev(15, true, eSensorNormal), ev(10, true, eLineNormal)},
       S{ieNormal, ieNormal, 0, 0, 0, 0, 0, 0}},
      {"normal", ztZarn180, 1, 0x42, zone2line1, {ev(10, true, eLineNormal)}, zone2line1},
      {"line 1 alarm, line 2 back to normal", ztZarn180, 3, 0x04, S{0, 0, 0, 0, ieNormal, ieAlarm, 0, 0},
       {ev(18, true, eDetectedSensor), ev(19, true, eSensorNormal)}, S{0, 0, 0, 0, ieAlarm, ieNormal, 0, 0}},
      {"both lines alarm, line 1 already", ztZarn180, 4, 0x10, S{0, 0, 0, 0, 0, 0, ieAlarm, 0},
       {ev(21, true, eDetectedSensor)}, S{0, 0, 0, 0, 0, 0, ieAlarm, ieAlarm}},
      {"zone disabled", ztZarn180, 1, 0x00, S{ieAlarm, 0, 0, 0, 0, 0, 0, 0}, {}, S{ieAlarm, 0, 0, 0, 0, 0, 0, 0}},
      // Zarn115: zone 1 on input 6, its lines on 7 and 8, the siren on 9.
      {"Zarn115 line 2 alarm", ztZarn115, 1, 0x48, none, {ev(8, true, eDetectedSensor)},
       S{0, ieAlarm, 0, 0, 0, 0, 0, 0}},
      {"Zarn115 siren", ztZarn115, 5, 0x40, none, {ev(9, false, eSirenOn)}, none},
      // Zarn160: the flags name sensors, tampers and doors; door 0 throughout.
      {"Zarn160 siren zone", ztZarn160, 5, 0x7F, none,
       {ev(8, false, eDetectedSensor), ev(9, false, eDetectedSensor), ev(10, false, eDetectedSensor),
        ev(11, false, eDetectedSensor), ev(6, false, eTamperAlarm), ev(7, false, eTamperAlarm),
        ev(2, false, eForcedDoorOpened), ev(4, false, eForcedDoorOpened), ev(12, false, eSirenOn)},
       none},
      {"Zarn160 zone 3", ztZarn160, 3, 0x3F, none,
       {ev(7, false, eLineShort), ev(7, false, eLineNormal), ev(12, false, eDetectedSensor),
        ev(13, false, eDetectedSensor), ev(12, false, eDetectedSensor), ev(13, false, eDetectedSensor),
        ev(7, false, eLineOpen)},
       none},
      {"Zarn160 keeps no line states", ztZarn160, 1, 0x02, lines1, {ev(6, false, eLineNormal)}, lines1},
  };
  // The same seven time-stamp bytes as the poll-record tests; every valid case below expects their
  // decoded time.
  const std::vector<uint8_t> stamp{0x30, 0x45, 0x13, 0x04, 0x29, 0x02, 0x24};
  // Time at 9, zone at 26 and flags at 27; a record cut below kZoneEventLength loses those fields,
  // as the 27-byte bad case does.
  auto record = [&](uint8_t zone, uint8_t flags, size_t size = zarn200::kZoneEventLength) {
    std::vector<uint8_t> d(size, 0);
    for (size_t i = 0; i < stamp.size() && 9 + i < size; ++i) d[9 + i] = stamp[i];
    if (size > 26) d[26] = zone;
    if (size > 27) d[27] = flags;
    return d;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> d = record(c.Zone, c.Flags);
    const auto r = zarn200::DecodeZoneEvent(Zarn200Model(c.Type), Span(d), c.Stored);
    // Every case here must decode, so a damaged result stops the case before its inputs are read.
    ASSERT_TRUE(r.Value) << r.Damaged;
    std::vector<std::string> got;
    // Only the first Count entries of Inputs are valid and compared.
    for (size_t k = 0; k < r.Value->Count; ++k) {
      const zarn200::TZoneEventInput& in = r.Value->Inputs[k];
      got.push_back(ev(in.Input, in.DoorOfInput, in.Kind));
    }
    EXPECT_EQ(got, c.Want);
    EXPECT_EQ(r.Value->LastZoneStatus, c.After);
    EXPECT_EQ(r.Value->Time, TDateTime(2024, 2, 29, 13, 45, 30));
  }

  struct Bad {
    const char* Name;
    TControllerType Type;
    std::vector<uint8_t> Bytes;
    std::string Damaged{};
  };
  // Zone 0 is refused on every row; Zarn160 takes zones up to 5, and Zarn115 refuses zone 2
  // although it takes zone 5 as its siren in the cases above.
  const std::vector<Bad> bad{
      {"27 bytes", ztZarn180, record(1, 0x02, 27), "record of 27 bytes too short"},
      {"empty", ztZarn160, {}, "record of 0 bytes too short"},
      {"zone 0", ztZarn180, record(0, 0x02), "zone 0 does not exist"},
      {"zone 6", ztZarn160, record(6, 0x02), "zone 6 does not exist"},
      {"Zarn115 zone 2", ztZarn115, record(2, 0x02), "zone 2 does not exist"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.Name);
    // A stored state of all zeros is passed, since each bad record is judged only by the damage
    // reason.
    const auto r = zarn200::DecodeZoneEvent(Zarn200Model(c.Type), Span(c.Bytes), S{});
    Verdict(r, c.Damaged);
  }
}
