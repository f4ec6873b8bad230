#pragma once
// The Controllers tab of the main window: the controllers on the shown port,
// their editor, the log of the communication with the selected controller,
// its I/O panel and the buttons of the actions on it.
//
// Controls: dbgControllers dbnControllers gbCtrlControls eCName rgCType
// rbCType6 rbCType11 rbCType7 rbCType1 seCAddress lCtrlLog mCtrlLog
// bControllerSetup bAddAllUsers bControllerSearch bReadAllCards gbIOs.
#include <memory>

#include "BaseTypes.h"
#include "MainModels.h"
#include "MainPage.h"

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTableView;
class QToolButton;

namespace comm {
class TBaseController;
}

namespace mainparts {
class TIOPanel;
}

namespace mainwin {

class TPortsPage;

// The question asked before a system initialisation of this kind (%1 the
// controller's name and bus address); none for a kind that asks none.
const char* SysInitQuestion(comm::TSystemInits kind);

class TControllersPage : public TMainPage {
 public:
  TControllersPage(TMainFrame& frame, const TPortsPage& ports);

  QWidget* Build(const TMainActions& actions);
  void Connect();
  void FitColumns();
  // Reads the controllers of the shown port and selects selectId (the
  // current row when -1; the first row when it is gone).
  void LoadControllers(int32_t selectId);
  // The controllers list was read again.
  void ListChanged(int32_t selectId) { LoadControllers(Editing(FControllerState) ? -1 : selectId); }
  void StartBrowse() { SetState(FControllerState, "dsControllers", esBrowse); }
  void Follow(const TMainFlags& f);

  // The log of the communication with the selected controller.
  void CtrlLog(const std::string& text);
  void ClearCtrlLog();
  void UpdateIOs(const comm::TBaseController& controller);

  // The driver of the selected controller row on the open port: by bus
  // address (C_ADDRESS) or by database id (C_ID).
  comm::TBaseController* SelectedControllerByAddress() const;
  comm::TBaseController* SelectedControllerById() const;
  const dme::TControllerRow* SelectedControllerRow() const;

  // The actions on the selected controller.
  void aCtrlSetupExecute();
  void aSysInitExecute(QAction* action);
  void aReadAllRegisteredCardsExecute();
  void aAddAllUsersExecute();
  void aControllerSearchExecute();

  TEditorState State() const { return FControllerState; }
  const dme::TControllerRow& Buffer() const { return FController; }
  TControllerModel& Model() { return *FControllers; }
  const TControllerModel& Model() const { return *FControllers; }

 private:
  void ControllerCurrentChanged();
  void ShowController();
  void ControllerEdit();
  void ControllerInsert();
  void ControllerDelete();
  void ControllerPost();
  void ControllerCancel();

  const TPortsPage& FPortsPage;
  TEditorState FControllerState = esInactive;
  dme::TControllerRow FController;
  std::unique_ptr<TControllerModel> FControllers;

  QTableView* dbgControllers = nullptr;
  TNavigator* dbnControllers = nullptr;
  QGroupBox* gbCtrlControls = nullptr;
  QLineEdit* eCName = nullptr;
  QButtonGroup* rgCType = nullptr;
  QSpinBox* seCAddress = nullptr;
  QPlainTextEdit* mCtrlLog = nullptr;
  QToolButton *bControllerSetup = nullptr, *bAddAllUsers = nullptr, *bControllerSearch = nullptr,
              *bReadAllCards = nullptr;
  mainparts::TIOPanel* gbIOs = nullptr;  // the I/O panel of the selected controller
};

}  // namespace mainwin
