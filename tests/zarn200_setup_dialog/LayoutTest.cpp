// The dialog's shape by type, hardware and firmware: shown, hidden, enabled
// and disabled controls, the mode items, captions, the address and schedule
// lists and the window caption. The table runs on the window-free form; the
// last tests check that the real window shows the same.
#include <QGroupBox>
#include <QLabel>

#include "DialogHelpers.h"
#include "TypicalTexts.h"
#include "WidgetDump.h"
#include "Zarn200SetupForm.h"

using namespace dlgtest;
using namespace dlgtest::texts;

namespace {

// Door layouts that the CtrlMode list offers for two-reader models. Layout compares them whole
// against the form's items, so order and exact text count, including the trailing space in "3
// doors ".
const std::vector<std::string> kTwoDoors = {"1 double sided door", "2 single sided doors"};
const std::vector<std::string> kFourDoors = {"2 double sided doors", "3 doors ", "4 single sided doors"};
// The hardware "9" variant of the four-door list has one more item, "1 double sided door", at the
// front.
const std::vector<std::string> kFourDoorsHw9 = {"1 double sided door", "2 double sided doors", "3 doors ",
                                                "4 single sided doors"};

// One row of the layout table. Overrides are laid over the typical text of Type, HW and Firmware
// by With. Each name list is checked on its own, and an empty list checks nothing.
struct LayoutCase {
  int Type;
  const char* HW;
  int Firmware;
  TKeys Overrides;
  std::vector<const char*> Shown;
  std::vector<const char*> Hidden;
  std::vector<const char*> Enabled;
  std::vector<const char*> Disabled;
  // Modes is compared to the CtrlMode items for every row, so an empty Modes asserts that the list
  // has no items.
  std::vector<std::string> Modes;
  // Pairs of control name and the caption that control must carry.
  std::vector<std::pair<const char*, const char*>> Captions;
};

const char* const kGroup[] = {"cbMasterCard", "gbReadersMode", "APB", "bTS", "bHolidays"};

// Rows grouped by type, with several firmware steps of one type in a row so that each threshold in
// the comment below is crossed. Every row is built fresh on each call.
std::vector<LayoutCase> Cases() {
  return {
      {ztZarn1XX, "6", 720, {},
       {"bIOs", "CtrlMode", "lMode", "cbMasterCard", "gbReadersMode", "APB", "bTS", "bHolidays", "gbInputMask",
        "gbDurres2", "gbOutTS", "lFactor", "cbTimeFactor", "R1Mode", "R2Mode", "gbOutputMasks"},
       {"gbAnalog", "lHASSP", "HASSP", "gbRelaysSetup", "gbAA", "gbAlarmLinedEnable", "APB2", "R3Mode", "lR3",
        "DPassR3", "R1ModeTS", "R1TS", "lTS", "Event64", "DualPersonMode", "eCO", "lCO", "eLPG"},
       {"cbMasterCard"}, {"I1", "O1", "gbOutTS"}, kTwoDoors,
       {{"gbReadersMode", "     Readers mode      Reader Mode TS"}, {"bIOs", "IO Tables"}, {"APB", "Enable APB"}}},
      // Below 602 no master card; below 606 three reader modes; below 607 no
      // output schedules; below 700 no time factor; below 708 no APB on type 13.
      {ztZarn110, "6", 601, {}, {"cbMasterCard"}, {"gbOutTS", "OTS1", "cbTimeFactor", "lFactor", "APB", "R1ModeTS"},
       {"I1", "I3", "O1", "O3"}, {"cbMasterCard", "I4", "O4"}, kTwoDoors, {}},
      {ztZarn110, "6", 720, {},
       {"APB", "gbOutTS", "OTS1", "OTS2", "OTS3", "l14", "cbTimeFactor"},
       {"OTS4", "l58", "R1ModeTS", "Event64"},
       {"cbMasterCard", "gbOutTS", "I1", "I3", "O1", "O2", "O3"}, {"I4", "O4", "I9", "O9", "O14"}, kTwoDoors, {}},
      {ztZarn110, "6", 735, {}, {"R1ModeTS", "R1TS", "R2ModeTS", "R2TS", "Event64"}, {"R3ModeTS", "R3TS", "lTS"}, {},
       {}, kTwoDoors, {}},
      {ztZarn120, "6", 720, {}, {"OTS1", "OTS2", "bIOs"}, {"OTS3", "OTS4"}, {"I3"}, {"I4", "O1"}, kTwoDoors, {}},
      {ztZarn140, "6", 720, {}, {"OTS1", "OTS4"}, {"OTS5", "l58"}, {"I5"}, {"I6"}, kTwoDoors, {}},
      {ztZarn150, "6", 720, {}, {"bIOs"}, {"cbMasterCard"}, {}, {}, kTwoDoors, {}},
      {ztZarn160, "6", 720, {}, {"OTS4", "bIOs", "cbMasterCard"}, {"l58", "OTS5"}, {}, {}, kTwoDoors, {}},
      {ztZarn170, "9", 740, {},
       {"bIOs", "lR3", "lR4", "R3Mode", "R4Mode", "DModeR3", "DModeR4", "DPassR3", "DPassR4", "lPassR4", "OTS5",
        "l58"},
       {"cbMasterCard", "R1ModeTS", "R3ModeTS", "APB2"}, {}, {}, kFourDoors, {}},
      {ztRelayPanel, "6", 720, {}, {"gbRelaysSetup", "eRelaysTime", "CtrlMode"},
       {"cbMasterCard", "gbReadersMode", "APB", "bTS", "bHolidays", "gbInputMask", "bIOs", "gbOutTS", "gbDurres2"},
       {}, {}, {"1 elevator with 32 floors", "2 elevator with 16 floors", "1 elevator with 512 floors"}, {}},
      {ztRelayPanel512, "6", 720, {}, {"gbRelaysSetup"}, {"gbReadersMode", "bIOs"}, {}, {},
       {"1 elevator with 32 floors", "2 elevator with 16 floors", "1 elevator with 512 floors"}, {}},
      {ztTempRh, "6", 720, {}, {"gbAnalog", "lHASSP", "HASSP", "TMin", "TempCorrection"},
       {"CtrlMode", "lMode", "cbMasterCard", "gbReadersMode", "gbInputMask", "bIOs", "gbOutTS", "gbDurres2",
        "gbRelaysSetup"},
       {}, {}, {}, {}},
      {ztVending, "6", 720, {}, {"bIOs", "CtrlMode"},
       {"cbMasterCard", "gbReadersMode", "gbInputMask", "gbOutTS", "gbDurres2"},
       {}, {}, {"Normal mode", "Price Holding mode"}, {{"bIOs", "Prices"}}},
      {ztZarn130, "6", 715, {},
       {"APB", "APB2", "lR3", "R3Mode", "R4Mode", "DPassR4", "lTS", "R1ModeTS", "R4ModeTS", "R4TS", "gbOutTS",
        "gbOutputMasks", "gbInputMask"},
       {"cbMasterCard", "DualPersonMode", "gbAA", "Event64"}, {"O5", "O8", "I8"}, {"O1", "O4", "O9", "I9"}, kFourDoors,
       {{"APB", "Enable APB D1"}, {"APB2", "Enable APB D2"},
        {"gbReadersMode", "     Readers mode      Reader Mode TS"}}},
      {ztZarn130, "6", 714, {}, {"APB2"}, {"lTS", "R1ModeTS", "R1TS"}, {}, {}, kFourDoors,
       {{"gbReadersMode", "Readers Mode"}}},
      {ztZarn130, "9", 740, {{"ControllerMode", "1"}},
       {"DualPersonMode", "R1ModeTS", "R2TS", "lTS", "Event64"},
       {"CtrlMode", "lMode", "gbOutTS", "gbOutputMasks", "gbInputMask", "gbRelaysSetup", "R3ModeTS", "R3TS",
        "R4ModeTS", "R4TS", "APB2", "R3Mode", "lR3", "cbMasterCard"},
       {}, {}, kFourDoorsHw9, {}},
      {ztZarn130, "9", 731, {}, {"CtrlMode"}, {"gbOutTS"}, {}, {}, kFourDoors, {}},
      {ztZarn180, "9", 740, {}, {"CtrlMode", "gbAA", "gbAlarmLinedEnable", "ALL4", "L4Enable", "DualPersonMode"},
       {"lTS", "R1ModeTS", "APB2", "gbOutTS"}, {}, {}, kFourDoorsHw9, {{"gbReadersMode", "Readers Mode"}}},
      {ztZarn180, "6", 713, {}, {"APB2", "R3Mode", "gbOutTS", "OTS8", "l58"},
       {"gbAA", "gbAlarmLinedEnable", "DualPersonMode"},
       {"O5", "O8"}, {"O4", "O9"}, kFourDoors, {{"gbReadersMode", "Readers Mode"}}},
      {ztZarn115, "6", 714, {},
       {"APB", "bIOs", "OTS1", "OTS4", "gbAA", "gbAlarmLinedEnable", "ALL1", "ADC1", "L1Enable"},
       {"cbMasterCard", "ALL2", "ADC4", "L3Enable"}, {"O3", "O4"}, {"O1", "O2"}, kTwoDoors, {}},
      {ztZarn115, "6", 713, {}, {"APB"}, {"gbAA", "gbAlarmLinedEnable"}, {}, {}, kTwoDoors, {}},
      {ztVapreo, "6", 720, {}, {"lCO", "eCO", "lLPG", "eLPG"},
       {"CtrlMode", "lMode", "gbOutputMasks", "cbMasterCard", "gbReadersMode", "APB", "bTS", "bHolidays",
        "gbInputMask", "gbOutTS", "gbDurres2", "bIOs", "cbTimeFactor"},
       {}, {}, {}, {}},
      {ztZarn50, "6", 733, {}, {"gbReadersMode", "R1Mode", "lR1", "DModeR1"},
       {"R1ModeTS", "CtrlMode", "lMode", "gbOutputMasks", "lR2", "R2Mode", "DModeR2", "lPassR2", "DPassR2", "bTS", "bHolidays",
        "gbOutTS"},
       {}, {}, {}, {}},
      // Without a reader mode in the text the reader group has nothing to show.
      {ztFirePanel, "6", 720, {}, {"CtrlMode", "lMode"}, {"gbReadersMode"}, {}, {}, {}, {}},
      {ztFirePanel, "6", 720, {{"R1Mode", "1"}}, {"gbReadersMode", "R1Mode"}, {}, {}, {}, {}, {}},
      {ztMFReader, "6", 720, {}, {"CtrlMode"}, {}, {}, {}, {}, {}},
      {ztKelvane, "6", 720, {}, {"CtrlMode"}, {"cbTimeFactor", "lFactor"}, {}, {}, {}, {}},
      // The firmware compares as a number: 1000 is above 602; a missing or
      // non-numeric firmware counts as below.
      {ztZarn110, "6", 1000, {}, {"cbTimeFactor"}, {}, {"cbMasterCard"}, {}, kTwoDoors, {}},
      {ztZarn110, "6", 720, {{"SWVersion", ""}}, {}, {"gbOutTS", "cbTimeFactor"}, {}, {"cbMasterCard"}, kTwoDoors, {}},
      {ztZarn110, "6", 720, {{"SWVersion", "7x"}}, {}, {"gbOutTS"}, {}, {"cbMasterCard"}, kTwoDoors, {}},
  };
}

// Runs on the window-free form only. It builds the text, loads it and reads the view, so no Qt
// window is created here.
TEST(Layout, ByTypeHardwareAndFirmware) {
  for (const LayoutCase& c : Cases()) {
    SCOPED_TRACE("type " + std::to_string(c.Type) + " hw " + c.HW + " fw " + std::to_string(c.Firmware));
    comm::TStringList cfg;
    cfg.SetText(TextOf(With(Typical(c.Type, c.HW, c.Firmware), c.Overrides)));
    setup::TZarn200SetupForm f(cfg);
    f.Load();
    // V refers into f and is used only while f lives.
    const auto& V = f.View();
    for (const char* n : c.Shown) EXPECT_TRUE(V.Shows(n)) << n;
    for (const char* n : c.Hidden) EXPECT_FALSE(V.Shows(n)) << n;
    // Enabled is the control's own flag. Whether its parent is enabled is left to
    // WindowFollowsTheForm.
    for (const char* n : c.Enabled) EXPECT_TRUE(V[n].Enabled) << n;
    for (const char* n : c.Disabled) EXPECT_FALSE(V[n].Enabled) << n;
    EXPECT_EQ(V["CtrlMode"].Items, c.Modes);
    for (const auto& [n, caption] : c.Captions) EXPECT_EQ(V[n].Caption, caption) << n;
  }
}

// Firmware 605 gets three reader modes and 606 gets four. Both the plain and the schedule
// reader-mode lists of readers 1 and 4 are checked.
TEST(Layout, ReaderModesFrom606) {
  for (int fw : {605, 606}) {
    comm::TStringList cfg;
    cfg.SetText(TextOf(Typical(ztZarn170, "6", fw)));
    setup::TZarn200SetupForm f(cfg);
    f.Load();
    std::vector<std::string> modes = {"Card Only", "Card and PIN", "Card and Code"};
    if (fw >= 606) modes.push_back("Card or PIN");
    for (const char* n : {"R1Mode", "R4Mode", "R1ModeTS", "R4ModeTS"}) EXPECT_EQ(f.View()[n].Items, modes) << n << fw;
  }
}

// The address list is 0 to 254 without 203 and 206: 255 values minus 2 gives 253 items, with the
// first and last checked.
TEST(Layout, AddressesAndScheduleCodes) {
  comm::TStringList cfg;
  cfg.SetText(TextOf(Typical(ztZarn110, "6", 715)));  // TSCount 7
  setup::TZarn200SetupForm f(cfg);
  f.Load();
  const auto& ids = f.View()["ID"].Items;
  EXPECT_EQ(ids.size(), 253u);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "203"), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "206"), 0);
  EXPECT_EQ(ids.front(), "0");
  EXPECT_EQ(ids.back(), "254");
  // Nine schedule codes, "00" to "08", in both the output-schedule and the reader-schedule lists.
  const std::vector<std::string> codes = {"00", "01", "02", "03", "04", "05", "06", "07", "08"};
  for (const char* n : {"OTS1", "OTS8", "R1TS", "R4TS"}) EXPECT_EQ(f.View()[n].Items, codes) << n;
  // The window caption is the model name followed by the date and time from the typical text in
  // brackets. The labels show the header values as plain text.
  EXPECT_EQ(f.Caption(), "Zarn110 (13.12.2026 10:00:00)");
  EXPECT_EQ(f.View()["CtrlType"].Caption, "Zarn110");
  EXPECT_EQ(f.View()["SWVersion"].Caption, "715");
  EXPECT_EQ(f.View()["HWSN"].Caption, "1234");
  EXPECT_EQ(f.View()["CardCount"].Caption, "5");
}

// Loading runs no handler: the minimum temperature above the maximum stays,
// the door-contact boxes keep their own keys.
TEST(Layout, LoadingRunsNoHandler) {
  // Tmin 50 over Tmax 20 survives loading, which shows that no change handler adjusts the pair
  // while the form fills.
  comm::TStringList cfg;
  cfg.SetText(TextOf(With(Typical(ztTempRh, "6", 720), {{"Tmin", "50"}, {"Tmax", "20"}})));
  setup::TZarn200SetupForm f(cfg);
  f.Load();
  EXPECT_EQ(f.View()["TMin"].Value, 50);
  EXPECT_EQ(f.View()["TMax"].Value, 20);

  comm::TStringList cfg27;
  // On type 180, SotLines1=1 and SotDC1=0 give ALL1 checked and ADC1 unchecked: each box is filled
  // from its own key and not from the other box.
  cfg27.SetText(TextOf(With(Typical(ztZarn180, "6", 740), {{"SotLines1", "1"}, {"SotDC1", "0"}})));
  setup::TZarn200SetupForm g(cfg27);
  g.Load();
  EXPECT_TRUE(g.View()["ALL1"].Checked);
  EXPECT_FALSE(g.View()["ADC1"].Checked);
}

// The window shows what the form says: every named control's visibility,
// state and text, and the caption.
TEST(Layout, WindowFollowsTheForm) {
  // Every name the view knows must exist as a child widget of that object name. Its visibility
  // must match Shows.
  guitest::App();
  // One two-reader model, the vending layout, a hardware "9" four-reader model and the temperature
  // model.
  for (const auto& [t, hw, fw] : {std::tuple{ztZarn110, "6", 720}, {ztVending, "6", 720}, {ztZarn130, "9", 740},
                                  {ztTempRh, "6", 720}}) {
    SCOPED_TRACE(t);
    Dialog d(TextOf(Typical(t, hw, fw)));
    const auto& V = d.dlg->Form().View();
    for (const std::string& n : V.Names()) {
      QWidget* w = d.dlg->findChild<QWidget*>(QString::fromStdString(n));
      ASSERT_NE(w, nullptr) << n;
      EXPECT_EQ(w->isVisible(), V.Shows(n)) << n;
      // In Qt a child of a disabled widget reports itself as disabled. The expected state
      // therefore also needs the parent named in the view to be enabled, and this check looks one
      // level up only.
      EXPECT_EQ(w->isEnabled(), V[n].Enabled && (V[n].Parent.empty() || V[V[n].Parent].Enabled)) << n;
    }
    // The title the window shows is the caption the form computed.
    EXPECT_EQ(d.dlg->windowTitle().toStdString(), d.dlg->Form().Caption());
  }
  // The dump lists each widget as name, class, visibility, enabled state and quoted text. The
  // vending model renames the IO button to "Prices".
  Dialog d(TextOf(Typical(ztVending, "6", 720)));
  const QString dump = guitest::DumpWidgets(d.dlg.get());
  EXPECT_TRUE(dump.contains("bIOs QPushButton visible=1 enabled=1 \"Prices\"")) << dump.toStdString();
  EXPECT_TRUE(dump.contains("CtrlMode QComboBox visible=1 enabled=1 \"Normal mode\"")) << dump.toStdString();
  EXPECT_TRUE(dump.contains("BitBtn2 QPushButton visible=1 enabled=1 \"Cancel\"")) << dump.toStdString();
  // Neither combo box can be edited, so only listed items can be picked.
  EXPECT_FALSE(d.Find<QComboBox>("CtrlMode")->isEditable());
  EXPECT_FALSE(d.Find<QComboBox>("ID")->isEditable());
}

// The alarm group shows one ampersand.
TEST(Layout, AlarmGroupCaption) {
  guitest::App();
  Dialog d(TextOf(Typical(ztZarn180, "6", 740)));
  // A single ampersand in a Qt group box title marks a shortcut letter and is not drawn. The
  // doubled one is drawn as one "&".
  EXPECT_EQ(d.Find<QGroupBox>("gbAA")->title(), "Alarm&&Access");
  const QString dump = guitest::DumpWidgets(d.dlg.get());
  EXPECT_TRUE(dump.contains("gbAA QGroupBox visible=1")) << dump.toStdString();
}

}  // namespace
