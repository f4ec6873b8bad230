// Inputs and outputs per model and mode, switching outputs, output schedules,
// schedule counts, IO-table rows and the door test of downloaded cards.
#include <gtest/gtest.h>

#include "Harness.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200dispatch;

namespace {

// Two-letter aliases for the IO function values keep each row of the case tables below on one or
// two lines.
constexpr TIOFunctions NO = iofNone, SV = iofSystemVoltage, EX = iofExit, DC = iofDoorContact, DR = iofDoorRelay,
                       AR = iofAlarmRelay, FO = iofFreeUseOutput, FI = iofFreeUseInput, EE = iofExternalEmergency,
                       AL = iofAlarmLine, AZ = iofAlarmZone, SI = iofSiren, SO = iofSOTOutput, TE = iofTemperature,
                       RH = iofRh, CO = iofGasCO, LP = iofGasLPG;

// Collects the function of every hardware input from index 0 up to HWInputsCount(), so comparing
// with an expected vector checks both the count and the order.
std::vector<TIOFunctions> Inputs(TZarn200& z) {
  std::vector<TIOFunctions> v;
  for (int i = 0; i < z.HWInputsCount(); ++i) v.push_back(z.GetHWInputsFunctions(static_cast<uint8_t>(i)));
  return v;
}
// Does the same for outputs, using HWOutputsCount() as the bound.
std::vector<TIOFunctions> Outputs(TZarn200& z) {
  std::vector<TIOFunctions> v;
  for (int i = 0; i < z.HWOutputsCount(); ++i) v.push_back(z.GetHWOutputsFunctions(static_cast<uint8_t>(i)));
  return v;
}

// Joins the parts in the order given; for example Cat({{NO}, N(4, DR), N(4, AR)}) gives nine
// entries: NO, four DR, then four AR.
std::vector<TIOFunctions> Cat(std::initializer_list<std::vector<TIOFunctions>> parts) {
  std::vector<TIOFunctions> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Returns n copies of f, such as N(6, NO) for six outputs without a function.
std::vector<TIOFunctions> N(size_t n, TIOFunctions f) { return std::vector<TIOFunctions>(n, f); }

}  // namespace

// For each type and mode, SetIOTypes must produce exactly these input and output lists. The real
// counts can be smaller than the lists: Zarn160 lists 13 inputs but reports 6 real ones. Empty
// lists with zero counts are the combinations where the model gets no IO at all, such as Zarn110
// in three-door mode.
TEST(Zarn200IOModel, FunctionsPerModelAndMode) {
  struct Case {
    TControllerType Type;
    TControllerMode Mode;
    std::vector<TIOFunctions> In, Out;
    int RealIn, RealOut;
  };
  const std::vector<Case> cases = {
      {ztZarn110, cm1Door, {SV, EX, FI, EE}, {NO, DR, AR, AR}, 4, 4},
      {ztZarn110, cm2Door, {SV, EX, EX, EE}, {NO, DR, DR, AR}, 4, 4},
      {ztZarn110, cm3Door, {}, {}, 0, 0},
      {ztZarn120, cm1Door, {SV, EX, FI, EE}, {NO, DR, AR}, 4, 3},
      {ztZarn120, cm2Door, {SV, EX, EX, EE}, {NO, DR, DR}, 4, 3},
      {ztZarn140, cm1Door, {SV, EX, DC, FI, FI, EE}, {NO, DR, AR, FO, FO}, 6, 5},
      {ztZarn140, cm2Door, {SV, EX, DC, EX, DC, EE}, {NO, DR, AR, DR, AR}, 6, 5},
      {ztZarn150, cm1Door, {NO, EX, DC, FI, FI, EE}, {NO, DR, AR, FO, FO}, 6, 5},
      {ztZarn150, cm2Door, {NO, EX, DC, EX, DC, EE}, {NO, DR, AR, DR, AR}, 6, 5},
      {ztZarn160, cm1Door, {SV, EX, DC, FI, FI, EE, AL, AL, AZ, AZ, AZ, AZ, SI},
       {NO, DR, AR, FO, FO, AL, AL, SI}, 6, 5},
      {ztZarn160, cm2Door, {SV, EX, DC, EX, DC, EE, AL, AL, AZ, AZ, AZ, AZ, SI},
       {NO, DR, AR, DR, AR, AL, AL, SI}, 6, 5},
      {ztZarn170, cm1Door, {SV, EX, EX, EX, EX, EE}, N(6, NO), 6, 6},
      {ztZarn170, cm2Door, {SV, EX, EX, EX, EX, EE}, {NO, DR, DR, FO, FO, AR}, 6, 6},
      {ztZarn170, cm3Door, {SV, EX, EX, EX, EX, EE}, {NO, DR, DR, DR, FO, AR}, 6, 6},
      {ztZarn170, cm4Door, {SV, EX, EX, EX, EX, EE}, {NO, DR, DR, DR, DR, AR}, 6, 6},
      {ztRelayPanel, cm1Door, {NO, EX, DC}, {NO, DR, DR, DR, DR, AR}, 3, 6},
      {ztRelayPanel512, cm3Door, {NO, EX, DC}, {NO, DR, DR, DR, DR, AR}, 3, 6},
      {ztVending, cmVendingNormal, {}, {}, 0, 0},
      {ztZarn130, cm1Door, {SV, EX, EX, NO, NO, NO, EE, NO, NO, EE}, Cat({{NO}, N(4, DR), N(4, AR)}), 10, 9},
      {ztZarn130, cm2Door, {SV, EX, DC, EX, DC, FI, FI, FI, FI, EE}, Cat({{NO}, N(4, DR), N(4, AR)}), 10, 9},
      {ztZarn130, cm3Door, {SV, EX, DC, EX, DC, EX, DC, FI, FI, EE}, Cat({{NO}, N(4, DR), N(4, AR)}), 10, 9},
      {ztZarn130, cm4Door, {SV, EX, DC, EX, DC, EX, DC, EX, DC, EE}, Cat({{NO}, N(4, DR), N(4, AR)}), 10, 9},
      {ztZarn130, cmNoDoor, N(10, NO), N(9, NO), 10, 9},
      {ztZarn180, cm1Door, N(23, NO), N(15, NO), 23, 15},
      {ztZarn180, cm2Door, Cat({{SV, EX, DC, FI, FI, EX, DC, FI, FI, EE}, N(4, AL), N(8, AZ), {SI}}),
       Cat({{NO, DR, FO, DR, FO, AR, AR, FO, FO, SO, SI}, N(4, AL)}), 10, 11},
      {ztZarn180, cm3Door, Cat({{SV, EX, DC, FI, FI, EX, DC, EX, DC, EE}, N(4, AL), N(8, AZ), {SI}}),
       Cat({{NO, DR, FO, DR, DR, AR, AR, AR, FO, SO, SI}, N(4, AL)}), 10, 11},
      {ztZarn180, cm4Door, Cat({{SV, EX, DC, EX, DC, EX, DC, EX, DC, EE}, N(4, AL), N(8, AZ), {SI}}),
       Cat({{NO, DR, DR, DR, DR, AR, AR, AR, AR, SO, SI}, N(4, AL)}), 10, 11},
      {ztZarn115, cm1Door, {SV, EX, DC, FI, FI, EE, AL, AZ, AZ, SI}, {NO, DR, AR, SO, SI, AL}, 6, 5},
      {ztZarn115, cm2Door, {SV, EX, DC, EX, DC, EE, AL, AZ, AZ, SI}, {NO, DR, DR, SO, SI, AL}, 6, 5},
      {ztZarn115, cm3Door, {}, {}, 0, 0},
      {ztKelvane, cmNoDoor, {NO, TE, RH}, {NO, AR, AR}, 3, 3},
      {ztVapreo, cmNoDoor, {NO, CO, LP}, {NO, AR, AR}, 3, 3},
      {ztZarn50, cm1Door, {SV, EX}, {NO, DR, AR}, 2, 3},
      {ztFirePanel, cmNoDoor, {}, {}, 0, 0},
      {ztAlarmPanel, cm1Door, {}, {}, 0, 0},
      {ztTempRh, cmNoDoor, {}, {}, 0, 0},
      {ztMFReader, cmMFReader, {}, {}, 0, 0},
      {ztZarn1XX, cm1Door, {}, {}, 0, 0},
  };
  // A single fake platform serves the whole loop; each case still builds its own driver, so no
  // state carries over between cases.
  fake::InstalledFakePlatform fake;
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.Type) + " mode " + std::to_string(c.Mode));
    TZarn200 z(1, 1);
    z.SetControllerType(c.Type);
    z.SetControllerMode(c.Mode);
    // The relay count is set before SetIOTypes, which reads it. The relay panel rows expect six
    // outputs: output 0, four relays and the alarm relay.
    TZarn200Peer::fRelayCount(z) = 4;
    TZarn200Peer::SetIOTypes(z);
    EXPECT_EQ(Inputs(z), c.In);
    EXPECT_EQ(Outputs(z), c.Out);
    EXPECT_EQ(z.HWRealInputsCount(), c.RealIn);
    EXPECT_EQ(z.HWRealOutputsCount(), c.RealOut);
    // The output schedule array is expected to be exactly as long as the output list.
    EXPECT_EQ(TZarn200Peer::fOutputTS(z).size(), c.Out.size());
  }
}

// Covers the cases where SetIOTypes keeps existing functions, plus the edges of the relay panel's
// relay count.
TEST(Zarn200IOModel, KeptFunctionsAndCounts) {
  fake::InstalledFakePlatform fake;
  {
    // Input 0 is set to iofFire before the mode and IO types are applied, and it must still read
    // iofFire afterwards. In the per-model table this same input comes out as NO.
    SCOPED_TRACE("type 16 leaves input 0 as it was");
    TZarn200 z(1, 1);
    z.SetControllerType(ztZarn150);
    z.SetHWInputsCount(1);
    z.SetHWInputsFunctions(0, iofFire);
    z.SetControllerMode(cm1Door);
    TZarn200Peer::SetIOTypes(z);
    EXPECT_EQ(z.GetHWInputsFunctions(0), iofFire);
  }
  {
    // Zarn115 in three-door mode leaves the one-door lists in place, but the schedule array is
    // still resized to match the six outputs.
    SCOPED_TRACE("type 28 switched to mode 3: nothing changes but the schedule array follows the count");
    TZarn200 z(1, 1);
    z.SetControllerType(ztZarn115);
    z.SetControllerMode(cm1Door);
    TZarn200Peer::SetIOTypes(z);
    const auto in = Inputs(z), out = Outputs(z);
    // The array is shrunk by hand so that the second SetIOTypes call visibly grows it back to six
    // entries.
    TZarn200Peer::fOutputTS(z).resize(2);
    z.SetControllerMode(cm3Door);
    TZarn200Peer::SetIOTypes(z);
    EXPECT_EQ(Inputs(z), in);
    EXPECT_EQ(Outputs(z), out);
    EXPECT_EQ(TZarn200Peer::fOutputTS(z).size(), 6u);
  }
  // Relay counts at the ends of the byte range. HWOutputsCount() must be relays + 2 as an int:
  // with 255 relays that is 257, one more than a byte can hold.
  for (int relays : {0, 16, 253, 254, 255}) {
    SCOPED_TRACE("relay panel with " + std::to_string(relays) + " relays");
    TZarn200 z(1, 1);
    z.SetControllerType(ztRelayPanel);
    z.SetControllerMode(cm1Door);
    TZarn200Peer::fRelayCount(z) = static_cast<uint8_t>(relays);
    TZarn200Peer::SetIOTypes(z);
    EXPECT_EQ(z.HWOutputsCount(), relays + 2);
    EXPECT_EQ(z.GetHWOutputsFunctions(0), iofNone) << "output 0 is not a relay";
    if (relays > 0) {
      EXPECT_EQ(z.GetHWOutputsFunctions(static_cast<uint8_t>(relays)), iofDoorRelay);
    }
    // GetHWOutputsFunctions takes a uint8_t, so with 255 relays the alarm relay at index 256
    // cannot be addressed and its check is skipped.
    if (relays + 1 <= 255) {
      EXPECT_EQ(z.GetHWOutputsFunctions(static_cast<uint8_t>(relays + 1)), iofAlarmRelay);
    }
  }
}

// For most models the relay frame carries output, state and time in three bytes. High and arm send
// state 1; low and disarm send state 0. Time is clamped to 0..255. Normal, alarm and arm on a
// plain relay, output 0, and indexes past the outputs queue nothing. The relay panel opens a relay
// through a 12-byte frame, where relay 3 appears as value 4 in the last byte. It closes through
// the three-byte form, and it refuses to open relay 33.
TEST(Zarn200IOModel, SwitchingOutputs) {
  struct Case {
    std::string Name;
    TControllerType Type;
    TControllerMode Mode;
    uint8_t Relays;
    uint8_t Output;
    int32_t Time;
    TIOStates State;
    std::string Data;  // the relay frame's data; empty: nothing queued
    bool Refused = false;
  };
  // An empty Data string means the case expects no command to be queued.
  const std::string none;
  const std::vector<Case> cases = {
      {"door relay opens", ztZarn110, cm2Door, 0, 1, 5, ieHigh, Bytes({1, 1, 5})},
      {"door relay closes", ztZarn110, cm2Door, 0, 2, 5, ieLow, Bytes({2, 0, 5})},
      {"alarm relay opens", ztZarn110, cm2Door, 0, 3, 0, ieHigh, Bytes({3, 1, 0})},
      {"time -1 counts as 0", ztZarn110, cm2Door, 0, 1, -1, ieHigh, Bytes({1, 1, 0})},
      {"time above a byte", ztZarn110, cm2Door, 0, 1, 1000, ieHigh, Bytes({1, 1, 255})},
      {"normal does nothing", ztZarn110, cm2Door, 0, 1, 5, ieNormal, none},
      {"alarm does nothing", ztZarn110, cm2Door, 0, 1, 5, ieAlarm, none},
      {"arm does nothing on a relay", ztZarn110, cm2Door, 0, 1, 5, ieArm, none},
      {"output 0 does nothing", ztZarn110, cm2Door, 0, 0, 5, ieHigh, none},
      {"output beyond the outputs", ztZarn110, cm2Door, 0, 9, 5, ieHigh, none},
      {"free-use output", ztZarn140, cm1Door, 0, 3, 2, ieHigh, Bytes({3, 1, 2})},
      {"siren", ztZarn160, cm1Door, 0, 7, 2, ieLow, Bytes({7, 0, 2})},
      {"alarm line arms", ztZarn160, cm1Door, 0, 5, 2, ieArm, Bytes({5, 1, 2})},
      {"alarm line disarms", ztZarn160, cm1Door, 0, 6, 2, ieDisarm, Bytes({6, 0, 2})},
      {"alarm line ignores high", ztZarn160, cm1Door, 0, 5, 2, ieHigh, none},
      {"relay panel opens relay 3 as its mask bit", ztRelayPanel, cm1Door, 4, 3, 0, ieHigh,
       Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4})},
      {"relay panel opens the alarm relay 5", ztRelayPanel, cm1Door, 4, 5, 0, ieHigh,
       Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 6})},
      {"relay panel opens relay 32", ztRelayPanel, cm1Door, 40, 32, 0, ieHigh,
       Bytes({1, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"relay panel refuses relay 33", ztRelayPanel, cm1Door, 40, 33, 0, ieHigh, none, true},
      {"relay panel closes relay 3 in one byte", ztRelayPanel, cm1Door, 4, 3, 4, ieLow, Bytes({3, 0, 4})},
      {"relay panel closes relay 33 in one byte", ztRelayPanel, cm1Door, 40, 33, 4, ieLow, Bytes({33, 0, 4})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A detached driver on firmware 736 with no port, so queued commands can be inspected without
    // being sent.
    TDispatchDriver b(736, c.Type);
    b.z.SetControllerMode(c.Mode);
    TZarn200Peer::fRelayCount(b.z) = c.Relays;
    TZarn200Peer::SetIOTypes(b.z);
    b.z.SetHWOutputControl(c.Output, c.Time, c.State);
    if (c.Data.empty()) {
      EXPECT_EQ(b.z.CommandList.Count(), 0u);
    } else {
      ASSERT_EQ(b.z.CommandList.Count(), 1u);
      // The queued bytes must equal the simulator's request for address 1, code 0xDB and the case
      // data. Both sides are turned into hex so a mismatch prints readably.
      EXPECT_EQ(Hex(b.z.CommandList.At(0)->Cmd), Hex(zsim::BuildRequest(1, 0xDB, c.Data)));
    }
    // A refused request records exactly one kErrRequestRefused error; every other case records no
    // error at all.
    EXPECT_EQ(b.log.Codes(), c.Refused ? std::vector<uint32_t>{TZarn200::kErrRequestRefused} : std::vector<uint32_t>{});
  }
}

// Output schedule codes exist only for outputs 1..3 of a Zarn110 in two-door mode. A change is
// sent only when the configuration is ready and the firmware is at least 607; in every other case
// the code is only stored.
TEST(Zarn200IOModel, OutputSchedules) {
  fake::InstalledFakePlatform fake;
  // The factory builds a Zarn110 in two-door mode, which has four outputs, and lets the ready flag
  // and firmware vary per block.
  auto driver = [](int fw, bool ready) {
    auto z = std::make_unique<TZarn200>(1, 1);
    z->HWFirmwareVersion = fw;
    z->SetControllerType(ztZarn110);
    z->SetControllerMode(cm2Door);
    TZarn200Peer::SetIOTypes(*z);  // four outputs: codes of outputs 1..3
    z->SetConfigReady(ready);
    return z;
  };
  {
    SCOPED_TRACE("outside 1..3: ignored");
    auto z = driver(720, true);
    // Indexes 0 and 4 and above are ignored: all four stored codes stay zero and nothing is
    // queued.
    for (int n : {0, 4, 5, 200, 255}) TZarn200Peer::SetOutputTS(*z, static_cast<uint8_t>(n), 9);
    EXPECT_EQ(TZarn200Peer::fOutputTS(*z), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(z->CommandList.Count(), 0u);
  }
  {
    SCOPED_TRACE("during start-up: stored, nothing sent");
    auto z = driver(720, false);
    TZarn200Peer::SetOutputTS(*z, 3, 7);
    EXPECT_EQ(TZarn200Peer::GetOutputTS(*z, 3), 7);
    EXPECT_EQ(z->CommandList.Count(), 0u);
  }
  {
    // The first change to output 2 queues one command; setting the same code again queues nothing
    // more.
    SCOPED_TRACE("ready: a change is sent, the same code is not");
    auto z = driver(720, true);
    TZarn200Peer::SetOutputTS(*z, 2, 4);
    EXPECT_EQ(TZarn200Peer::GetOutputTS(*z, 2), 4);
    EXPECT_EQ(z->CommandList.Count(), 1u);
    TZarn200Peer::SetOutputTS(*z, 2, 4);
    EXPECT_EQ(z->CommandList.Count(), 1u);
  }
  {
    // Firmware 606 is below the 607 threshold, so the code is stored but no command is sent even
    // though the configuration is ready.
    SCOPED_TRACE("ready below 607: stored, nothing sent");
    auto z = driver(606, true);
    TZarn200Peer::SetOutputTS(*z, 1, 4);
    EXPECT_EQ(TZarn200Peer::GetOutputTS(*z, 1), 4);
    EXPECT_EQ(z->CommandList.Count(), 0u);
  }
}

// The schedule count depends on both type and firmware. Zarn110 and Zarn115 get 7 below firmware
// 720 and 14 from 720 on. Zarn170, the relay panel, vending and the unknown type -1 get 0.
TEST(Zarn200IOModel, ScheduleCountsAndIOTableRows) {
  fake::InstalledFakePlatform fake;
  struct Count {
    TControllerType Type;
    int Firmware;
    uint8_t N;
  };
  for (const Count& c : {Count{ztZarn1XX, 720, 7}, Count{ztZarn110, 719, 7}, Count{ztZarn110, 720, 14},
                         Count{ztZarn115, 700, 7}, Count{ztZarn115, 720, 14}, Count{ztZarn120, 720, 7},
                         Count{ztZarn140, 720, 7}, Count{ztZarn150, 720, 7}, Count{ztZarn160, 720, 7},
                         Count{ztZarn50, 733, 7}, Count{ztZarn130, 737, 3}, Count{ztZarn180, 714, 3},
                         Count{ztZarn170, 712, 0}, Count{ztRelayPanel, 736, 0}, Count{ztVending, 720, 0},
                         Count{-1, 720, 0}}) {
    TZarn200 z(1, 1);
    z.SetControllerType(c.Type);
    z.HWFirmwareVersion = c.Firmware;
    EXPECT_EQ(z.GetTSCountForController(), c.N) << int(c.Type) << "/" << c.Firmware;
  }
  // Rows 1..28 are checked against three firmware versions, to show the row mapping follows the
  // event code translation only for some models.
  for (int fw : {700, 720, 732}) {
    for (uint8_t row = 1; row <= 28; ++row) {
      // For these types every IO table row maps exactly as TranslateEventCode maps the same
      // number.
      for (TControllerType t : {ztZarn110, ztZarn130, ztZarn180, ztZarn115, ztZarn50})
        EXPECT_EQ(TZarn200::MapIOTableRow(t, row, fw), TranslateEventCode(t, row, fw)) << int(t) << " " << int(row);
      // Zarn170 translates only rows 13, 14 and 17 onwards; every other row passes through
      // unchanged.
      const bool translated18 = row == 13 || row == 14 || row >= 17;
      EXPECT_EQ(TZarn200::MapIOTableRow(ztZarn170, row, fw),
                translated18 ? TranslateEventCode(ztZarn170, row, fw) : row);
      // These types never remap a row.
      for (TControllerType t : {ztZarn120, ztZarn160, ztRelayPanel, ztTempRh})
        EXPECT_EQ(TZarn200::MapIOTableRow(t, row, fw), row) << int(t) << " " << int(row);
    }
  }
  // A direct spot check that row 15, outside Zarn170's translated set, stays 15 at firmware 720.
  EXPECT_EQ(TZarn200::MapIOTableRow(ztZarn170, 15, 720), 15);
}

// Data is a reader bitmask: relay or reader n is bit n-1. So relay panel door 3 is held by 4 but
// not by 3, and relay 32 needs 0x80000000. Door 0, door 33 and doors beyond the mode's door count
// are never held. A Zarn110 in one-door mode holds reader 2 on door 1.
TEST(Zarn200IOModel, DoorTestOfDownloadedCards) {
  fake::InstalledFakePlatform fake;
  struct Case {
    std::string Name;
    TControllerType Type;
    TControllerMode Mode;
    uint32_t Door, Data;
    bool Held;
  };
  const std::vector<Case> cases = {
      {"door 0", ztZarn110, cm2Door, 0, 0xFFFFFFFF, false},
      {"door 33", ztRelayPanel, cm1Door, 33, 0xFFFFFFFF, false},
      {"door beyond the door count", ztZarn110, cm2Door, 3, 0xFFFFFFFF, false},
      {"Zarn110 door 1, reader 1", ztZarn110, cm2Door, 1, 1, true},
      {"Zarn110 door 2, reader 2", ztZarn110, cm2Door, 2, 2, true},
      {"Zarn110 door 2, reader 1 only", ztZarn110, cm2Door, 2, 1, false},
      {"Zarn110 one door, reader 2", ztZarn110, cm1Door, 1, 2, true},
      {"Zarn170 two doors: door 2 holds reader 3", ztZarn170, cm2Door, 2, 4, true},
      {"Zarn170 two doors: door 1 lacks reader 3", ztZarn170, cm2Door, 1, 4, false},
      {"Zarn170 two doors: no door 3", ztZarn170, cm2Door, 3, 4, false},
      {"Zarn170 four doors: door 3 holds reader 3", ztZarn170, cm4Door, 3, 4, true},
      {"relay panel (3, 4)", ztRelayPanel, cm1Door, 3, 4, true},
      {"relay panel (3, 3)", ztRelayPanel, cm1Door, 3, 3, false},
      {"relay panel relay 32", ztRelayPanel, cm1Door, 32, 0x80000000u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TZarn200 z(1, 1);
    z.SetControllerType(c.Type);
    z.SetControllerMode(c.Mode);
    // Forty relays on every driver means relay panel doors up to 32 are within the relay count,
    // while door 33 is still refused.
    TZarn200Peer::fRelayCount(z) = 40;
    EXPECT_EQ(z.CheckDoorReadCards(c.Door, c.Data), c.Held);
  }
}

// Zone status is stored for zones 1..4 and parts 1..2 at index (zone-1)*2 + (part-1). So (1,1)
// lands at index 0 with value 5, and (4,2) at index 7 with value 7. Pairs outside those ranges
// leave the array untouched.
TEST(Zarn200IOModel, ZoneStatusStore) {
  fake::InstalledFakePlatform fake;
  TZarn200 z(1, 1);
  TZarn200Peer::SetLastZoneStatus(z, 1, 1, 5);
  TZarn200Peer::SetLastZoneStatus(z, 4, 2, 7);
  for (auto [zone, part] : std::vector<std::pair<int, int>>{{0, 1}, {5, 1}, {1, 0}, {1, 3}, {255, 255}})
    TZarn200Peer::SetLastZoneStatus(z, static_cast<uint8_t>(zone), static_cast<uint8_t>(part), 9);
  EXPECT_EQ(TZarn200Peer::fLastZoneStatus(z), (std::array<uint8_t, 8>{5, 0, 0, 0, 0, 0, 0, 7}));
}
