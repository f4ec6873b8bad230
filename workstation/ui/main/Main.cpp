/*
 * Implements the main window. The constructor makes the five pages, the actions, the layout and
 * the signal wiring, then runs the start-up steps and starts a one-second clock and a 250 ms rules
 * timer. Action handlers and list notifications run inside Guard, which shows a refusal as a
 * warning, reports any other error and then re-applies the enabling rules. UpdateActions gathers
 * TMainState from the pages and the module, evaluates the rules, restarts the lists when they ask
 * for it and passes the flags to the actions and the pages. Open attaches the data module; Detach,
 * also run on close and in the destructor, lets it go.
 */
#include "Main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "BaseController.h"
#include "CsvWriter.h"
#include "LogFollow.h"
#include "Prompt.h"
#include "StartupTexts.h"
#include "Trace.h"
#include "VeltranaBase.h"

namespace mainwin {

// --- TfMain: creation ---

TfMain::TfMain(TMainServices services, QWidget* parent) : QMainWindow(parent), FServices(std::move(services)) {
  // TMainFrame is a private base; this reference hands the pages that interface of the window.
  TMainFrame& frame = *this;
  FAreaPage = std::make_unique<TAreaPage>(frame);
  // The pages are made in dependency order: ports need the area page, controllers need the ports
  // page, events need the area page.
  FPortsPage = std::make_unique<TPortsPage>(frame, *FAreaPage);
  FControllersPage = std::make_unique<TControllersPage>(frame, *FPortsPage);
  FCardsPage = std::make_unique<TCardsPage>(frame);
  FEventsPage = std::make_unique<TEventsPage>(frame, *FAreaPage);
  FPortsPage->OnPortShown = [this] { FControllersPage->LoadControllers(-1); };
  // Actions come first because the pages' Build takes FActions; the layout comes before
  // ConnectSignals because connecting needs the widgets.
  BuildActions();
  BuildLayout();
  ConnectSignals();

  // 1. Version information of the program file.
  // FileDescription: the application title, which the start-up uses too.
  fVersionInfo["FileDescription"] = std::string(startup::ApplicationTitle);
  fVersionInfo["FileVersion"] = comm::GetExeVersion(startup::ProgramPath().string());
  const QString description = Q(fVersionInfo["FileDescription"]);
  const QString version = Q(fVersionInfo["FileVersion"]);
  // 2. The about box.
  if (FServices.CreateAbout) FServices.CreateAbout(description, version);
  // 3. The caption.
  SetCaption(QString("%1 - ver %2").arg(description, version));
  // 4. The exception report as the application's handler.
  if (FServices.InstallExceptionReport) {
    // The report outlives the window.
    FServices.InstallExceptionReport(windowTitle(), [self = QPointer<TfMain>(this)](const std::string& line) {
      // The report may call after the window is gone; the QPointer then reads null and the line is
      // dropped.
      if (self) self->DoLog(line);
    });
  }
  // 5. The start in the system log.
  DoLog(S(QString("System started %1").arg(QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"))));
  // 6. The serial ports of the machine.
  FPortsPage->ListSerialPorts();
  // 7. The first tab.
  Tabs->setCurrentIndex(0);
  // TabChanged compares against FTabIndex, so it must match the tab shown.
  FTabIndex = 0;
  // 8. The update check; a self-update that started ends the program.
  if (FServices.StartupUpdateCheck) FSelfUpdateStarted = FServices.StartupUpdateCheck(this);

  FClock = new QTimer(this);
  FClock->setInterval(1000);
  connect(FClock, &QTimer::timeout, this, [this] { ClockTick(); });
  FClock->start();
  // One tick at once so the time panel is filled before the first second passes.
  ClockTick();
  FRulesTimer = new QTimer(this);
  FRulesTimer->setInterval(250);
  // The rules also run every 250 ms, so the enabling follows changes, such as communication or the
  // queue, that arrive with no notification.
  connect(FRulesTimer, &QTimer::timeout, this, [this] { UpdateActions(); });
  FRulesTimer->start();
  UpdateActions();
}

TfMain::~TfMain() { Detach(); }

void TfMain::Detach() {
  // The autodetect is stopped even when no module is attached.
  FPortsPage->StopAutodetect();
  if (!FModule) return;
  FCardsPage->Clear();
  FEventsPage->Clear();
  // The view is cleared only while it is still this window, so a view set by another window stays.
  if (FModule->Link().View() == this) FModule->Link().SetView(nullptr);
  FModule = nullptr;
}

void TfMain::BuildActions() {
  auto make = [this](QAction*& a, const char* name, const char* caption, const char* hint = nullptr) {
    a = new QAction(caption, this);
    a->setObjectName(name);
    if (hint) a->setToolTip(hint);
  };
  make(FActions.aStartComm, "aStartComm", text::StartComm);
  make(FActions.aExit, "aExit", "Exit");
  make(FActions.aAbout, "aAbout", "About");
  make(FActions.aCtrlSetup, "aCtrlSetup", "Setup");
  make(FActions.aSendCard, "aSendCard", "Send");
  make(FActions.eExport, "eExport", "Export to CSV file", mainparts::kCsvFormulaHint);
  make(FActions.aSendAll, "aSendAll", "Send all cards");
  make(FActions.aSysInitFull, "aSysInitFull", "System initialization");
  make(FActions.aSysInitCards, "aSysInitCards", "Delete all cards from controller");
  make(FActions.aSysInitEvents, "aSysInitEvents", "Delete all events from controller");
  make(FActions.aControllerSearch, "aControllerSearch", "Automatic search",
       "Automatic search for conected controllers");
  make(FActions.aUsersExport, "aUsersExport", "Export users", mainparts::kCsvFormulaHint);
  make(FActions.aReadAllRegisteredCards, "aReadAllRegisteredCards", "Download cards from controller",
       "Download all cards from controller");
  make(FActions.aUpdate, "aUpdate", "Check for Update");
  make(FActions.aAddAllUsers, "aAddAllUsers", "Add all cards to this controller");
  // The data tags are read later: aStartComm 0 means communication is off (UpdateStartCaption sets
  // 1 when on); the three system initialisations carry 0, 1 and 2, which aSysInitExecute reads
  // from the action it is given.
  FActions.aStartComm->setData(0);
  FActions.aSysInitFull->setData(0);
  FActions.aSysInitCards->setData(1);
  FActions.aSysInitEvents->setData(2);
}

void TfMain::BuildLayout() {
  // Wide enough for the Controllers page with the I/O panel of a 16-relay
  // panel beside a readable system log.
  resize(1280, 760);
  auto* menu = menuBar();
  menu->setObjectName("MainMenu");
  menu->addAction(FActions.aStartComm);
  menu->addAction(FActions.aUpdate);
  menu->addAction(FActions.aAbout);
  menu->addAction(FActions.aExit);

  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* column = new QVBoxLayout(central);

  auto* status = new QGroupBox("System status", central);
  status->setObjectName("pSystemStatus");
  auto* statusRow = new QHBoxLayout(status);
  ledTx = new TLamp(QColor(255, 60, 60), status);
  ledTx->setObjectName("ledTx");
  ledTx->setToolTip("Tx");
  ledRx = new TLamp(QColor(60, 220, 60), status);
  ledRx->setObjectName("ledRx");
  ledRx->setToolTip("Tx");
  lControllerDetails = new QLabel("Controller details", status);
  lControllerDetails->setObjectName("lControllerDetails");
  // Plain text, so markup in a controller's text is shown as written.
  lControllerDetails->setTextFormat(Qt::PlainText);  // the controller's own texts
  lControllerDetails->setWordWrap(true);
  statusRow->addWidget(ledTx);
  statusRow->addWidget(ledRx);
  statusRow->addWidget(lControllerDetails, 1);
  column->addWidget(status);

  auto* split = new QSplitter(Qt::Horizontal, central);
  column->addWidget(split, 1);
  Tabs = new QTabWidget(split);
  Tabs->setObjectName("Tabs");
  auto page = [this](QWidget* w, const char* name, const char* caption) {
    w->setObjectName(name);
    Tabs->addTab(w, caption);
  };
  page(FAreaPage->Build(), "tsArea", "Area Setup");
  page(FPortsPage->Build(), "tsPorts", "Communications");
  page(FControllersPage->Build(FActions), "tsControllers", "Controllers");
  page(FCardsPage->Build(FActions), "tsCards", "Cards managment");
  page(FEventsPage->Build(FActions), "tsEvents", "Realtime Events");

  auto* logBox = new QGroupBox("System log", split);
  logBox->setObjectName("pSystemLog");
  auto* logLayout = new QVBoxLayout(logBox);
  SysLog = new QPlainTextEdit(logBox);
  SysLog->setObjectName("SysLog");
  SysLog->setReadOnly(true);
  // With the bar always shown, the text width does not change when the log first overflows.
  SysLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The log stays at its end on every append until the user scrolls up.
  FollowEnd(SysLog);
  logLayout->addWidget(SysLog);
  logBox->setMinimumWidth(260);
  // Neither side can be collapsed; extra width goes 3:1 to the tabs, and the starting sizes 960 +
  // 320 fill the 1280-pixel width set above.
  split->setChildrenCollapsible(false);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  split->setSizes({960, 320});
  // Columns are sized only now, once every page has built its grid.
  FControllersPage->FitColumns();
  FCardsPage->FitColumns();
  FEventsPage->FitColumns();

  auto* bar = new QStatusBar(this);
  bar->setObjectName("StatusBar1");
  setStatusBar(bar);
  StatusPanel0 = new QLabel(bar);
  StatusPanel0->setObjectName("StatusPanel0");
  StatusPanel0->setFixedWidth(150);
  StatusPanel1 = new QLabel(bar);
  StatusPanel1->setObjectName("StatusPanel1");
  StatusPanel1->setTextFormat(Qt::PlainText);
  // The statistics of a controller that has run for a long time.
  StatusPanel1->setFixedWidth(StatusPanel1->fontMetrics().horizontalAdvance(text::StatisticsSample) + 12);
  bar->addWidget(StatusPanel0);
  bar->addWidget(StatusPanel1);
}

// --- signals ---

void TfMain::ConnectSignals() {
  // Each action runs its handler guarded; those on a controller or on cards
  // are the pages'.
  TControllersPage& controllers = *FControllersPage;
  TCardsPage& cards = *FCardsPage;
  const std::vector<std::pair<QAction*, std::function<void()>>> handlers = {
      {FActions.aStartComm, [this] { aStartCommExecute(); }},
      {FActions.aExit, [this] { aExitExecute(); }},
      {FActions.aAbout,
       [this] {
         if (FServices.ShowAbout) FServices.ShowAbout(this);
       }},
      {FActions.aCtrlSetup, [&controllers] { controllers.aCtrlSetupExecute(); }},
      {FActions.aSysInitFull, [&controllers, a = FActions.aSysInitFull] { controllers.aSysInitExecute(a); }},
      {FActions.aSysInitCards, [&controllers, a = FActions.aSysInitCards] { controllers.aSysInitExecute(a); }},
      {FActions.aSysInitEvents, [&controllers, a = FActions.aSysInitEvents] { controllers.aSysInitExecute(a); }},
      {FActions.aReadAllRegisteredCards, [&controllers] { controllers.aReadAllRegisteredCardsExecute(); }},
      {FActions.aSendCard, [&cards] { cards.aSendCardExecute(); }},
      {FActions.aSendAll, [&cards] { cards.aSendAllExecute(); }},
      {FActions.aAddAllUsers, [&controllers] { controllers.aAddAllUsersExecute(); }},
      {FActions.aControllerSearch, [&controllers] { controllers.aControllerSearchExecute(); }},
      {FActions.aUpdate, [this] { aUpdateExecute(); }},
      {FActions.eExport, [this] { Export(egEvents, FEventsPage->Model()); }},
      {FActions.aUsersExport, [this] { Export(egCards, FCardsPage->Model()); }}};
  for (const auto& [action, handler] : handlers)
    connect(action, &QAction::triggered, this, [this, handler] { Guard(handler); });
  connect(Tabs, &QTabWidget::currentChanged, this, [this](int i) { TabChanged(i); });
  // Each page wires its own controls.
  FAreaPage->Connect();
  FPortsPage->Connect();
  FControllersPage->Connect();
  FCardsPage->Connect();
  FEventsPage->Connect();
}

template <class F>
void TfMain::Guard(F&& body) {
  try {
    body();
  } catch (const dme::ERefusal& e) {
    Refuse(e.what());
  } catch (const std::exception& e) {
    Report(e.what());
  } catch (...) {
    Report("Unknown error");
  }
  // Runs after success and after any caught error alike.
  UpdateActions();
}

void TfMain::RunGuarded(const std::function<void()>& body) { Guard(body); }

void TfMain::Export(TExportGrid grid, QAbstractItemModel& model) {
  if (!FServices.Export) return;
  // An empty string means the export succeeded.
  const std::string error = FServices.Export(this, grid, model);
  if (!error.empty()) Report(error);
}

void TfMain::Report(const std::string& text) {
  // Without a ReportError service the error only goes to the system log.
  if (FServices.ReportError)
    FServices.ReportError(text);
  else
    DoLog(text);
}

void TfMain::Refuse(const std::string& text) {
  // A refusal is logged and also shown as a warning box.
  DoLog(text);
  ui::Prompt().Message(this, windowTitle(), Q(text), ui::TMessageKind::mkWarning);
}

void TfMain::SyncOptions() {
  if (!FModule) return;
  // A fresh options set each time; each page writes its own fields before the whole set goes to
  // the module's link.
  dme::DMEOptions o;
  FCardsPage->FillOptions(o);
  FEventsPage->FillOptions(o);
  FPortsPage->FillOptions(o);
  FModule->Link().SetOptions(o);
}

// --- startup::IMainWindow ---

QString TfMain::Caption() const { return windowTitle(); }
void TfMain::SetCaption(const QString& caption) { setWindowTitle(caption); }

void TfMain::Open(dme::TDME& dataModule, const dme::TAreaRow& area, bool newArea,
                  const std::filesystem::path& logFile) {
  // FModule is set before SyncOptions, which does nothing without a module.
  FModule = &dataModule;
  FLogFile = logFile;
  FModule->Link().SetView(this);
  SyncOptions();
  FAreaPage->Open(area, newArea);
  UpdateActions();
  show();
  // The new-area message appears only when the data module is connected.
  if (newArea && FModule->Data().Connected()) ui::Prompt().Message(this, windowTitle(), text::NewAreaMessage);
}

// --- dme::DMEView ---

void TfMain::DoLog(const std::string& text) { SysLog->appendPlainText(Q(text)); }

void TfMain::AppendToLastLogLine(const std::string& text) {
  // The cursor starts at the last block and moves to its end, so the text continues the last line
  // instead of starting a new one.
  QTextCursor c(SysLog->document()->lastBlock());
  c.movePosition(QTextCursor::EndOfBlock);
  c.insertText(Q(text));
}

void TfMain::SetStatusText(const std::string& text) { StatusPanel1->setText(Q(text)); }

void TfMain::SetLamps(bool tx, bool rx) {
  ledTx->SetOn(tx);
  ledRx->SetOn(rx);
}

void TfMain::SetControllerDetails(const std::string& text) {
  lControllerDetails->setText(Q(text));
  RulesSoon();
}

void TfMain::UpdateIOs(const comm::TBaseController& controller) {
  FControllersPage->UpdateIOs(controller);
  RulesSoon();
}

void TfMain::RulesSoon() {
  // A controller notification may change what the rules read; they run once
  // the notification has returned, never inside the driver's callback.
  if (FRulesPending) return;
  FRulesPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FRulesPending = false;
        UpdateActions();
      },
      Qt::QueuedConnection);
}

// The rules are evaluated on the current state but not applied.
bool TfMain::SetupOffered() { return EvaluateRules(State()).SetupVisible; }

bool TfMain::AskYesNo(const std::string& text) { return ui::Prompt().AskYesNo(this, windowTitle(), Q(text)); }

void TfMain::ListChanged(dme::TDMEList list, int32_t selectId) {
  Guard([&] {
    // Ports, controllers and cards are read again only while the ports editor is not inactive;
    // areas, rights, door lists and events regardless, doors never.
    const bool portsOpen = FPortsPage->State() != esInactive;
    switch (list) {
      case dme::dlAreas:
        FAreaPage->Reread();
        break;
      case dme::dlPorts:
        if (portsOpen) FPortsPage->LoadPorts();
        break;
      case dme::dlControllers:
        if (portsOpen) FControllersPage->ListChanged(selectId);
        break;
      case dme::dlCards:
        if (portsOpen) FCardsPage->ListChanged(selectId);
        break;
      case dme::dlRights:
      case dme::dlDoorList:
        FCardsPage->RightsChanged();
        break;
      case dme::dlEvents:
        FEventsPage->LoadEvents();
        break;
      case dme::dlDoors:
        break;
    }
  });
}

// --- enabling ---

TMainState TfMain::State() const {
  TMainState s;
  s.Area = FAreaPage->State();
  s.Ports = FPortsPage->State();
  s.Controllers = FControllersPage->State();
  s.Cards = FCardsPage->State();
  s.PortRows = static_cast<int>(FPortsPage->Rows().size());
  s.ControllerRows = FControllersPage->Model().rowCount();
  // Without a module, Communication and InQueue keep TMainState's defaults.
  if (FModule) {
    s.Communication = FModule->Session().Communication();
    s.InQueue = FModule->Session().InQueue();
  }
  // The controller fields are set only when a driver exists for the selected row's bus address on
  // the open port.
  if (comm::TBaseController* c = FControllersPage->SelectedControllerByAddress()) {
    s.ControllerFound = true;
    s.ControllerReady = c->ConfigReady();
    s.ControllerType = c->ControllerType();
  }
  return s;
}

void TfMain::UpdateActions() {
  TMainFlags f = EvaluateRules(State());
  if (f.RestartLists && FModule) {
    // Caught here because this runs from the timer and from Guard after its try block, where a
    // throw would not be caught; the rules are evaluated again since restarting changes the
    // editors' states.
    try {
      RestartLists();
    } catch (const std::exception& e) {
      Report(e.what());
    }
    f = EvaluateRules(State());
  }
  FActions.aCtrlSetup->setVisible(f.SetupVisible);
  FActions.aReadAllRegisteredCards->setEnabled(f.ReadAllCardsEnabled);
  FActions.aAddAllUsers->setEnabled(f.AddAllUsersEnabled);
  FActions.aSendAll->setEnabled(f.SendAllEnabled);
  // The search also needs the RunWizard service.
  FActions.aControllerSearch->setEnabled(f.ControllerSearchEnabled && FServices.RunWizard != nullptr);
  FActions.aStartComm->setEnabled(f.StartCommEnabled);
  FActions.aAbout->setEnabled(FServices.ShowAbout != nullptr);
  FActions.aUpdate->setEnabled(FServices.CheckForUpdate != nullptr);
  FActions.eExport->setEnabled(FServices.Export != nullptr);
  FActions.aUsersExport->setEnabled(FServices.Export != nullptr);
  FAreaPage->Follow();
  FPortsPage->Follow(f);
  FControllersPage->Follow(f);
  FCardsPage->Follow(f);
}

void TfMain::RestartLists() {
  // Every editor goes to browse before its list is read again.
  FPortsPage->StartBrowse();
  FControllersPage->StartBrowse();
  FCardsPage->StartBrowse();
  FPortsPage->LoadPorts();
  FCardsPage->LoadCards(-1);
  FEventsPage->LoadEvents();
}

void TfMain::ClockTick() {
  // Nothing is written while the application is shutting down.
  if (QCoreApplication::closingDown()) return;
  StatusPanel0->setText(QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"));
}

void TfMain::TabChanged(int index) {
  // Re-selecting the current tab does nothing.
  if (index == FTabIndex) return;
  if (!TabChangeAllowed(State())) {
    // Signals are blocked so moving back to the old tab does not call TabChanged again.
    QSignalBlocker block(Tabs);
    Tabs->setCurrentIndex(FTabIndex);
    return;
  }
  FTabIndex = index;
}

std::vector<std::string> TfMain::LogLines() const {
  std::vector<std::string> lines;
  for (QTextBlock b = SysLog->document()->begin(); b.isValid(); b = b.next()) lines.push_back(S(b.text()));
  // An empty document still has one empty block; that case yields no lines.
  if (lines.size() == 1 && lines[0].empty()) lines.clear();
  return lines;
}

// --- close ---

void TfMain::closeEvent(QCloseEvent* event) {
  // While a controller's queue is not empty the close is refused and the module logs that it
  // waits.
  if (FModule && FModule->Session().InQueue()) {
    FModule->Session().LogQueueWait();
    event->ignore();
    return;
  }
  try {
    // A failure to stop communication is reported, and the close goes on.
    if (FModule) FModule->Session().SetCommunication(false);
  } catch (const std::exception& e) {
    Report(e.what());
  }
  std::string error;
  // The log is written only when a log file was given; a failed write is reported.
  if (!FLogFile.empty() && !startup::WriteLogFile(FLogFile, LogLines(), error)) Report(error);
  UpdateStartCaption();
  // The module is let go before the close is accepted.
  Detach();
  event->accept();
}

// --- actions ---

void TfMain::UpdateStartCaption() {
  const bool on = FModule && FModule->Session().Communication();
  // "toggled" is a dynamic property set on the first aStartCommExecute; until then the off caption
  // is the plain start text.
  const bool toggled = FActions.aStartComm->property("toggled").toBool();
  FActions.aStartComm->setData(on ? 1 : 0);
  // On shows the stop text; off shows the start-again text once the action has run, the first
  // start text before.
  FActions.aStartComm->setText(on ? text::StopComm : (toggled ? text::StartCommAgain : text::StartComm));
}

void TfMain::aStartCommExecute() {
  if (!FModule) return;
  // Set before the switch, so even a failed attempt leaves the start-again caption.
  FActions.aStartComm->setProperty("toggled", true);
  try {
    // Tag 0 (off) switches communication on; tag 1 switches it off.
    FModule->Session().SetCommunication(FActions.aStartComm->data().toInt() == 0);
  } catch (...) {
    // The caption still follows the real state; the error then goes on to Guard.
    UpdateStartCaption();
    throw;
  }
  // The tag and caption follow what communication now is.
  UpdateStartCaption();
}

// Closing stops communication; while a controller's queue is long it is
// refused like the close button.
void TfMain::aExitExecute() { close(); }

void TfMain::aUpdateExecute() {
  if (!FServices.CheckForUpdate || !FModule) return;
  const QString version = Q(FModule->Data().AppVersion());
  // The prompt appears only when the check returns 1.
  if (FServices.CheckForUpdate(this, windowTitle(), Q(dme::TDMEData::AppFile()), version) == 1)
    ui::Prompt().Message(this, windowTitle(), "mrOK");
}

}  // namespace mainwin
