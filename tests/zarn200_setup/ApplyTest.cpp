// The configuration apply against the simulated device: which writes an
// edited text queues, in which order, what the device then holds, and what
// happens to values that cannot be sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Harness.h"
#include "Zarn200Models.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200setup;

namespace {

using Codes = std::vector<int>;

struct Change {
  std::map<std::string, std::string> Keys;
  Codes Expected;  // request codes the device hears, in order
  std::function<void(const zsim::ConfigMemory&)> Check;
};

// Applies each change on top of the controller's own text and checks the
// writes and the device's memory after it.
void RunChanges(const char* profile, const std::vector<Change>& changes,
                const std::function<void(zsim::ConfigMemory&)>& prepare = nullptr) {
  TSetupLineRig rig(ProfileOf(profile));
  if (prepare) prepare(rig.cfg.Memory());
  TZarn200& z = rig.Start();
  ASSERT_TRUE(rig.Ready());
  for (const Change& c : changes) {
    std::string what;
    for (const auto& [k, v] : c.Keys) what += k + "=" + v + " ";
    SCOPED_TRACE(std::string(profile) + ": " + what);
    ASSERT_TRUE(rig.Apply(With(z.GenConfiguration(), c.Keys)));
    EXPECT_EQ(rig.WrittenCodes(), c.Expected);
    EXPECT_EQ(rig.ErrorsSinceApply(TZarn200::kErrConfigApply), 0u);
    EXPECT_EQ(rig.setup->Refused(), 0);
    if (c.Check) c.Check(rig.cfg.Memory());
    for (const auto& [k, v] : c.Keys) EXPECT_EQ(z.Cfg.Values(k), v) << k;
  }
  EXPECT_TRUE(rig.dev.Violations().empty());
}

}  // namespace

// The text exactly as generated queues nothing, for every model, also when
// the stored masks hold bits that the text does not carry (inputs 9-14 of the
// Zarn130/Zarn180, outputs 1, 2 and 5 of the Zarn115, output 4 of the
// Zarn110): those bits keep their value instead of being rebuilt as 0.
TEST(Zarn200Apply, TheGeneratedTextQueuesNothing) {
  for (const zsim::Profile& p : zsim::Profiles()) {
    SCOPED_TRACE(p.Name);
    TSetupLineRig rig(p);
    zsim::ConfigMemory& m = rig.cfg.Memory();
    if (p.Type == ztZarn110) m.OutputMask = 0x0D;                          // output 4 (bit 3) set
    if (p.Type == ztZarn130 || p.Type == ztZarn180) m.InputMask = 0x3EA5;  // inputs 9-14 set
    if (p.Type == ztZarn115) m.OutputMask = 0x1D;                          // outputs 1, 2 (bits 0, 2) and 5 set
    TZarn200& z = rig.Start();
    if (p.Type == -1) {
      // A model without a type is polled but never ready.
      rig.fake.Advance(3s);
      ASSERT_TRUE(rig.fake.AdvanceUntil([&] { return TSetupLineRig::Idle(z); }, 10s));
    } else {
      ASSERT_TRUE(rig.Ready());
    }
    const uint16_t in = TZarn200Peer::FInputMask(z), out = TZarn200Peer::FOutpuMask(z);
    ASSERT_TRUE(rig.Apply(z.GenConfiguration()));
    EXPECT_TRUE(rig.Written().empty()) << Hex(rig.Written().empty() ? "" : rig.Written()[0].Raw);
    EXPECT_EQ(rig.ErrorsSinceApply(TZarn200::kErrConfigApply), 0u);
    EXPECT_EQ(TZarn200Peer::FInputMask(z), in);
    EXPECT_EQ(TZarn200Peer::FOutpuMask(z), out);
    EXPECT_TRUE(z.LastApplyHeldBack().empty());
  }
}

TEST(Zarn200Apply, OneChangePerGroupOnTheZarn110) {
  RunChanges("Zarn110-720", {
      {{{"MasterCard", "0"}}, {0xD5}, [](const auto& m) { EXPECT_EQ(m.MasterCard, 0); }},
      {{{"TimeFactor", "0"}}, {0xD5}, [](const auto& m) { EXPECT_EQ(m.TimeFactor, 0); }},
      {{{"ControllerMode", "1"}}, {0xD5}, [](const auto& m) { EXPECT_EQ(m.Mode, 1); }},
      {{{"APB", "1"}}, {0xDE}, [](const auto& m) { EXPECT_EQ(m.Apb, 1); }},
      {{{"R2Mode", "2"}}, {0xD6}, [](const auto& m) { EXPECT_EQ(m.ReaderMode[1], 2); }},
      {{{"DurresPassR2", "56"}}, {0xD8}, [](const auto& m) { EXPECT_EQ(m.DuressPin[1], 56); }},
      {{{"DurresModeR2", "1"}}, {0xD8}, [](const auto& m) { EXPECT_TRUE(m.DuressOn[1]); }},
      {{{"IOTable3.5", "42"}}, {0xD9}, [](const auto& m) { EXPECT_EQ(m.IoRows[2][7 - 5], 42); }},
      {{{"TSs2.1.0.1", "30"}}, {0xD3}, [](const auto& m) { EXPECT_EQ(m.TimeSchedules[1][16 + 1], 30); }},
      {{{"Holidays3.4.0", "17"}}, {0xD4}, [](const auto& m) { EXPECT_EQ(m.Holidays[2][8], 17); }},
      {{{"InputMask2", "1"}}, {0xDD}, [](const auto& m) { EXPECT_EQ(m.InputMask & 2, 2); }},
      {{{"OutputMask2", "1"}}, {0xDD}, [](const auto& m) { EXPECT_EQ(m.OutputMask & 2, 2); }},
      {{{"OutTS2", "9"}}, {0xDF}, [](const auto& m) { EXPECT_EQ(m.OutputTS[1], 9); }},
  });
}

// Several groups in one text go out in the order of the apply.
TEST(Zarn200Apply, GroupsGoOutInTheOrderOfTheApply) {
  RunChanges("Zarn110-720", {{{{"OutTS1", "4"},
                               {"InputMask1", "0"},
                               {"Holidays1.0.0", "5"},
                               {"TSs3.0.0.0", "7"},
                               {"TSs1.0.0.0", "6"},
                               {"IOTable1.0", "9"},
                               {"DurresPassR1", "99"},
                               {"R1Mode", "0"},
                               {"APB", "0"},
                               {"MasterCard", "0"}},
                              {0xD5, 0xDE, 0xD6, 0xD8, 0xD9, 0xD3, 0xD3, 0xD4, 0xDD, 0xDF},
                              [](const auto& m) {
                                EXPECT_EQ(m.TimeSchedules[0][0], 6);
                                EXPECT_EQ(m.TimeSchedules[2][0], 7);
                              }}});
}

TEST(Zarn200Apply, ModelGroups) {
  RunChanges("Zarn180-740", {
      {{{"Event64", "0"}}, {0xD5}, [](const auto& m) { EXPECT_EQ(m.Event64, 0); }},
      {{{"DualPersonMode", "0"}}, {0xD5}, [](const auto& m) { EXPECT_EQ(m.DualPerson, 0); }},
      {{{"SotDC1", "1"}}, {0xD5}, [](const auto& m) { EXPECT_TRUE(m.SotDC[0]); }},
      {{{"SOTEnable4", "0"}}, {0xD5}, [](const auto& m) { EXPECT_FALSE(m.SotEnable[3]); }},
      {{{"R4Mode", "3"}}, {0xD6}, [](const auto& m) { EXPECT_EQ(m.ReaderMode[3], 3); }},
      {{{"R2ModeTS", "3"}, {"R2TS", "4"}},
       {0xD6},
       [](const auto& m) {
         EXPECT_EQ(m.ReaderModeTS[1], 3);
         EXPECT_EQ(m.ReaderTS[1], 4);
       }},
      {{{"DurresModeR4", "0"}}, {0xD8}, [](const auto& m) { EXPECT_FALSE(m.DuressOn[3]); }},
      {{{"OutputMask9", "0"}}, {0xDD}, [](const auto& m) { EXPECT_EQ(m.OutputMask & 0x100, 0); }},
      {{{"InputMask8", "0"}}, {0xDD}, [](const auto& m) { EXPECT_EQ(m.InputMask & 0x80, 0); }},
  });
  RunChanges("Zarn115-720", {
      {{{"SotLines1", "0"}}, {0xD5}, [](const auto& m) { EXPECT_FALSE(m.SotLines[0]); }},
      {{{"OutputMask4", "0"}}, {0xDD}, [](const auto& m) { EXPECT_EQ(m.OutputMask & 8, 0); }},
  });
  RunChanges("Zarn170-712", {
      {{{"R3Mode", "1"}}, {0xD6}, [](const auto& m) { EXPECT_EQ(m.ReaderMode[2], 1); }},
      {{{"DurresModeR3", "0"}}, {0xD8}, [](const auto& m) { EXPECT_FALSE(m.DuressOn[2]); }},
  });
  RunChanges("Vapreo-720", {
      {{{"CO", "300"}}, {0xDF}, [](const auto& m) { EXPECT_EQ(m.CoLevel, 300); }},
      {{{"LPG", "999"}, {"CO", "0"}},
       {0xDF},
       [](const auto& m) {
         EXPECT_EQ(m.LpgLevel, 999);
         EXPECT_EQ(m.CoLevel, 0);
       }},
  });
  RunChanges("RelayPanel-736", {
      {{{"RelaysOpenTime", "30"}}, {0xD5}, [](const auto& m) { EXPECT_EQ(m.RelayOpenTime, 30); }},
      {{{"TimeFactor", "0"}}, {0xD5}, [](const auto& m) { EXPECT_EQ(m.TimeFactor, 0); }},
      {{{"ControllerMode", "1"}}, {0xD5}, [](const auto& m) { EXPECT_EQ(m.Mode, 1); }},
      // No IO-table cells are compared on the relay panel.
      {{{"IOTable1.0", "5"}}, {}, nullptr},
  });
  RunChanges("TempRh-720", {
      {{{"Tmax", "150"}}, {0xD9}, [](const auto& m) { EXPECT_EQ(m.Tmax, 150); }},
      {{{"Tmin", "-10"}, {"TempCorrection", "-7"}, {"TReset", "23"}},
       {0xD9},
       [](const auto& m) {
         EXPECT_EQ(m.Tmin, -10);
         EXPECT_EQ(m.TempCorrection, -7);
         EXPECT_EQ(m.TReset, 23);
       }},
      {{{"RhMax", "255"}, {"RhMin", "0"}, {"RhCorrection", "9"}},
       {0xD9},
       [](const auto& m) {
         EXPECT_EQ(m.RhMax, 255);
         EXPECT_EQ(m.RhMin, 0);
         EXPECT_EQ(m.RhCorrection, 9);
       }},
      // Only a change of the analog limits sends the IO-table frame.
      {{{"IOTable1.0", "5"}}, {}, nullptr},
  });
  RunChanges("Vending-720", {
      {{{"ControllerMode", "7"}}, {0xD5}, [](const auto& m) { EXPECT_EQ(m.Mode, 7); }},
      {{{"IOTable19.1", "3"}, {"IOTable19.0", "12"}},
       {0xD9},
       [](const auto& m) {
         EXPECT_EQ(m.IoRows[18][6], 3);
         EXPECT_EQ(m.IoRows[18][7], 12);
       }},
  });
  RunChanges("MFReader-720", {
      {{{"ControllerMode", "10"}}, {0xD5}, [](const auto& m) { EXPECT_EQ(m.Mode, 10); }},
  });
}

// Changing only "Event64" sends the mode write once, with the unchanged mode.
TEST(Zarn200Apply, Event64AloneSendsTheUnchangedMode) {
  TSetupLineRig rig(ProfileOf("Zarn130-737"));
  TZarn200& z = rig.Start();
  ASSERT_TRUE(rig.Ready());
  ASSERT_TRUE(rig.Apply(With(z.GenConfiguration(), {{"Event64", "0"}})));
  ASSERT_EQ(rig.WrittenCodes(), Codes{0xD5});
  const uint8_t b = static_cast<uint8_t>(rig.Written()[0].Data[0]);
  EXPECT_EQ(b & 7, 4);      // the mode stays 4
  EXPECT_EQ(b & 32, 0);     // Event64 off
  EXPECT_EQ(b & 64, 64);    // the time factor as it was
  EXPECT_EQ(rig.cfg.Memory().Mode, 4);
}

// Time schedules go out per code in code order; a controller with 7
// schedules compares codes 1 to 8 and nothing beyond.
TEST(Zarn200Apply, TimeScheduleCodes) {
  TSetupLineRig rig(ProfileOf("Zarn160-710"));
  TZarn200& z = rig.Start();
  ASSERT_TRUE(rig.Ready());
  ASSERT_EQ(z.GetTSCountForController(), 7);
  ASSERT_TRUE(rig.Apply(With(z.GenConfiguration(), {{"TSs3.7.3.3", "11"}, {"TSs1.0.0.0", "12"}})));
  ASSERT_EQ(rig.WrittenCodes(), (Codes{0xD3, 0xD3}));
  EXPECT_EQ(rig.Written()[0].Data[0], 1);
  EXPECT_EQ(rig.Written()[1].Data[0], 3);
  ASSERT_TRUE(rig.Apply(With(z.GenConfiguration(), {{"TSs8.0.0.1", "13"}})));
  ASSERT_EQ(rig.WrittenCodes(), Codes{0xD3});
  EXPECT_EQ(rig.Written()[0].Data[0], 8);
  EXPECT_EQ(rig.cfg.Memory().TimeSchedules[7][1], 13);
  ASSERT_TRUE(rig.Apply(With(z.GenConfiguration(), {{"TSs9.0.0.1", "13"}})));
  EXPECT_TRUE(rig.Written().empty());
}

// The reader group of a one-reader controller compares "R1Mode" only.
TEST(Zarn200Apply, OneReaderComparesItsModeOnly) {
  TSetupLineRig rig(ProfileOf("Zarn50-733"));
  TZarn200& z = rig.Start();
  ASSERT_TRUE(rig.Ready());
  ASSERT_FALSE(z.GenConfiguration().find("R1ModeTS=") == std::string::npos);
  ASSERT_TRUE(rig.Apply(With(z.GenConfiguration(), {{"R1ModeTS", "3"}, {"R1TS", "2"}})));
  EXPECT_TRUE(rig.Written().empty());
  ASSERT_TRUE(rig.Apply(With(z.GenConfiguration(), {{"R1Mode", "2"}, {"R1TS", "2"}})));
  EXPECT_EQ(rig.WrittenCodes(), Codes{0xD6});
  EXPECT_EQ(rig.cfg.Memory().ReaderMode[0], 2);
  EXPECT_EQ(rig.cfg.Memory().ReaderTS[0], 2);
}

// The Zarn115's text carries output masks 3 and 4; the others keep their bits.
TEST(Zarn200Apply, MaskBitsTheTextDoesNotCarryKeepTheirValue) {
  TSetupLineRig rig(ProfileOf("Zarn115-720"));
  rig.cfg.Memory().OutputMask = 0x1D;
  TZarn200& z = rig.Start();
  ASSERT_TRUE(rig.Ready());
  ASSERT_TRUE(rig.Apply(With(z.GenConfiguration(), {{"OutputMask3", "0"}})));
  EXPECT_EQ(rig.WrittenCodes(), Codes{0xDD});
  EXPECT_EQ(rig.cfg.Memory().OutputMask, 0x19);
  // A missing key keeps its bit too.
  ASSERT_TRUE(rig.Apply(With(z.GenConfiguration(), {{"InputMask1", ""}, {"OutputMask4", ""}})));
  EXPECT_TRUE(rig.Written().empty());
}

// Without "OutTS1" the output schedules are not applied, and the text the
// driver then holds says so: the last output's key (which the apply reads but
// the generated text does not carry) does not stay behind with a value that
// was never sent, to go out unasked with the next apply of that text.
TEST(Zarn200Apply, OutputSchedulesNotAppliedStayOutOfTheText) {
  TSetupLineRig rig(ProfileOf("Zarn160-710"));
  TZarn200& z = rig.Start();
  ASSERT_TRUE(rig.Ready());
  const size_t outputs = static_cast<size_t>(z.HWRealOutputsCount());
  const std::string last = "OutTS" + std::to_string(outputs);
  const auto before = Pairs(z.GenConfiguration());
  ASSERT_EQ(before.count(last), 0u);
  const std::string other = std::to_string((TZarn200Peer::GetOutputTS(z, outputs) + 1) % 16);
  ASSERT_NE(before.at("OutTS2"), "9");
  ASSERT_TRUE(rig.Apply(With(z.GenConfiguration(), {{"OutTS1", ""}, {"OutTS2", "9"}, {last, other}})));
  EXPECT_TRUE(rig.Written().empty());
  EXPECT_EQ(z.Cfg.Values(last), "");
  EXPECT_EQ(z.Cfg.Values("OutTS1"), before.at("OutTS1"));
  EXPECT_EQ(z.Cfg.Values("OutTS2"), before.at("OutTS2"));
  EXPECT_TRUE(z.LastApplyHeldBack().empty());
  ASSERT_TRUE(rig.Apply(z.GenConfiguration() + "Again=1\r\n"));
  EXPECT_TRUE(rig.Written().empty());
  // With "OutTS1" the last output's schedule goes out and stays in the text.
  ASSERT_TRUE(rig.Apply(With(z.GenConfiguration(), {{last, other}})));
  EXPECT_EQ(rig.WrittenCodes(), Codes{0xDF});
  EXPECT_EQ(z.Cfg.Values(last), other);
}

// A key prefix with dots of its own: the changed cell is still found.
TEST(Zarn200Apply, APrefixWithDotsStillFindsTheChangedCells) {
  TSetupLineRig rig(ProfileOf("Zarn110-720"));
  TZarn200& z = rig.Start();
  ASSERT_TRUE(rig.Ready());
  // The text as the decoders and the generator would write it with the prefix.
  z.CfgPreff = "Door.1.";
  const auto before = Pairs(z.GenConfiguration());
  std::string text;
  for (const auto& [k, v] : before)
    text += (k.rfind("Door.1.", 0) == 0 ? k : "Door.1." + k) + "=" + v + "\r\n";
  z.Cfg.SetText(text);
  ASSERT_TRUE(rig.Apply(With(z.GenConfiguration(), {{"Door.1.TSs2.1.0.1", "30"}, {"Door.1.IOTable3.5", "42"}})));
  EXPECT_EQ(rig.WrittenCodes(), (Codes{0xD9, 0xD3}));
  EXPECT_EQ(rig.cfg.Memory().TimeSchedules[1][16 + 1], 30);
  EXPECT_EQ(rig.cfg.Memory().IoRows[2][7 - 5], 42);
}

// When the mode group changed but "ControllerMode" does not parse (or is
// missing), the mode write carries the stored mode.
TEST(Zarn200Apply, ModeThatDoesNotParseSendsTheStoredMode) {
  TSetupLineRig rig(ProfileOf("Zarn110-720"));
  TZarn200& z = rig.Start();
  ASSERT_TRUE(rig.Ready());
  ASSERT_EQ(z.ControllerMode(), cm2Door);
  int master = 0;
  for (const char* mode : {"two", "", "2.0"}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(rig.Apply(With(z.GenConfiguration(), {{"ControllerMode", mode}, {"MasterCard", std::to_string(master)}})));
    ASSERT_EQ(rig.WrittenCodes(), Codes{0xD5});
    EXPECT_EQ(rig.Written()[0].Data[0] & 7, 2);
    EXPECT_EQ(rig.cfg.Memory().Mode, 2);
    EXPECT_EQ(rig.cfg.Memory().MasterCard, master);
    EXPECT_EQ(rig.ErrorsSinceApply(TZarn200::kErrConfigApply), 0u);
    master = 1 - master;
  }
}
