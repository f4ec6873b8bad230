// The event table: one event record per row, built by the simulator (or by
// hand at fixed data bytes), handed to the poll decoder of a driver set up as
// the model; the row lists every callback raised with its door, reader or
// input, user text, PIN, time and kind.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Harness.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200events;

namespace {

// Raw and Card stamp every record with this device time, and the Rec builders pass it too; kTS is
// the text the expected lines carry for it.
const zsim::DevTime kT{2024, 2, 29, 13, 45, 30, 4};
const std::string kTS = "2024-02-29 13:45:30";
// Rows whose record carries no time, such as the MF reader rows, expect this clock time of the
// fake platform instead of kTS.
const std::string kNow = "2025-03-03 08:00:00";  // the fake platform's local time
// Ten decimal digits that come back as the user text on card rows; on Zarn160 arm rows two of its
// digits are overwritten by the zone and state bytes.
const std::string kCard = "0000001234";

// Formats the line the recorder writes for a user callback; door and reader print with %u, so a
// lift number such as 0x1234567 appears as its decimal value.
std::string UserLine(uint32_t door, uint32_t reader, const std::string& user, const std::string& pin, TEvents kind,
              const std::string& t = kTS) {
  return testsupport::TEventRecorder::Line("user door=%u reader=%u user=%s pin=%s time=%s kind=%d", door, reader, user.c_str(), pin.c_str(),
                     t.c_str(), static_cast<int>(kind));
}
// Formats an input callback line; value defaults to 2, which the input rows expect everywhere
// except the analog and gas rows, and time defaults to kTS.
std::string InputLine(int32_t in, int32_t door, TEvents kind, int32_t value = 2, const std::string& t = kTS) {
  return testsupport::TEventRecorder::Line("input %d door=%d time=%s kind=%d value=%d", in, door, t.c_str(), static_cast<int>(kind), value);
}
// An error callback line holds only the kind and the numeric code, with no time.
std::string ErrorLine(TControllerErrors kind, uint32_t code) {
  return testsupport::TEventRecorder::Line("error kind=%d code=%u", static_cast<int>(kind), code);
}
// Type, number and state of the I/O line are fixed at 0; only the value varies, and the
// vending-button rows take it from the reader byte.
std::string IoLine(int value) { return testsupport::TEventRecorder::Line("io type=0 n=0 state=0 value=%d", value); }

using Build = std::function<std::string(zsim::DeviceStore&)>;

// One table row: a profile for a fresh driver, a builder for the raw record bytes, and the exact
// ordered lines one poll must raise; an empty Expect means the record must raise nothing.
struct Row {
  std::string Name;
  zsim::Profile Profile;
  Build Record;
  std::vector<std::string> Expect;
  // Runs on the driver before the record is built and polled, to seed state such as the last card
  // or the temperature limits and sensor cards.
  std::function<void(TZarn200&)> Setup = nullptr;
  // Runs after the lines are compared, to check state the poll left behind, such as FLastCard or a
  // latch in FIFlags.
  std::function<void(TZarn200&)> After = nullptr;
};

// Builds a record with any event code through NewRecord, filling in time kT, card kCard, PIN 1234
// and reader 1, then lets more overwrite fields; it serves codes that have no dedicated simulator
// call.
Build Raw(uint8_t code, std::function<void(zsim::Record&)> more = nullptr) {
  return [code, more](zsim::DeviceStore& s) {
    zsim::Record r = s.NewRecord(code);
    r.Time(kT).Card(kCard).Pin("1234").Reader(1);
    if (more) more(r);
    return r.Bytes();
  };
}
// Builds the card read through the simulator's CardRead, so the code and layout follow the
// profile; more can then overwrite the reader byte or other fields.
Build Card(int reader, zsim::ReadKind kind, std::function<void(zsim::Record&)> more = nullptr) {
  return [=](zsim::DeviceStore& s) {
    zsim::Record r = s.CardRead(reader, kCard, "1234", kind, kT);
    if (more) more(r);
    return r.Bytes();
  };
}
// Turns any store call that returns a Record into a Build by taking its bytes.
Build Rec(std::function<zsim::Record(zsim::DeviceStore&)> f) {
  return [f](zsim::DeviceStore& s) { return f(s).Bytes(); };
}

// Each row gets its own TDetachedZarn200, so a latch or last card from one row never reaches the
// next; Setup runs first, the record is then built from that driver's store and fed in one Poll,
// and a mismatch prints the data in hex.
void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TDetachedZarn200 b(row.Profile);
    if (row.Setup) row.Setup(b.z);
    const std::string data = row.Record(b.store);
    b.Poll(data);
    EXPECT_EQ(b.log.Lines, row.Expect) << Hex(data);
    if (row.After) row.After(b.z);
  }
}

// One-letter names for the four read outcomes used in the Card rows.
const zsim::ReadKind G = zsim::ReadKind::Granted, D = zsim::ReadKind::Denied, S = zsim::ReadKind::Schedule,
                     A = zsim::ReadKind::Antipassback;

}  // namespace

// A granted read stores the card in FLastCard and a denied read leaves it at ten zeros; the
// overtime row for door 2 reports whatever FLastCard holds, seeded here by Setup. At this firmware
// a forced open on door 1 reports input 2 on door 2 and leaves latch FIFlags[0] at 0. Power-on and
// PC-output lines carry PIN 7391, and code 0x85 gives the same line as a grant on reader 1.
TEST(Zarn200EventTable, Zarn110Firmware650) {
  const zsim::Profile p = ProfileOf("Zarn110-650");  // mode 2: readers 1, 2 on doors 1, 2
  // SystemInfo item 1 maps states 0 and 1 to codes 34 and 33, item 2 maps state 1 to 35 and state
  // 7 to 36, item 3 gives 37, and item 9 raises nothing. The duress error for readers 3/4 is
  // reported on door and reader 4, a lift grant takes its door from byte 26, and codes 0, 20, 29,
  // 39, 40, 59, 64 and 100 all end as custom error 666.
  RunRows({
      {"card granted reader 1", p, Card(1, G), {UserLine(1, 1, kCard, "1234", eAccessGranted)},
       nullptr, [](TZarn200& z) { EXPECT_EQ(TZarn200Peer::FLastCard(z), kCard); }},
      {"card granted reader 2", p, Card(2, G), {UserLine(2, 2, kCard, "1234", eAccessGranted)}},
      {"denied reader 1", p, Card(1, D), {UserLine(1, 1, kCard, "1234", eAccessDenied)},
       nullptr, [](TZarn200& z) { EXPECT_EQ(TZarn200Peer::FLastCard(z), "0000000000"); }},
      {"schedule reader 1", p, Card(1, S), {UserLine(1, 1, kCard, "1234", eInvalidTimeschedule)}},
      {"antipassback reader 1", p, Card(1, A), {UserLine(1, 1, kCard, "1234", eAntipassbackIn)}},
      {"denied reader 2", p, Card(2, D), {UserLine(2, 2, kCard, "1234", eAccessDenied)}},
      {"schedule reader 2", p, Card(2, S), {UserLine(2, 2, kCard, "1234", eInvalidTimeschedule)}},
      {"antipassback reader 2", p, Card(2, A), {UserLine(2, 2, kCard, "1234", eAntipassbackOut)}},
      {"raw code with bit 7", p, Raw(0x85), {UserLine(1, 1, kCard, "1234", eAccessGranted)}},
      {"overtime door 1", p, Rec([](auto& s) { return s.Overtime(1, 1, kT); }),
       {UserLine(1, 0, "0000000000", "", eOvertimeDoorOpen)}},
      {"overtime door 2 reports the last granted card", p, Rec([](auto& s) { return s.Overtime(2, 2, kT); }),
       {UserLine(2, 0, "0000009999", "", eOvertimeDoorOpen)}, [](TZarn200& z) { TZarn200Peer::FLastCard(z) = "0000009999"; }},
      {"exit door 1", p, Rec([](auto& s) { return s.Exit(1, 1, kT); }), {InputLine(1, 1, eExitButton)}},
      {"exit door 2", p, Rec([](auto& s) { return s.Exit(2, 2, kT); }), {InputLine(2, 2, eExitButton)}},
      {"forced door 1 (below 711: input 2)", p, Rec([](auto& s) { return s.ForcedOpen(1, 1, kT); }),
       {InputLine(2, 2, eForcedDoorOpened)}, nullptr, [](TZarn200& z) { EXPECT_EQ(TZarn200Peer::FIFlags(z)[0], 0); }},
      {"forced door 2 (input 4)", p, Rec([](auto& s) { return s.ForcedOpen(2, 2, kT); }),
       {InputLine(4, 0, eForcedDoorOpened)}},
      {"emergency", p, Rec([](auto& s) { return s.Emergency(kT); }), {InputLine(3, 0, eFire)}},
      {"AC fail", p, Rec([](auto& s) { return s.SystemInfo(1, 0, kT); }), {ErrorLine(ceCtrlError, 34)}},
      {"AC ok", p, Rec([](auto& s) { return s.SystemInfo(1, 1, kT); }), {ErrorLine(ceCtrlError, 33)}},
      {"battery ok", p, Rec([](auto& s) { return s.SystemInfo(2, 1, kT); }), {ErrorLine(ceCtrlError, 35)}},
      {"battery fail", p, Rec([](auto& s) { return s.SystemInfo(2, 7, kT); }), {ErrorLine(ceCtrlError, 36)}},
      {"battery disconnected", p, Rec([](auto& s) { return s.SystemInfo(3, 0, kT); }), {ErrorLine(ceCtrlError, 37)}},
      {"other system information", p, Rec([](auto& s) { return s.SystemInfo(9, 1, kT); }), {}},
      {"sensor input 3", p, Raw(27), {InputLine(3, 0, eDetectedSensor)}},
      {"sensor input 4", p, Raw(28), {InputLine(4, 0, eDetectedSensor)}},
      {"power on", p, Raw(30), {UserLine(1, 0, "Power On", "7391", eElectricStoppage)}},
      {"output 3 on from the PC", p, Rec([](auto& s) { return s.OutputFromPC(3, 1, kT); }),
       {UserLine(1, 0, "Alarm relay #3 Active from PC", "7391", eOpenFromPC)}},
      {"output 2 off from the PC", p, Rec([](auto& s) { return s.OutputFromPC(2, 0, kT); }),
       {UserLine(2, 0, "Door relay #2 Inactive from PC", "7391", eCloseFromPC)}},
      {"duress reader 1", p, Raw(1), {UserLine(1, 1, "Reader#1 Duress OK", "", eDuress)}},
      {"duress error reader 1", p, Raw(2), {UserLine(1, 1, "Reader#1 Duress Error", "", eDuress)}},
      {"duress reader 2", p, Raw(3), {UserLine(2, 2, "Reader#2 Duress OK", "", eDuress)}},
      {"duress error reader 2", p, Raw(4), {UserLine(2, 2, "Reader#2 Duress Error", "", eDuress)}},
      {"duress reader 3", p, Raw(32), {UserLine(3, 3, "Reader#3 Duress OK", "", eDuress)}},
      {"duress reader 4", p, Raw(33), {UserLine(4, 4, "Reader#4 Duress OK", "", eDuress)}},
      {"duress error readers 3/4", p, Raw(38), {UserLine(4, 4, "Reader#3/4 Duress Error", "", eDuress)}},
      {"vending button", p, Raw(65, [](auto& r) { r.Reader(0x55); }), {IoLine(0x55)}},
      {"arm denied below 713", p, Raw(67, [](auto& r) { r.Reader(2); }), {UserLine(2, 2, kCard, "", comm::eArmDenied)}},
      {"lift granted (door = byte 26)", p, Raw(41, [](auto& r) { r.Field(26, Bytes({9})); }),
       {UserLine(9, 1, kCard, "", eAccessGranted)}},
      {"lift denied (door = lift number)", p, Rec([](auto& s) { return s.Lift(2, false, 0x1234567, kCard, kT); }),
       {UserLine(0x1234567, 2, kCard, "", eAccessDenied)}},
      {"1-wire error", p, Raw(45), {ErrorLine(ceCtrlError, 45)}},
      {"event 0", p, Raw(0), {ErrorLine(ceCustomError, 666)}},
      {"event 20", p, Raw(20), {ErrorLine(ceCustomError, 666)}},
      {"event 29", p, Raw(29), {ErrorLine(ceCustomError, 666)}},
      {"event 39", p, Raw(39), {ErrorLine(ceCustomError, 666)}},
      {"event 40", p, Raw(40), {ErrorLine(ceCustomError, 666)}},
      {"event 59", p, Raw(59), {ErrorLine(ceCustomError, 666)}},
      {"event 64", p, Raw(64), {ErrorLine(ceCustomError, 666)}},
      {"event 100 (no row)", p, Raw(100), {ErrorLine(ceCustomError, 666)}},
  });
}

// At firmware 590, denied and schedule reads report door(1), which is 0 in mode 0, while
// antipassback reports 1; at 650 these cases swap. Each row pins which source a given firmware
// uses, and the 590 rows also expect an empty PIN.
TEST(Zarn200EventTable, DoorOfReadersOneAndTwoByFirmware) {
  // Without doors (mode 0) the door of reader 1 is 0, so door(1) and 1 differ.
  RunRows({
      {"590 denied: door(1)", ProfileOf("Zarn110-650", 590, 0), Card(1, D, [](auto& r) { r.Reader(0x41); }),
       {UserLine(0, 0x41, kCard, "", eAccessDenied)}},
      {"590 schedule: door(1)", ProfileOf("Zarn110-650", 590, 0), Card(1, S), {UserLine(0, 1, kCard, "", eInvalidTimeschedule)}},
      {"590 antipassback: 1", ProfileOf("Zarn110-650", 590, 0), Card(1, A), {UserLine(1, 1, kCard, "", eAntipassbackIn)}},
      {"650 denied: 1", ProfileOf("Zarn110-650", 650, 0), Card(1, D), {UserLine(1, 1, kCard, "1234", eAccessDenied)}},
      {"650 schedule: 1", ProfileOf("Zarn110-650", 650, 0), Card(1, S), {UserLine(1, 1, kCard, "1234", eInvalidTimeschedule)}},
      {"650 antipassback: door(1)", ProfileOf("Zarn110-650", 650, 0), Card(1, A), {UserLine(0, 1, kCard, "1234", eAntipassbackIn)}},
      // Below 600 a card read carries the whole reader byte and no PIN.
      {"590 granted", ProfileOf("Zarn110-650", 590), Card(1, G, [](auto& r) { r.Reader(0x41); }),
       {UserLine(1, 0x41, kCard, "", eAccessGranted)}},
      {"590 power on", ProfileOf("Zarn110-650", 590), Raw(30), {UserLine(1, 0, "Power On", "", eElectricStoppage)}},
  });
}

// At 715, overtime on door 2 sets latch FIFlags[5] to 2 and a forced open on door 1 sets
// FIFlags[0] to 2, reporting input 2 on door 1 rather than on door 2 as at 650; duress code 1, and
// code 32 at 713, both end as custom error 666.
TEST(Zarn200EventTable, Zarn110Firmware715And733) {
  const zsim::Profile p = ProfileOf("Zarn110-715");
  const zsim::Profile q = ProfileOf("Zarn110-733");
  RunRows({
      {"715 granted reader 1", p, Card(1, G), {UserLine(1, 1, kCard, "1234", eAccessGranted)}},
      {"715 denied reader 2", p, Card(2, D), {UserLine(2, 2, kCard, "1234", eAccessDenied)}},
      {"715 overtime latches door 2", p, Rec([](auto& s) { return s.Overtime(2, 2, kT); }),
       {UserLine(2, 0, "0000000000", "", eOvertimeDoorOpen)}, nullptr,
       [](TZarn200& z) { EXPECT_EQ(TZarn200Peer::FIFlags(z)[5], 2); }},
      {"715 forced latches door 1", p, Rec([](auto& s) { return s.ForcedOpen(1, 1, kT); }),
       {InputLine(2, 1, eForcedDoorOpened)}, nullptr, [](TZarn200& z) { EXPECT_EQ(TZarn200Peer::FIFlags(z)[0], 2); }},
      {"715 exit door 1", p, Rec([](auto& s) { return s.Exit(1, 1, kT); }), {InputLine(1, 1, eExitButton)}},
      {"715 exit door 2", p, Rec([](auto& s) { return s.Exit(2, 2, kT); }), {InputLine(2, 2, eExitButton)}},
      {"715 duress is 666", p, Raw(1), {ErrorLine(ceCustomError, 666)}},
      {"713 raw 32 is 0", ProfileOf("Zarn110-715", 713), Raw(32), {ErrorLine(ceCustomError, 666)}},
      {"733 granted", q, Card(1, G), {UserLine(1, 1, kCard, "1234", eAccessGranted)}},
      // The same record by hand: code at 10, time at 11, card at 18, reader at 28, PIN at 29.
      {"733 fields at their bytes", q,
       [](zsim::DeviceStore&) {
         // 38 zeroed bytes; only the code, time, card, reader and PIN bytes are set, so every
         // other field reads 0.
         std::string d(38, '\0');
         d[10] = 3;
         d.replace(11, 7, kT.Bcd());
         // The card digits go in as the values 0..9, one per byte and not as ASCII, and are read
         // back as the text kCard.
         for (size_t i = 0; i < 10; ++i) d[18 + i] = static_cast<char>(kCard[i] - '0');
         d[28] = 2;
         // The PIN is two packed decimal bytes, 0x56 and 0x78, read back as "5678"; code 3 with
         // reader byte 2 is expected as a grant on door 1, reader 2.
         d[29] = 0x56;
         d[30] = 0x78;
         return d;
       },
       {UserLine(1, 2, kCard, "5678", eAccessGranted)}},
      {"733 output 3 on (nibbles of byte 28)", q, Rec([](auto& s) { return s.OutputFromPC(3, 1, kT); }),
       {UserLine(1, 0, "Alarm relay #3 Active from PC", "7391", eOpenFromPC)}},
      {"733 emergency", q, Rec([](auto& s) { return s.Emergency(kT); }), {InputLine(3, 0, eFire)}},
  });
}

// With hardware version 9, reader byte 0x41 gives eAccessGranted and 0x01 gives eCheckIn, both on
// reader 1; the two bytes differ only in bit 6 (0x40).
TEST(Zarn200EventTable, TwoReaderZarn130WithHardwareVersion9) {
  const zsim::Profile p = ProfileOf("Zarn130-715");
  RunRows({
      {"reader byte 0x41", p, Card(1, G, [](auto& r) { r.Reader(0x41); }), {UserLine(1, 1, kCard, "1234", eAccessGranted)}},
      {"reader byte 0x01", p, Card(1, G, [](auto& r) { r.Reader(0x01); }), {UserLine(1, 1, kCard, "1234", eCheckIn)}},
  });
}

// On the Zarn180, code 32 with reader byte 0x01 gives disarm denied on door and reader 1, and with
// 0x12 gives arm denied with 18, the whole byte, as both door and reader. An exit on door 3
// reports input 5 on the Zarn180 but input 3 on the Zarn170, and emergency lands on input 5, 9 and
// 5 for the Zarn170, Zarn180 and Zarn115.
TEST(Zarn200EventTable, FourReaderModels) {
  const zsim::Profile z180 = ProfileOf("Zarn180-740");  // mode 4
  const zsim::Profile z180m2 = ProfileOf("Zarn180-714");  // mode 2
  const zsim::Profile z170 = ProfileOf("Zarn170-712");  // mode 4
  RunRows({
      {"180 disarm denied", z180, Raw(32, [](auto& r) { r.Reader(0x01); }), {UserLine(1, 1, kCard, "", eDisamDenied)}},
      {"180 arm denied", z180, Raw(32, [](auto& r) { r.Reader(0x12); }), {UserLine(18, 18, kCard, "", comm::eArmDenied)}},
      {"180 reader 3 granted", z180, Card(3, G, [](auto& r) { r.Reader(3); }),
       {UserLine(3, 3, kCard, "1234", eAccessGranted)}, nullptr, [](TZarn200& z) { EXPECT_EQ(TZarn200Peer::FLastCard(z), kCard); }},
      {"180 reader 4 schedule", z180, Card(4, S), {UserLine(4, 4, kCard, "1234", eInvalidTimeschedule)}},
      {"180 exit door 3", z180, Rec([](auto& s) { return s.Exit(3, 3, kT); }), {InputLine(5, 3, eExitButton)}},
      {"180 raw 27 is 63", z180, Raw(27), {ErrorLine(ceCustomError, 666)}},
      {"180 raw 20 stays 20", z180, Raw(20), {ErrorLine(ceCustomError, 666)}},
      {"180 arm zone 2", z180m2, Rec([](auto& s) { return s.Arm(2, true, kCard, kT); }), {UserLine(1, 2, kCard, "", eArm)}},
      {"180 disarm zone 3", z180m2, Rec([](auto& s) { return s.Arm(3, false, kCard, kT); }),
       {UserLine(2, 3, kCard, "", eDisarm)}},
      {"170 reader 3 granted", z170, Card(3, G), {UserLine(3, 3, kCard, "1234", eAccessGranted)}},
      {"170 reader 4 denied", z170, Card(4, D), {UserLine(4, 4, kCard, "1234", eAccessDenied)}},
      {"170 reader 4 antipassback", z170, Card(4, A), {UserLine(4, 4, kCard, "1234", eAntipassbackIn)}},
      {"170 duress reader 3", z170, Raw(13), {UserLine(3, 3, "Reader#3 Duress OK", "", eDuress)}},
      {"170 duress error 3/4", z170, Raw(20), {UserLine(4, 4, "Reader#3/4 Duress Error", "", eDuress)}},
      {"170 exit door 3", z170, Rec([](auto& s) { return s.Exit(3, 3, kT); }), {InputLine(3, 3, eExitButton)}},
      {"170 exit door 4", z170, Rec([](auto& s) { return s.Exit(4, 4, kT); }), {InputLine(4, 4, eExitButton)}},
      {"170 sensor input 3", z170, Raw(32), {InputLine(3, 3, eDetectedSensor)}},
      {"170 emergency: input 5", z170, Raw(19), {InputLine(5, 0, eFire)}},
      {"180 emergency: input 9", z180, Raw(19), {InputLine(9, 0, eFire)}},
      {"115 emergency: input 5", ProfileOf("Zarn115-720"), Raw(19), {InputLine(5, 0, eFire)}},
  });
}

// Arming zone 1 with the state on turns the fifth and sixth card digits of 0000001234 into 1 and
// 1, giving 0000111234; disarming zone 2 gives 0000201234. State byte 2 raises nothing, and on a
// Zarn110 code 35 also raises nothing.
TEST(Zarn200EventTable, Zarn160ArmByZoneAndState) {
  const zsim::Profile p = ProfileOf("Zarn160-650");
  // The zone and state bytes 20 and 21 lie inside the card field.
  RunRows({
      {"arm zone 1", p, Rec([](auto& s) { return s.Arm(1, true, kCard, kT); }), {UserLine(1, 1, "0000111234", "", eArm)}},
      {"disarm zone 2", p, Rec([](auto& s) { return s.Arm(2, false, kCard, kT); }),
       {UserLine(2, 2, "0000201234", "", eDisarm)}},
      {"other state", p, Raw(35, [](auto& r) { r.Field(20, Bytes({1, 2})); }), {}},
      {"other models: nothing", ProfileOf("Zarn110-650"), Raw(35), {}},
  });
}

// In mode 1 a relay grant reports the position of the mask bit plus one: 0x4 gives 3, 0x80000000
// gives 32, and 0 gives 0. Mode 3 reports the mask itself, and mode 0 drops the record. Relay
// grants carry PIN 7391 and leave FLastCard at zeros; denied codes 4 and 8 report door 1 with
// readers 1 and 2, and PC outputs follow the same per-mode rule.
TEST(Zarn200EventTable, RelayPanelFirmware736) {
  const zsim::Profile m1 = ProfileOf("RelayPanel-736", 0, 1);
  const zsim::Profile m3 = ProfileOf("RelayPanel-736", 0, 3);
  const zsim::Profile m0 = ProfileOf("RelayPanel-736", 0, 0);
  RunRows({
      {"mode 1 reader 1: relay number", m1, Rec([](auto& s) { return s.RelayCard(false, 0x4, kCard, kT); }),
       {UserLine(3, 1, kCard, "7391", eAccessGranted)}, nullptr, [](TZarn200& z) { EXPECT_EQ(TZarn200Peer::FLastCard(z), "0000000000"); }},
      {"mode 1 reader 2: highest relay", m1, Rec([](auto& s) { return s.RelayCard(true, 0x80000000, kCard, kT); }),
       {UserLine(32, 2, kCard, "7391", eAccessGranted)}},
      {"mode 1 no relay", m1, Rec([](auto& s) { return s.RelayCard(false, 0, kCard, kT); }),
       {UserLine(0, 1, kCard, "7391", eAccessGranted)}},
      {"mode 3: the mask", m3, Rec([](auto& s) { return s.RelayCard(false, 0x00010004, kCard, kT); }),
       {UserLine(0x00010004, 1, kCard, "7391", eAccessGranted)}},
      {"mode 0: nothing", m0, Rec([](auto& s) { return s.RelayCard(false, 0x4, kCard, kT); }), {}},
      {"denied reader 1", m1, Raw(4, [](auto& r) { r.Pin("4321"); }), {UserLine(1, 1, kCard, "4321", eAccessDenied)}},
      {"denied reader 2", m1, Raw(8), {UserLine(1, 2, kCard, "1234", eAccessDenied)}},
      {"lift 1 granted", m1, Rec([](auto& s) { return s.Lift(1, true, 0x123, kCard, kT); }),
       {UserLine(0x123, 1, kCard, "", eAccessGranted)}},
      {"lift 2 denied", m3, Rec([](auto& s) { return s.Lift(2, false, 0x40, kCard, kT); }),
       {UserLine(0x40, 2, kCard, "", eAccessDenied)}},
      {"output from the PC, mode 1", m1, Rec([](auto& s) { return s.RelayOutputFromPC(0x4, kT); }),
       {UserLine(3, 0, "No use #0 Inactive from PC", "7391", eOpenFromPC)}},
      {"output from the PC, mode 3", m3, Rec([](auto& s) { return s.RelayOutputFromPC(0x104, kT); }),
       {UserLine(0x104, 0, "No use #0 Inactive from PC", "7391", eOpenFromPC)}},
      {"output from the PC, mode 0", m0, Rec([](auto& s) { return s.RelayOutputFromPC(0x4, kT); }), {}},
  });
}

// Each byte of card8 prints as one hex digit, so 1,2,3,4,10,11,12,13 reads 1234ABCD; the reader
// bytes 0,0,1,2 give 0x12, and the PIN bytes 0,0,0,0,0,1,0,0 give 256, the hex digits 00000100.
// With an empty reader field the row expects reader 1, and codes 0 and 11 end as 666.
TEST(Zarn200EventTable, MFReaderVendingTemperatureVapreo) {
  const zsim::Profile mf = ProfileOf("MFReader-720");
  const std::string card8 = Bytes({1, 2, 3, 4, 10, 11, 12, 13});
  RunRows({
      {"MF accepted", mf, [&](auto& s) { return s.MF(5, card8, Bytes({0, 0, 1, 2}), Bytes({0, 0, 0, 0, 0, 1, 0, 0})); },
       {UserLine(5, 0x12, "1234ABCD", "256", eAccessGranted, kNow)}, nullptr,
       [](TZarn200& z) { EXPECT_EQ(TZarn200Peer::FLastCard(z), "1234ABCD"); }},
      {"MF refused", mf, [&](auto& s) { return s.MF(1, card8, "", Bytes({0, 0, 0, 0, 0, 0, 0, 9})); },
       {UserLine(1, 1, "1234ABCD", "9", eAccessDenied, kNow)}},
      {"MF code 0", mf, [&](auto& s) { return s.MF(0, card8, Bytes({0, 0, 0, 0}), Bytes({0, 0, 0, 0, 0, 0, 0, 0})); },
       {ErrorLine(ceCustomError, 666)}},
      {"MF code 11", mf, [&](auto& s) { return s.MF(11, card8, Bytes({0, 0, 0, 0}), Bytes({0, 0, 0, 0, 0, 0, 0, 0})); },
       {ErrorLine(ceCustomError, 666)}},
  });
  // A vending finish with result 1 joins its two numbers as 3/258 in the PIN field; result 2 is
  // reported as custom error 700, code 48 as 701, and code 49 hands the reader byte to the I/O
  // callback.
  const zsim::Profile v = ProfileOf("Vending-720");
  RunRows({
      {"balance request", v, Rec([](auto& s) { return s.VendingRequest(kCard, "5678", kT); }),
       {UserLine(1, 1, kCard, "5678", eVendingBalanceRequest)}},
      {"finish", v, Rec([](auto& s) { return s.VendingFinish(1, 3, 258, kCard, kT); }),
       {UserLine(1, 1, kCard, "3/258", eVendingFinish)}},
      {"finish with a failed result", v, Rec([](auto& s) { return s.VendingFinish(2, 3, 258, kCard, kT); }),
       {ErrorLine(ceCustomError, 700)}},
      {"vending error", v, Raw(48), {ErrorLine(ceCustomError, 701)}},
      {"vending button", v, Raw(49, [](auto& r) { r.Reader(7); }), {IoLine(7)}},
  });
  const zsim::Profile t = ProfileOf("TempRh-720");
  // Seeds the limits 5..25 and registers "0102030405060A" as card index 4; the sensor bytes
  // 1,2,3,4,5,6,10 match it at two hex digits per byte, so that sensor's readings land on input 4.
  auto limits = [](TZarn200& z) {
    TZarn200Peer::FTemperatureMax(z) = 25;
    TZarn200Peer::FTemperatureMin(z) = 5;
    auto c = std::make_unique<TRegisteredCard>();
    c->CardNumber = "0102030405060A";
    c->Index = 4;
    TZarn200Peer::FRegisteredCards(z)[c->CardNumber] = std::move(c);
  };
  const std::array<uint8_t, 7> sensor{1, 2, 3, 4, 5, 6, 10};
  // Values are scaled by 100, so 30 gives 3000 and -5 gives -500; the unregistered sensor reports
  // input 0, and -5, below the minimum 5, is expected as eAnalogLow with the same false argument
  // as the normal row.
  RunRows({
      {"analog high", t, Rec([&](auto& s) { return s.Analog(sensor, 30, true, kT); }),
       {InputLine(4, 0, eAnalogHigh, 3000)}, limits},
      {"analog normal", t, Rec([&](auto& s) { return s.Analog(sensor, 15, false, kT); }),
       {InputLine(4, 0, eAnalogNormal, 1500)}, limits},
      {"analog below zero, sensor not registered", t,
       Rec([](auto& s) { return s.Analog({9, 9, 9, 9, 9, 9, 9}, -5, false, kT); }), {InputLine(0, 0, eAnalogLow, -500)},
       limits},
  });
  // Gas: the CO state starts from the level; a flag change raises once.
  const zsim::Profile g = ProfileOf("Vapreo-720");
  // Expected CO value for these gas records, rounded to an integer with lround so it can be
  // compared exactly in the input lines.
  const int32_t ppm = static_cast<int32_t>(std::lround(std::pow(std::pow(10.0, -0.8731) * 205.0 / 55.0, -3.1646)));
  TDetachedZarn200 b(g);
  TZarn200Peer::FCOLevel(b.z) = 100;
  TZarn200Peer::FLPGLevel(b.z) = 100;
  b.Poll(b.store.Gas({0, 200, 0, 50}, 0x20, kT).Bytes());
  // The same record with flag 0x20 again adds no line, so the log still holds only the first
  // eGasHi.
  b.Poll(b.store.Gas({0, 200, 0, 50}, 0x20, kT).Bytes());
  EXPECT_EQ(b.log.Lines, std::vector<std::string>{InputLine(1, 0, eGasHi, ppm)});
  // Clearing the flag byte raises eGasNormal once with the same ppm, and the CO state in
  // FIFlags[8] ends at 1.
  b.Poll(b.store.Gas({0, 200, 0, 50}, 0x00, kT).Bytes());
  EXPECT_EQ(b.log.Lines, (std::vector<std::string>{InputLine(1, 0, eGasHi, ppm), InputLine(1, 0, eGasNormal, ppm)}));
  EXPECT_EQ(TZarn200Peer::FIFlags(b.z)[8], 1);
  EXPECT_EQ(TZarn200Peer::FIFlags(b.z)[9], 1);  // LPG reading 0: state from the level, nothing raised
}

// Fire-zone states 0 to 4 map to eFireOK, eFireAlarm, eFireOpen, eFireShort and eFireShortGnd on
// the input numbered after the zone, and the same holds at firmware 733.
TEST(Zarn200EventTable, FireAndAlarmPanels) {
  const zsim::Profile fire = ProfileOf("FirePanel-720");
  RunRows({
      {"fire zone normal", fire, Rec([](auto& s) { return s.FireZone(0, 3, kT); }), {InputLine(3, 0, eFireOK)}},
      {"fire zone alarm", fire, Rec([](auto& s) { return s.FireZone(1, 4, kT); }), {InputLine(4, 0, eFireAlarm)}},
      {"fire zone open", fire, Rec([](auto& s) { return s.FireZone(2, 5, kT); }), {InputLine(5, 0, eFireOpen)}},
      {"fire zone short", fire, Rec([](auto& s) { return s.FireZone(3, 6, kT); }), {InputLine(6, 0, eFireShort)}},
      {"fire zone short to ground", fire, Rec([](auto& s) { return s.FireZone(4, 7, kT); }),
       {InputLine(7, 0, eFireShortGnd)}},
      {"fire panel at 733", ProfileOf("FirePanel-720", 733), Rec([](auto& s) { return s.FireZone(1, 8, kT); }),
       {InputLine(8, 0, eFireAlarm)}},
      // No emergency input is defined for the panels.
      {"emergency on a fire panel", fire, Rec([](auto& s) { return s.Emergency(kT); }), {InputLine(0, 0, eFire)}},
  });
}
