#pragma once
// TfMain, the main window of VeltranaTool: five tabs over the open area, its
// ports, controllers, cards and events; the system log, the lamps and the
// status bar the data module writes; the actions with their enabling rules
// (MainRules.h). It implements the data module's DMEView and keeps its
// DMEOptions current. Windows outside it are reached through TMainServices.
//
// The four editors (area, port, controller, card) keep their own row buffers:
// a list read again (ListChanged) never touches an open editor, and a failed
// post keeps the buffer and the editor's state.
//
// Controls the window names itself (beyond the names of the design):
//   area page      eAName eACPerson eACPPhone eAPass mADesc dbnArea
//   ports page     tsSerial tsEthernet ePortName eLanPortName bAutodetect dbnPortsLAN
//   controllers    dbgControllers eCName rgCType rbCType6 rbCType11 rbCType7 rbCType1
//                  seCAddress lCtrlLog bAddAllUsers bControllerSearch
//   cards          tsCards bSendCard lTSAuto eCDName eCDNumber eCDPass gRights bDoorSetup
//                  lTSCard cbActive dbnCardEdit
//   events         tsEvents dbgEvents bRefreshEvents lEventsSearching
//   frame          MainMenu pSystemStatus pSystemLog StatusPanel0 StatusPanel1
//   tabs           tsArea tsPorts tsControllers tsCards tsEvents
// Navigator buttons are named after their navigator: <navigator>Insert,
// <navigator>Delete, <navigator>Edit, <navigator>Post, <navigator>Cancel.
#include <QMainWindow>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DME.h"
#include "MainModels.h"
#include "MainRules.h"
#include "MainServices.h"
#include "Startup.h"

class QAbstractItemModel;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;
class QToolButton;

namespace comm {
class TUDPSearch;
}

namespace mainparts {
class TIOPanel;
}

namespace mainwin {

class TEventSearch;

// A lamp: a filled circle, lit or dark.
class TLamp : public QWidget {
 public:
  TLamp(const QColor& color, QWidget* parent = nullptr);
  void SetOn(bool on);
  bool On() const { return on_; }
  QSize sizeHint() const override { return {16, 16}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor color_;
  bool on_ = false;
};

// A navigator: tool buttons for the record operations of one editor.
class TNavigator : public QWidget {
 public:
  enum TButton : uint8_t { nbInsert, nbDelete, nbEdit, nbPost, nbCancel };
  TNavigator(const QString& name, std::vector<TButton> buttons, QWidget* parent = nullptr);
  QToolButton* Button(TButton b) const;
  // Insert, Delete and Edit while browsing (Delete and Edit with a row), Post and Cancel while editing.
  void Follow(TEditorState state, bool hasRow);

 private:
  std::map<TButton, QToolButton*> buttons_;
};

class TfMain : public QMainWindow, public dme::DMEView, public startup::IMainWindow {
 public:
  // Runs the creation steps: version information, the about box, the caption,
  // the exception report, "System started", the serial ports, the first tab
  // and the start-up update check.
  explicit TfMain(TMainServices services = DefaultMainServices(), QWidget* parent = nullptr);
  ~TfMain() override;

  // --- startup::IMainWindow ---
  QString Caption() const override;
  void SetCaption(const QString& caption) override;
  bool SelfUpdateStarted() const override { return FSelfUpdateStarted; }
  void Open(dme::TDME& dataModule, const dme::TAreaRow& area, bool newArea,
            const std::filesystem::path& logFile) override;
  // Lets go of the data module: the lists it opened are closed and it no
  // longer calls the window. Runs when the window closes; the module must
  // still exist.
  void Detach();

  // --- dme::DMEView ---
  void DoLog(const std::string& text) override;
  void AppendToLastLogLine(const std::string& text) override;
  void CtrlLog(const std::string& text) override;
  void ClearCtrlLog() override;
  void SetStatusText(const std::string& text) override;
  void SetLamps(bool tx, bool rx) override;
  void SetControllerDetails(const std::string& text) override;
  void UpdateIOs(const comm::TBaseController& controller) override;
  void SetIPFields(const std::string& ip, const std::string& port) override;
  bool CardEditorOpen() override;
  void FillEditedCard(const dme::TCardRow& values) override;
  bool SetupOffered() override;
  bool AskYesNo(const std::string& text) override;
  void ListChanged(dme::TDMEList list, int32_t selectId) override;


  // The state the enabling rules read, and the rules applied now.
  TMainState State() const;
  void UpdateActions();
  // The states of the four editors.
  TEditorState AreaState() const { return FAreaState; }
  TEditorState PortState() const { return FPortState; }
  TEditorState ControllerState() const { return FControllerState; }
  TEditorState CardState() const { return FCardState; }
  const dme::TAreaRow& AreaBuffer() const { return FArea; }
  const dme::TPortRow& PortBuffer() const { return FPort; }
  const dme::TControllerRow& ControllerBuffer() const { return FController; }
  const dme::TCardRow& CardBuffer() const { return FCard; }
  // Set when the user changes the edited card's time schedule or its active
  // flag: the card's post then sends it to its controllers.
  bool TSFlag = false;
  // The lines of SysLog.
  std::vector<std::string> LogLines() const;
  // The version entries read at creation ("FileDescription", "FileVersion").
  const std::map<std::string, std::string>& VersionInfo() const { return fVersionInfo; }
  TControllerModel& ControllerModel() { return *FControllers; }
  TCardModel& CardModel() { return *FCards; }
  TEventModel& EventModel() { return *FEvents; }
  // The clock's tick (status panel 0).
  void ClockTick();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildActions();
  void BuildLayout();
  QWidget* BuildAreaPage();
  QWidget* BuildPortsPage();
  QWidget* BuildControllersPage();
  QWidget* BuildCardsPage();
  QWidget* BuildEventsPage();
  void ConnectSignals();

  // Runs body; an error goes to the exception report.
  template <class F>
  void Guard(F&& body);
  void Report(const std::string& text);
  // Exports a grid's list through the services; an error goes to the report.
  void Export(TExportGrid grid, QAbstractItemModel& model);

  void RulesSoon();
  void SetState(TEditorState& state, const char* dataSource, TEditorState value);
  void SyncOptions();
  void RestartLists();

  // Editors.
  void ShowArea();
  void AreaEdited();
  void AreaPost();
  void AreaCancel();
  void LoadPorts();
  void ShowPort();
  // Starts the port edit from a page of pcPorts (kSerialPage or
  // dme::EthernetPage); only that page's Post writes it.
  void PortEditStart(int page);
  void PortPost(int page);
  void PortCancel();
  void LoadControllers(int32_t selectId);
  void ControllerCurrentChanged();
  void ShowController();
  void ControllerEdit();
  void ControllerInsert();
  void ControllerDelete();
  void ControllerPost();
  void ControllerCancel();
  void LoadCards(int32_t selectId);
  void CardCurrentChanged();
  void ShowCard();
  void ShowRights();
  void CardInsert();
  void CardEdit();
  void CardDelete();
  void CardPost();
  void CardCancel();
  void LoadEvents();

  // Actions and handlers.
  void aStartCommExecute();
  void aExitExecute();
  void aCtrlSetupExecute();
  void aSysInitExecute(QAction* action);
  void aReadAllRegisteredCardsExecute();
  void aSendCardExecute();
  void aSendAllExecute();
  void aAddAllUsersExecute();
  void aControllerSearchExecute();
  void aUpdateExecute();
  void IPEdited(const QString& text);
  void cbIPsPicked(int index);
  void dbcbPortsPicked(const QString& text);
  void AutodetectClick();
  void DoorSetupClick();
  void TabChanged(int index);
  void UpdateStartCaption();
  // The driver of the selected controller row on the open port: by bus
  // address (C_ADDRESS) or by database id (C_ID).
  comm::TBaseController* SelectedControllerByAddress() const;
  comm::TBaseController* SelectedControllerById() const;
  const dme::TControllerRow* SelectedControllerRow() const;

  TMainServices FServices;
  dme::TDME* FModule = nullptr;
  std::filesystem::path FLogFile;
  bool FSelfUpdateStarted = false;
  std::map<std::string, std::string> fVersionInfo;
  int FLoading = 0;  // > 0 while the window writes its own controls
  int FTabIndex = 0;
  static constexpr int kSerialPage = 0;
  int FPortEditPage = kSerialPage;  // the page of pcPorts the port edit started on
  bool FRulesPending = false;

  TEditorState FAreaState = esInactive, FPortState = esInactive, FControllerState = esInactive,
               FCardState = esInactive;
  dme::TAreaRow FArea;
  std::vector<dme::TPortRow> FPorts;
  dme::TPortRow FPort;
  dme::TControllerRow FController;
  dme::TCardRow FCard;
  std::unique_ptr<TControllerModel> FControllers;
  std::unique_ptr<TCardModel> FCards;
  std::unique_ptr<TEventModel> FEvents;
  std::unique_ptr<TEventSearch> FEventSearch;  // feeds FEvents
  std::unique_ptr<comm::TUDPSearch> FSearch;
  std::shared_ptr<char> FLife = std::make_shared<char>();

  // Actions.
  QAction *aStartComm, *aExit, *aAbout, *aCtrlSetup, *aSendCard, *eExport, *aSendAll, *aSysInitFull,
      *aSysInitCards, *aSysInitEvents, *aControllerSearch, *aUsersExport, *aReadAllRegisteredCards, *aUpdate,
      *aAddAllUsers;
  // Frame.
  QTabWidget* Tabs = nullptr;
  QPlainTextEdit* SysLog = nullptr;
  TLamp *ledTx = nullptr, *ledRx = nullptr;
  QLabel* lControllerDetails = nullptr;
  QLabel *StatusPanel0 = nullptr, *StatusPanel1 = nullptr;
  QTimer *FClock = nullptr, *FRulesTimer = nullptr;
  // Area.
  QLineEdit *eAName = nullptr, *eACPerson = nullptr, *eACPPhone = nullptr, *eAPass = nullptr;
  QPlainTextEdit* mADesc = nullptr;
  TNavigator* dbnArea = nullptr;
  // Ports.
  QTabWidget* pcPorts = nullptr;
  QComboBox* dbcbPorts = nullptr;
  QLineEdit *ePortName = nullptr, *eLanPortName = nullptr, *IP = nullptr, *eIPPort = nullptr;
  QComboBox* cbIPs = nullptr;
  QToolButton* bAutodetect = nullptr;
  TNavigator *dbnPorts = nullptr, *dbnPortsLAN = nullptr;
  // Controllers.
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
  // Cards.
  QTableView* dbgCards = nullptr;
  QWidget* pdbnCards = nullptr;
  QToolButton* bSendCard = nullptr;
  QComboBox* cbTSfoAuto = nullptr;
  QCheckBox* cbAutoAdd = nullptr;
  TNavigator* dbnCards = nullptr;
  QLineEdit* eSearchCardName = nullptr;
  QGroupBox* gbUserControls = nullptr;
  QLineEdit *eCDName = nullptr, *eCDNumber = nullptr, *eCDPass = nullptr;
  QTableWidget* gRights = nullptr;
  QToolButton* bDoorSetup = nullptr;
  QComboBox* cbTS = nullptr;
  QCheckBox *cbActive = nullptr, *cbGetCardFromReader = nullptr;
  TNavigator* dbnCardEdit = nullptr;
  // Events.
  QTableView* dbgEvents = nullptr;
  QToolButton* bRefreshEvents = nullptr;
  QComboBox* cbLastEventCount = nullptr;
  QLineEdit* eSearch = nullptr;
};

// Texts of the window.
namespace text {
inline constexpr const char* StartComm = "Start Communication";
inline constexpr const char* StopComm = "Stop Communication";
inline constexpr const char* StartCommAgain = "Start communication";
inline constexpr const char* NewAreaMessage =
    "Please enter initial data for the new area. After confirm the data, press Next!";
inline constexpr const char* AddAllQuestion = "This command will add ALL cards to ALL doors in this controller";
inline constexpr const char* DeleteRecord = "Delete record?";
// The statistics panel is as wide as this (TBaseController::Statistics of a long run).
inline constexpr const char* StatisticsSample =
    "ID:254/99999 Cards:65535 Cmd:9999999 T:9999999 TO:99999 AETime:9999 Cy:9999 OK:9999999 Err:99999 Q:99 L:99999";
}  // namespace text

}  // namespace mainwin
