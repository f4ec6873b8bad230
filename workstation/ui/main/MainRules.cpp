#include "MainRules.h"

#include "Zarn200Models.h"

namespace mainwin {

bool CanReadRegisteredCards(int t) { return comm::Zarn200ModelFor(t).Tool.CardsReadBack; }

TMainFlags EvaluateRules(const TMainState& s) {
  TMainFlags f;
  // 1. Setup only for a controller of the open port that has its configuration.
  f.SetupVisible = s.ControllerFound && s.ControllerReady;
  // 2. The controller editor while the controller list edits or inserts.
  f.CtrlControlsVisible = Editing(s.Controllers);
  // 3. The I/O panel in place of the editor.
  f.IOsVisible = f.SetupVisible && !f.CtrlControlsVisible;
  // 4. The card editor; the grid and its tools only while it is hidden.
  f.UserControlsVisible = Editing(s.Cards);
  f.CardsGridEnabled = !f.UserControlsVisible;
  // 5. Reading back cards, and with it Add all / Send all.
  f.ReadAllCardsEnabled = s.ControllerFound && s.ControllerReady && CanReadRegisteredCards(s.ControllerType);
  f.AddAllUsersEnabled = f.ReadAllCardsEnabled;
  f.SendAllEnabled = f.ReadAllCardsEnabled;
  // 6., 7. The wizard and the port and controller navigators while not communicating.
  f.ControllerSearchEnabled = !s.Communication;
  f.ControllersNavEnabled = !s.Communication && s.Ports == esBrowse && s.PortRows > 0;
  f.PortsNavEnabled = !s.Communication;
  // 8. Start/Stop with controllers to talk to and no long queue.
  f.StartCommEnabled = s.Controllers == esBrowse && s.ControllerRows > 0 && !s.InQueue;
  // 9. Lists open once the area is browsed.
  f.RestartLists = s.Area == esBrowse && s.Ports == esInactive;
  return f;
}

bool TabChangeAllowed(const TMainState& s) {
  return !Editing(s.Area) && !Editing(s.Ports) && !Editing(s.Controllers) && !Editing(s.Cards);
}

}  // namespace mainwin
