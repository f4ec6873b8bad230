// Values that cannot be sent never reach the device: a value that parses but
// lies outside what its field carries holds back its whole group, the other
// groups go on, and the apply ends with one error 320 naming the key. Also
// the address rule, and the strictly converted keys of the relay panel and
// the temperature module.
#include <gtest/gtest.h>

#include <algorithm>

#include "Harness.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200setup;

namespace {

using Codes = std::vector<int>;

bool Has(const Codes& codes, int code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

struct Row {
  std::string Key;
  std::string Value;
  int Held;  // the request code of the held-back group (0: none is sent for the model anyway)
};

// Each row changes APB (sent) together with one value out of range (held back).
void RunRows(const char* profile, const std::vector<Row>& rows) {
  TSetupLineRig rig(ProfileOf(profile));
  TZarn200& z = rig.Start();
  ASSERT_TRUE(rig.Ready());
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(profile) + ": " + row.Key + "=" + row.Value);
    const std::string before = z.GenConfiguration();
    const std::string old = Pairs(before)[row.Key];
    const int apb = (std::stoi(Pairs(before)["APB"]) + 1) % 4;
    const size_t refusedBefore = rig.setup->Refused();
    const zsim::ConfigMemory memory = rig.cfg.Memory();
    ASSERT_TRUE(rig.Apply(With(before, {{row.Key, row.Value}, {"APB", std::to_string(apb)}})));
    const Codes codes = rig.WrittenCodes();
    EXPECT_TRUE(Has(codes, 0xDE));
    if (row.Held) {
      EXPECT_FALSE(Has(codes, row.Held));
    }
    EXPECT_EQ(rig.cfg.Memory().Apb, apb);
    EXPECT_EQ(rig.ErrorsSinceApply(TZarn200::kErrConfigApply), 1u);
    EXPECT_NE(z.LastApplyTrace().find(row.Key + "=" + row.Value), std::string::npos) << z.LastApplyTrace();
    const auto& held = z.LastApplyHeldBack();
    EXPECT_NE(std::find(held.begin(), held.end(), row.Key), held.end());
    EXPECT_EQ(z.Cfg.Values(row.Key), old);
    EXPECT_EQ(z.Cfg.Values("APB"), std::to_string(apb));
    EXPECT_EQ(rig.setup->Refused(), static_cast<int>(refusedBefore));
    // The device holds what it held, the anti-passback mode apart.
    zsim::ConfigMemory expected = memory;
    expected.Apb = apb;
    const zsim::ConfigMemory& now = rig.cfg.Memory();
    EXPECT_EQ(now.Mode, expected.Mode);
    EXPECT_EQ(now.MasterCard, expected.MasterCard);
    EXPECT_EQ(now.TimeFactor, expected.TimeFactor);
    EXPECT_EQ(now.RelayOpenTime, expected.RelayOpenTime);
    EXPECT_EQ(now.SotLines, expected.SotLines);
    EXPECT_EQ(now.LpgLevel, expected.LpgLevel);
    EXPECT_EQ(now.CoLevel, expected.CoLevel);
    EXPECT_EQ(now.Tmax, expected.Tmax);
    EXPECT_EQ(now.TReset, expected.TReset);
    EXPECT_EQ(rig.cfg.Memory().ReaderMode, expected.ReaderMode);
    EXPECT_EQ(rig.cfg.Memory().DuressPin, expected.DuressPin);
    EXPECT_EQ(rig.cfg.Memory().IoRows, expected.IoRows);
    EXPECT_EQ(rig.cfg.Memory().TimeSchedules, expected.TimeSchedules);
    EXPECT_EQ(rig.cfg.Memory().Holidays, expected.Holidays);
    EXPECT_EQ(rig.cfg.Memory().InputMask, expected.InputMask);
    EXPECT_EQ(rig.cfg.Memory().OutputTS, expected.OutputTS);
  }
}

}  // namespace

TEST(Zarn200Ranges, DoorControllerGroups) {
  RunRows("Zarn110-720", {
      {"ControllerMode", "6", 0xD5},
      {"ControllerMode", "-1", 0xD5},
      {"MasterCard", "2", 0xD5},
      {"TimeFactor", "-1", 0xD5},
      {"DualPersonMode", "2", 0xD5},
      {"Event64", "7", 0xD5},
      {"R1Mode", "4", 0xD6},
      {"DurresModeR1", "2", 0xD8},
      {"DurresPassR2", "100", 0xD8},
      {"IOTable1.0", "100", 0xD9},
      {"TSs2.0.0.0", "100", 0xD3},
      {"TSs2.0.0.0", "-1", 0xD3},
      // Hours 0..23, minutes 0..59; day 0..31 and month 0..12 (0 and 0:
      // an empty slot).
      {"TSs2.0.0.0", "24", 0xD3},
      {"TSs2.3.1.1", "60", 0xD3},
      {"TSs2.7.3.2", "77", 0xD3},
      {"TSs1.0.0.3", "60", 0xD3},
      {"Holidays1.0.0", "100", 0xD4},
      {"Holidays1.0.0", "32", 0xD4},
      {"Holidays2.5.0", "40", 0xD4},
      {"Holidays1.31.1", "13", 0xD4},
      {"InputMask1", "2", 0xDD},
      {"OutputMask1", "2", 0xDD},
      {"OutTS1", "16", 0xDF},
      {"OutTS2", "99999999999999999999999", 0xDF},
  });
}

TEST(Zarn200Ranges, ModelGroups) {
  RunRows("Zarn180-740", {
      {"SotLines1", "2", 0xD5},
      {"SotDC4", "-1", 0xD5},
      {"SOTEnable2", "3", 0xD5},
      {"R1ModeTS", "4", 0xD6},
      {"R2TS", "256", 0xD6},
      {"OutputMask9", "2", 0xDD},
  });
  RunRows("Zarn110-733", {{"OutTS1", "256", 0xDF}});
  RunRows("Vapreo-720", {{"CO", "1000", 0xDF}, {"LPG", "-1", 0xDF}});
  RunRows("RelayPanel-736", {{"RelaysOpenTime", "256", 0xD5}});
  RunRows("TempRh-720", {
      {"Tmax", "151", 0xD9},
      {"Tmin", "-105", 0xD9},
      {"TempCorrection", "151", 0xD9},
      {"RhMax", "256", 0xD9},
      {"RhMin", "-1", 0xD9},
      {"RhCorrection", "300", 0xD9},
      {"TReset", "24", 0xD9},
  });
  RunRows("Vending-720", {{"ControllerMode", "5", 0xD5}, {"ControllerMode", "8", 0xD5}});
  RunRows("MFReader-720", {{"ControllerMode", "7", 0xD5}, {"ControllerMode", "11", 0xD5}});
}

// The highest hour and minute, day and month of the calendar, and an empty
// holiday slot go out.
TEST(Zarn200Ranges, ScheduleAndHolidayLimitsGoOut) {
  TSetupLineRig rig(ProfileOf("Zarn110-720"));
  TZarn200& z = rig.Start();
  ASSERT_TRUE(rig.Ready());
  ASSERT_TRUE(rig.Apply(With(z.GenConfiguration(), {{"TSs2.0.0.0", "23"}, {"TSs2.0.0.1", "59"}, {"TSs2.0.0.2", "0"},
                                                     {"TSs2.0.0.3", "0"}, {"Holidays1.0.0", "31"},
                                                     {"Holidays1.0.1", "12"}, {"Holidays1.1.0", "0"},
                                                     {"Holidays1.1.1", "0"}})));
  EXPECT_EQ(rig.WrittenCodes(), (Codes{0xD3, 0xD4}));
  EXPECT_EQ(rig.ErrorsSinceApply(TZarn200::kErrConfigApply), 0u);
  EXPECT_EQ(rig.cfg.Memory().TimeSchedules[1][0], 23);
  EXPECT_EQ(rig.cfg.Memory().TimeSchedules[1][1], 59);
  EXPECT_EQ(rig.cfg.Memory().Holidays[0][0], 31);
  EXPECT_EQ(rig.cfg.Memory().Holidays[0][1], 12);
}

// A held-back group keeps all its keys; an out-of-range APB holds back the
// anti-passback write alone.
TEST(Zarn200Ranges, TheWholeGroupIsHeldBack) {
  TSetupLineRig rig(ProfileOf("Zarn110-720"));
  TZarn200& z = rig.Start();
  ASSERT_TRUE(rig.Ready());
  const std::string before = z.GenConfiguration();
  ASSERT_TRUE(rig.Apply(With(before, {{"R1Mode", "2"}, {"R2Mode", "9"}, {"APB", "4"}, {"DurresPassR1", "55"}})));
  EXPECT_EQ(rig.WrittenCodes(), Codes{0xD8});
  EXPECT_EQ(z.Cfg.Values("R1Mode"), Pairs(before)["R1Mode"]);
  EXPECT_EQ(z.Cfg.Values("APB"), Pairs(before)["APB"]);
  EXPECT_EQ(z.Cfg.Values("DurresPassR1"), "55");
  EXPECT_EQ(z.GetReadersMode(1), rig.cfg.Memory().ReaderMode[0]);
  EXPECT_EQ(rig.ErrorsSinceApply(TZarn200::kErrConfigApply), 1u);
  for (const char* k : {"R2Mode=9", "APB=4"}) EXPECT_NE(z.LastApplyTrace().find(k), std::string::npos) << k;
}

// Only an address that this driver may take and that no other controller on
// the port holds is applied.
TEST(Zarn200Address, RefusedAddresses) {
  TSetupLineRig rig(ProfileOf("Zarn110-720"));
  zsim::Zarn200Sim other(5, ProfileOf("Zarn110-715"));
  zsim::SimConfig otherCfg(other);
  rig.line.Attach(other);
  TZarn200& z = rig.Start();
  TZarn200& second = rig.Add(5, 50);
  ASSERT_TRUE(rig.Ready());
  ASSERT_TRUE(rig.Ready(second));
  for (const char* bad : {"256", "-1", "203", "206", "5", "4294967297"}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(rig.Apply(With(z.GenConfiguration(), {{"HWID", bad}, {"MasterCard", "0"}})));
    EXPECT_EQ(rig.WrittenCodes(), Codes{0xD5});
    EXPECT_EQ(z.ID, 1u);
    EXPECT_EQ(z.Cfg.Values("HWID"), "1");
    EXPECT_EQ(rig.ErrorsSinceApply(TZarn200::kErrConfigApply), 1u);
    EXPECT_NE(z.LastApplyTrace().find(std::string("HWID=") + bad), std::string::npos);
    rig.cfg.Memory().MasterCard = 1;
    TZarn200Peer::MasterCardMode(z) = 1;
  }
  EXPECT_TRUE(rig.cfg.AddressChanges().empty());
  EXPECT_TRUE(otherCfg.AddressChanges().empty());
  // The same address is no change at all.
  ASSERT_TRUE(rig.Apply(With(z.GenConfiguration(), {{"HWID", "1"}})));
  EXPECT_TRUE(rig.Written().empty());
  EXPECT_EQ(rig.ErrorsSinceApply(TZarn200::kErrConfigApply), 0u);
  rig.line.Detach(other);
}

// An address change in the same apply as other changes loses none of them:
// they all reach the device, at its new address.
TEST(Zarn200Address, ChangeTogetherWithOtherGroups) {
  TSetupLineRig rig(ProfileOf("Zarn110-720"));
  TZarn200& z = rig.Start();
  ASSERT_TRUE(rig.Ready());
  ASSERT_TRUE(rig.Apply(With(z.GenConfiguration(), {{"HWID", "7"}, {"ControllerMode", "1"}, {"TSs2.0.0.0", "21"}})));
  // The change, then its confirmation at the new address.
  EXPECT_EQ(rig.cfg.AddressChanges(), (std::vector<std::pair<int, int>>{{1, 7}, {7, 7}}));
  EXPECT_EQ(z.ID, 7u);
  EXPECT_EQ(rig.dev.Address(), 7);
  EXPECT_EQ(rig.cfg.Memory().Mode, 1);
  EXPECT_EQ(rig.cfg.Memory().TimeSchedules[1][0], 21);
  for (const auto& r : rig.Written()) {
    if (r.Code == 0xD5 || r.Code == 0xD3) {
      EXPECT_EQ(r.Address, 7);
    }
  }
  EXPECT_TRUE(Has(rig.WrittenCodes(), 0xD5));
  EXPECT_TRUE(Has(rig.WrittenCodes(), 0xD3));
  EXPECT_EQ(rig.ErrorsSinceApply(TZarn200::kErrConfigApply), 0u);
  EXPECT_EQ(rig.log.ErrorsWith(10), 0u);
  // The controller goes on at its new address.
  const size_t polls = rig.dev.Requests().size();
  rig.fake.Advance(2s);
  EXPECT_GT(rig.dev.Requests().size(), polls);
  EXPECT_EQ(z.Cfg.Values("HWID"), "7");
}

// The strictly converted keys: a missing or non-numeric value ends the apply
// with 320; what was queued before stays queued; Cfg keeps the regenerated text.
TEST(Zarn200Apply, StrictKeysOfTheRelayPanelAndTheTemperatureModule) {
  struct Case {
    const char* Profile;
    std::map<std::string, std::string> Keys;
  };
  const std::vector<Case> cases = {
      {"RelayPanel-736", {{"RelaysOpenTime", ""}}},
      {"RelayPanel-736", {{"TimeFactor", "x"}}},
      {"RelayPanel-710", {{"RelaysOpenTime", "1.5"}}},
      {"TempRh-720", {{"Tmax", "abc"}}},
      {"TempRh-720", {{"TReset", ""}}},
      {"TempRh-720", {{"TempCorrection", "- 5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Profile) + " " + c.Keys.begin()->first);
    TSetupLineRig rig(ProfileOf(c.Profile));
    TZarn200& z = rig.Start();
    ASSERT_TRUE(rig.Ready());
    const std::string before = z.GenConfiguration();
    std::map<std::string, std::string> keys = c.Keys;
    keys["APB"] = "3";
    ASSERT_TRUE(rig.Apply(With(before, keys)));
    EXPECT_EQ(rig.WrittenCodes(), Codes{0xDE});
    EXPECT_EQ(rig.cfg.Memory().Apb, 3);
    EXPECT_EQ(rig.ErrorsSinceApply(TZarn200::kErrConfigApply), 1u);
    EXPECT_NE(z.LastApplyTrace().find(c.Keys.begin()->first), std::string::npos) << z.LastApplyTrace();
    // The regenerated text stays: the key keeps its value.
    EXPECT_EQ(z.Cfg.Values(c.Keys.begin()->first), Pairs(before)[c.Keys.begin()->first]);
  }
}
