// The duress setting: the device is never asked for it. After a restart the
// dialog marks it as not reported; an OK that changes another field sends no
// duress write (the device keeps what an earlier run set), and setting it
// still sends it.
#include <gtest/gtest.h>

#include <QLabel>
#include <functional>

#include "SetupDialogHelpers.h"
#include "Zarn100Setup.h"
#include "ZarnLine.h"

namespace {

using D = dlgtest::Dialog<ui::TfZarn100Setup>;

const QString kHint = "not reported by the device";

// The codes of the requests the simulator received from `from` on, polls and
// event confirmations left out.
std::vector<uint8_t> Received(const IdteckSim& sim, size_t from) {
  std::vector<uint8_t> out;
  for (size_t i = from; i < sim.Heard.size(); ++i)
    if (sim.Heard[i].Code != 'V' && sim.Heard[i].Code != ']') out.push_back(sim.Heard[i].Code);
  return out;
}

// A device an earlier run left with duress on (password 42 at door 1, 34 at
// reader 2), and a fresh driver that read its configuration.
struct Restarted {
  dlgtest::ZarnLine l{3};
  std::string text;
  Restarted() {
    const uint8_t duress[4] = {1, 0x42, 1, 0x34};
    std::copy(std::begin(duress), std::end(duress), l.sim.Duress);
    text = l.Start();
  }
};

TEST(Zarn100DialogUnreported, OnlyASetDuressIsSent) {
  struct Row {
    const char* name;
    std::function<void(D&)> act;
    std::vector<uint8_t> received;
    uint8_t mode1, pass1;  // the device's duress of door 1 afterwards
  };
  const std::vector<Row> rows = {
      {"reader 1 mode", [](D& d) { d.ChooseText("R1Mode", "Карта и ПИН код"); }, {'K'}, 1, 0x42},
      {"anti-passback", [](D& d) { d.Pick("APB", "Включен"); }, {'_'}, 1, 0x42},
      {"nothing", [](D&) {}, {}, 1, 0x42},
      {"duress off, password 05",
       [](D& d) {
         d.Pick("DModeR1", "Изключен");
         d.Type("DPassR1", "05");
       },
       {'L'}, 0, 0x05},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Restarted s;
    D d(s.text);
    r.act(d);
    const std::string out = d.PressOK();
    const size_t from = s.l.sim.Heard.size();
    s.l.Apply(out);
    EXPECT_EQ(Received(s.l.sim, from), r.received);
    EXPECT_EQ(s.l.sim.Duress[0], r.mode1);
    EXPECT_EQ(s.l.sim.Duress[1], r.pass1);
    EXPECT_TRUE(s.l.log.Errors.empty());
  }
}

// The unread duress shows no choice and no password, and carries the hint
// until the user has set both.
TEST(Zarn100DialogUnreported, TheHintMarksTheUnreadDuress) {
  Restarted s;
  D d(s.text);
  QLabel* h = d.dlg->findChild<QLabel*>("lDurresHint");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->isVisible());
  EXPECT_TRUE(h->isEnabled());
  EXPECT_EQ(h->text(), kHint);
  EXPECT_EQ(dlgtest::RadioIndex(d.Find("DModeR1")), -1);
  EXPECT_EQ(d.Find<QLineEdit>("DPassR1")->text(), "");
  d.ChooseText("R1Mode", "Карта и ПИН код");
  EXPECT_TRUE(h->isVisible());
  d.Pick("DModeR1", "Включен");
  EXPECT_TRUE(h->isVisible());
  d.Type("DPassR1", "42");
  EXPECT_FALSE(h->isVisible());
}

// Once a duress write went out in this run, the next opening shows it
// without the hint, and an unrelated OK sends no duress write.
TEST(Zarn100DialogUnreported, AValueSetInThisRunShowsWithoutTheHint) {
  Restarted s;
  {
    D d(s.text);
    d.Pick("DModeR1", "Включен");
    d.Type("DPassR1", "42");
    s.l.Apply(d.PressOK());
  }
  D d(s.l.c->GenConfiguration());
  EXPECT_EQ(dlgtest::RadioIndex(d.Find("DModeR1")), 1);
  EXPECT_EQ(d.Find<QLineEdit>("DPassR1")->text(), "42");
  QLabel* h = d.dlg->findChild<QLabel*>("lDurresHint");
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(h->isVisible());
  d.ChooseText("R1Mode", "Карта и ПИН код");
  const size_t from = s.l.sim.Heard.size();
  s.l.Apply(d.PressOK());
  EXPECT_EQ(Received(s.l.sim, from), std::vector<uint8_t>{'K'});
}

}  // namespace
