// The default IO tables: a user mode change on the door models asks whether
// to replace the IO table; an explicit Yes clears it and writes the defaults
// of the new mode into the text at once. Expected cells are written out per
// type and item for one firmware each (type 13 before and after its event
// codes change at 713). Rows the clearing cannot address (their event code
// translates back to no controller row) keep their values, and a default of
// an event the model does not have is not written to another event's row.
#include <map>
#include <set>

#include "DialogHelpers.h"
#include "TypicalTexts.h"
#include "Zarn200IODefaults.h"

using namespace dlgtest;
using namespace dlgtest::texts;

namespace {

struct DefaultsCase {
  int Type;
  const char* HW;
  int Firmware;
  int Item;
  std::vector<std::string> Cells;  // "IOTable<r>.<k>=<v>", every non-zero default
  std::set<int> Kept;              // rows the clearing leaves as they were
};

const std::set<int> kZarn110Kept = {11, 12, 13, 14, 15, 16, 17, 18, 20, 23, 24, 27, 28};

std::vector<DefaultsCase> Cases() {
  const std::vector<std::string> twoDoorItem0At712 = {
      "IOTable15.0=3", "IOTable5.0=3",  "IOTable9.0=3",  "IOTable6.1=3",  "IOTable10.1=3",
      "IOTable8.1=3",  "IOTable12.1=3", "IOTable7.1=3",  "IOTable11.1=3", "IOTable13.1=3",
      "IOTable14.1=3", "IOTable17.1=3", "IOTable18.1=3", "IOTable19.0=99", "IOTable19.1=4", "IOTable19.2=4"};
  const std::vector<std::string> twoDoorItem1At712 = {"IOTable15.0=3", "IOTable5.0=3", "IOTable9.1=3",
                                                      "IOTable19.0=99", "IOTable19.1=99", "IOTable19.2=4"};
  return {
      {ztZarn110, "6", 712, 0, twoDoorItem0At712, {}},
      {ztZarn110, "6", 712, 1, twoDoorItem1At712, {}},
      // From 713 door 2's overtime and forced-open events have no row of
      // their own: their defaults are skipped, rows 14 and 18 (other events)
      // keep their values.
      {ztZarn110, "6", 720, 0,
       {"IOTable21.0=3", "IOTable3.0=3", "IOTable7.0=3", "IOTable4.1=3", "IOTable8.1=3", "IOTable6.1=3",
        "IOTable10.1=3", "IOTable5.1=3", "IOTable9.1=3", "IOTable25.1=3", "IOTable26.1=3",
        "IOTable19.0=99", "IOTable19.1=4", "IOTable19.2=4"},
       kZarn110Kept},
      {ztZarn110, "6", 720, 1,
       {"IOTable21.0=3", "IOTable3.0=3", "IOTable7.1=3", "IOTable19.0=99", "IOTable19.1=99", "IOTable19.2=4"},
       kZarn110Kept},
      {ztZarn120, "6", 720, 0, twoDoorItem0At712, {}},
      {ztZarn120, "6", 720, 1, twoDoorItem1At712, {}},
      {ztZarn140, "6", 720, 0,
       {"IOTable15.0=3", "IOTable5.0=3", "IOTable9.0=3", "IOTable6.1=3", "IOTable10.1=3", "IOTable8.1=3",
        "IOTable12.1=3", "IOTable7.1=3", "IOTable11.1=3", "IOTable13.1=3", "IOTable14.1=3", "IOTable17.1=3",
        "IOTable18.1=3", "IOTable19.0=99", "IOTable19.1=4", "IOTable19.2=4", "IOTable19.3=4"},
       {}},
      {ztZarn150, "6", 720, 1,
       {"IOTable15.0=3", "IOTable5.0=3", "IOTable9.2=3", "IOTable6.1=3", "IOTable10.3=3", "IOTable8.1=3",
        "IOTable12.3=3", "IOTable7.1=3", "IOTable11.3=3", "IOTable13.1=3", "IOTable14.3=3", "IOTable17.1=3",
        "IOTable18.3=3", "IOTable19.0=99", "IOTable19.2=99", "IOTable19.1=4", "IOTable19.3=4"},
       {}},
      {ztZarn160, "6", 720, 0,
       {"IOTable15.0=3", "IOTable5.0=3", "IOTable9.0=3", "IOTable6.1=3", "IOTable10.1=3", "IOTable8.1=3",
        "IOTable12.1=3", "IOTable7.1=3", "IOTable11.1=3", "IOTable13.1=3", "IOTable14.1=3", "IOTable17.1=3",
        "IOTable18.1=3", "IOTable19.0=99", "IOTable19.1=4", "IOTable19.2=4", "IOTable19.3=4"},
       {}},
      // The Zarn170 has no door overtime or forced-open events: their rows
      // would be those of readers 3 and 4 duress OK (13, 14) and the exit
      // buttons of doors 3 and 4 (17, 18), so nothing of them is written.
      {ztZarn170, "6", 720, 0,
       {"IOTable15.0=3", "IOTable17.2=3", "IOTable5.0=3", "IOTable9.0=3", "IOTable21.2=3", "IOTable25.2=3",
        "IOTable6.1=3", "IOTable10.1=3", "IOTable22.3=3", "IOTable26.3=3", "IOTable8.1=3", "IOTable12.1=3",
        "IOTable24.3=3", "IOTable28.3=3", "IOTable7.1=3", "IOTable11.1=3", "IOTable23.3=3", "IOTable27.3=3",
        "IOTable19.0=99", "IOTable19.2=99", "IOTable19.1=4", "IOTable19.3=4"},
       {}},
      {ztZarn170, "6", 720, 1,
       {"IOTable15.0=3", "IOTable16.0=3", "IOTable17.2=3", "IOTable18.3=3", "IOTable5.0=3", "IOTable9.0=3",
        "IOTable21.2=3", "IOTable25.3=3", "IOTable19.0=99", "IOTable19.2=99", "IOTable19.3=99", "IOTable19.1=4"},
       {}},
      {ztZarn170, "6", 720, 2,
       {"IOTable15.0=3", "IOTable16.1=3", "IOTable17.2=3", "IOTable18.3=3", "IOTable5.0=3", "IOTable9.1=3",
        "IOTable21.2=3", "IOTable25.3=3", "IOTable19.0=99", "IOTable19.1=99", "IOTable19.2=99", "IOTable19.3=99"},
       {}},
      {ztZarn130, "6", 720, 0,
       {"IOTable1.0=3",  "IOTable1.1=3",  "IOTable2.4=5",  "IOTable2.5=5",  "IOTable3.0=3",  "IOTable4.4=3",
        "IOTable5.4=3",  "IOTable6.4=3",  "IOTable7.0=3",  "IOTable8.4=3",  "IOTable9.4=3",  "IOTable10.4=3",
        "IOTable11.2=3", "IOTable12.5=3", "IOTable13.5=3", "IOTable14.5=3", "IOTable15.2=3", "IOTable16.5=3",
        "IOTable17.5=3", "IOTable18.5=3", "IOTable19.0=99", "IOTable19.1=99", "IOTable21.0=3", "IOTable22.1=3",
        "IOTable25.0=3", "IOTable25.1=3", "IOTable25.4=1", "IOTable25.5=1", "IOTable26.0=3", "IOTable26.1=3",
        "IOTable26.4=1", "IOTable26.5=1"},
       {27, 28}},
      {ztZarn130, "6", 720, 1,
       {"IOTable1.0=3",  "IOTable1.1=3",  "IOTable1.2=3",  "IOTable2.4=5",  "IOTable2.5=5",  "IOTable2.6=5",
        "IOTable3.0=3",  "IOTable4.4=3",  "IOTable5.4=3",  "IOTable6.4=3",  "IOTable7.0=3",  "IOTable8.4=3",
        "IOTable9.4=3",  "IOTable10.4=3", "IOTable11.2=3", "IOTable12.5=3", "IOTable13.5=3", "IOTable14.5=3",
        "IOTable15.3=3", "IOTable16.6=3", "IOTable17.6=3", "IOTable18.6=3", "IOTable19.0=99", "IOTable19.1=99",
        "IOTable19.2=99", "IOTable21.0=3", "IOTable22.1=3", "IOTable23.2=3", "IOTable25.0=3", "IOTable25.1=3",
        "IOTable25.2=3", "IOTable25.4=1", "IOTable25.5=1", "IOTable25.6=1", "IOTable26.0=3", "IOTable26.1=3",
        "IOTable26.2=3", "IOTable26.4=1", "IOTable26.5=1", "IOTable26.6=1"},
       {27, 28}},
      {ztZarn130, "6", 720, 2,
       {"IOTable1.0=3",  "IOTable1.1=3",  "IOTable1.2=3",  "IOTable1.3=3",  "IOTable2.4=5",  "IOTable2.5=5",
        "IOTable2.6=5",  "IOTable2.7=5",  "IOTable3.0=3",  "IOTable4.4=3",  "IOTable5.4=3",  "IOTable6.4=3",
        "IOTable7.1=3",  "IOTable8.5=3",  "IOTable9.5=3",  "IOTable10.5=3", "IOTable11.2=3", "IOTable12.6=3",
        "IOTable13.6=3", "IOTable14.6=3", "IOTable15.3=3", "IOTable16.7=3", "IOTable17.7=3", "IOTable18.7=3",
        "IOTable19.0=99", "IOTable19.1=99", "IOTable19.2=99", "IOTable19.3=99", "IOTable21.0=3", "IOTable22.1=3",
        "IOTable23.2=3", "IOTable24.3=3", "IOTable25.0=3", "IOTable25.1=3", "IOTable25.2=3", "IOTable25.3=3",
        "IOTable25.4=1", "IOTable25.5=1", "IOTable25.6=1", "IOTable25.7=1", "IOTable26.0=3", "IOTable26.1=3",
        "IOTable26.2=3", "IOTable26.3=3", "IOTable26.4=1", "IOTable26.5=1", "IOTable26.6=1", "IOTable26.7=1"},
       {27, 28}},
      {ztZarn180, "6", 740, 0,
       {"IOTable1.0=3",  "IOTable1.2=3",  "IOTable2.4=5",  "IOTable2.5=5",  "IOTable3.0=3",  "IOTable4.4=3",
        "IOTable5.4=3",  "IOTable6.4=3",  "IOTable7.0=3",  "IOTable8.4=3",  "IOTable9.4=3",  "IOTable10.4=3",
        "IOTable11.2=3", "IOTable12.5=3", "IOTable13.5=3", "IOTable14.5=3", "IOTable15.2=3", "IOTable16.5=3",
        "IOTable17.5=3", "IOTable18.5=3", "IOTable19.0=99", "IOTable19.2=99", "IOTable21.0=3", "IOTable23.2=3",
        "IOTable25.0=3", "IOTable25.1=3", "IOTable25.4=1", "IOTable25.5=1", "IOTable26.0=3", "IOTable26.1=3",
        "IOTable26.4=1", "IOTable26.5=1", "IOTable20.0=30", "IOTable20.1=30", "IOTable27.0=5", "IOTable27.1=5",
        "IOTable27.2=5", "IOTable27.3=5", "IOTable28.0=20", "IOTable28.1=20", "IOTable28.2=20", "IOTable28.3=20"},
       {}},
      {ztZarn180, "6", 740, 1,
       {"IOTable1.0=3",  "IOTable1.2=3",  "IOTable1.3=3",  "IOTable2.4=5",  "IOTable2.5=5",  "IOTable2.6=5",
        "IOTable3.0=3",  "IOTable4.4=3",  "IOTable5.4=3",  "IOTable6.4=3",  "IOTable7.0=3",  "IOTable8.4=3",
        "IOTable9.4=3",  "IOTable10.4=3", "IOTable11.2=3", "IOTable12.5=3", "IOTable13.5=3", "IOTable14.5=3",
        "IOTable15.3=3", "IOTable16.6=3", "IOTable17.6=3", "IOTable18.6=3", "IOTable19.0=99", "IOTable19.2=99",
        "IOTable19.3=99", "IOTable21.0=3", "IOTable23.2=3", "IOTable24.3=3", "IOTable25.0=3", "IOTable25.1=3",
        "IOTable25.2=3", "IOTable25.4=1", "IOTable25.5=1", "IOTable25.6=1", "IOTable26.0=3", "IOTable26.1=3",
        "IOTable26.2=3", "IOTable26.4=1", "IOTable26.5=1", "IOTable26.6=1", "IOTable20.0=30", "IOTable20.1=30",
        "IOTable27.0=5", "IOTable27.1=5", "IOTable27.2=5", "IOTable27.3=5", "IOTable28.0=20", "IOTable28.1=20",
        "IOTable28.2=20", "IOTable28.3=20"},
       {}},
      {ztZarn180, "6", 740, 2,
       {"IOTable1.0=3",  "IOTable1.1=3",  "IOTable1.2=3",  "IOTable1.3=3",  "IOTable2.4=5",  "IOTable2.5=5",
        "IOTable2.6=5",  "IOTable2.7=5",  "IOTable3.0=3",  "IOTable4.4=3",  "IOTable5.4=3",  "IOTable6.4=3",
        "IOTable7.1=3",  "IOTable8.5=3",  "IOTable9.5=3",  "IOTable10.5=3", "IOTable11.2=3", "IOTable12.6=3",
        "IOTable13.6=3", "IOTable14.6=3", "IOTable15.3=3", "IOTable16.7=3", "IOTable17.7=3", "IOTable18.7=3",
        "IOTable19.0=99", "IOTable19.1=99", "IOTable19.2=99", "IOTable19.3=99", "IOTable21.0=3", "IOTable22.1=3",
        "IOTable23.2=3", "IOTable24.3=3", "IOTable25.0=3", "IOTable25.1=3", "IOTable25.2=3", "IOTable25.3=3",
        "IOTable25.4=1", "IOTable25.5=1", "IOTable25.6=1", "IOTable25.7=1", "IOTable26.0=3", "IOTable26.1=3",
        "IOTable26.2=3", "IOTable26.3=3", "IOTable26.4=1", "IOTable26.5=1", "IOTable26.6=1", "IOTable26.7=1",
        "IOTable20.0=30", "IOTable20.1=30", "IOTable27.0=5", "IOTable27.1=5", "IOTable27.2=5", "IOTable27.3=5",
        "IOTable28.0=20", "IOTable28.1=20", "IOTable28.2=20", "IOTable28.3=20"},
       {}},
      {ztZarn115, "6", 720, 0,  // as type 13 from 713: door 2's events skipped
       {"IOTable21.0=3", "IOTable3.0=3", "IOTable7.0=3", "IOTable4.1=3", "IOTable8.1=3", "IOTable6.1=3",
        "IOTable10.1=3", "IOTable5.1=3", "IOTable9.1=3", "IOTable25.1=3", "IOTable26.1=3",
        "IOTable19.0=99", "IOTable19.1=99"},
       {11, 12, 13, 14, 15, 16, 17, 18, 23, 24}},
      {ztZarn115, "6", 720, 1, {"IOTable21.0=3", "IOTable3.0=3", "IOTable7.1=3", "IOTable19.0=99", "IOTable19.1=99"},
       {11, 12, 13, 14, 15, 16, 17, 18, 23, 24}},
      // Models without defaults get the clearing only.
      {ztZarn1XX, "6", 720, 1, {}, {}},
      {ztZarn130, "9", 740, 2, {}, {27, 28}},
  };
}

// The expected table: defaults, kept rows as they were, every other cell "0".
std::map<std::string, std::string> Expected(const DefaultsCase& c, const std::string& before, int rows) {
  std::map<std::string, std::string> out;
  for (int r = 1; r <= rows; ++r)
    for (int k = 0; k < 8; ++k) {
      const std::string key = "IOTable" + std::to_string(r) + "." + std::to_string(k);
      out[key] = c.Kept.count(r) ? Value(before, key) : "0";
    }
  for (const std::string& cell : c.Cells) {
    const auto eq = cell.find('=');
    out[cell.substr(0, eq)] = cell.substr(eq + 1);
  }
  return out;
}

std::map<std::string, std::string> IOTableOf(const std::string& text) {
  comm::TStringList l;
  l.SetText(text);
  std::map<std::string, std::string> out;
  for (size_t i = 0; i < l.Count(); ++i)
    if (l.Names(i).rfind("IOTable", 0) == 0) out[l.Names(i)] = l.ValueFromIndex(i);
  return out;
}

// A mode other than the one selected.
int OtherThan(int item) { return item == 0 ? 1 : 0; }

TEST(IODefaults, YesWritesTheDefaultsOfTheChosenMode) {
  guitest::App();
  for (const DefaultsCase& c : Cases()) {
    SCOPED_TRACE("type " + std::to_string(c.Type) + " hw " + c.HW + " fw " + std::to_string(c.Firmware) + " item " +
                 std::to_string(c.Item));
    guitest::TScriptedPrompt prompt;
    ui::TScopedPrompt scoped(prompt);
    const std::string before = TextOf(Typical(c.Type, c.HW, c.Firmware));
    Dialog d(before);
    // Start from another mode, so choosing the item is a change; the first
    // choice is answered No and leaves the table.
    d.Choose("CtrlMode", OtherThan(c.Item));
    EXPECT_EQ(IOTableOf(d.dlg->Text()), IOTableOf(before));
    prompt.AnswerYes();
    d.Choose("CtrlMode", c.Item);
    // Written at once, before OK.
    const int rows = EventRows(c.Type, c.Firmware);
    EXPECT_EQ(IOTableOf(d.dlg->Text()), Expected(c, before, rows));
    ASSERT_EQ(prompt.Texts(guitest::TPromptRecord::pkQuestion).size(), 2u);
    EXPECT_EQ(prompt.Texts(guitest::TPromptRecord::pkQuestion)[1].toStdString(),
              "Do you want to change the Input/Output table with default values for this mode? ");
    EXPECT_TRUE(prompt.ScriptUsed());
    const auto out = d.PressOK();
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(IOTableOf(*out), Expected(c, before, rows));
  }
}

// Type 27 with hardware "9" lists "1 double sided door" first from firmware
// 732. Each item writes its mode and the default table of that mode: the
// table hardware "6" writes for the same mode, and for "1 double sided door",
// which has no defaults, only the clearing.
TEST(IODefaults, Type27Hardware9WritesTheTableOfTheModeItSaves) {
  guitest::App();
  for (int fw : {731, 732, 740}) {
    const std::string before = TextOf(Typical(ztZarn180, "9", fw));
    const int items = Dialog(before).Find<QComboBox>("CtrlMode")->count();
    ASSERT_EQ(items, fw >= 732 ? 4 : 3);
    for (int item = 0; item < items; ++item) {
      SCOPED_TRACE("fw " + std::to_string(fw) + " item " + std::to_string(item));
      guitest::TScriptedPrompt prompt;
      ui::TScopedPrompt scoped(prompt);
      prompt.AnswerYes();
      Dialog d(before);
      d.Choose("CtrlMode", item);
      const QString chosen = d.Find<QComboBox>("CtrlMode")->itemText(item);
      const auto out = d.PressOK();
      ASSERT_TRUE(out.has_value());
      const int mode = item + (fw >= 732 ? 1 : 2);
      EXPECT_EQ(Value(*out, "ControllerMode"), std::to_string(mode));
      if (mode == 1) {
        // Only the clearing: no cell takes a value it did not have.
        int cleared = 0;
        const auto old = IOTableOf(before);
        for (const auto& [k, v] : IOTableOf(*out)) {
          if (v != "0") {
            EXPECT_EQ(v, old.at(k)) << k;
          }
          cleared += v == "0" && old.at(k) != "0";
        }
        EXPECT_GT(cleared, 0);
        continue;
      }
      guitest::TScriptedPrompt prompt6;
      ui::TScopedPrompt scoped6(prompt6);
      prompt6.AnswerYes();
      Dialog d6(TextOf(Typical(ztZarn180, "6", fw)));
      d6.ChooseText("CtrlMode", chosen);
      const auto out6 = d6.PressOK();
      ASSERT_TRUE(out6.has_value());
      EXPECT_EQ(Value(*out6, "ControllerMode"), std::to_string(mode));
      EXPECT_EQ(IOTableOf(*out), IOTableOf(*out6));
    }
  }
}

// The Zarn50 shows no mode list; its table clears through the same routine,
// where most rows translate to no event and back to no controller row.
TEST(IODefaults, ClearingSkipsRowsWithoutAControllerRow) {
  const DefaultsCase c{31, "6", 733, 0, {}, {5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 23, 24, 25, 26, 27, 28}};
  const std::string before = TextOf(Typical(ztZarn50, "6", 733));
  comm::TStringList cfg;
  cfg.SetText(before);
  setup::TSetupContext ctx(cfg);
  ctx.ReadHeader();
  setup::WriteDefaultIOTable(ctx, false, 0);
  EXPECT_EQ(IOTableOf(cfg.Text()), Expected(c, before, 28));
}

// No, or closing the question, changes nothing; the new mode is still saved on OK.
TEST(IODefaults, NoOrClosedLeavesTheTable) {
  guitest::App();
  for (bool scriptedNo : {true, false}) {
    guitest::TScriptedPrompt prompt;
    ui::TScopedPrompt scoped(prompt);
    if (scriptedNo) prompt.AnswerNo();
    const std::string before = TextOf(Typical(ztZarn110, "6", 720));
    Dialog d(before);
    d.Choose("CtrlMode", 0);
    EXPECT_EQ(d.dlg->Text(), before);
    ASSERT_EQ(prompt.Records().size(), 1u);
    EXPECT_EQ(prompt.Records()[0].Unscripted, !scriptedNo);
    const auto out = d.PressOK();
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(Diff(before, *out), std::vector<std::string>{"ControllerMode=1"});
  }
}

// Relay panels, the temperature unit and vending units never ask; nor does loading.
TEST(IODefaults, TypesWithoutTheQuestion) {
  guitest::App();
  for (int t : {ztRelayPanel, ztRelayPanel512, ztVending}) {
    SCOPED_TRACE(t);
    guitest::TScriptedPrompt prompt;
    ui::TScopedPrompt scoped(prompt);
    const std::string before = TextOf(Typical(t, "6", 720));
    Dialog d(before);
    d.Choose("CtrlMode", 1);
    EXPECT_TRUE(prompt.Records().empty());
    EXPECT_EQ(d.dlg->Text(), before);
  }
  guitest::TScriptedPrompt prompt;
  ui::TScopedPrompt scoped(prompt);
  Dialog d(TextOf(Typical(ztTempRh, "6", 720)));
  d.Choose("HASSP", 2);  // bound to the mode handler, which never acts for this model
  EXPECT_TRUE(prompt.Records().empty());
}

}  // namespace
