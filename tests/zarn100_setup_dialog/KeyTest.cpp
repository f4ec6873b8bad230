// The key test: the real dialog opened on a controller's text and closed with
// OK without a change hands back the text byte for byte, and the driver then
// sends nothing. Texts that a dialog writing every control back would have
// changed (an address above 10, reader modes, duress modes and anti-passback
// values no item stands for, missing keys) are among them.
#include <gtest/gtest.h>

#include "IdteckTestUtil.h"
#include "SetupDialogHelpers.h"
#include "Texts.h"
#include "Zarn100Setup.h"
#include "ZarnLine.h"

namespace {

using dlgtest::Dialog;
using dlgtest::TKeys;

// The hand-written text at address 1.
std::string Synthetic() { return dlgtest::With(dlgtest::Zarn100Text(), {{"HWID", "1"}, {"APB", "1"}}); }

std::string PressOKWithoutChanges(const std::string& text) {
  Dialog<ui::TfZarn100Setup> d(text);
  return d.PressOK();
}

// The driver whose own text `text` is: address, mode and anti-passback in
// its state, everything else in its text. An apply of an unchanged text
// must queue nothing and refuse nothing.
void ExpectDriverQueuesNothing(const std::string& text) {
  const std::string hwid = dlgtest::Value(text, "HWID");
  const uint32_t id = hwid.empty() ? 1 : static_cast<uint32_t>(std::stoul(hwid));
  idtecktest::Driver d(idtecktest::Variant::Zarn100, id);
  d->SetControllerMode(static_cast<comm::TControllerMode>(1));
  const std::string apb = dlgtest::Value(text, "APB");
  if (apb == "0" || apb == "1" || apb == "2" || apb == "3") comm::TIdteckPeer::FAPB(*d) = static_cast<comm::TAPBModes>(std::stoi(apb));
  d->Cfg.SetText(text);
  d->SetConfiguration(text);
  d->ProccessNewConfiguration();
  EXPECT_TRUE(d.Queued().empty());
  EXPECT_EQ(d.log.ErrorsWith(320), 0u);
}

// The driver's text after its start-up against the simulator, at addresses
// 3, 10 and 11 (two address digits on the wire).
TEST(Zarn100DialogKeyTest, SimulatorTextsComeBackUnchangedAndSendNothing) {
  for (unsigned address : {3u, 10u, 11u}) {
    SCOPED_TRACE(address);
    dlgtest::ZarnLine l(address);
    l.sim.APB = 1;
    l.sim.ReaderModeDigit = 3;
    l.sim.Duress[0] = 1, l.sim.Duress[1] = 0x42;
    l.sim.IOTable[6] = {1, 2, 3, 4, 99};
    const std::string text = l.Start();
    ASSERT_EQ(dlgtest::Value(text, "HWID"), std::to_string(address));
    ASSERT_EQ(dlgtest::Value(text, "IOTable7.5"), "99");
    const std::string out = PressOKWithoutChanges(text);
    EXPECT_EQ(out, text);
    EXPECT_TRUE(l.Apply(out).empty());
    EXPECT_TRUE(l.log.Errors.empty());
    EXPECT_EQ(l.c->ID, address);
  }
}

TEST(Zarn100DialogKeyTest, SyntheticTextsComeBackUnchangedAndSendNothing) {
  const std::vector<std::pair<const char*, TKeys>> rows = {
      {"as generated", {}},
      {"address 99", {{"HWID", "99"}}},
      {"address 254", {{"HWID", "254"}}},
      {"address missing", {{"HWID", "<none>"}}},
      {"reader 1 mode 0", {{"R1Mode", "0"}}},
      {"reader 1 mode 1", {{"R1Mode", "1"}}},
      {"reader 1 mode 2", {{"R1Mode", "2"}}},
      {"reader 1 mode 3", {{"R1Mode", "3"}}},
      {"reader 1 mode missing", {{"R1Mode", "<none>"}}},
      {"reader 2 mode 3", {{"R2Mode", "3"}}},
      {"reader 2 mode missing", {{"R2Mode", "<none>"}}},
      {"duress 0", {{"DurresModeR1", "0"}}},
      {"duress 1", {{"DurresModeR1", "1"}}},
      {"duress 5", {{"DurresModeR1", "5"}}},
      {"password 7", {{"DurresPassR1", "7"}}},
      {"password 150", {{"DurresPassR1", "150"}}},
      {"anti-passback 0", {{"APB", "0"}}},
      {"anti-passback 1", {{"APB", "1"}}},
      {"anti-passback 3", {{"APB", "3"}}},
      {"not numbers", {{"R1Mode", "x"}, {"APB", ""}, {"DurresModeR1", "on"}}},
  };
  for (const auto& [name, changes] : rows) {
    SCOPED_TRACE(name);
    const std::string text = dlgtest::With(Synthetic(), changes);
    const std::string out = PressOKWithoutChanges(text);
    EXPECT_EQ(out, text);
    ExpectDriverQueuesNothing(out);
  }
}

TEST(Zarn100DialogKeyTest, CancelAndCloseReturnNothing) {
  const std::string text = Synthetic();
  for (int how = 0; how < 2; ++how) {
    Dialog<ui::TfZarn100Setup> d(text);
    d.ChooseText("R1Mode", "Карта и ПИН код");
    if (how == 0)
      d.Find<QPushButton>("bCancel")->click();
    else
      d.dlg->close();
    EXPECT_EQ(d.dlg->result(), QDialog::Rejected);
  }
}

}  // namespace
