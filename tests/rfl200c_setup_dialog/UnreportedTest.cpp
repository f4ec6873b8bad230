// Toggle mode and LED colour: the device cannot report them. After a restart
// the dialog marks both as not reported; an OK that changes another field
// sends neither (the device keeps what an earlier run set), and choosing one
// of them still sends it.
#include <gtest/gtest.h>

#include <QLabel>
#include <functional>

#include "RFL200CSetup.h"
#include "RflLine.h"
#include "SetupDialogHelpers.h"

namespace {

using D = dlgtest::Dialog<ui::TfRFL200CSetup>;

const QString kHint = "not reported by the device";

// The codes of the requests the simulator received from `from` on, polls left out.
std::vector<uint8_t> Received(const Rfl200cSim& sim, size_t from) {
  std::vector<uint8_t> out;
  const auto& heard = sim.Answered();
  for (size_t i = from; i < heard.size(); ++i)
    if (heard[i].Code != 'V') out.push_back(heard[i].Code);
  return out;
}

// A device an earlier run left in toggle mode with green LEDs, and a fresh
// driver that read its configuration.
struct Restarted {
  dlgtest::RflLine l{1};
  std::string text;
  Restarted() {
    l.sim.SetToggle(true);
    l.sim.SetLed(1);
    text = l.Start();
  }
};

TEST(Rfl200cDialogUnreported, OnlyAChosenToggleOrLedIsSent) {
  struct Row {
    const char* name;
    std::function<void(D&)> act;
    std::vector<uint8_t> received;
    bool toggle;
    uint8_t led;
  };
  const std::vector<Row> rows = {
      {"unlock time", [](D& d) { d.ChooseText("cbRFL200CDoorTime", "9"); }, {'W'}, true, 1},
      {"lock type", [](D& d) { d.Pick("rgLock", "Fail Secure"); }, {'W'}, true, 1},
      {"address", [](D& d) { d.ChooseText("ID", "7"); }, {'9'}, true, 1},
      {"nothing", [](D&) {}, {}, true, 1},
      {"normal chosen", [](D& d) { d.Pick("rgToggle", "Нормален"); }, {'X'}, false, 1},
      {"red chosen", [](D& d) { d.ChooseText("cbRFL200CLeds", "Червен"); }, {'S'}, true, 0},
      {"both chosen with the unlock time",
       [](D& d) {
         d.Pick("rgToggle", "Нормален");
         d.ChooseText("cbRFL200CDoorTime", "9");
         d.ChooseText("cbRFL200CLeds", "Червен");
       },
       {'X', 'W', 'S'}, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Restarted s;
    D d(s.text);
    r.act(d);
    const std::string out = d.PressOK();
    const size_t from = s.l.sim.Answered().size();
    s.l.Apply(out);
    EXPECT_EQ(Received(s.l.sim, from), r.received);
    EXPECT_EQ(s.l.sim.Toggle(), r.toggle);
    EXPECT_EQ(s.l.sim.Led(), r.led);
    EXPECT_TRUE(s.l.log.Errors.empty());
  }
}

// The unread fields show no choice and carry the hint until the user sets them.
TEST(Rfl200cDialogUnreported, TheHintMarksTheUnreadFields) {
  Restarted s;
  D d(s.text);
  auto hint = [&](const char* name) {
    QLabel* h = d.dlg->findChild<QLabel*>(name);
    EXPECT_NE(h, nullptr) << name;
    return h;
  };
  for (const char* name : {"lToggleHint", "lLedsHint"}) {
    QLabel* h = hint(name);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->isVisible()) << name;
    EXPECT_TRUE(h->isEnabled()) << name;
    EXPECT_EQ(h->text(), kHint) << name;
  }
  EXPECT_EQ(dlgtest::RadioIndex(d.Find("rgToggle")), -1);
  EXPECT_EQ(d.Find<QComboBox>("cbRFL200CLeds")->currentIndex(), -1);
  // Another field leaves the hints; setting a field takes its own away.
  d.ChooseText("cbRFL200CDoorTime", "9");
  EXPECT_TRUE(hint("lToggleHint")->isVisible());
  d.Pick("rgToggle", "Тригерен");
  EXPECT_FALSE(hint("lToggleHint")->isVisible());
  EXPECT_TRUE(hint("lLedsHint")->isVisible());
  d.ChooseText("cbRFL200CLeds", "Зелен");
  EXPECT_FALSE(hint("lLedsHint")->isVisible());
}

// Once the device acknowledged a toggle mode and a colour in this run, the
// next opening shows them without the hint, and an unrelated OK sends neither.
TEST(Rfl200cDialogUnreported, ValuesSetInThisRunShowWithoutTheHint) {
  Restarted s;
  {
    D d(s.text);
    d.Pick("rgToggle", "Нормален");
    d.ChooseText("cbRFL200CLeds", "Червен");
    s.l.Apply(d.PressOK());
  }
  const std::string again = s.l.c->GenConfiguration();
  D d(again);
  EXPECT_EQ(dlgtest::RadioIndex(d.Find("rgToggle")), 0);
  EXPECT_EQ(d.Combo("cbRFL200CLeds"), "Червен");
  for (const char* name : {"lToggleHint", "lLedsHint"}) {
    QLabel* h = d.dlg->findChild<QLabel*>(name);
    ASSERT_NE(h, nullptr) << name;
    EXPECT_FALSE(h->isVisible()) << name;
  }
  d.ChooseText("cbRFL200CDoorTime", "9");
  const size_t from = s.l.sim.Answered().size();
  s.l.Apply(d.PressOK());
  EXPECT_EQ(Received(s.l.sim, from), std::vector<uint8_t>{'W'});
}

}  // namespace
