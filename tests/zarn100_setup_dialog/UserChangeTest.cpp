// What the Zarn100 dialog writes when the user changes a control: exactly
// that control's key, by its formula, and nothing else.
#include <gtest/gtest.h>

#include <functional>

#include "SetupDialogHelpers.h"
#include "Texts.h"
#include "Zarn100Setup.h"
#include "ZarnLine.h"

namespace {

using D = dlgtest::Dialog<ui::TfZarn100Setup>;

TEST(Zarn100DialogUserChange, EachControlWritesItsKey) {
  struct Row {
    const char* name;
    dlgtest::TKeys start;  // changes to the base text before opening
    std::function<void(D&)> act;
    std::vector<std::string> written;
  };
  const std::vector<Row> rows = {
      {"reader 2 to card only", {}, [](D& d) { d.ChooseText("R2Mode", "Само карта"); }, {"R2Mode=1"}},
      {"reader 1 to card and PIN", {}, [](D& d) { d.ChooseText("R1Mode", "Карта и ПИН код"); }, {"R1Mode=2"}},
      {"reader 1 chosen again", {}, [](D& d) { d.ChooseText("R1Mode", "Само карта"); }, {}},
      {"reader 1 from an unknown mode", {{"R1Mode", "3"}}, [](D& d) { d.ChooseText("R1Mode", "Само карта"); },
       {"R1Mode=1"}},
      {"reader 2 missing, then chosen", {{"R2Mode", "<none>"}},
       [](D& d) { d.ChooseText("R2Mode", "Карта и ПИН код"); }, {"R2Mode=2"}},
      {"duress on with the password 42", {},
       [](D& d) {
         d.Pick("DModeR1", "Включен");
         d.Type("DPassR1", "42");
       },
       {"DurresModeR1=1", "DurresPassR1=42"}},
      {"duress off from 5", {{"DurresModeR1", "5"}}, [](D& d) { d.Pick("DModeR1", "Изключен"); },
       {"DurresModeR1=0"}},
      {"password 07 kept as typed", {}, [](D& d) { d.Type("DPassR1", "07"); }, {"DurresPassR1=07"}},
      {"password emptied: the key goes", {}, [](D& d) { d.Type("DPassR1", ""); }, {"DurresPassR1="}},
      {"anti-passback on", {}, [](D& d) { d.Pick("APB", "Включен"); }, {"APB=1"}},
      {"anti-passback off from 3", {{"APB", "3"}}, [](D& d) { d.Pick("APB", "Изключен"); }, {"APB=0"}},
      {"address 11 kept while others change", {{"HWID", "11"}},
       [](D& d) { d.Pick("APB", "Включен"); }, {"APB=1"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string text = dlgtest::With(dlgtest::Zarn100Text(), r.start);
    D d(text);
    r.act(d);
    EXPECT_EQ(dlgtest::Diff(text, d.PressOK()), r.written);
  }
}

// The changed text through the driver on its simulator: reader 2 to card
// only, duress of door 1 on with "42", anti-passback on.
TEST(Zarn100DialogUserChange, ReachesTheSimulator) {
  dlgtest::ZarnLine l(3);
  l.sim.ReaderModeDigit = 2;  // reader 1 card only, reader 2 card and PIN
  const std::string text = l.Start();
  ASSERT_EQ(dlgtest::Value(text, "R2Mode"), "2");
  D d(text);
  EXPECT_EQ(d.Combo("R2Mode"), "Карта и ПИН код");
  d.ChooseText("R2Mode", "Само карта");
  d.Pick("DModeR1", "Включен");
  d.Type("DPassR1", "42");
  d.Pick("APB", "Включен");
  const std::string out = d.PressOK();
  // The duress keys were not in the driver's text (never reported): they are added.
  EXPECT_EQ(dlgtest::Diff(text, out),
            (std::vector<std::string>{"R2Mode=1", "APB=1", "DurresModeR1=1", "DurresPassR1=42"}));
  EXPECT_EQ(l.Apply(out), (std::vector<uint8_t>{'K', 'L', '_'}));
  EXPECT_TRUE(l.log.Errors.empty());
  EXPECT_EQ(l.sim.ReaderModeDigit, 1);
  EXPECT_EQ(l.sim.Duress[0], 1);
  EXPECT_EQ(l.sim.Duress[1], 0x42);
  EXPECT_EQ(l.sim.APB, 1);
  EXPECT_EQ(l.c->ID, 3u);
}

TEST(Zarn100DialogUserChange, PasswordTakesTwoDigitsWhenEdited) {
  D d(dlgtest::With(dlgtest::Zarn100Text(), {{"DurresPassR1", "150"}}));
  QLineEdit* e = d.Find<QLineEdit>("DPassR1");
  // A longer received value shows whole.
  EXPECT_EQ(e->text(), "150");
  // Typing over it: no more than two digits, no other characters.
  d.Type("DPassR1", "123");
  EXPECT_EQ(e->text(), "12");
  d.Type("DPassR1", "x");
  EXPECT_EQ(e->text(), "12");
  e->end(false);
  e->insert("5");
  EXPECT_EQ(e->text(), "12");
  EXPECT_EQ(dlgtest::Diff(dlgtest::With(dlgtest::Zarn100Text(), {{"DurresPassR1", "150"}}), d.PressOK()),
            std::vector<std::string>{"DurresPassR1=12"});
  // Without a window: digits only, at most two.
  comm::TStringList cfg;
  cfg.SetText(dlgtest::Zarn100Text());
  setup::TZarn100SetupForm f(cfg);
  f.Load();
  f.UserEdit("DPassR1", "1a234");
  EXPECT_EQ(f.View()["DPassR1"].Text, "12");
}

}  // namespace
