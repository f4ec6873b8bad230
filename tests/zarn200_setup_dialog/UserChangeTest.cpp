// User changes: one row per control, with the exact keys and values OK then
// writes (and nothing else). Covers every save step, "APB" from its two
// boxes, the mode offsets of both lists on the models with four doors, the
// temperature limits and the alarm-line boxes.
#include <functional>

#include "DialogHelpers.h"
#include "TypicalTexts.h"

using namespace dlgtest;
using namespace dlgtest::texts;

namespace {

struct ChangeCase {
  const char* Name;
  int Type;
  const char* HW;
  int Firmware;
  TKeys Overrides;
  std::function<void(Dialog&)> Act;
  std::vector<std::string> Written;  // the lines OK changes, in text order
};

std::vector<ChangeCase> Cases() {
  return {
      // 1. address, master card, external database
      {"Address", ztZarn110, "6", 720, {}, [](Dialog& d) { d.ChooseText("ID", "25"); }, {"HWID=25"}},
      {"MasterCard", ztZarn110, "6", 720, {}, [](Dialog& d) { d.Click("cbMasterCard"); }, {"MasterCard=0"}},
      {"Event64", ztZarn110, "6", 735, {}, [](Dialog& d) { d.Click("Event64"); }, {"Event64=1"}},
      // 2. mode, anti-passback, dual person mode, gas levels
      {"ModeType13", ztZarn110, "6", 720, {}, [](Dialog& d) { d.Choose("CtrlMode", 0); }, {"ControllerMode=1"}},
      {"ModeType24PlusSix", ztVending, "6", 720, {}, [](Dialog& d) { d.Choose("CtrlMode", 1); }, {"ControllerMode=7"}},
      {"ModeType27Hw9From732", ztZarn180, "9", 740, {},
       [](Dialog& d) {
         EXPECT_EQ(d.Find<QComboBox>("CtrlMode")->currentText(), "3 doors ");
         d.ChooseText("CtrlMode", "2 double sided doors");
       },
       {"ControllerMode=2"}},
      {"ModeType27Hw6", ztZarn180, "6", 740, {},
       [](Dialog& d) {
         EXPECT_EQ(d.Find<QComboBox>("CtrlMode")->currentText(), "3 doors ");
         d.ChooseText("CtrlMode", "4 single sided doors");
       },
       {"ControllerMode=4"}},
      {"ModeType18Hw9From732", ztZarn170, "9", 740, {},
       [](Dialog& d) {
         EXPECT_EQ(d.Find<QComboBox>("CtrlMode")->currentText(), "4 single sided doors");
         d.ChooseText("CtrlMode", "3 doors ");
       },
       {"ControllerMode=3"}},
      {"ModeType26Hw9Below732", ztZarn130, "9", 731, {},
       [](Dialog& d) {
         EXPECT_EQ(d.Find<QComboBox>("CtrlMode")->currentText(), "3 doors ");
         d.ChooseText("CtrlMode", "2 double sided doors");
       },
       {"ControllerMode=2"}},
      {"ModeType26Hw9From732", ztZarn130, "9", 740, {},
       [](Dialog& d) { d.ChooseText("CtrlMode", "1 double sided door"); }, {"ControllerMode=1"}},
      {"ModeType21", ztRelayPanel, "6", 720, {}, [](Dialog& d) { d.Choose("CtrlMode", 2); }, {"ControllerMode=3"}},
      {"APBType13", ztZarn110, "6", 720, {}, [](Dialog& d) { d.Click("APB"); }, {"APB=0"}},
      {"APBFromD1", ztZarn130, "6", 737, {}, [](Dialog& d) { d.Click("APB"); }, {"APB=3"}},
      {"APBFromD2", ztZarn130, "6", 737, {}, [](Dialog& d) { d.Click("APB2"); }, {"APB=0"}},
      {"APBBoth", ztZarn180, "6", 740, {{"APB", "1"}},
       [](Dialog& d) {
         d.Click("APB");
         d.Click("APB2");
       },
       {"APB=2"}},
      {"DualPersonType27", ztZarn180, "6", 737, {}, [](Dialog& d) { d.Click("DualPersonMode"); }, {"DualPersonMode=1"}},
      {"DualPersonType26", ztZarn130, "9", 740, {{"DualPersonMode", "1"}}, [](Dialog& d) { d.Click("DualPersonMode"); },
       {"DualPersonMode=0"}},
      {"GasLevels", ztVapreo, "6", 720, {},
       [](Dialog& d) {
         d.Spin("eCO", 100);
         d.Spin("eLPG", 50);
       },
       {"CO=100", "LPG=50"}},
      // 3. readers
      {"ReaderModes", ztZarn170, "6", 720, {},
       [](Dialog& d) {
         d.Choose("R1Mode", 0);
         d.Choose("R4Mode", 3);
       },
       {"R1Mode=0", "R4Mode=3"}},
      {"ReaderSchedules", ztZarn110, "6", 733, {},
       [](Dialog& d) {
         d.Choose("R1ModeTS", 1);
         d.Choose("R2TS", 15);
       },
       {"R1ModeTS=1", "R2TS=15"}},
      {"ReaderSchedulesFourReaders", ztZarn130, "6", 715, {},
       [](Dialog& d) {
         d.Choose("R3ModeTS", 2);
         d.Choose("R4TS", 4);
       },
       {"R3ModeTS=2", "R4TS=4"}},
      // 4. duress
      {"Duress", ztZarn170, "6", 720, {},
       [](Dialog& d) {
         d.Click("DModeR1");
         d.Click("DModeR2");
         d.Type("DPassR2", "99");
         d.Type("DPassR3", "71");
       },
       {"DurresModeR1=0", "DurresModeR2=1", "DurresPassR2=99", "DurresPassR3=71"}},
      // 5. masks and output schedules
      {"InputMask", ztZarn110, "6", 720, {},
       [](Dialog& d) {
         d.Click("I1");
         d.Click("I3");
       },
       {"InputMask1=0", "InputMask3=0"}},
      {"OutputSchedules", ztZarn110, "6", 720, {},
       [](Dialog& d) {
         d.Choose("OTS2", 5);
         d.Choose("OTS3", 0);
       },
       {"OutTS2=5", "OutTS3=0"}},
      {"OutputMaskType13", ztZarn110, "6", 720, {}, [](Dialog& d) { d.Click("O1"); }, {"OutputMask1=0"}},
      {"OutputMaskType26", ztZarn130, "6", 720, {}, [](Dialog& d) { d.Click("O6"); }, {"OutputMask6=1"}},
      {"OutputMaskType28", ztZarn115, "6", 720, {}, [](Dialog& d) { d.Click("O4"); }, {"OutputMask4=1"}},
      // 6. relays, time factor
      {"RelayTimeType21", ztRelayPanel, "6", 720, {}, [](Dialog& d) { d.Spin("eRelaysTime", 20); },
       {"RelaysOpenTime=20"}},
      {"TimeFactor", ztZarn140, "6", 720, {}, [](Dialog& d) { d.Choose("cbTimeFactor", 0); }, {"TimeFactor=0"}},
      // 7. alarm lines: a click on ALLn (or LnEnable) copies ALLn into ADCn
      {"AlarmLineCopiesDoorContact", ztZarn115, "6", 720, {}, [](Dialog& d) { d.Click("ALL1"); },
       {"SotLines1=1", "SotDC1=1"}},
      {"LineEnableCopiesDoorContact", ztZarn180, "6", 740, {{"SotDC2", "0"}}, [](Dialog& d) { d.Click("L2Enable"); },
       {"SotDC2=1", "SOTEnable2=0"}},
      {"DoorContactAlone", ztZarn180, "6", 740, {}, [](Dialog& d) { d.Click("ADC3"); }, {"SotDC3=1"}},
      // 8. analog limits: a minimum above the maximum becomes the maximum - 1
      {"TemperatureLimits", ztTempRh, "6", 720, {},
       [](Dialog& d) {
         d.Spin("TMax", 20);
         d.Spin("TMin", 30);
       },
       {"Tmax=20", "Tmin=19"}},
      {"MaximumBelowMinimum", ztTempRh, "6", 720, {}, [](Dialog& d) { d.Spin("TMax", -20); }, {"Tmax=-20", "Tmin=-21"}},
      {"Humidity", ztTempRh, "6", 720, {},
       [](Dialog& d) {
         d.Spin("RhMin", 10);
         d.Spin("RhMax", 90);
         d.Spin("RhCorrection", 0);
         d.Spin("TempCorrection", 20);
         d.Choose("HASSP", 23);
       },
       {"RhMax=90", "RhMin=10", "RhCorrection=0", "TempCorrection=20", "TReset=23"}},
      // A changed control writes the whole value, also a key that was absent.
      {"AbsentKeyGetsWritten", ztZarn110, "6", 720, {{"MasterCard", ""}}, [](Dialog& d) { d.Click("cbMasterCard"); },
       {"MasterCard=1"}},
  };
}

TEST(UserChange, EachControlWritesItsKey) {
  guitest::App();
  for (const ChangeCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    guitest::TScriptedPrompt prompt;
    ui::TScopedPrompt scoped(prompt);
    const std::string text = TextOf(With(Typical(c.Type, c.HW, c.Firmware), c.Overrides));
    Dialog d(text);
    c.Act(d);
    const auto out = d.PressOK();
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(Diff(text, *out), c.Written);
    // A mode change on the door models asks about the IO table; closing the
    // question (no scripted answer) leaves the table alone.
    for (const auto& r : prompt.Records()) EXPECT_EQ(r.Text.toStdString(), std::string(setup::TZarn200SetupForm::kDefaultIOQuestion));
  }
}

// Choosing an item and choosing it back writes the item the user left.
TEST(UserChange, ChangedBackStillWritesTheShownValue) {
  guitest::App();
  guitest::TScriptedPrompt prompt;
  ui::TScopedPrompt scoped(prompt);
  const std::string text = TextOf(With(Typical(ztZarn110, "6", 720), {{"APB", "3"}}));
  Dialog d(text);
  d.Click("APB");  // shown clear (3 is not 1): now ticked
  d.Click("APB");  // and clear again
  const auto out = d.PressOK();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(Diff(text, *out), std::vector<std::string>{"APB=0"});
}

// The Relay Panel 512 keeps its own open time (its driver has no command for
// it): the box shows disabled with a hint and OK never writes the key, not
// even when a value reaches the box. The relay panel (21) writes it.
TEST(UserChange, OpenTimeOnlyWhereTheDriverSendsIt) {
  guitest::App();
  for (const TKeys& overrides : {TKeys{}, TKeys{{"RelaysOpenTime", ""}}}) {
    guitest::TScriptedPrompt prompt;
    ui::TScopedPrompt scoped(prompt);
    const std::string text = TextOf(With(Typical(ztRelayPanel512, "6", 736), overrides));
    Dialog d(text);
    QSpinBox* box = d.Find<QSpinBox>("eRelaysTime");
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(box->toolTip().toStdString(), setup::TZarn200SetupForm::kOwnOpenTime);
    d.Spin("eRelaysTime", 200);
    d.Choose("CtrlMode", 2);
    const auto out = d.PressOK();
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(Diff(text, *out), std::vector<std::string>{"ControllerMode=3"});
  }
  const std::string text = TextOf(Typical(ztRelayPanel, "6", 736));
  Dialog d(text);
  QSpinBox* box = d.Find<QSpinBox>("eRelaysTime");
  EXPECT_TRUE(box->isEnabled());
  EXPECT_TRUE(box->toolTip().isEmpty());
  d.Spin("eRelaysTime", 200);
  const auto out = d.PressOK();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(Diff(text, *out), std::vector<std::string>{"RelaysOpenTime=200"});
}

}  // namespace
