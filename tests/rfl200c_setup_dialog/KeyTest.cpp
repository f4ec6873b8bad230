// The key test: the real dialog opened on an RFL200C's text and closed with OK
// without a change hands back the text byte for byte, and the driver sends
// nothing for it: not even the toggle mode or LED colour, which the device
// cannot report. A relay time above 99 and values no item stands for come
// back as they went in.
#include <gtest/gtest.h>

#include "RFL200CSetup.h"
#include "RflLine.h"
#include "SetupDialogHelpers.h"

namespace {

using dlgtest::TKeys;

std::string PressOKWithoutChanges(const std::string& text) {
  dlgtest::Dialog<ui::TfRFL200CSetup> d(text);
  return d.PressOK();
}

TEST(Rfl200cDialogKeyTest, SimulatorTextsComeBackUnchanged) {
  struct Row {
    const char* name;
    uint8_t address;
    uint8_t openTime;
  };
  const std::vector<Row> rows = {{"address 0", 0, 5},       {"address 254", 254, 5}, {"relay time 0", 1, 0},
                                 {"relay time 99", 1, 99},  {"relay time 100", 1, 100},
                                 {"relay time 255", 1, 255}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dlgtest::RflLine l(r.address);
    l.sim.SetOpenTime(r.openTime);
    const std::string text = l.Start();
    ASSERT_EQ(dlgtest::Value(text, "HWID"), std::to_string(r.address));
    ASSERT_EQ(dlgtest::Value(text, "RelayTime"), std::to_string(r.openTime));
    const std::string out = PressOKWithoutChanges(text);
    EXPECT_EQ(out, text);
    EXPECT_EQ(dlgtest::RflLine::Codes(l.Apply(out)), std::vector<uint8_t>{});
    EXPECT_TRUE(l.log.Errors.empty());
    EXPECT_EQ(l.sim.OpenTime(), r.openTime);
    EXPECT_EQ(l.sim.Address(), r.address);
  }
}

TEST(Rfl200cDialogKeyTest, EditedTextsComeBackUnchanged) {
  const std::vector<std::pair<const char*, TKeys>> rows = {
      {"led 0", {{"LedMode", "0"}}},
      {"led 1", {{"LedMode", "1"}}},
      {"led 2", {{"LedMode", "2"}}},
      {"relay type 0", {{"RelayType", "0"}}},
      {"relay type 1", {{"RelayType", "1"}}},
      {"relay type 2", {{"RelayType", "2"}}},
      {"toggle 0", {{"ToggleMode", "0"}}},
      {"toggle 1", {{"ToggleMode", "1"}}},
      {"toggle true", {{"ToggleMode", "true"}}},
      {"relay time 5", {{"RelayTime", "5"}}},
      {"keys missing", {{"LedMode", "<none>"}, {"HWID", "<none>"}, {"RelayTime", "<none>"}}},
  };
  for (const auto& [name, changes] : rows) {
    SCOPED_TRACE(name);
    dlgtest::RflLine l(1);
    const std::string started = l.Start();
    // The driver is brought to the values first (a relay type, a colour
    // acknowledged), so the text is the one it gives; it never holds a relay
    // type of 2.
    const bool driverHolds = std::string(name) != "relay type 2";
    if (driverHolds) l.Apply(dlgtest::With(started, changes));
    l.log.Clear();
    const std::string text = dlgtest::With(driverHolds ? l.c->GenConfiguration() : started, changes);
    const std::string out = PressOKWithoutChanges(text);
    EXPECT_EQ(out, text);
    EXPECT_EQ(dlgtest::RflLine::Codes(l.Apply(out)), std::vector<uint8_t>{});
    // A relay type of 2 is the driver's own refusal of the text it is
    // handed (its texts only ever carry 0 or 1), not the dialog's doing.
    const size_t refused = std::string(name) == "relay type 2" ? 1 : 0;
    EXPECT_EQ(l.log.ErrorsWith(320), static_cast<size_t>(refused));
  }
}

TEST(Rfl200cDialogKeyTest, CancelAndCloseReturnNothing) {
  dlgtest::RflLine l(1);
  const std::string text = l.Start();
  for (int how = 0; how < 2; ++how) {
    dlgtest::Dialog<ui::TfRFL200CSetup> d(text);
    d.ChooseText("cbRFL200CLeds", "Зелен");
    if (how == 0)
      d.Find<QPushButton>("bCancel")->click();
    else
      d.dlg->close();
    EXPECT_EQ(d.dlg->result(), QDialog::Rejected);
  }
}

}  // namespace
