#pragma once
// TfMain, the main window of VeltranaTool: five tabs over the open area, its
// ports, controllers, cards and events; the system log, the lamps and the
// status bar the data module writes; the actions with their enabling rules
// (MainRules.h). It implements the data module's DMEView, passes its
// notifications to the page concerned and keeps its DMEOptions current.
// Windows outside it are reached through TMainServices.
//
// Each tab is a page (AreaPage.h, PortsPage.h, ControllersPage.h,
// CardsPage.h, EventsPage.h) with its controls, its editor and its
// navigator. The four editors (area, port, controller, card) keep their own
// row buffers: a list read again (ListChanged) never touches an open editor,
// and a failed post keeps the buffer and the editor's state.
//
// Controls the window names itself (beyond those of its pages):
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

#include "AreaPage.h"
#include "CardsPage.h"
#include "ControllersPage.h"
#include "DME.h"
#include "EventsPage.h"
#include "MainModels.h"
#include "MainPage.h"
#include "MainRules.h"
#include "MainServices.h"
#include "PortsPage.h"
#include "Startup.h"

class QAbstractItemModel;
class QAction;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QTimer;

namespace mainwin {

class TfMain : public QMainWindow, public dme::DMEView, public startup::IMainWindow, private TMainFrame {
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
  void CtrlLog(const std::string& text) override { FControllersPage->CtrlLog(text); }
  void ClearCtrlLog() override { FControllersPage->ClearCtrlLog(); }
  void SetStatusText(const std::string& text) override;
  void SetLamps(bool tx, bool rx) override;
  void SetControllerDetails(const std::string& text) override;
  void UpdateIOs(const comm::TBaseController& controller) override;
  void SetIPFields(const std::string& ip, const std::string& port) override { FPortsPage->SetIPFields(ip, port); }
  bool CardEditorOpen() override { return FCardsPage->CardEditorOpen(); }
  void FillEditedCard(const dme::TCardRow& values) override { FCardsPage->FillEditedCard(values); }
  bool SetupOffered() override;
  bool AskYesNo(const std::string& text) override;
  void ListChanged(dme::TDMEList list, int32_t selectId) override;

  // The state the enabling rules read, and the rules applied now.
  TMainState State() const;
  void UpdateActions();
  // The states of the four editors.
  TEditorState AreaState() const { return FAreaPage->State(); }
  TEditorState PortState() const { return FPortsPage->State(); }
  TEditorState ControllerState() const { return FControllersPage->State(); }
  TEditorState CardState() const { return FCardsPage->State(); }
  const dme::TAreaRow& AreaBuffer() const { return FAreaPage->Buffer(); }
  const dme::TPortRow& PortBuffer() const { return FPortsPage->Buffer(); }
  const dme::TControllerRow& ControllerBuffer() const { return FControllersPage->Buffer(); }
  const dme::TCardRow& CardBuffer() const { return FCardsPage->Buffer(); }
  // The cards page's flag: a changed time schedule or active flag of the edited card.
  bool& TSFlag() { return FCardsPage->TSFlag; }
  // The lines of SysLog.
  std::vector<std::string> LogLines() const override;
  // The version entries read at creation ("FileDescription", "FileVersion").
  const std::map<std::string, std::string>& VersionInfo() const { return fVersionInfo; }
  TControllerModel& ControllerModel() { return FControllersPage->Model(); }
  TCardModel& CardModel() { return FCardsPage->Model(); }
  TEventModel& EventModel() { return FEventsPage->Model(); }
  // The clock's tick (status panel 0).
  void ClockTick();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // --- TMainFrame ---
  dme::TDME* Module() const override { return FModule; }
  QWidget* Window() override { return this; }
  const TMainServices& Services() const override { return FServices; }
  void RunGuarded(const std::function<void()>& body) override;
  void Report(const std::string& text) override;
  void Refuse(const std::string& text) override;
  void SyncOptions() override;

  void BuildActions();
  void BuildLayout();
  void ConnectSignals();

  // Runs body; a refused input is a warning, any other error goes to the
  // exception report.
  template <class F>
  void Guard(F&& body);
  // Exports a grid's list through the services; an error goes to the report.
  void Export(TExportGrid grid, QAbstractItemModel& model);

  void RulesSoon();
  void RestartLists();

  // Actions and handlers.
  void aStartCommExecute();
  void aExitExecute();
  void aUpdateExecute();
  void TabChanged(int index);
  void UpdateStartCaption();

  TMainServices FServices;
  dme::TDME* FModule = nullptr;
  std::filesystem::path FLogFile;
  bool FSelfUpdateStarted = false;
  std::map<std::string, std::string> fVersionInfo;
  int FTabIndex = 0;
  bool FRulesPending = false;

  // The pages, one per tab.
  std::unique_ptr<TAreaPage> FAreaPage;
  std::unique_ptr<TPortsPage> FPortsPage;
  std::unique_ptr<TControllersPage> FControllersPage;
  std::unique_ptr<TCardsPage> FCardsPage;
  std::unique_ptr<TEventsPage> FEventsPage;

  TMainActions FActions;
  // Frame.
  QTabWidget* Tabs = nullptr;
  QPlainTextEdit* SysLog = nullptr;
  TLamp *ledTx = nullptr, *ledRx = nullptr;
  QLabel* lControllerDetails = nullptr;
  QLabel *StatusPanel0 = nullptr, *StatusPanel1 = nullptr;
  QTimer *FClock = nullptr, *FRulesTimer = nullptr;
};

}  // namespace mainwin
