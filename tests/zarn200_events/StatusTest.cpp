// The status block per model: inputs, outputs, voltage, zones, analog and gas
// modules, the lost card, the clock check and the door-closed check.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include <unistd.h>

#include "Harness.h"
#include "StderrCapture.h"
#include "Trace.h"
#include "Zarn200Models.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200events;

namespace {

// Device time for the event records that some status tests poll, such as the emergency and zone
// records.
const zsim::DevTime kT{2024, 2, 29, 13, 45, 30, 4};

// In and InV write type-1 lines, for a digital state and an analog value, and Out writes type-2
// lines.
std::string In(int n, int state) { return testsupport::TEventRecorder::Line("io type=1 n=%d state=%d value=0", n, state); }
std::string InV(int n, int value) { return testsupport::TEventRecorder::Line("io type=1 n=%d state=0 value=%d", n, value); }
std::string Out(int n, int state) { return testsupport::TEventRecorder::Line("io type=2 n=%d state=%d value=0", n, state); }

// Builds a Zarn140 profile from the Zarn110-715 one by changing only the type and the hardware
// version.
zsim::Profile Zarn140(int firmware) {
  zsim::Profile p = ProfileOf("Zarn110-715", firmware);
  p.Type = ztZarn140;
  p.HWVersion = 4;
  return p;
}

// Inputs 0..n-1 (part 0) as the driver holds them.
std::vector<int> Inputs(TZarn200& z, int n) {
  // Reads the stored state of inputs 0..n-1 in part 0; index 0 is included, so callers drop it
  // when only the numbered inputs matter.
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(z.GetHWInputs(static_cast<uint8_t>(i), 0));
  return v;
}
// Output 0 is left unset by several models and so reads 0.
std::vector<int> Outputs(TZarn200& z, int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(z.GetHWOutputs(static_cast<uint8_t>(i)));
  return v;
}

}  // namespace

// Bit i of the input and output bytes is input or output i+1: 0b101 sets inputs 1 and 3 high, and
// 0b10 sets output 2 high. The voltage goes to input 0 as BCD 1234 × 1530 >> 10 = 1843, and
// Closed(cmdrOK) counts three OK closes, one per poll.
TEST(Zarn200Status, Zarn110InputsOutputsVoltageAndTheNotifySequence) {
  TDetachedZarn200 b(ProfileOf("Zarn110-715"));
  b.store.Status.Inputs = 0b101;
  b.store.Status.Outputs = 0b10;
  b.store.Status.SetVoltageDigits(1234);
  b.Poll(b.store.StatusData(0));
  EXPECT_EQ(b.log.Lines, (std::vector<std::string>{In(1, ieHigh), In(2, ieLow), In(3, ieHigh), Out(1, ieLow),
                                                   Out(2, ieHigh), InV(0, 1843)}));
  // A second block with the same values raises nothing; one change raises one line.
  b.log.Clear();
  b.Poll(b.store.StatusData(0));
  EXPECT_TRUE(b.log.Lines.empty());
  // Only input 1 changes, so only its line is raised.
  b.store.Status.Inputs = 0b100;
  b.Poll(b.store.StatusData(0));
  EXPECT_EQ(b.log.Lines, std::vector<std::string>{In(1, ieLow)});
  EXPECT_EQ(b.Closed(cmdrOK), 3u);
}

TEST(Zarn200Status, VoltageByModelAndFirmware) {
  struct Case {
    zsim::Profile Profile;
    uint8_t High, Low;
    int Want;  // -1: not set
  };
  zsim::Profile z160 = ProfileOf("Zarn160-710");
  zsim::Profile fire = ProfileOf("FirePanel-720");
  zsim::Profile alarm = ProfileOf("AlarmPanel-720");
  // Most rows read the two bytes as four BCD digits scaled by 1530 >> 10; from firmware 734, and
  // on the Zarn130 and Zarn180, the same bytes give 1974 instead of 1843. 0x99 gives 99, so 147;
  // the fire panel's 1000 gives 1494; the alarm panel takes high × 255 + low = 513, so 766. For
  // 0x1A 0x34 the value of 34 alone is expected, which gives 50.
  const std::vector<Case> cases = {
      {ProfileOf("Zarn110-733"), 0x12, 0x34, 1843},
      {ProfileOf("Zarn110-733", 734), 0x12, 0x34, 1974},
      {ProfileOf("Zarn110-715"), 0x1A, 0x34, (34 * 1530) >> 10},  // an invalid nibble reads 0
      {ProfileOf("Zarn130-737"), 0x12, 0x34, 1974},
      {ProfileOf("Zarn180-740"), 0x12, 0x34, 1974},
      {ProfileOf("Zarn115-720"), 0x12, 0x34, 1843},
      {ProfileOf("Zarn50-733"), 0x12, 0x34, 1843},
      {Zarn140(715), 0x12, 0x34, 1843},
      {ProfileOf("Zarn170-712"), 0x00, 0x99, (99 * 1530) >> 10},
      {z160, 0x00, 100, 560},
      {fire, 0x10, 0x00, (1000 * 1530) >> 10},
      {alarm, 0x02, 0x03, ((255 * 2 + 3) * 1530) >> 10},
      // Below 600 a block holds 10 bytes: the voltage bytes 10 and 11 are not there.
      {ProfileOf("Zarn110-650", 590), 0x12, 0x34, -1},
  };
  // Each case runs on a fresh driver; only input-0 lines are compared, and every poll must close
  // OK even when no voltage is read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Profile.Name + " " + std::to_string(c.Profile.Firmware));
    TDetachedZarn200 b(c.Profile);
    if (b.z.HWInputsCount() == 0) b.z.SetHWInputsCount(1);  // the panels' models give no inputs
    b.store.Status.VoltageHigh = c.High;
    b.store.Status.VoltageLow = c.Low;
    b.Poll(b.store.StatusData(0));
    const std::vector<std::string> v = b.log.Only("io type=1 n=0 ");
    if (c.Want < 0) {
      EXPECT_TRUE(v.empty());
    } else {
      EXPECT_EQ(v, std::vector<std::string>{InV(0, c.Want)});
    }
    EXPECT_EQ(b.Closed(cmdrOK), 1u);
  }
}

// Bit 4 (0x10) is input 5, which reads low when set and high when clear, while inputs 1..4 stay
// low; outputs 0x0F set outputs 1..4 high and leave output 0 at 0.
TEST(Zarn200Status, Zarn140InputFiveIsInverted) {
  TDetachedZarn200 b(Zarn140(715));
  b.store.Status.Inputs = 0x10;
  b.Poll(b.store.StatusData(0));
  const std::vector<int> in = Inputs(b.z, 6);
  EXPECT_EQ(std::vector<int>(in.begin() + 1, in.end()), (std::vector<int>{ieLow, ieLow, ieLow, ieLow, ieLow}));
  b.store.Status.Inputs = 0x00;
  b.Poll(b.store.StatusData(0));
  EXPECT_EQ(b.z.GetHWInputs(5, 0), ieHigh);
  b.store.Status.Outputs = 0x0F;
  b.Poll(b.store.StatusData(0));
  EXPECT_EQ(Outputs(b.z, 5), (std::vector<int>{0, ieHigh, ieHigh, ieHigh, ieHigh}));
}

TEST(Zarn200Status, WordModelsRelayPanelAndZarn50) {
  {
    // Zarn130: two 7-bit halves; inputs 1..9 and outputs 1..8 of the real counts.
    TDetachedZarn200 b(ProfileOf("Zarn130-737"));
    b.store.Status.Inputs = 0b1'1000'0001;  // inputs 1, 8, 9
    b.store.Status.Outputs = 0b1000'0010;   // outputs 2, 8
    b.Poll(b.store.StatusData(0));
    EXPECT_EQ(b.z.HWRealInputsCount(), 10);
    const std::vector<int> in = Inputs(b.z, 10);
    EXPECT_EQ(std::vector<int>(in.begin() + 1, in.end()),
              (std::vector<int>{ieHigh, ieLow, ieLow, ieLow, ieLow, ieLow, ieLow, ieHigh, ieHigh}));
    const std::vector<int> out = Outputs(b.z, 9);
    EXPECT_EQ(std::vector<int>(out.begin() + 1, out.end()),
              (std::vector<int>{ieLow, ieHigh, ieLow, ieLow, ieLow, ieLow, ieLow, ieHigh}));
  }
  {
    // On the relay panel the bits start at input 0: 0b10 sets input 1 and leaves input 0 low, and
    // output bit 0 drives output 0.
    TDetachedZarn200 b(ProfileOf("RelayPanel-710"));
    b.store.Status.Inputs = 0b10;
    b.store.Status.Outputs = 0b1;
    b.Poll(b.store.StatusData(0));
    EXPECT_EQ(Inputs(b.z, 2), (std::vector<int>{ieLow, ieHigh}));
    EXPECT_EQ(b.z.GetHWOutputs(0), ieHigh);
  }
  {
    // The Zarn50 numbers from 1: bit 0 is input 1, output bit 1 is output 2, and output 0 stays 0.
    TDetachedZarn200 b(ProfileOf("Zarn50-733"));
    b.store.Status.Inputs = 0b1;
    b.store.Status.Outputs = 0b10;
    b.Poll(b.store.StatusData(0));
    EXPECT_EQ(b.z.GetHWInputs(1, 0), ieHigh);
    EXPECT_EQ(Outputs(b.z, 3), (std::vector<int>{0, ieLow, ieHigh}));
  }
}

// Runs over the simulated line; the relay command goes out only once the configuration is ready
// and the device has heard a 0xFA request, then output 2 must read high within 5s and low again
// within 10s.
TEST(Zarn200Status, OutputsFollowRelayCommands) {
  TEventLineRig run(ProfileOf("Zarn110-715"));
  TZarn200& z = run.Start();
  ASSERT_TRUE(run.RunUntil([&] { return z.ConfigReady() && run.Heard(0xFA) >= 1; }));
  z.cmdOpenRelay(2, 3, -1);
  ASSERT_TRUE(run.RunUntil([&] { return z.GetHWOutputs(2) == ieHigh; }, 5s));
  // The device closes the relay after its three seconds.
  ASSERT_TRUE(run.RunUntil([&] { return z.GetHWOutputs(2) == ieLow; }, 10s));
}

TEST(Zarn200Status, AlarmZonesOfZarn180AndZarn115) {
  {
    TDetachedZarn200 b(ProfileOf("Zarn180-740"));
    b.store.Status.Zones = {0x44, 0x00, 0x02, 0x40};
    b.Poll(b.store.StatusData(0));
    const std::vector<int> in = Inputs(b.z, 22);
    // Zone inputs 10..13, line inputs 14..21, arm outputs 11..14.
    EXPECT_EQ(std::vector<int>(in.begin() + 10, in.end()),
              (std::vector<int>{ieAlarm, ieDisabled, ieNormal, ieNone, ieAlarm, ieNormal, ieDisabled, ieDisabled,
                                ieNormal, ieNormal, ieNone, ieNone}));
    const std::vector<int> out = Outputs(b.z, 15);
    EXPECT_EQ(std::vector<int>(out.begin() + 11, out.end()), (std::vector<int>{ieArm, ieDisabled, ieDisarm, ieArm}));
  }
  {
    TDetachedZarn200 b(ProfileOf("Zarn115-720"));
    // The zone byte 0x48 gives inputs 6..8 as alarm, normal, alarm and arms output 5, next to
    // inputs 1..5 taken from the input bits; input 0 is compared with itself because it holds the
    // voltage.
    b.store.Status.Zones = {0x48, 0, 0, 0};
    b.store.Status.Inputs = 0b11111;
    b.Poll(b.store.StatusData(0));
    EXPECT_EQ(Inputs(b.z, 9), (std::vector<int>{b.z.GetHWInputs(0, 0), ieHigh, ieHigh, ieHigh, ieHigh, ieHigh,
                                                 ieAlarm, ieNormal, ieAlarm}));
    EXPECT_EQ(b.z.GetHWOutputs(5), ieArm);
  }
}

TEST(Zarn200Status, Zarn160ZoneLines) {
  {
    // From 708: inputs 8 and 9 from bits 5..7 of the input bytes.
    TDetachedZarn200 b(ProfileOf("Zarn160-710"));
    b.store.Status.Inputs = 0b1;
    b.store.Status.Zarn160Lines = {2, 5};
    b.Poll(b.store.StatusData(0));
    // From 708 the lines {2, 5} give input 8 ieArm and input 9 ieNone, and {0, 3} give ieShort and
    // ieOpen, while input 1 still follows bit 0.
    EXPECT_EQ(b.z.GetHWInputs(1, 0), ieHigh);
    EXPECT_EQ(b.z.GetHWInputs(8, 0), ieArm);
    EXPECT_EQ(b.z.GetHWInputs(9, 0), ieNone);
    b.store.Status.Zarn160Lines = {0, 3};
    b.Poll(b.store.StatusData(0));
    EXPECT_EQ(b.z.GetHWInputs(8, 0), ieShort);
    EXPECT_EQ(b.z.GetHWInputs(9, 0), ieOpen);
  }
  struct Case {
    uint8_t Byte;
    std::vector<std::string> Want;
  };
  // Bit 6 (0x40) marks a zone byte, with the zone in bits 3..5; without it, as in 0x06, the byte
  // is a line reading. 0x5A, zone 3, gives input 8 state 4 and output 7 disarmed.
  const std::vector<Case> cases = {
      // Zone 2, h = 1, bit 2: input 7 = 3, output 6 armed.
      {0x40 | (2 << 3) | 0x04 | 0x01, {In(7, 3), Out(6, ieArm)}},
      {0x40 | (3 << 3) | 0x02, {In(8, 4), Out(7, ieDisarm)}},
      // Zone 5 (siren): input 12, output 7.
      {0x40 | (5 << 3) | 0x04 | 0x03, {In(12, 5), Out(7, ieHigh)}},
      // Line 1: input 8 = 6 + bits 0..1.
      {(1 << 2) | 0x02, {In(8, 8)}},
      // Zones 0, 6 and 7 do not exist: nothing stored.
      {0x40 | (0 << 3) | 0x04, {}},
      {0x40 | (6 << 3) | 0x04, {}},
      {0x40 | (7 << 3) | 0x04, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Byte));
    TDetachedZarn200 b(ProfileOf("Zarn160-650"));
    b.store.Status.Zarn160Zone = c.Byte;
    b.Poll(b.store.StatusData(0));
    std::vector<std::string> got;
    // Drops the input-0 and inputs-1..5 lines so only lines from the zone byte remain; the
    // trailing space keeps n=12 from matching "n=1 ".
    for (const std::string& l : b.log.Lines)
      if (l.rfind("io type=1 n=0 ", 0) != 0 && l.find("n=1 ") == std::string::npos &&
          l.find("n=2 ") == std::string::npos && l.find("n=3 ") == std::string::npos &&
          l.find("n=4 ") == std::string::npos && l.find("n=5 ") == std::string::npos)
        got.push_back(l);
    EXPECT_EQ(got, c.Want);
    EXPECT_EQ(b.Closed(cmdrOK), 1u);
  }
}

TEST(Zarn200Status, TemperatureKelvaneVapreoAndTheLostCard) {
  {
    // Firmware 733: the sensor number, sign and value lie inside the 14 bytes.
    TDetachedZarn200 b(ProfileOf("TempRh-720", 733));
    // Digits 0125 with sign '-' give -1250, the BCD value × 10; '+' with 0126 gives 1260; the
    // unknown sign '?' leaves the stored 1260 unchanged.
    b.z.SetHWInputsCount(5);
    b.store.Status.Sensor = 3;
    b.store.Status.Sign = '-';
    b.store.Status.ValueHigh = 0x01;
    b.store.Status.ValueLow = 0x25;
    b.Poll(b.store.StatusData(0));
    EXPECT_EQ(b.z.GetHWInputs(3, 0), -1250);
    b.store.Status.Sign = '+';
    b.store.Status.ValueLow = 0x26;
    b.Poll(b.store.StatusData(0));
    EXPECT_EQ(b.z.GetHWInputs(3, 0), 1260);
    b.store.Status.Sign = '?';
    b.store.Status.ValueLow = 0x27;
    b.Poll(b.store.StatusData(0));
    EXPECT_EQ(b.z.GetHWInputs(3, 0), 1260);
  }
  {
    // 708..731: a 6-byte block holds no sensor bytes; nothing is read.
    TDetachedZarn200 b(ProfileOf("TempRh-720"));
    b.z.SetHWInputsCount(5);
    b.store.Status.Sensor = 3;
    b.store.Status.ValueLow = 0x25;
    b.Poll(b.store.StatusData(0));
    // The 6-byte block has no room for the sensor bytes, which is why no line appears.
    EXPECT_EQ(b.store.StatusData(0).size(), 6u);
    EXPECT_TRUE(b.log.Lines.empty());
    EXPECT_EQ(b.Closed(cmdrOK), 1u);
  }
  {
    TDetachedZarn200 b(ProfileOf("Kelvane-720"));
    // Byte 0 = 1 makes the temperature negative, so 0235 gives -2350 on input 1 and the humidity
    // 0450 gives 4500 on input 2; with 0 the temperature 0236 is positive, 2360, and humidity 0007
    // gives 70.
    b.store.Status.Kelvane = {1, 0x02, 0x35, 0x04, 0x50};
    b.Poll(b.store.StatusData(0));
    EXPECT_EQ(b.z.GetHWInputs(1, 0), -2350);
    EXPECT_EQ(b.z.GetHWInputs(2, 0), 4500);
    b.store.Status.Kelvane = {0, 0x02, 0x36, 0x00, 0x07};
    b.Poll(b.store.StatusData(0));
    EXPECT_EQ(b.z.GetHWInputs(1, 0), 2360);
    EXPECT_EQ(b.z.GetHWInputs(2, 0), 70);
  }
  {
    TDetachedZarn200 b(ProfileOf("Vapreo-720"));
    b.store.Status.Gas = {10, 20, 30, 40};
    b.Poll(b.store.StatusData(0));
    const int32_t co = static_cast<int32_t>(std::lround(std::pow(std::pow(10.0, -0.8731) * 215.0 / 235.0, -3.1646)));
    const int32_t lpg = static_cast<int32_t>(std::lround(std::pow(std::pow(10.0, -1.4126) * 225.0 / 245.0, -2.1236)));
    EXPECT_EQ(b.z.GetHWInputs(1, 0), co);
    EXPECT_EQ(b.z.GetHWInputs(2, 0), lpg);
    // The calibrations come from the second and first gas bytes; the block also queues one 0xDF
    // request whose data the Hex check fixes byte for byte.
    EXPECT_EQ(TZarn200Peer::FCOCalibrate(b.z), 20);
    EXPECT_EQ(TZarn200Peer::FLPGCalibrate(b.z), 10);
    EXPECT_EQ(TZarn200Peer::FCOLevel(b.z), 25);
    EXPECT_EQ(TZarn200Peer::FLPGLevel(b.z), 15);
    const std::vector<zsim::Request> q = b.QueuedRequests();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].Code, 0xDF);
    EXPECT_EQ(Hex(q[0].Data), "00 01 05 00 02 05");
    EXPECT_TRUE(b.log.Only("input ").empty());  // no flag byte in a status block
  }
  {
    TDetachedZarn200 b(ProfileOf("MFReader-720"));
    // A block with the default MFByte0 raises nothing, while 0 in that byte raises exactly one
    // notify line.
    b.Poll(b.store.StatusData(0));
    EXPECT_TRUE(b.log.Lines.empty());
    b.store.Status.MFByte0 = 0;
    b.Poll(b.store.StatusData(0));
    EXPECT_EQ(b.log.Lines, std::vector<std::string>{"notify job=6 phase=2 param=0"});
  }
}

TEST(Zarn200Status, FieldThatDoesNotParseEndsTheBlockNotTheCommand) {
  for (const char* name : {"TempRh-720", "Kelvane-720"}) {
    SCOPED_TRACE(name);
    // TempRh runs at firmware 733 so that its block carries the sensor bytes.
    TDetachedZarn200 b(ProfileOf(name, std::string(name) == "TempRh-720" ? 733 : 0));
    b.z.SetHWInputsCount(5);
    b.store.Status.Sensor = 3;
    b.store.Status.ValueHigh = 0x0A;  // "0A..": not a decimal number
    b.store.Status.Kelvane = {0, 0x0B, 0x00, 0x01, 0x00};
    // At 03:00 the clock check is due, so the queued cmSetTime shows that a bad field stopped only
    // the block decoding and not the rest of the poll.
    b.fake.SetNowLocal(TDateTime(2025, 3, 3, 3, 0, 0));
    b.Poll(b.store.StatusData(0));
    EXPECT_TRUE(b.log.Only("io type=1 n=3").empty());
    EXPECT_TRUE(b.log.Only("io type=1 n=1").empty());
    EXPECT_TRUE(b.log.Only("error ").empty());
    EXPECT_EQ(b.Closed(cmdrOK), 1u);
    // The clock check still ran.
    EXPECT_EQ(b.Queue(), std::vector<int>{TZarn200::cmSetTime});
  }
}

TEST(Zarn200Status, WhatIsNotStoredIsTraced) {
  // The trace written while poll runs on a driver of profile name.
  auto traceOf = [](const char* name, int firmware, const std::function<void(TDetachedZarn200&)>& poll) {
    TDetachedZarn200 b(ProfileOf(name, firmware));
    const auto file = std::filesystem::temp_directory_path() /
                      ("zarn200_status_trace_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                       "_" + std::to_string(::getpid()) + ".txt");
    trace::SetLevel(trace::Level::Error);
    testsupport::TStderrCapture capture(file);
    poll(b);
    std::string text = capture.Finish();
    trace::SetLevel(trace::Level::Off);
    std::filesystem::remove(file);
    return text;
  };
  struct Case {
    const char* Name;
    const char* Profile;
    int Firmware;
    std::function<void(TDetachedZarn200&)> Poll;
    std::string Shown;
  };
  const std::vector<Case> cases{
      {"temperature value", "TempRh-720", 733,
       [](TDetachedZarn200& b) {
         b.z.SetHWInputsCount(5);
         b.store.Status.Sensor = 3;
         b.store.Status.Sign = '+';
         b.store.Status.ValueHigh = 0x0A;
         b.store.Status.ValueLow = 0x25;
         b.Poll(b.store.StatusData(0));
       },
       "Status block: the temperature value 0A25 does not parse; decoding ended"},
      {"Kelvane temperature", "Kelvane-720", 0,
       [](TDetachedZarn200& b) {
         b.store.Status.Kelvane = {0, 0x0B, 0x00, 0x01, 0x00};
         b.Poll(b.store.StatusData(0));
       },
       "Status block: the temperature B0 does not parse; decoding ended"},
      {"Kelvane humidity", "Kelvane-720", 0,
       [](TDetachedZarn200& b) {
         b.store.Status.Kelvane = {0, 0x01, 0x00, 0x0C, 0x00};
         b.Poll(b.store.StatusData(0));
       },
       "Status block: the humidity C0 does not parse; decoding ended"},
      {"Zarn160 zone 6", "Zarn160-650", 0,
       [](TDetachedZarn200& b) {
         b.store.Status.Zarn160Zone = 0x40 | (6 << 3) | 0x04;
         b.Poll(b.store.StatusData(0));
       },
       "Status block: zone 6 does not exist; not stored"},
      {"zone event zone 6", "Zarn180-740", 0, [](TDetachedZarn200& b) { b.Poll(b.store.Zone(6, 0x04, kT).Bytes()); },
       "Zone event: zone 6 does not exist; not raised"},
      {"zone event too short", "Zarn180-740", 0,
       [](TDetachedZarn200& b) { b.Poll(b.store.Zone(1, 0x04, kT).Length(27).Bytes()); },
       "Zone event: record of 27 bytes too short; not raised: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string text = traceOf(c.Profile, c.Firmware, c.Poll);
    EXPECT_NE(text.find(c.Shown), std::string::npos) << text;
  }
}

TEST(Zarn200Status, ClockIsSetOnceInEveryThirdHour) {
  TDetachedZarn200 b(ProfileOf("Zarn110-715"));
  struct Step {
    TDateTime Now;
    bool Set;
  };
  // The clock is set at 03:00 and 06:00:01 but not at 02:59, 03:30, 05:59:59 or 06:10, so only the
  // first block in an hour divisible by three sets it; 00:05 on the next day sets it again.
  const std::vector<Step> steps = {
      {TDateTime(2025, 3, 3, 2, 59, 0), false}, {TDateTime(2025, 3, 3, 3, 0, 0), true},
      {TDateTime(2025, 3, 3, 3, 30, 0), false}, {TDateTime(2025, 3, 3, 5, 59, 59), false},
      {TDateTime(2025, 3, 3, 6, 0, 1), true},   {TDateTime(2025, 3, 3, 6, 10, 0), false},
      {TDateTime(2025, 3, 4, 0, 5, 0), true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Now.ToString());
    b.fake.SetNowLocal(s.Now);
    b.Poll(b.store.StatusData(0));  // Poll empties the queue first
    const std::vector<zsim::Request> q = b.QueuedRequests();
    if (s.Set) {
      ASSERT_EQ(q.size(), 1u);
      EXPECT_EQ(q[0].Code, 0xD7);
      // Seconds + 1, minutes, hours, weekday, day, month, year - 2000.
      EXPECT_EQ(q[0].Data[2], static_cast<char>(zsim::ToBcd(s.Now.Hour())));
      EXPECT_EQ(q[0].Data[1], static_cast<char>(zsim::ToBcd(s.Now.Minute())));
    } else {
      EXPECT_TRUE(q.empty());
    }
  }
  // Events never set the clock.
  b.fake.SetNowLocal(TDateTime(2025, 3, 4, 9, 0, 0));
  b.Poll(b.store.Emergency(kT).Bytes());
  EXPECT_EQ(b.Queue(), std::vector<int>{TZarn200::cmPoolConfirm});
}

TEST(Zarn200Status, DoorClosedAfterForcedOpenOrOvertimeIsReportedOnce) {
  TDetachedZarn200 b(ProfileOf("Zarn110-715"));  // mode 2: exit inputs 1, 2; contacts read at 2 and 3
  // A forced open on door 1 sets FIFlags[0] to 2 and overtime on door 2 sets FIFlags[5] to 2; a
  // later block with that door's contact low reports the close once and drops the latch to 1, so
  // the same block polled again stays silent.
  b.Poll(b.store.ForcedOpen(1, 1, kT).Bytes());
  b.Poll(b.store.Overtime(2, 2, kT).Bytes());
  EXPECT_EQ(TZarn200Peer::FIFlags(b.z)[0], 2);
  EXPECT_EQ(TZarn200Peer::FIFlags(b.z)[5], 2);
  b.log.Clear();
  // The expected event lines carry no time field, so the recorder writes them without one.
  b.log.WithTime = false;
  // Contacts high: nothing yet.
  b.store.Status.Inputs = 0b110;
  b.Poll(b.store.StatusData(0));
  EXPECT_TRUE(b.log.Events().empty());
  // Input 2 low: the forced door closed.
  b.store.Status.Inputs = 0b100;
  b.Poll(b.store.StatusData(0));
  EXPECT_EQ(b.log.Events(), std::vector<std::string>{"input 2 door=1 kind=15 value=2"});
  EXPECT_EQ(TZarn200Peer::FIFlags(b.z)[0], 1);
  b.log.Clear();
  b.Poll(b.store.StatusData(0));
  EXPECT_TRUE(b.log.Events().empty());
  // Input 3 low: the door held open too long closed.
  b.store.Status.Inputs = 0b000;
  b.Poll(b.store.StatusData(0));
  EXPECT_EQ(b.log.Events(), std::vector<std::string>{"user door=2 reader=0 user=0000000000 pin= kind=13"});
  EXPECT_EQ(TZarn200Peer::FIFlags(b.z)[5], 1);
  b.log.Clear();
  b.Poll(b.store.StatusData(0));
  EXPECT_TRUE(b.log.Events().empty());
}

TEST(Zarn200Status, LatchWithoutAnExitInputDoesNothing) {
  TDetachedZarn200 b(ProfileOf("Zarn110-715", 0, 1));  // mode 1: one exit input
  TZarn200Peer::FIFlags(b.z)[3] = 2;                // forced-open latch of reader 4 (no door, no exit input)
  TZarn200Peer::FIFlags(b.z)[7] = 2;                // overtime latch of reader 4
  // The latches at indexes 3 and 7 belong to reader 4, which has no exit input in mode 1; the
  // block raises nothing and leaves both at 2.
  b.Poll(b.store.StatusData(0));
  EXPECT_TRUE(b.log.Events().empty());
  EXPECT_EQ(TZarn200Peer::FIFlags(b.z)[3], 2);
  EXPECT_EQ(TZarn200Peer::FIFlags(b.z)[7], 2);
}
