// What the RFL200C dialog writes when the user changes a control, and the
// changed text through the driver to the simulator: the address change goes
// out last; the LED colour the device acknowledged comes back on reopening.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>

#include "RFL200CSetup.h"
#include "RflLine.h"
#include "SetupDialogHelpers.h"

namespace {

using D = dlgtest::Dialog<ui::TfRFL200CSetup>;
using comm::TRFL200C;
using dlgtest::Code;

// The baseline text for the table and for the entry-point test: one key per CRLF-ended line, with
// address 1, ToggleMode 0, RelayType 0, RelayTime 5 and LedMode 0, so a row that picks one of
// these values again gets an empty diff.
const std::string kText =
    "ControllerType=1\r\nHWID=1\r\nHWVersion=-1\r\nSWVersion=-1\r\nSerialNumber=-1\r\nCardCount=0\r\n"
    "ToggleMode=0\r\nRelayType=0\r\nRelayTime=5\r\nLedMode=0\r\nGenerated in=14.12.2026 10:00:00\r\n";

// Each row starts from kText with its own keys put in by dlgtest::With, runs its action, and
// expects Diff between that text and what OK returns to list exactly the changed lines, in the
// order given.
TEST(Rfl200cDialogUserChange, EachControlWritesItsKey) {
  struct Row {
    const char* name;
    // Keys replaced before the dialog opens, so a row can start away from the baseline; for
    // example RelayType 2 makes choosing Fail Safe write RelayType=0, where the baseline of 0
    // would show no diff.
    dlgtest::TKeys start;
    std::function<void(D&)> act;
    // The lines Diff should report; an empty list means OK gave back text with no changed line.
    std::vector<std::string> written;
  };
  const std::vector<Row> rows = {
      {"address 17", {}, [](D& d) { d.ChooseText("ID", "17"); }, {"HWID=17"}},
      {"address 254", {}, [](D& d) { d.ChooseText("ID", "254"); }, {"HWID=254"}},
      {"toggle", {}, [](D& d) { d.Pick("rgToggle", "Тригерен"); }, {"ToggleMode=1"}},
      {"normal from true", {{"ToggleMode", "true"}}, [](D& d) { d.Pick("rgToggle", "Нормален"); },
       {"ToggleMode=0"}},
      {"fail secure", {}, [](D& d) { d.Pick("rgLock", "Fail Secure"); }, {"RelayType=1"}},
      {"fail safe from 2", {{"RelayType", "2"}}, [](D& d) { d.Pick("rgLock", "Fail Safe"); }, {"RelayType=0"}},
      {"relay time 42", {}, [](D& d) { d.ChooseText("cbRFL200CDoorTime", "42"); }, {"RelayTime=42"}},
      {"relay time 99 from 255", {{"RelayTime", "255"}}, [](D& d) { d.ChooseText("cbRFL200CDoorTime", "99"); },
       {"RelayTime=99"}},
      {"green", {}, [](D& d) { d.ChooseText("cbRFL200CLeds", "Зелен"); }, {"LedMode=1"}},
      {"red from 2", {{"LedMode", "2"}}, [](D& d) { d.ChooseText("cbRFL200CLeds", "Червен"); }, {"LedMode=0"}},
      {"a missing key chosen is added", {{"LedMode", "<none>"}},
       [](D& d) { d.ChooseText("cbRFL200CLeds", "Зелен"); }, {"LedMode=1"}},
      {"the same item again", {}, [](D& d) { d.ChooseText("cbRFL200CDoorTime", "5"); }, {}},
      {"all of them",
       {},
       [](D& d) {
         // These choices run in a different order from the expected lines, which follow the key
         // order of kText; the result does not depend on the order in which the user touched the
         // controls.
         d.ChooseText("cbRFL200CLeds", "Зелен");
         d.ChooseText("cbRFL200CDoorTime", "9");
         d.Pick("rgLock", "Fail Secure");
         d.Pick("rgToggle", "Тригерен");
         d.ChooseText("ID", "3");
       },
       {"HWID=3", "ToggleMode=1", "RelayType=1", "RelayTime=9", "LedMode=1"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string text = dlgtest::With(kText, r.start);
    D d(text);
    r.act(d);
    // OK only builds the text here; no driver or simulator is involved, so the check covers the
    // dialog alone.
    EXPECT_EQ(dlgtest::Diff(text, d.PressOK()), r.written);
  }
}

// The diff lists HWID first, yet the requests go out as cmSetIO and then cmChangeID, so the relay
// time is written while the device still answers at its old address.
TEST(Rfl200cDialogUserChange, AddressChangeGoesOutLast) {
  dlgtest::RflLine l(1);
  const std::string text = l.Start();
  D d(text);
  d.ChooseText("ID", "17");
  d.ChooseText("cbRFL200CDoorTime", "9");
  const std::string out = d.PressOK();
  EXPECT_EQ(dlgtest::Diff(text, out), (std::vector<std::string>{"HWID=17", "RelayTime=9"}));
  // Codes keeps only the request codes from the Apply result, in the order they were sent.
  const auto sent = dlgtest::RflLine::Codes(l.Apply(out));
  EXPECT_EQ(sent, (std::vector<uint8_t>{Code(TRFL200C::cmSetIO), Code(TRFL200C::cmChangeID)}));
  EXPECT_EQ(l.sim.Address(), 17);
  EXPECT_EQ(l.sim.OpenTime(), 9);
  EXPECT_EQ(l.c->ID, 17u);
  // The driver reports the address change through a notification with job sjIDChange, which other
  // parts of the program can react to.
  EXPECT_TRUE(std::any_of(l.log.Notifies.begin(), l.log.Notifies.end(),
                          [](const auto& n) { return n.Job == comm::sjIDChange && n.Parameter == 1; }));
  EXPECT_TRUE(l.log.Errors.empty());
  // Polled at the new address afterwards.
  EXPECT_EQ(dlgtest::Value(l.c->GenConfiguration(), "HWID"), "17");
}

// Three controls change in one OK and all three must reach the simulator. RelayType is checked
// only for being non-zero.
TEST(Rfl200cDialogUserChange, EachControlReachesTheSimulator) {
  dlgtest::RflLine l(1);
  const std::string text = l.Start();
  D d(text);
  d.Pick("rgToggle", "Тригерен");
  d.Pick("rgLock", "Fail Secure");
  d.ChooseText("cbRFL200CDoorTime", "30");
  const std::string out = d.PressOK();
  l.Apply(out);
  EXPECT_TRUE(l.sim.Toggle());
  EXPECT_NE(l.sim.RelayType(), 0);
  EXPECT_EQ(l.sim.OpenTime(), 30);
  EXPECT_TRUE(l.log.Errors.empty());
}

// The colour the device acknowledged stays: reopening shows green, and an
// unchanged OK sends no colour (the device keeps green).
TEST(Rfl200cDialogLed, GreenSurvivesReopening) {
  dlgtest::RflLine l(1);
  const std::string text = l.Start();
  {
    D d(text);
    // Before any colour was sent in this run, the list starts with no item selected.
    EXPECT_EQ(d.Find<QComboBox>("cbRFL200CLeds")->currentIndex(), -1);
    d.ChooseText("cbRFL200CLeds", "Зелен");
    l.Apply(d.PressOK());
  }
  ASSERT_EQ(l.sim.Led(), 1);
  // The driver keeps the acknowledged colour itself, so GenConfiguration writes LedMode=1 and no
  // longer -1.
  ASSERT_EQ(l.c->LedMode(), 1);
  const std::string again = l.c->GenConfiguration();
  EXPECT_EQ(dlgtest::Value(again, "LedMode"), "1");
  D d(again);
  EXPECT_EQ(d.Combo("cbRFL200CLeds"), "Зелен");
  const std::string out = d.PressOK();
  // An OK with no change returns the text unchanged, so Apply finds nothing to send.
  EXPECT_EQ(out, again);
  EXPECT_EQ(dlgtest::RflLine::Codes(l.Apply(out)), std::vector<uint8_t>{});
  EXPECT_EQ(l.sim.Led(), 1);
  EXPECT_TRUE(l.log.Errors.empty());
}

// The device cannot be asked for its colour: before any colour was sent in
// this run the text holds -1 (unknown), the list shows no colour, and an
// unchanged OK sends none, so a green device stays green.
TEST(Rfl200cDialogLed, FirstApplyOfTheRunSendsNoColour) {
  dlgtest::RflLine l(1);
  // Green is set on the simulator before Start, so only the device knows the colour and the driver
  // cannot read it.
  l.sim.SetLed(1);
  const std::string text = l.Start();
  EXPECT_EQ(dlgtest::Value(text, "LedMode"), "-1");
  D d(text);
  EXPECT_EQ(d.Find<QComboBox>("cbRFL200CLeds")->currentIndex(), -1);
  EXPECT_EQ(dlgtest::RflLine::Codes(l.Apply(d.PressOK())), std::vector<uint8_t>{});
  EXPECT_EQ(l.sim.Led(), 1);
}

TEST(Rfl200cDialogEntryPoint, OKReturnsTheTextCancelNothing) {
  guitest::App();
  for (const char* button : {"bOK", "bCancel"}) {
    SCOPED_TRACE(button);
    // The call below blocks in its modal loop, so the zero timer fires inside that loop.
    // setCurrentIndex does not emit activated, a signal Qt emits only for a user's choice, so the
    // lambda emits it itself the way a real pick would; index 1 gives LedMode=1.
    QTimer::singleShot(0, [button] {
      QWidget* w = QApplication::activeModalWidget();
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->objectName(), "TfRFL200CSetup");
      auto* leds = w->findChild<QComboBox*>("cbRFL200CLeds");
      leds->setCurrentIndex(1);
      emit leds->activated(1);
      w->findChild<QPushButton*>(button)->click();
    });
    // The result is an optional: it holds the new text after OK and is empty after Cancel.
    const auto out = ui::EditRFL200CConfiguration(nullptr, kText);
    if (std::string(button) == "bOK") {
      ASSERT_TRUE(out.has_value());
      EXPECT_EQ(dlgtest::Diff(kText, *out), std::vector<std::string>{"LedMode=1"});
    } else {
      EXPECT_FALSE(out.has_value());
    }
  }
}

}  // namespace
