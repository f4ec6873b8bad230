#pragma once
// The enabling rules of the main window as a pure function: the window
// gathers a TMainState from its editors, the data module and the controller
// of the selected row, and applies the TMainFlags it gets back. Plain C++.
#include <cstdint>

namespace mainwin {

// State of an editor over one list (the numbers are those of the state trace).
enum TEditorState : uint8_t { esInactive = 0, esBrowse = 1, esEdit = 2, esInsert = 3 };

inline bool Editing(TEditorState s) { return s == esEdit || s == esInsert; }

struct TMainState {
  TEditorState Area = esInactive;
  TEditorState Ports = esInactive;
  TEditorState Controllers = esInactive;
  TEditorState Cards = esInactive;
  int PortRows = 0;        // rows of the ports list of the area
  int ControllerRows = 0;  // rows of the controllers list of the selected port
  bool Communication = false;
  bool InQueue = false;    // a controller reports a long queue that has not ended
  // The open port holds a controller whose bus address is C_ADDRESS of the
  // selected controller row; its readiness and its reported type.
  bool ControllerFound = false;
  bool ControllerReady = false;
  int ControllerType = 0;
};

struct TMainFlags {
  bool SetupVisible = false;          // aCtrlSetup, bControllerSetup
  bool CtrlControlsVisible = false;   // gbCtrlControls
  bool IOsVisible = false;            // gbIOs
  bool UserControlsVisible = false;   // gbUserControls
  bool CardsGridEnabled = false;      // dbgCards, pdbnCards and their panel
  bool ReadAllCardsEnabled = false;   // aReadAllRegisteredCards (bReadAllCards)
  bool AddAllUsersEnabled = false;    // aAddAllUsers
  bool SendAllEnabled = false;        // aSendAll
  bool ControllerSearchEnabled = false;  // aControllerSearch
  bool ControllersNavEnabled = false;    // dbnControllers
  bool PortsNavEnabled = false;          // dbnPorts
  bool StartCommEnabled = false;         // aStartComm
  // The area is browsed and the ports list is not open: open the port,
  // controller and card lists.
  bool RestartLists = false;
  friend bool operator==(const TMainFlags&, const TMainFlags&) = default;
};

// Whether the registered cards of a controller type can be read back (the
// model table's CardsReadBack).
bool CanReadRegisteredCards(int controllerType);

TMainFlags EvaluateRules(const TMainState& s);

// A tab change is refused while one of the four editors edits or inserts.
bool TabChangeAllowed(const TMainState& s);

}  // namespace mainwin
