// Write, then read: a text with every group changed is applied, a new
// controller reads the device afresh, and its text gives back the applied
// values ("Generated in" and the read-only keys left out).
#include <gtest/gtest.h>

#include <functional>

#include "Harness.h"
#include "Zarn200Events.h"
#include "Zarn200Models.h"

using namespace comm;
using namespace zarn200setup;

namespace {

// Each case names a device profile, the keys to change with their new values, and an optional step
// run on the simulated configuration memory before the controller starts, for models whose default
// values would equal a wanted change.
struct Case {
  const char* Profile;
  std::map<std::string, std::string> Changes;
  std::function<void(zsim::ConfigMemory&)> Prepare = nullptr;
};

// Applies the changed text, checks that the apply went through with no error, refusal or held-back
// key, then compares a freshly started controller's text key by key with the applied one. Both the
// unchanged and the changed keys must come back.
void RoundTrip(const Case& c) {
  SCOPED_TRACE(c.Profile);
  TSetupLineRig rig(ProfileOf(c.Profile));
  // Runs before Start so the controller reads the prepared values at start-up and its generated
  // text already holds them.
  if (c.Prepare) c.Prepare(rig.cfg.Memory());
  TZarn200& z = rig.Start();
  ASSERT_TRUE(rig.Ready());
  const auto before = Pairs(z.GenConfiguration());
  for (const auto& [k, v] : c.Changes) {
    // A key missing from the generated text, or one whose value already matches, would make the
    // round trip prove nothing for that key, so both are checked first.
    ASSERT_TRUE(before.count(k)) << "the text has no " << k;
    EXPECT_NE(before.at(k), v) << k << " would not change";
  }
  // The same text is sent to the device and later serves as the expected read-back.
  const std::string applied = With(z.GenConfiguration(), c.Changes);
  // Copied before the apply, so shared rows can be compared with what the device held then.
  const auto ioRows = rig.cfg.Memory().IoRows;
  ASSERT_TRUE(rig.Apply(applied));
  EXPECT_TRUE(rig.log.Errors.empty());
  EXPECT_EQ(rig.setup->Refused(), 0);
  EXPECT_TRUE(z.LastApplyHeldBack().empty());

  // Controller rows that share one stored row are sent as the device holds them.
  const TControllerType type = z.ControllerType();
  // The row count depends on the model and its firmware version; the relay panel, the temperature
  // module and models without rows skip the check.
  const int rows = TBaseController::GetIOTableRows(type, z.HWFirmwareVersion);
  if (type != ztRelayPanel && type != ztTempRh && rows > 0 && !ioRows.empty()) {
    // Rows are numbered from 1, so r - 1 indexes the stored vector. A row counts as shared when
    // TranslateEventCode gives it the same code as any other row o. Since both orders of each pair
    // are tried, every row of a shared pair is checked.
    for (int r = 1; r <= rows; ++r)
      for (int o = 1; o <= rows; ++o)
        if (o != r && TranslateEventCode(type, static_cast<uint8_t>(r), z.HWFirmwareVersion) ==
                          TranslateEventCode(type, static_cast<uint8_t>(o), z.HWFirmwareVersion)) {
          EXPECT_EQ(rig.cfg.Memory().IoRows[static_cast<size_t>(r - 1)], ioRows[static_cast<size_t>(r - 1)])
              << "shared row " << r;
        }
  }

  // The fresh controller knows nothing of the apply, so its text can only come from the device's
  // memory.
  TZarn200& fresh = rig.Reread();
  ASSERT_TRUE(rig.Ready(fresh));
  const auto read = Pairs(fresh.GenConfiguration());
  size_t compared = 0;
  for (const auto& [k, v] : Pairs(applied)) {
    // Keys such as "Generated in" or SerialNumber are written by GenConfiguration but no apply
    // sets them, so they are not compared.
    if (ReadOnlyKey(k)) continue;
    ++compared;
    const auto it = read.find(k);
    if (it == read.end()) {
      ADD_FAILURE() << k << " is missing from the text read back";
      continue;
    }
    EXPECT_EQ(it->second, v) << k;
  }
  // The read-back covers the unchanged keys too, so more keys than changes must be compared. For
  // example, the Vapreo case has 2 changes and needs at least 3 compared keys.
  EXPECT_GT(compared, c.Changes.size());
  EXPECT_TRUE(rig.log.Errors.empty());
}

}  // namespace

TEST(Zarn200RoundTrip, Zarn110) {
  RoundTrip({"Zarn110-720",
             {{"ControllerMode", "1"}, {"MasterCard", "0"},   {"TimeFactor", "0"},     {"APB", "1"},
              {"R1Mode", "2"},         {"R2Mode", "0"},       {"DurresModeR1", "0"},   {"DurresModeR2", "1"},
              {"DurresPassR1", "45"},  {"DurresPassR2", "67"}, {"IOTable5.3", "42"},    {"IOTable1.0", "0"},
              {"TSs1.0.0.0", "23"},    {"TSs15.7.3.3", "45"}, {"Holidays8.31.1", "11"}, {"Holidays1.0.0", "0"},
              {"InputMask1", "0"},     {"InputMask2", "1"},   {"OutputMask2", "1"},    {"OutputMask3", "0"},
              {"OutTS1", "9"},         {"OutTS3", "14"}}});
  // The same model at firmware 650 carries a different key set, such as IOTable20.7, which the 720
  // case does not touch.
  RoundTrip({"Zarn110-650",
             {{"MasterCard", "0"}, {"APB", "3"}, {"R1Mode", "0"}, {"DurresPassR2", "1"}, {"DurresModeR1", "0"},
              {"IOTable20.7", "99"}, {"TSs8.0.1.2", "19"}, {"Holidays2.3.1", "12"}, {"OutputMask1", "0"},
              {"OutTS2", "15"}}});
}

TEST(Zarn200RoundTrip, Zarn160AndZarn170) {
  RoundTrip({"Zarn160-710",
             {{"ControllerMode", "1"}, {"MasterCard", "0"}, {"TimeFactor", "0"}, {"R2Mode", "1"},
              {"DurresPassR1", "98"}, {"IOTable7.1", "3"}, {"TSs8.7.3.3", "1"}, {"Holidays5.31.0", "31"},
              {"InputMask5", "1"}, {"OutTS4", "12"}}});
  // One duress PIN serves readers 1 and 3, one readers 2 and 4.
  RoundTrip({"Zarn170-712",
             {{"ControllerMode", "3"}, {"R1Mode", "3"}, {"R3Mode", "0"}, {"R4Mode", "1"}, {"DurresModeR2", "1"},
              {"DurresModeR3", "0"}, {"DurresPassR1", "21"}, {"DurresPassR3", "21"}, {"DurresPassR2", "43"},
              {"DurresPassR4", "43"}, {"IOTable14.2", "8"}, {"TSs1.3.2.1", "30"}, {"Holidays8.0.1", "2"},
              {"InputMask5", "1"}, {"OutTS1", "0"}, {"OutTS4", "11"}}});
}

TEST(Zarn200RoundTrip, Zarn130AndZarn180) {
  RoundTrip({"Zarn130-715",
             {{"ControllerMode", "2"}, {"TimeFactor", "0"}, {"APB", "3"}, {"R1Mode", "3"}, {"R1ModeTS", "0"},
              {"R1TS", "4"}, {"R2ModeTS", "3"}, {"R2TS", "0"}, {"DurresModeR2", "1"}, {"DurresPassR1", "0"},
              {"IOTable19.7", "1"}, {"TSs4.7.3.3", "2"}, {"Holidays1.1.1", "9"}, {"InputMask8", "0"},
              {"OutputMask9", "0"}, {"OutputMask4", "1"}, {"OutTS8", "13"}}});
  RoundTrip({"Zarn130-737",
             {{"Event64", "0"}, {"DualPersonMode", "0"}, {"TimeFactor", "0"}, {"R3Mode", "3"}, {"R4ModeTS", "2"},
              {"R4TS", "9"}, {"DurresModeR4", "0"}, {"DurresPassR3", "11"}, {"TSs2.2.2.2", "22"},
              {"OutputMask1", "0"}}});
  RoundTrip({"Zarn180-714",
             {{"ControllerMode", "3"}, {"TimeFactor", "0"}, {"SotLines2", "1"}, {"SotDC1", "1"}, {"SOTEnable3", "1"},
              {"R4Mode", "3"}, {"DurresPassR4", "1"}, {"IOTable9.0", "0"}, {"TSs3.0.0.1", "5"}, {"InputMask2", "1"},
              {"OutputMask10", "1"}, {"OutTS8", "0"}}});
  // 200 for R2TS and OutTS7 lies below the 256 that the range tests hold back for this model.
  RoundTrip({"Zarn180-740",
             {{"Event64", "0"}, {"DualPersonMode", "0"}, {"SotLines4", "1"}, {"R1ModeTS", "3"}, {"R2TS", "200"},
              {"DurresModeR3", "0"}, {"OutTS7", "200"}, {"OutputMask11", "1"}}});
}

TEST(Zarn200RoundTrip, Zarn115AndZarn50) {
  RoundTrip({"Zarn115-720",
             {{"ControllerMode", "2"}, {"MasterCard", "0"}, {"TimeFactor", "0"}, {"SotLines1", "0"}, {"SotDC1", "1"},
              {"SOTEnable1", "0"}, {"R2Mode", "1"}, {"DurresModeR2", "1"}, {"DurresPassR2", "3"},
              {"TSs15.0.0.0", "9"}, {"IOTable2.2", "2"}, {"InputMask6", "0"}, {"OutputMask3", "0"},
              {"OutTS4", "1"}}});
  RoundTrip({"Zarn50-733",
             {{"MasterCard", "0"}, {"APB", "0"}, {"R1Mode", "3"}, {"R1ModeTS", "0"}, {"R1TS", "7"},
              {"DurresModeR1", "0"}, {"DurresPassR1", "99"}, {"IOTable2.6", "60"}, {"InputMask2", "1"}}});
}

TEST(Zarn200RoundTrip, PanelsAndModules) {
  // A new mode and a new open time: both arrive (the open time's write carries the new mode).
  RoundTrip({"RelayPanel-736", {{"ControllerMode", "1"}, {"TimeFactor", "0"}, {"RelaysOpenTime", "200"}}});
  RoundTrip({"RelayPanel-710", {{"RelaysOpenTime", "0"}}});
  RoundTrip({"RelayPanel512-736", {{"MasterCard", "0"}, {"TimeFactor", "0"}, {"ControllerMode", "2"}}});
  // Negative temperatures and corrections stay negative both ways.
  RoundTrip({"TempRh-720",
             {{"Tmax", "150"}, {"Tmin", "-10"}, {"TempCorrection", "-5"}, {"RhMax", "90"}, {"RhMin", "10"},
              {"RhCorrection", "0"}, {"TReset", "23"}, {"InputMask1", "0"}},
             [](zsim::ConfigMemory& m) {
               // These starting values make every listed change differ: Tmax 40 against 150, Tmin
               // 5 against -10, TempCorrection 3 against -5.
               m.Tmax = 40;
               m.Tmin = 5;
               m.TempCorrection = 3;
             }});
  // These are the edge values that go out: Tmin -104 and TempCorrection 150, where the range tests
  // hold back -105 and 151.
  RoundTrip({"TempRh-720", {{"Tmin", "-104"}, {"TempCorrection", "150"}, {"Tmax", "0"}}});
  RoundTrip({"Vending-720", {{"ControllerMode", "7"}, {"IOTable1.7", "15"}, {"IOTable20.0", "0"}}});
  RoundTrip({"MFReader-720", {{"ControllerMode", "9"}}});
  RoundTrip({"Vapreo-720", {{"CO", "999"}, {"LPG", "0"}}});
  RoundTrip({"Kelvane-720", {{"OutTS1", "5"}, {"OutTS2", "15"}}});
  RoundTrip({"FirePanel-720", {{"ControllerMode", "1"}, {"MasterCard", "0"}, {"TimeFactor", "0"}, {"IOTable3.4", "4"}}});
  RoundTrip({"AlarmPanel-720", {{"MasterCard", "0"}, {"TimeFactor", "0"}}});
}

// A new address: the device answers at it, and a controller reading it there
// gives back the applied text.
TEST(Zarn200RoundTrip, Address) {
  // 200 is an address the apply accepts, unlike 203 or 206. HWID is itself among the compared
  // keys, so the fresh controller must report 200.
  RoundTrip({"Zarn110-720", {{"HWID", "200"}, {"APB", "0"}, {"TSs2.0.0.0", "12"}}});
}
