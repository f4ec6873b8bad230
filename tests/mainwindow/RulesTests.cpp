// The enabling rules of the main window as one table of states and flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MainRules.h"

using namespace mainwin;

namespace {

// Flags as a compact text, in the order of TMainFlags:
// setup ctrl ios user grid read add sendall search ctrlnav portnav start restart
std::string Text(const TMainFlags& f) {
  std::string s;
  for (bool b : {f.SetupVisible, f.CtrlControlsVisible, f.IOsVisible, f.UserControlsVisible, f.CardsGridEnabled,
                 f.ReadAllCardsEnabled, f.AddAllUsersEnabled, f.SendAllEnabled, f.ControllerSearchEnabled,
                 f.ControllersNavEnabled, f.PortsNavEnabled, f.StartCommEnabled, f.RestartLists})
    s += b ? '1' : '0';
  return s;
}

TMainState Browsing() {
  TMainState s;
  s.Area = s.Ports = s.Controllers = s.Cards = esBrowse;
  s.PortRows = 1;
  s.ControllerRows = 2;
  return s;
}

struct Case {
  const char* name;
  TMainState state;
  const char* flags;
};

TMainState With(TMainState s, void (*change)(TMainState&)) {
  change(s);
  return s;
}

}  // namespace

TEST(MainRules, TableOfStates) {
  const TMainState b = Browsing();
  const std::vector<Case> cases = {
      {"fresh window, nothing open", TMainState{}, "0000100010100"},
      {"area browsed, lists not open yet", With(TMainState{}, [](TMainState& s) { s.Area = esBrowse; }),
       "0000100010101"},
      {"area being inserted", With(TMainState{}, [](TMainState& s) { s.Area = esInsert; }), "0000100010100"},
      {"browsing, not communicating", b, "0000100011110"},
      {"no port rows: controllers navigator off", With(b, [](TMainState& s) { s.PortRows = 0; }), "0000100010110"},
      {"port being edited: controllers navigator off", With(b, [](TMainState& s) { s.Ports = esEdit; }),
       "0000100010110"},
      {"no controller rows: no start", With(b, [](TMainState& s) { s.ControllerRows = 0; }), "0000100011100"},
      {"controller editing", With(b, [](TMainState& s) { s.Controllers = esEdit; }), "0100100011100"},
      {"controller inserting", With(b, [](TMainState& s) { s.Controllers = esInsert; }), "0100100011100"},
      {"card editing", With(b, [](TMainState& s) { s.Cards = esEdit; }), "0001000011110"},
      {"card inserting", With(b, [](TMainState& s) { s.Cards = esInsert; }), "0001000011110"},
      {"communicating, controller not on the port", With(b, [](TMainState& s) { s.Communication = true; }),
       "0000100000010"},
      {"communicating, controller found but not ready",
       With(b,
            [](TMainState& s) {
              s.Communication = true;
              s.ControllerFound = true;
              s.ControllerType = 13;
            }),
       "0000100000010"},
      {"communicating, ready Zarn110",
       With(b,
            [](TMainState& s) {
              s.Communication = true;
              s.ControllerFound = s.ControllerReady = true;
              s.ControllerType = 13;
            }),
       "1010111100010"},
      {"communicating, ready Zarn200 of a type that cannot read cards",
       With(b,
            [](TMainState& s) {
              s.Communication = true;
              s.ControllerFound = s.ControllerReady = true;
              s.ControllerType = 11;
            }),
       "1010100000010"},
      {"ready controller while its editor is open: no I/O panel",
       With(b,
            [](TMainState& s) {
              s.Communication = true;
              s.ControllerFound = s.ControllerReady = true;
              s.ControllerType = 31;
              s.Controllers = esEdit;
            }),
       "1100111100000"},
      {"long queue while communicating: start/stop off",
       With(b,
            [](TMainState& s) {
              s.Communication = true;
              s.InQueue = true;
              s.ControllerFound = s.ControllerReady = true;
              s.ControllerType = 13;
            }),
       "1010111100000"},
      {"long queue flag without communication: start off", With(b, [](TMainState& s) { s.InQueue = true; }),
       "0000100011100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(EvaluateRules(c.state)), c.flags);
  }
}

TEST(MainRules, TypesThatReadRegisteredCards) {
  std::string yes;
  for (int t = 0; t < 40; ++t)
    if (CanReadRegisteredCards(t)) yes += std::to_string(t) + " ";
  EXPECT_EQ(yes, "13 14 15 16 17 18 21 26 27 31 ");
}

TEST(MainRules, TabChangeRefusedWhileAnEditorEdits) {
  const TMainState b = Browsing();
  EXPECT_TRUE(TabChangeAllowed(b));
  EXPECT_TRUE(TabChangeAllowed(TMainState{}));
  for (TEditorState TMainState::*editor :
       {&TMainState::Area, &TMainState::Ports, &TMainState::Controllers, &TMainState::Cards})
    for (TEditorState st : {esEdit, esInsert}) {
      TMainState s = b;
      s.*editor = st;
      EXPECT_FALSE(TabChangeAllowed(s)) << int(st);
    }
}
