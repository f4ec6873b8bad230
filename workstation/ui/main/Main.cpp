#include "Main.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "BaseController.h"
#include "BasePort.h"
#include "CsvWriter.h"
#include "EventSearch.h"
#include "IOPanel.h"
#include "LogFollow.h"
#include "MCManagment.h"
#include "Platform.h"
#include "Prompt.h"
#include "QtText.h"
#include "Serial.h"
#include "StartupTexts.h"
#include "Trace.h"
#include "VeltranaBase.h"

namespace mainwin {

namespace {

using ui::Q;
std::string S(const QString& s) { return s.toStdString(); }

// Edits take the column limits of the data module.
void Limit(QLineEdit* edit, const char* column) {
  if (const int n = dme::ColumnLimit(column); n > 0) edit->setMaxLength(n);
}

QLineEdit* Edit(QWidget* parent, const char* name, const char* column) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  if (column) Limit(e, column);
  return e;
}

// Column widths of a grid. Every column is as wide as the wider of its title
// and a sample of the values it shows; the column `stretch` takes what is
// left of the grid. The grid is at least as wide as all of that together
// with the row numbers (`rowDigits` digits) and a vertical scroll bar, so the
// layout never cuts a column.
void SizeColumns(QTableView* grid, int stretch, const std::vector<QString>& samples, int rowDigits) {
  QHeaderView* header = grid->horizontalHeader();
  header->setStretchLastSection(false);
  const QFontMetrics fm(grid->font());
  const int pad = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 6;
  int total = 0;
  for (int c = 0; c < header->count() && c < static_cast<int>(samples.size()); ++c) {
    const int width = std::max(header->sectionSizeHint(c), fm.horizontalAdvance(samples[c]) + pad);
    header->resizeSection(c, width);
    header->setSectionResizeMode(c, c == stretch ? QHeaderView::Stretch : QHeaderView::Interactive);
    total += width;
  }
  const int rowNumbers = fm.horizontalAdvance(QString(rowDigits, '0')) + pad;
  const int scrollBar = grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
  grid->setMinimumWidth(total + rowNumbers + scrollBar + 2 * grid->frameWidth());
}

// The bus address box. A key that would leave the range is refused, as by
// every spin box, and the range is shown at the box so the refusal is seen.
constexpr const char* kAddressHint = "Bus address of the controller: 0-254";

class TAddressBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  QValidator::State validate(QString& input, int& pos) const override {
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state == QValidator::Invalid && hasFocus())
      QToolTip::showText(mapToGlobal(QPoint(0, height())), kAddressHint, const_cast<TAddressBox*>(this));
    return state;
  }
};

}  // namespace

// --- TLamp ---

TLamp::TLamp(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
  setFixedSize(16, 16);
}

void TLamp::SetOn(bool on) {
  if (on_ == on) return;
  on_ = on;
  update();
}

void TLamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::darkGray, 1));
  p.setBrush(on_ ? color_ : color_.darker(400));
  p.drawEllipse(QRectF(1.5, 1.5, width() - 3, height() - 3));
}

// --- TNavigator ---

TNavigator::TNavigator(const QString& name, std::vector<TButton> buttons, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  static const struct {
    const char* Suffix;
    const char* Caption;
    const char* Hint;
  } kinds[] = {{"Insert", "+", "Insert record"},
               {"Delete", "-", "Delete record"},
               {"Edit", "^", "Edit record"},
               {"Post", "\u2713", "Post edit"},
               {"Cancel", "\u2717", "Cancel edit"}};
  for (TButton b : buttons) {
    auto* t = new QToolButton(this);
    t->setObjectName(name + kinds[b].Suffix);
    t->setText(QString::fromUtf8(kinds[b].Caption));
    t->setToolTip(kinds[b].Hint);
    row->addWidget(t);
    buttons_[b] = t;
  }
  row->addStretch();
}

QToolButton* TNavigator::Button(TButton b) const {
  auto it = buttons_.find(b);
  return it == buttons_.end() ? nullptr : it->second;
}

void TNavigator::Follow(TEditorState state, bool hasRow) {
  const bool browse = state == esBrowse;
  for (auto& [b, button] : buttons_) {
    switch (b) {
      case nbInsert:
        button->setEnabled(browse);
        break;
      case nbDelete:
        button->setEnabled(browse && hasRow);
        break;
      case nbEdit:
        button->setEnabled(browse);
        break;
      case nbPost:
      case nbCancel:
        button->setEnabled(Editing(state));
        break;
    }
  }
}

// --- TfMain: creation ---

TfMain::TfMain(TMainServices services, QWidget* parent) : QMainWindow(parent), FServices(std::move(services)) {
  FControllers = MakeControllerModel(this);
  FCards = MakeCardModel(this);
  FEvents = MakeEventModel(this);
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
      if (self) self->DoLog(line);
    });
  }
  // 5. The start in the system log.
  DoLog(S(QString("System started %1").arg(QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"))));
  // 6. The serial ports of the machine.
  comm::TComPortList ports;
  comm::GetComPortList(ports);
  for (const comm::TComPortInformation& p : ports) dbcbPorts->addItem(Q(p.cpiName));
  dbcbPorts->setCurrentIndex(-1);
  // 7. The first tab.
  Tabs->setCurrentIndex(0);
  FTabIndex = 0;
  // 8. The update check; a self-update that started ends the program.
  if (FServices.StartupUpdateCheck) FSelfUpdateStarted = FServices.StartupUpdateCheck(this);

  FClock = new QTimer(this);
  FClock->setInterval(1000);
  connect(FClock, &QTimer::timeout, this, [this] { ClockTick(); });
  FClock->start();
  ClockTick();
  FRulesTimer = new QTimer(this);
  FRulesTimer->setInterval(250);
  connect(FRulesTimer, &QTimer::timeout, this, [this] { UpdateActions(); });
  FRulesTimer->start();
  UpdateActions();
}

TfMain::~TfMain() { Detach(); }

void TfMain::Detach() {
  if (FSearch) FSearch.reset();
  if (!FModule) return;
  FCards->Clear();
  FEventSearch->Stop();
  FEvents->Clear();
  if (FModule->View() == this) FModule->SetView(nullptr);
  FModule = nullptr;
}

void TfMain::BuildActions() {
  auto make = [this](QAction*& a, const char* name, const char* caption, const char* hint = nullptr) {
    a = new QAction(caption, this);
    a->setObjectName(name);
    if (hint) a->setToolTip(hint);
  };
  make(aStartComm, "aStartComm", text::StartComm);
  make(aExit, "aExit", "Exit");
  make(aAbout, "aAbout", "About");
  make(aCtrlSetup, "aCtrlSetup", "Setup");
  make(aSendCard, "aSendCard", "Send");
  make(eExport, "eExport", "Export to CSV file", mainparts::kCsvFormulaHint);
  make(aSendAll, "aSendAll", "Send all cards");
  make(aSysInitFull, "aSysInitFull", "System initialization");
  make(aSysInitCards, "aSysInitCards", "Delete all cards from controller");
  make(aSysInitEvents, "aSysInitEvents", "Delete all events from controller");
  make(aControllerSearch, "aControllerSearch", "Automatic search", "Automatic search for conected controllers");
  make(aUsersExport, "aUsersExport", "Export users", mainparts::kCsvFormulaHint);
  make(aReadAllRegisteredCards, "aReadAllRegisteredCards", "Download cards from controller",
       "Download all cards from controller");
  make(aUpdate, "aUpdate", "Check for Update");
  make(aAddAllUsers, "aAddAllUsers", "Add all cards to this controller");
  aStartComm->setData(0);
  aSysInitFull->setData(0);
  aSysInitCards->setData(1);
  aSysInitEvents->setData(2);
}

void TfMain::BuildLayout() {
  // Wide enough for the Controllers page with the I/O panel of a 16-relay
  // panel beside a readable system log.
  resize(1280, 760);
  auto* menu = menuBar();
  menu->setObjectName("MainMenu");
  menu->addAction(aStartComm);
  menu->addAction(aUpdate);
  menu->addAction(aAbout);
  menu->addAction(aExit);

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
  page(BuildAreaPage(), "tsArea", "Area Setup");
  page(BuildPortsPage(), "tsPorts", "Communications");
  page(BuildControllersPage(), "tsControllers", "Controllers");
  page(BuildCardsPage(), "tsCards", "Cards managment");
  page(BuildEventsPage(), "tsEvents", "Realtime Events");

  auto* logBox = new QGroupBox("System log", split);
  logBox->setObjectName("pSystemLog");
  auto* logLayout = new QVBoxLayout(logBox);
  SysLog = new QPlainTextEdit(logBox);
  SysLog->setObjectName("SysLog");
  SysLog->setReadOnly(true);
  SysLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FollowEnd(SysLog);
  logLayout->addWidget(SysLog);
  logBox->setMinimumWidth(260);
  split->setChildrenCollapsible(false);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  split->setSizes({960, 320});
  for (QTableView* grid : {dbgControllers, dbgCards, dbgEvents}) {
    grid->setWordWrap(false);
    grid->verticalHeader()->setDefaultSectionSize(22);
  }
  // Names stretch; the other columns fit their titles and the values the
  // program makes itself (event names of downloaded cards, made doors).
  SizeColumns(dbgControllers, 0, {"Reader RFL200C", "254"}, 2);
  SizeColumns(dbgCards, 0, {"Card holder name", "0000000000", "255", "Yes"}, 5);
  SizeColumns(dbgEvents, 4,
              {"2026-12-31 23:59:59", "Downloaded from (ID:1) 0000012345", "Ctrl:254 Door:1/2", "0", "Access granted"},
              4);

  auto* bar = new QStatusBar(this);
  bar->setObjectName("StatusBar1");
  setStatusBar(bar);
  StatusPanel0 = new QLabel(bar);
  StatusPanel0->setObjectName("StatusPanel0");
  StatusPanel0->setFixedWidth(150);
  StatusPanel1 = new QLabel(bar);
  StatusPanel1->setObjectName("StatusPanel1");
  // The statistics of a controller that has run for a long time.
  StatusPanel1->setFixedWidth(StatusPanel1->fontMetrics().horizontalAdvance(text::StatisticsSample) + 12);
  bar->addWidget(StatusPanel0);
  bar->addWidget(StatusPanel1);
}

QWidget* TfMain::BuildAreaPage() {
  auto* w = new QWidget;
  auto* grid = new QGridLayout(w);
  eAName = Edit(w, "eAName", "A_NAME");
  eAName->setToolTip("Customer Area Name - the short description for the customer");
  eACPerson = Edit(w, "eACPerson", "A_CPERSON");
  eACPerson->setToolTip("The contact person from the customer side, who is responsible for this system");
  eACPPhone = Edit(w, "eACPPhone", "A_CPPHONE");
  eACPPhone->setToolTip("The customer phone number ");
  eAPass = Edit(w, "eAPass", "A_PASS");
  eAPass->setEchoMode(QLineEdit::Password);
  eAPass->setToolTip(QString::fromUtf8("Ако това поле е празно, профила няма да изисква парола"));
  mADesc = new QPlainTextEdit(w);
  mADesc->setObjectName("mADesc");
  mADesc->setToolTip("Any aditional information related to this customer");
  int r = 0;
  for (auto [caption, edit] : std::vector<std::pair<const char*, QWidget*>>{{"Customer Area Name", eAName},
                                                                            {"Customer Contact Name", eACPerson},
                                                                            {"Customer Contact Phone", eACPPhone},
                                                                            {"Password for this proffile", eAPass},
                                                                            {"Additional information", mADesc}}) {
    grid->addWidget(new QLabel(caption, w), r, 0, Qt::AlignTop);
    grid->addWidget(edit, r++, 1);
  }
  dbnArea = new TNavigator("dbnArea", {TNavigator::nbEdit, TNavigator::nbPost, TNavigator::nbCancel}, w);
  dbnArea->Button(TNavigator::nbEdit)->setToolTip("Edit Area");
  dbnArea->Button(TNavigator::nbPost)->setToolTip("Save Area data");
  dbnArea->Button(TNavigator::nbCancel)->setToolTip("Cancel Edit");
  grid->addWidget(dbnArea, r, 1);
  grid->setRowStretch(r + 1, 1);
  return w;
}

QWidget* TfMain::BuildPortsPage() {
  auto* w = new QWidget;
  auto* layout = new QVBoxLayout(w);
  pcPorts = new QTabWidget(w);
  pcPorts->setObjectName("pcPorts");
  layout->addWidget(pcPorts);

  auto* serial = new QWidget;
  serial->setObjectName("tsSerial");
  auto* sg = new QGridLayout(serial);
  dbcbPorts = new QComboBox(serial);
  dbcbPorts->setObjectName("dbcbPorts");
  dbcbPorts->setEditable(true);
  Limit(dbcbPorts->lineEdit(), "P_ADDRESS");
  ePortName = Edit(serial, "ePortName", "P_NAME");
  sg->addWidget(new QLabel("Serial port", serial), 0, 0);
  sg->addWidget(dbcbPorts, 0, 1);
  sg->addWidget(new QLabel("Port name", serial), 1, 0);
  sg->addWidget(ePortName, 1, 1);
  dbnPorts = new TNavigator("dbnPorts", {TNavigator::nbEdit, TNavigator::nbPost, TNavigator::nbCancel}, serial);
  sg->addWidget(dbnPorts, 2, 1);
  sg->setRowStretch(3, 1);
  pcPorts->addTab(serial, "Serial communication (RS 232, 485)");

  auto* lan = new QWidget;
  lan->setObjectName("tsEthernet");
  auto* lg = new QGridLayout(lan);
  IP = Edit(lan, "IP", nullptr);
  IP->setMaxLength(15);
  IP->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9.]{0,15}"), IP));
  eIPPort = Edit(lan, "eIPPort", nullptr);
  eIPPort->setMaxLength(4);
  eIPPort->setValidator(new QIntValidator(0, 9999, eIPPort));
  eIPPort->setText("5000");
  eLanPortName = Edit(lan, "eLanPortName", "P_NAME");
  cbIPs = new QComboBox(lan);
  cbIPs->setObjectName("cbIPs");
  bAutodetect = new QToolButton(lan);
  bAutodetect->setObjectName("bAutodetect");
  bAutodetect->setText("...");
  bAutodetect->setToolTip("Autodetect Ethernet Devices");
  lg->addWidget(new QLabel("IP address", lan), 0, 0);
  lg->addWidget(IP, 0, 1);
  lg->addWidget(new QLabel("IP Port", lan), 1, 0);
  lg->addWidget(eIPPort, 1, 1);
  lg->addWidget(new QLabel("Port name", lan), 2, 0);
  lg->addWidget(eLanPortName, 2, 1);
  lg->addWidget(new QLabel("Autodetected", lan), 3, 0);
  auto* found = new QHBoxLayout;
  found->addWidget(cbIPs, 1);
  found->addWidget(bAutodetect);
  lg->addLayout(found, 3, 1);
  dbnPortsLAN = new TNavigator("dbnPortsLAN", {TNavigator::nbEdit, TNavigator::nbPost, TNavigator::nbCancel}, lan);
  lg->addWidget(dbnPortsLAN, 4, 1);
  lg->setRowStretch(5, 1);
  pcPorts->addTab(lan, "Ethernet communication (LAN)");
  return w;
}

QWidget* TfMain::BuildControllersPage() {
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("Controllers list", w));
  dbgControllers = new QTableView(w);
  dbgControllers->setObjectName("dbgControllers");
  dbgControllers->setModel(FControllers.get());
  dbgControllers->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgControllers->setSelectionMode(QAbstractItemView::SingleSelection);
  dbgControllers->setEditTriggers(QAbstractItemView::NoEditTriggers);
  left->addWidget(dbgControllers, 1);
  dbnControllers = new TNavigator(
      "dbnControllers", {TNavigator::nbInsert, TNavigator::nbDelete, TNavigator::nbPost, TNavigator::nbCancel}, w);
  left->addWidget(dbnControllers);
  row->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  gbCtrlControls = new QGroupBox(w);
  gbCtrlControls->setObjectName("gbCtrlControls");
  auto* cg = new QGridLayout(gbCtrlControls);
  eCName = Edit(gbCtrlControls, "eCName", "C_NAME");
  cg->addWidget(new QLabel("Name", gbCtrlControls), 0, 0);
  cg->addWidget(eCName, 0, 1);
  auto* types = new QGroupBox("Controller type", gbCtrlControls);
  types->setObjectName("gbCType");
  auto* tl = new QVBoxLayout(types);
  rgCType = new QButtonGroup(types);
  rgCType->setObjectName("rgCType");
  for (auto [caption, value] : std::vector<std::pair<const char*, int>>{
           {"Zarn 100 - Beta", 6}, {"Zarn 1XX, Zarn 200, Relays", 11}, {"iTDC - Beta", 7}, {"RFL 200C - Beta", 1}}) {
    auto* rb = new QRadioButton(caption, types);
    rb->setObjectName(QString("rbCType%1").arg(value));
    rgCType->addButton(rb, value);
    tl->addWidget(rb);
  }
  cg->addWidget(types, 1, 0, 1, 2);
  seCAddress = new TAddressBox(gbCtrlControls);
  seCAddress->setObjectName("seCAddress");
  seCAddress->setRange(0, 254);
  seCAddress->setToolTip(kAddressHint);
  cg->addWidget(new QLabel("Address", gbCtrlControls), 2, 0);
  cg->addWidget(seCAddress, 2, 1);
  right->addWidget(gbCtrlControls);

  auto* lCtrlLog = new QLabel("Communication with controller", w);
  lCtrlLog->setObjectName("lCtrlLog");
  right->addWidget(lCtrlLog);
  mCtrlLog = new QPlainTextEdit(w);
  mCtrlLog->setObjectName("mCtrlLog");
  mCtrlLog->setReadOnly(true);
  FollowEnd(mCtrlLog);
  right->addWidget(mCtrlLog, 1);

  auto* buttons = new QHBoxLayout;
  bControllerSetup = new QToolButton(w);
  bControllerSetup->setObjectName("bControllerSetup");
  bControllerSetup->setPopupMode(QToolButton::MenuButtonPopup);
  bControllerSetup->setDefaultAction(aCtrlSetup);
  auto* initMenu = new QMenu(bControllerSetup);
  initMenu->setObjectName("pmInit");
  initMenu->addAction(aSysInitFull);
  initMenu->addAction(aSysInitCards);
  initMenu->addAction(aSysInitEvents);
  bControllerSetup->setMenu(initMenu);
  auto button = [w](QToolButton*& b, const char* name, QAction* a) {
    b = new QToolButton(w);
    b->setObjectName(name);
    b->setDefaultAction(a);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  };
  button(bAddAllUsers, "bAddAllUsers", aAddAllUsers);
  button(bControllerSearch, "bControllerSearch", aControllerSearch);
  button(bReadAllCards, "bReadAllCards", aReadAllRegisteredCards);
  buttons->addWidget(bControllerSetup);
  buttons->addWidget(bAddAllUsers);
  buttons->addWidget(bControllerSearch);
  buttons->addWidget(bReadAllCards);
  buttons->addStretch();
  right->addLayout(buttons);

  // The I/O panel (inputs and outputs of the selected controller). A click on
  // an output acts on the controller found at click time: the selected port's
  // controller at the selected row's bus address.
  gbIOs = new mainparts::TIOPanel(w);
  gbIOs->SetControllerLookup([this] { return SelectedControllerByAddress(); });
  right->addWidget(gbIOs, 1);
  row->addLayout(right, 2);
  return w;
}

QWidget* TfMain::BuildCardsPage() {
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  pdbnCards = new QWidget(w);
  pdbnCards->setObjectName("pdbnCards");
  auto* tools = new QHBoxLayout(pdbnCards);
  tools->setContentsMargins(0, 0, 0, 0);
  bSendCard = new QToolButton(pdbnCards);
  bSendCard->setObjectName("bSendCard");
  bSendCard->setPopupMode(QToolButton::MenuButtonPopup);
  bSendCard->setDefaultAction(aSendCard);
  auto* sendMenu = new QMenu(bSendCard);
  sendMenu->setObjectName("pmSend");
  sendMenu->addAction(aSendAll);
  sendMenu->addSeparator();
  sendMenu->addAction(aUsersExport);
  bSendCard->setMenu(sendMenu);
  tools->addWidget(bSendCard);
  auto* lTSAuto = new QLabel("TS", pdbnCards);
  lTSAuto->setObjectName("lTSAuto");
  tools->addWidget(lTSAuto);
  cbTSfoAuto = new QComboBox(pdbnCards);
  cbTSfoAuto->setObjectName("cbTSfoAuto");
  for (int i = 0; i <= 15; ++i) cbTSfoAuto->addItem(QString::asprintf("%02d", i));
  cbTSfoAuto->setCurrentIndex(0);
  tools->addWidget(cbTSfoAuto);
  cbAutoAdd = new QCheckBox("Automatic add", pdbnCards);
  cbAutoAdd->setObjectName("cbAutoAdd");
  tools->addWidget(cbAutoAdd);
  dbnCards = new TNavigator(
      "dbnCards", {TNavigator::nbInsert, TNavigator::nbDelete, TNavigator::nbEdit, TNavigator::nbCancel}, pdbnCards);
  tools->addWidget(dbnCards);
  eSearchCardName = Edit(pdbnCards, "eSearchCardName", nullptr);
  eSearchCardName->setMaxLength(248);
  eSearchCardName->setPlaceholderText("Search cards here");
  tools->addWidget(eSearchCardName, 1);
  column->addWidget(pdbnCards);

  auto* row = new QHBoxLayout;
  dbgCards = new QTableView(w);
  dbgCards->setObjectName("dbgCards");
  dbgCards->setModel(FCards.get());
  dbgCards->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgCards->setSelectionMode(QAbstractItemView::SingleSelection);
  dbgCards->setEditTriggers(QAbstractItemView::NoEditTriggers);
  row->addWidget(dbgCards, 1);

  gbUserControls = new QGroupBox(w);
  gbUserControls->setObjectName("gbUserControls");
  auto* ug = new QGridLayout(gbUserControls);
  eCDName = Edit(gbUserControls, "eCDName", "CD_NAME");
  eCDNumber = Edit(gbUserControls, "eCDNumber", "CD_NUMBER");
  eCDPass = Edit(gbUserControls, "eCDPass", "CD_PASS");
  eCDPass->setEchoMode(QLineEdit::Password);
  // Card numbers and PINs are digits: the drivers send nothing else.
  eCDNumber->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), eCDNumber));
  eCDNumber->setToolTip(QString("Card number: digits only, at most %1").arg(eCDNumber->maxLength()));
  eCDPass->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), eCDPass));
  eCDPass->setToolTip(QString("PIN: digits only, at most %1").arg(eCDPass->maxLength()));
  ug->addWidget(new QLabel("Card holder name", gbUserControls), 0, 0);
  ug->addWidget(eCDName, 0, 1);
  ug->addWidget(new QLabel("Card", gbUserControls), 1, 0);
  ug->addWidget(eCDNumber, 1, 1);
  ug->addWidget(new QLabel("Password", gbUserControls), 2, 0);
  ug->addWidget(eCDPass, 2, 1);
  ug->addWidget(new QLabel("Access rights", gbUserControls), 3, 0, Qt::AlignTop);
  gRights = new QTableWidget(4, 4, gbUserControls);
  gRights->setObjectName("gRights");
  gRights->horizontalHeader()->hide();
  gRights->verticalHeader()->hide();
  gRights->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gRights->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  gRights->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  gRights->setWordWrap(false);
  {
    // Four cells of a door name the program makes over its "Alarm: ..." line.
    const QFontMetrics fm(gRights->font());
    const int cell = std::max(fm.horizontalAdvance("Ctrl:254 Door:1/2"), fm.horizontalAdvance("Alarm: Yes")) + 12;
    const int frame = 2 * gRights->frameWidth();
    gRights->setMinimumSize(4 * cell + frame, 4 * (2 * fm.lineSpacing() + 8) + frame);
  }
  ug->addWidget(gRights, 3, 1);
  bDoorSetup = new QToolButton(gbUserControls);
  bDoorSetup->setObjectName("bDoorSetup");
  bDoorSetup->setText("Door setup");
  ug->addWidget(bDoorSetup, 4, 1);
  auto* lTSCard = new QLabel("Time Schedule (TS)", gbUserControls);
  lTSCard->setObjectName("lTSCard");
  ug->addWidget(lTSCard, 5, 0);
  cbTS = new QComboBox(gbUserControls);
  cbTS->setObjectName("cbTS");
  cbTS->addItem("00 - Not Use", 0);
  for (int i = 1; i <= 15; ++i) cbTS->addItem(QString::asprintf("%02d", i), i);
  ug->addWidget(cbTS, 5, 1);
  cbActive = new QCheckBox("Active", gbUserControls);
  cbActive->setObjectName("cbActive");
  ug->addWidget(cbActive, 6, 1);
  cbGetCardFromReader = new QCheckBox("Get card number from readers", gbUserControls);
  cbGetCardFromReader->setObjectName("cbGetCardFromReader");
  ug->addWidget(cbGetCardFromReader, 7, 1);
  dbnCardEdit = new TNavigator("dbnCardEdit", {TNavigator::nbPost, TNavigator::nbCancel}, gbUserControls);
  ug->addWidget(dbnCardEdit, 8, 1);
  row->addWidget(gbUserControls, 1);
  column->addLayout(row, 1);
  return w;
}

QWidget* TfMain::BuildEventsPage() {
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  auto* tools = new QHBoxLayout;
  bRefreshEvents = new QToolButton(w);
  bRefreshEvents->setObjectName("bRefreshEvents");
  bRefreshEvents->setText("Refresh");
  tools->addWidget(bRefreshEvents);
  cbLastEventCount = new QComboBox(w);
  cbLastEventCount->setObjectName("cbLastEventCount");
  for (int n = 200; n <= 2000; n += 200) cbLastEventCount->addItem(QString("Show last %1 events").arg(n));
  cbLastEventCount->addItem(QString());
  cbLastEventCount->setCurrentIndex(0);
  tools->addWidget(cbLastEventCount);
  eSearch = Edit(w, "eSearch", nullptr);
  eSearch->setMaxLength(248);
  eSearch->setPlaceholderText("Search events here");
  tools->addWidget(eSearch, 1);
  FEventSearch = std::make_unique<TEventSearch>(w, *FEvents, [this](const std::string& e) { Report(e); });
  tools->addWidget(FEventSearch->BusyLabel());
  column->addLayout(tools);
  dbgEvents = new QTableView(w);
  dbgEvents->setObjectName("dbgEvents");
  dbgEvents->setModel(FEvents.get());
  dbgEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbgEvents->setContextMenuPolicy(Qt::ActionsContextMenu);
  dbgEvents->addAction(eExport);
  column->addWidget(dbgEvents, 1);
  return w;
}

// --- signals ---

void TfMain::ConnectSignals() {
  connect(aStartComm, &QAction::triggered, this, [this] { Guard([this] { aStartCommExecute(); }); });
  connect(aExit, &QAction::triggered, this, [this] { Guard([this] { aExitExecute(); }); });
  connect(aAbout, &QAction::triggered, this, [this] {
    Guard([this] {
      if (FServices.ShowAbout) FServices.ShowAbout(this);
    });
  });
  connect(aCtrlSetup, &QAction::triggered, this, [this] { Guard([this] { aCtrlSetupExecute(); }); });
  for (QAction* a : {aSysInitFull, aSysInitCards, aSysInitEvents})
    connect(a, &QAction::triggered, this, [this, a] { Guard([this, a] { aSysInitExecute(a); }); });
  connect(aReadAllRegisteredCards, &QAction::triggered, this,
          [this] { Guard([this] { aReadAllRegisteredCardsExecute(); }); });
  connect(aSendCard, &QAction::triggered, this, [this] { Guard([this] { aSendCardExecute(); }); });
  connect(aSendAll, &QAction::triggered, this, [this] { Guard([this] { aSendAllExecute(); }); });
  connect(aAddAllUsers, &QAction::triggered, this, [this] { Guard([this] { aAddAllUsersExecute(); }); });
  connect(aControllerSearch, &QAction::triggered, this, [this] { Guard([this] { aControllerSearchExecute(); }); });
  connect(aUpdate, &QAction::triggered, this, [this] { Guard([this] { aUpdateExecute(); }); });
  connect(eExport, &QAction::triggered, this, [this] {
    Guard([this] {
      Export(egEvents, *FEvents);
    });
  });
  connect(aUsersExport, &QAction::triggered, this, [this] {
    Guard([this] {
      Export(egCards, *FCards);
    });
  });
  connect(Tabs, &QTabWidget::currentChanged, this, [this](int i) { TabChanged(i); });

  // Every edit reacts to its value, however it changed (typing, the
  // keyboard, assistive technology); what the window writes itself is
  // written while FLoading is set or with the control's signals blocked.
  // Area: typing while browsing starts the edit.
  for (QLineEdit* e : {eAName, eACPerson, eACPPhone, eAPass})
    connect(e, &QLineEdit::textChanged, this, [this] {
      if (!FLoading) Guard([this] { AreaEdited(); });
    });
  connect(mADesc, &QPlainTextEdit::textChanged, this, [this] {
    if (!FLoading) Guard([this] { AreaEdited(); });
  });
  connect(dbnArea->Button(TNavigator::nbEdit), &QToolButton::clicked, this, [this] {
    Guard([this] {
      if (FAreaState == esBrowse) SetState(FAreaState, "dsArea", esEdit);
    });
  });
  connect(dbnArea->Button(TNavigator::nbPost), &QToolButton::clicked, this, [this] { Guard([this] { AreaPost(); }); });
  connect(dbnArea->Button(TNavigator::nbCancel), &QToolButton::clicked, this,
          [this] { Guard([this] { AreaCancel(); }); });

  // Ports: user actions only (a shown row never starts an edit).
  connect(dbcbPorts, &QComboBox::textActivated, this, [this](const QString& t) { Guard([&] { dbcbPortsPicked(t); }); });
  connect(dbcbPorts->lineEdit(), &QLineEdit::textChanged, this,
          [this](const QString& t) { Guard([&] { dbcbPortsPicked(t); }); });
  for (QLineEdit* e : {ePortName, eLanPortName})
    connect(e, &QLineEdit::textChanged, this, [this, e](const QString& t) {
      if (FLoading) return;
      Guard([&] {
        PortEditStart(e == ePortName ? kSerialPage : dme::EthernetPage);
        if (!Editing(FPortState)) return;
        FPort.P_NAME = S(t);
        ShowPort();
      });
    });
  connect(IP, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!FLoading) Guard([&] { IPEdited(t); });
  });
  connect(eIPPort, &QLineEdit::textChanged, this, [this] { Guard([this] { SyncOptions(); }); });
  connect(cbIPs, &QComboBox::activated, this, [this](int i) { Guard([&] { cbIPsPicked(i); }); });
  connect(bAutodetect, &QToolButton::clicked, this, [this] { Guard([this] { AutodetectClick(); }); });
  connect(pcPorts, &QTabWidget::currentChanged, this, [this] { SyncOptions(); });
  for (TNavigator* n : {dbnPorts, dbnPortsLAN}) {
    const int page = n == dbnPorts ? kSerialPage : dme::EthernetPage;
    connect(n->Button(TNavigator::nbEdit), &QToolButton::clicked, this,
            [this, page] { Guard([this, page] { PortEditStart(page); }); });
    connect(n->Button(TNavigator::nbPost), &QToolButton::clicked, this,
            [this, page] { Guard([this, page] { PortPost(page); }); });
    connect(n->Button(TNavigator::nbCancel), &QToolButton::clicked, this, [this] { Guard([this] { PortCancel(); }); });
  }

  // Controllers.
  connect(dbgControllers->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { Guard([this] { ControllerCurrentChanged(); }); });
  connect(dbgControllers, &QTableView::doubleClicked, this, [this] { Guard([this] { ControllerEdit(); }); });
  connect(dbnControllers->Button(TNavigator::nbInsert), &QToolButton::clicked, this,
          [this] { Guard([this] { ControllerInsert(); }); });
  connect(dbnControllers->Button(TNavigator::nbDelete), &QToolButton::clicked, this,
          [this] { Guard([this] { ControllerDelete(); }); });
  connect(dbnControllers->Button(TNavigator::nbPost), &QToolButton::clicked, this,
          [this] { Guard([this] { ControllerPost(); }); });
  connect(dbnControllers->Button(TNavigator::nbCancel), &QToolButton::clicked, this,
          [this] { Guard([this] { ControllerCancel(); }); });
  connect(eCName, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!FLoading) FController.C_NAME = S(t);
  });
  connect(rgCType, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked && !FLoading) FController.C_TYPE = id;
  });
  connect(seCAddress, &QSpinBox::valueChanged, this, [this](int v) {
    if (!FLoading) FController.C_ADDRESS = v;
  });

  // Cards.
  connect(dbgCards->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { Guard([this] { CardCurrentChanged(); }); });
  connect(dbnCards->Button(TNavigator::nbInsert), &QToolButton::clicked, this, [this] { Guard([this] { CardInsert(); }); });
  connect(dbnCards->Button(TNavigator::nbDelete), &QToolButton::clicked, this, [this] { Guard([this] { CardDelete(); }); });
  connect(dbnCards->Button(TNavigator::nbEdit), &QToolButton::clicked, this, [this] { Guard([this] { CardEdit(); }); });
  connect(dbnCards->Button(TNavigator::nbCancel), &QToolButton::clicked, this, [this] { Guard([this] { CardCancel(); }); });
  connect(dbnCardEdit->Button(TNavigator::nbPost), &QToolButton::clicked, this, [this] { Guard([this] { CardPost(); }); });
  connect(dbnCardEdit->Button(TNavigator::nbCancel), &QToolButton::clicked, this,
          [this] { Guard([this] { CardCancel(); }); });
  connect(eCDName, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!FLoading) FCard.CD_NAME = S(t);
  });
  connect(eCDNumber, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!FLoading) FCard.CD_NUMBER = S(t);
  });
  connect(eCDPass, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!FLoading) FCard.CD_PASS = S(t);
  });
  // The time schedule and Active set TSFlag when the user changes them;
  // ShowCard writes them with their signals blocked.
  connect(cbTS, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (FLoading || i < 0) return;
    FCard.CD_TS = cbTS->itemData(i).toInt();
    TSFlag = true;
  });
  connect(cbActive, &QCheckBox::toggled, this, [this](bool on) {
    if (FLoading) return;
    FCard.CD_ACTIVE = on ? 1 : 0;
    TSFlag = true;
  });
  connect(bDoorSetup, &QToolButton::clicked, this, [this] { Guard([this] { DoorSetupClick(); }); });
  connect(eSearchCardName, &QLineEdit::textChanged, this, [this] {
    Guard([this] {
      SyncOptions();
      if (FModule) FModule->RefreshCards();
    });
  });
  connect(cbGetCardFromReader, &QCheckBox::toggled, this, [this] { SyncOptions(); });
  connect(cbAutoAdd, &QCheckBox::toggled, this, [this] { SyncOptions(); });
  connect(cbTSfoAuto, &QComboBox::currentIndexChanged, this, [this] { SyncOptions(); });

  // Events.
  auto refreshEvents = [this] {
    Guard([this] {
      SyncOptions();
      if (FModule) FModule->RefreshEvents();
    });
  };
  connect(bRefreshEvents, &QToolButton::clicked, this, refreshEvents);
  // The search runs once typing pauses, or at once on Enter: not on every keystroke.
  auto* searchPause = new QTimer(this);
  searchPause->setSingleShot(true);
  searchPause->setInterval(300);
  connect(searchPause, &QTimer::timeout, this, refreshEvents);
  connect(eSearch, &QLineEdit::textChanged, searchPause, qOverload<>(&QTimer::start));
  connect(eSearch, &QLineEdit::returnPressed, this, [searchPause, refreshEvents] {
    searchPause->stop();
    refreshEvents();
  });
  connect(cbLastEventCount, &QComboBox::currentIndexChanged, this, refreshEvents);
}

template <class F>
void TfMain::Guard(F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    Report(e.what());
  } catch (...) {
    Report("Unknown error");
  }
  UpdateActions();
}

void TfMain::Export(TExportGrid grid, QAbstractItemModel& model) {
  if (!FServices.Export) return;
  const std::string error = FServices.Export(this, grid, model);
  if (!error.empty()) Report(error);
}

void TfMain::Report(const std::string& text) {
  if (FServices.ReportError)
    FServices.ReportError(text);
  else
    DoLog(text);
}

void TfMain::SetState(TEditorState& state, const char* dataSource, TEditorState value) {
  if (state == value) return;
  state = value;
  char line[96];
  std::snprintf(line, sizeof line, "StateChanget for %s to %d", dataSource, static_cast<int>(value));
  comm::trace::Note("TfMain", line);
}

void TfMain::SyncOptions() {
  if (!FModule) return;
  dme::DMEOptions o;
  o.GetCardFromReader = cbGetCardFromReader->isChecked();
  o.AutoAdd = cbAutoAdd->isChecked();
  o.TSForAuto = std::max(0, cbTSfoAuto->currentIndex());
  o.EventCountIndex = std::max(0, cbLastEventCount->currentIndex());
  o.EventSearch = S(eSearch->text());
  o.CardSearch = S(eSearchCardName->text());
  o.PortsPage = pcPorts->currentIndex();
  o.IP = S(IP->text());
  o.IPPort = S(eIPPort->text());
  FModule->SetOptions(o);
}

// --- startup::IMainWindow ---

QString TfMain::Caption() const { return windowTitle(); }
void TfMain::SetCaption(const QString& caption) { setWindowTitle(caption); }

void TfMain::Open(dme::TDME& dataModule, const dme::TAreaRow& area, bool newArea,
                  const std::filesystem::path& logFile) {
  FModule = &dataModule;
  FLogFile = logFile;
  FModule->SetView(this);
  SyncOptions();
  FArea = area;
  FModule->SelectArea(area.A_ID);
  SetState(FAreaState, "dsArea", newArea ? esInsert : esBrowse);
  ShowArea();
  UpdateActions();
  show();
  if (newArea && FModule->Connected()) ui::Prompt().Message(this, windowTitle(), text::NewAreaMessage);
}

// --- dme::DMEView ---

void TfMain::DoLog(const std::string& text) { SysLog->appendPlainText(Q(text)); }

void TfMain::AppendToLastLogLine(const std::string& text) {
  QTextCursor c(SysLog->document()->lastBlock());
  c.movePosition(QTextCursor::EndOfBlock);
  c.insertText(Q(text));
}

void TfMain::CtrlLog(const std::string& text) { mCtrlLog->appendPlainText(Q(text)); }
void TfMain::ClearCtrlLog() { mCtrlLog->clear(); }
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
  // The panel only reads the controller while it redraws and keeps no pointer to it.
  gbIOs->UpdateIOs(const_cast<comm::TBaseController*>(&controller));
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

void TfMain::SetIPFields(const std::string& ip, const std::string& port) {
  // Written by the data module when it shows a port: no handler runs.
  ++FLoading;
  IP->setText(Q(ip));
  eIPPort->setText(Q(port));
  --FLoading;
  SyncOptions();
}

bool TfMain::CardEditorOpen() { return Editing(FCardState); }

void TfMain::FillEditedCard(const dme::TCardRow& values) {
  if (!Editing(FCardState)) return;
  const int32_t id = FCard.CD_ID, area = FCard.AREA_A_ID;
  FCard = values;
  FCard.CD_ID = id;
  FCard.AREA_A_ID = area;
  ShowCard();
}

bool TfMain::SetupOffered() { return EvaluateRules(State()).SetupVisible; }

bool TfMain::AskYesNo(const std::string& text) { return ui::Prompt().AskYesNo(this, windowTitle(), Q(text)); }

void TfMain::ListChanged(dme::TDMEList list, int32_t selectId) {
  Guard([&] {
    switch (list) {
      case dme::dlAreas:
        if (!Editing(FAreaState) && FModule) {
          if (auto row = FModule->AreaRow(FArea.A_ID)) FArea = *row;
          ShowArea();
        }
        break;
      case dme::dlPorts:
        if (FPortState != esInactive) LoadPorts();
        break;
      case dme::dlControllers:
        if (FPortState != esInactive) LoadControllers(Editing(FControllerState) ? -1 : selectId);
        break;
      case dme::dlCards:
        if (FPortState != esInactive) LoadCards(Editing(FCardState) ? -1 : selectId);
        break;
      case dme::dlRights:
      case dme::dlDoorList:
        if (Editing(FCardState)) ShowRights();
        break;
      case dme::dlEvents:
        LoadEvents();
        break;
      case dme::dlDoors:
        break;
    }
  });
}

// --- enabling ---

const dme::TControllerRow* TfMain::SelectedControllerRow() const {
  return FControllers->At(dbgControllers->currentIndex().row());
}

comm::TBaseController* TfMain::SelectedControllerByAddress() const {
  const dme::TControllerRow* row = SelectedControllerRow();
  comm::TBasePort* port = FModule ? FModule->Port() : nullptr;
  if (!row || !port || !row->C_ADDRESS || *row->C_ADDRESS < 0) return nullptr;
  return port->GetControllerByID(static_cast<uint32_t>(*row->C_ADDRESS));
}

comm::TBaseController* TfMain::SelectedControllerById() const {
  const dme::TControllerRow* row = SelectedControllerRow();
  comm::TBasePort* port = FModule ? FModule->Port() : nullptr;
  if (!row || !port) return nullptr;
  return port->GetController(row->C_ID);
}

TMainState TfMain::State() const {
  TMainState s;
  s.Area = FAreaState;
  s.Ports = FPortState;
  s.Controllers = FControllerState;
  s.Cards = FCardState;
  s.PortRows = static_cast<int>(FPorts.size());
  s.ControllerRows = FControllers->rowCount();
  if (FModule) {
    s.Communication = FModule->Communication();
    s.InQueue = FModule->InQueue();
  }
  if (comm::TBaseController* c = SelectedControllerByAddress()) {
    s.ControllerFound = true;
    s.ControllerReady = c->ConfigReady();
    s.ControllerType = c->ControllerType();
  }
  return s;
}

void TfMain::UpdateActions() {
  TMainFlags f = EvaluateRules(State());
  if (f.RestartLists && FModule) {
    try {
      RestartLists();
    } catch (const std::exception& e) {
      Report(e.what());
    }
    f = EvaluateRules(State());
  }
  aCtrlSetup->setVisible(f.SetupVisible);
  bControllerSetup->setVisible(f.SetupVisible);
  gbCtrlControls->setVisible(f.CtrlControlsVisible);
  gbIOs->setVisible(f.IOsVisible);
  gbUserControls->setVisible(f.UserControlsVisible);
  dbgCards->setEnabled(f.CardsGridEnabled);
  pdbnCards->setEnabled(f.CardsGridEnabled);
  aReadAllRegisteredCards->setEnabled(f.ReadAllCardsEnabled);
  aAddAllUsers->setEnabled(f.AddAllUsersEnabled);
  aSendAll->setEnabled(f.SendAllEnabled);
  aControllerSearch->setEnabled(f.ControllerSearchEnabled && FServices.RunWizard != nullptr);
  dbnControllers->setEnabled(f.ControllersNavEnabled);
  dbnPorts->setEnabled(f.PortsNavEnabled);
  aStartComm->setEnabled(f.StartCommEnabled);
  aAbout->setEnabled(FServices.ShowAbout != nullptr);
  aUpdate->setEnabled(FServices.CheckForUpdate != nullptr);
  eExport->setEnabled(FServices.Export != nullptr);
  aUsersExport->setEnabled(FServices.Export != nullptr);

  const bool areaOpen = FAreaState != esInactive;
  dbnArea->Follow(FAreaState, areaOpen);
  dbnPorts->Follow(FPortState, !FPorts.empty());
  dbnPortsLAN->Follow(FPortState, !FPorts.empty());
  if (Editing(FPortState))
    (FPortEditPage == kSerialPage ? dbnPortsLAN : dbnPorts)->Button(TNavigator::nbPost)->setEnabled(false);
  // While communicating the port's boxes are read-only, as its navigator is.
  dbcbPorts->setEnabled(f.PortsNavEnabled);
  cbIPs->setEnabled(f.PortsNavEnabled);
  for (QLineEdit* e : {ePortName, eLanPortName, IP, eIPPort}) e->setReadOnly(!f.PortsNavEnabled);
  dbnControllers->Follow(FControllerState, SelectedControllerRow() != nullptr);
  dbnCards->Follow(FCardState, FCards->At(dbgCards->currentIndex().row()) != nullptr);
  dbnCardEdit->Follow(FCardState, true);
  for (QWidget* w : std::initializer_list<QWidget*>{eAName, eACPerson, eACPPhone, eAPass, mADesc})
    w->setEnabled(areaOpen);
}

void TfMain::RestartLists() {
  SetState(FPortState, "dsPorts", esBrowse);
  SetState(FControllerState, "dsControllers", esBrowse);
  SetState(FCardState, "dsCards", esBrowse);
  LoadPorts();
  LoadCards(-1);
  LoadEvents();
}

void TfMain::ClockTick() {
  if (QCoreApplication::closingDown()) return;
  StatusPanel0->setText(QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"));
}

void TfMain::TabChanged(int index) {
  if (index == FTabIndex) return;
  if (!TabChangeAllowed(State())) {
    QSignalBlocker block(Tabs);
    Tabs->setCurrentIndex(FTabIndex);
    return;
  }
  FTabIndex = index;
}

std::vector<std::string> TfMain::LogLines() const {
  std::vector<std::string> lines;
  for (QTextBlock b = SysLog->document()->begin(); b.isValid(); b = b.next()) lines.push_back(S(b.text()));
  if (lines.size() == 1 && lines[0].empty()) lines.clear();
  return lines;
}

// --- close ---

void TfMain::closeEvent(QCloseEvent* event) {
  if (FModule && FModule->InQueue()) {
    FModule->LogQueueWait();
    event->ignore();
    return;
  }
  try {
    if (FModule) FModule->SetCommunication(false);
  } catch (const std::exception& e) {
    Report(e.what());
  }
  if (!FLogFile.empty()) {
    QSaveFile file(QString::fromStdString(FLogFile.string()));
    bool ok = file.open(QIODevice::WriteOnly);
    // The log names cards and controllers: readable by its owner only, like the database.
    if (ok) ok = file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (ok) {
      for (const std::string& line : LogLines()) file.write((line + "\n").c_str());
      ok = file.commit();
    }
    if (!ok) Report(S(QString("Cannot write %1: %2").arg(file.fileName(), file.errorString())));
  }
  UpdateStartCaption();
  Detach();
  event->accept();
}

// --- area editor ---

void TfMain::ShowArea() {
  ++FLoading;
  eAName->setText(Q(FArea.A_NAME));
  eACPerson->setText(Q(FArea.A_CPERSON));
  eACPPhone->setText(Q(FArea.A_CPPHONE));
  eAPass->setText(Q(FArea.A_PASS));
  mADesc->setPlainText(Q(FArea.A_DESC));
  --FLoading;
}

void TfMain::AreaEdited() {
  if (FAreaState == esInactive) return;
  if (FAreaState == esBrowse) SetState(FAreaState, "dsArea", esEdit);
  FArea.A_NAME = S(eAName->text());
  FArea.A_CPERSON = S(eACPerson->text());
  FArea.A_CPPHONE = S(eACPPhone->text());
  FArea.A_PASS = S(eAPass->text());
  FArea.A_DESC = S(mADesc->toPlainText());
}

void TfMain::AreaPost() {
  if (!FModule || !Editing(FAreaState)) return;
  FModule->PostArea(FArea);  // throws: buffer and state stay
  SetState(FAreaState, "dsArea", esBrowse);
}

void TfMain::AreaCancel() {
  if (!FModule || !Editing(FAreaState)) return;
  if (FAreaState == esEdit) {
    if (auto row = FModule->AreaRow(FArea.A_ID)) FArea = *row;
    SetState(FAreaState, "dsArea", esBrowse);
  } else {
    dme::TAreaRow blank;
    blank.A_ID = FArea.A_ID;
    FArea = blank;
  }
  ShowArea();
}

// --- port editor ---

void TfMain::LoadPorts() {
  if (!FModule) return;
  FPorts = FModule->Ports(FArea.A_ID);
  if (!Editing(FPortState)) {
    FPort = FPorts.empty() ? dme::TPortRow{} : FPorts.front();
    FModule->SelectPort(FPorts.empty() ? -1 : FPort.P_ID);
    ShowPort();
    if (!FPorts.empty()) FModule->ShowPort(FPort);
    LoadControllers(-1);
  }
}

void TfMain::ShowPort() {
  ++FLoading;
  dbcbPorts->setEditText(Q(FPort.P_ADDRESS));
  ePortName->setText(Q(FPort.P_NAME));
  eLanPortName->setText(Q(FPort.P_NAME));
  --FLoading;
}

void TfMain::PortEditStart(int page) {
  if (!FModule || FPortState == esInactive || Editing(FPortState)) return;
  FPortEditPage = page;
  if (FPorts.empty()) {
    FPort = FModule->NewPort();
    SetState(FPortState, "dsPorts", esInsert);
  } else {
    SetState(FPortState, "dsPorts", esEdit);
  }
}

void TfMain::PortPost(int page) {
  // Only the page the edit started on writes: the Ethernet page's address
  // never replaces a serial one typed on the other page, nor the reverse.
  if (!FModule || !Editing(FPortState) || page != FPortEditPage || pcPorts->currentIndex() != page) return;
  SyncOptions();
  FPort = FModule->PostPort(FPort);
  SetState(FPortState, "dsPorts", esBrowse);
  LoadPorts();
}

void TfMain::PortCancel() {
  if (!Editing(FPortState)) return;
  SetState(FPortState, "dsPorts", esBrowse);
  LoadPorts();
}

void TfMain::dbcbPortsPicked(const QString& text) {
  if (FLoading) return;
  PortEditStart(kSerialPage);
  if (!Editing(FPortState)) return;
  FPort.P_ADDRESS = S(text);
  FPort.P_NAME = S(text);
  ShowPort();
}

void TfMain::IPEdited(const QString& text) {
  PortEditStart(dme::EthernetPage);
  if (!Editing(FPortState)) return;
  FPort.P_NAME = S(QString("IP :%1").arg(text));
  ShowPort();
  SyncOptions();
}

void TfMain::cbIPsPicked(int index) {
  if (index < 0) return;
  IP->setText(cbIPs->itemText(index));
  IPEdited(IP->text());
}

void TfMain::AutodetectClick() {
  if (FSearch) return;
  FSearch = std::make_unique<comm::TUDPSearch>(comm::TUDPSearch::kDefaultPort,
                                               std::string(comm::TUDPSearch::kDefaultQuery),
                                               comm::TUDPSearch::kDefaultWindowMs);
  std::weak_ptr<char> life = FLife;
  FSearch->SetOnSearchNotify([this, life](comm::TUDPSearch* sender) {
    if (life.expired()) return;
    if (sender->DetectedCount() > 0) {
      cbIPs->clear();
      const comm::TStringList lines = sender->DetectedAsStringList();
      for (size_t i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines.Strings(i);
        cbIPs->addItem(Q(line.substr(0, line.find('='))));
      }
      cbIPs->setCurrentIndex(-1);
      cbIPs->setPlaceholderText("Choose IP");
    }
    // The search is freed once its notification has returned.
    comm::Platform().Post([this, life] {
      if (!life.expired()) FSearch.reset();
    });
  });
  if (!FSearch->Search()) {
    const std::string error = FSearch->LastError();
    FSearch.reset();
    Report(error);
  }
}

// --- controller editor ---

void TfMain::LoadControllers(int32_t selectId) {
  if (!FModule) return;
  const dme::TControllerRow* current = SelectedControllerRow();
  const int32_t keep = selectId >= 0 ? selectId : (current ? current->C_ID : -1);
  FControllers->Reset(FPorts.empty() ? std::vector<dme::TControllerRow>{} : FModule->Controllers(FPort.P_ID));
  int row = -1;
  for (int i = 0; i < FControllers->rowCount(); ++i)
    if (FControllers->At(i)->C_ID == keep) row = i;
  if (row < 0 && FControllers->rowCount() > 0) row = 0;
  {
    QSignalBlocker block(dbgControllers->selectionModel());
    dbgControllers->setCurrentIndex(row < 0 ? QModelIndex() : FControllers->index(row, 0));
  }
  ControllerCurrentChanged();
}

void TfMain::ControllerCurrentChanged() {
  if (!FModule) return;
  const dme::TControllerRow* row = SelectedControllerRow();
  const int32_t id = row ? row->C_ID : -1;
  const bool changed = id != FModule->SelectedController();
  FModule->SelectController(id);
  if (!Editing(FControllerState)) {
    FController = row ? *row : dme::TControllerRow{};
    ShowController();
  }
  if (changed) FModule->ControllerSelected();
}

void TfMain::ShowController() {
  ++FLoading;
  const QSignalBlocker types(rgCType), address(seCAddress);
  eCName->setText(Q(FController.C_NAME));
  if (QAbstractButton* b = rgCType->button(FController.C_TYPE)) {
    b->setChecked(true);
  } else if (QAbstractButton* c = rgCType->checkedButton()) {
    rgCType->setExclusive(false);
    c->setChecked(false);
    rgCType->setExclusive(true);
  }
  seCAddress->setValue(FController.C_ADDRESS.value_or(0));
  --FLoading;
}

void TfMain::ControllerEdit() {
  if (FControllerState != esBrowse || !SelectedControllerRow() || !dbnControllers->isEnabled()) return;
  FController = *SelectedControllerRow();
  ShowController();
  SetState(FControllerState, "dsControllers", esEdit);
}

void TfMain::ControllerInsert() {
  if (!FModule || FControllerState != esBrowse) return;
  FController = FModule->NewController();
  ShowController();
  SetState(FControllerState, "dsControllers", esInsert);
}

void TfMain::ControllerDelete() {
  const dme::TControllerRow* row = SelectedControllerRow();
  if (!FModule || FControllerState != esBrowse || !row) return;
  // The delete takes the controller's doors and every card right on them.
  const int32_t id = row->C_ID;
  if (!ui::Prompt().AskYesNo(this, windowTitle(), text::DeleteRecord)) return;
  FModule->DeleteController(id);
  LoadControllers(-1);
}

void TfMain::ControllerPost() {
  if (!FModule || !Editing(FControllerState)) return;
  FModule->PostController(FController);  // throws: buffer and state stay
  const int32_t id = FController.C_ID;
  SetState(FControllerState, "dsControllers", esBrowse);
  LoadControllers(id);
  FModule->ControllerSelected();
}

void TfMain::ControllerCancel() {
  if (!Editing(FControllerState)) return;
  SetState(FControllerState, "dsControllers", esBrowse);
  ControllerCurrentChanged();
}

// --- card editor ---

void TfMain::LoadCards(int32_t selectId) {
  if (!FModule) return;
  const dme::TCardRow* current = FCards->At(dbgCards->currentIndex().row());
  const int32_t keep = selectId >= 0 ? selectId : (current ? current->CD_ID : -1);
  FCards->Open(FModule->OpenCards());
  int row = keep >= 0 ? FCards->Find([](const dme::TCardRow& r) { return r.CD_ID; }, keep) : -1;
  if (row < 0 && FCards->rowCount() > 0) row = 0;
  {
    QSignalBlocker block(dbgCards->selectionModel());
    dbgCards->setCurrentIndex(row < 0 ? QModelIndex() : FCards->index(row, 0));
  }
  CardCurrentChanged();
}

void TfMain::CardCurrentChanged() {
  if (!FModule) return;
  const dme::TCardRow* row = FCards->At(dbgCards->currentIndex().row());
  FModule->SelectCard(row ? row->CD_ID : -1);
  if (!Editing(FCardState)) {
    FCard = row ? *row : dme::TCardRow{};
    ShowCard();
  }
}

void TfMain::ShowCard() {
  ++FLoading;
  const QSignalBlocker schedule(cbTS), active(cbActive);
  eCDName->setText(Q(FCard.CD_NAME));
  eCDNumber->setText(Q(FCard.CD_NUMBER));
  eCDPass->setText(Q(FCard.CD_PASS));
  // A schedule outside 0-15 (an imported card) shows as an extra item of
  // its own number, so that posting other changes keeps it.
  while (cbTS->count() > 16) cbTS->removeItem(16);
  int index = cbTS->findData(FCard.CD_TS);
  if (index < 0) {
    cbTS->addItem(QString::number(FCard.CD_TS), FCard.CD_TS);
    index = cbTS->count() - 1;
  }
  cbTS->setCurrentIndex(index);
  cbActive->setChecked(FCard.CD_ACTIVE == 1);
  --FLoading;
}

void TfMain::ShowRights() {
  gRights->clearContents();
  if (!FModule || FCard.CD_ID < 0 || FCardState == esInsert) return;
  int i = 0;
  for (const dme::TRightRow& r : FModule->Rights(FCard.CD_ID)) {
    if (i >= 16) break;
    auto* item = new QTableWidgetItem(Q(r.door_name + "\n" + r.sot()));
    gRights->setItem(i / 4, i % 4, item);
    ++i;
  }
}

void TfMain::CardInsert() {
  if (!FModule || FCardState != esBrowse) return;
  FCard = FModule->NewCard();
  TSFlag = false;
  ShowCard();
  SetState(FCardState, "dsCards", esInsert);
  ShowRights();
}

void TfMain::CardEdit() {
  const dme::TCardRow* row = FCards->At(dbgCards->currentIndex().row());
  if (!FModule || FCardState != esBrowse || !row) return;
  FCard = *row;
  TSFlag = false;
  ShowCard();
  SetState(FCardState, "dsCards", esEdit);
  ShowRights();
}

void TfMain::CardDelete() {
  const dme::TCardRow* row = FCards->At(dbgCards->currentIndex().row());
  if (!FModule || FCardState != esBrowse || !row) return;
  const int32_t id = row->CD_ID;
  if (!ui::Prompt().AskYesNo(this, windowTitle(), text::DeleteRecord)) return;
  if (FModule->DeleteCardAndSend(id)) LoadCards(-1);
}

void TfMain::CardPost() {
  if (!FModule || !Editing(FCardState)) return;
  FCard = FModule->PostCardAndSend(FCard, TSFlag);  // throws: buffer and state stay
  TSFlag = false;
  SetState(FCardState, "dsCards", esBrowse);
  LoadCards(FCard.CD_ID);
}

void TfMain::CardCancel() {
  if (!Editing(FCardState)) return;
  TSFlag = false;
  SetState(FCardState, "dsCards", esBrowse);
  CardCurrentChanged();
}

void TfMain::DoorSetupClick() {
  if (!FModule || !Editing(FCardState)) return;
  if (FCardState == esInsert) {
    // A new card is posted first and stays in edit.
    FCard = FModule->PostCardAndSend(FCard, TSFlag);
    TSFlag = false;
    SetState(FCardState, "dsCards", esEdit);
    ShowCard();
  }
  const int32_t id = FCard.CD_ID;
  FModule->DoorSetup(id, [this, id] {
    if (FServices.RunDoorList) FServices.RunDoorList(this, *FModule, id);
  });
  ShowRights();
}

// --- events ---

void TfMain::LoadEvents() {
  if (!FModule || FAreaState != esBrowse) return;
  FEventSearch->Start(*FModule);
}

// --- actions ---

void TfMain::UpdateStartCaption() {
  const bool on = FModule && FModule->Communication();
  const bool toggled = aStartComm->property("toggled").toBool();
  aStartComm->setData(on ? 1 : 0);
  aStartComm->setText(on ? text::StopComm : (toggled ? text::StartCommAgain : text::StartComm));
}

void TfMain::aStartCommExecute() {
  if (!FModule) return;
  aStartComm->setProperty("toggled", true);
  try {
    FModule->SetCommunication(aStartComm->data().toInt() == 0);
  } catch (...) {
    UpdateStartCaption();
    throw;
  }
  // The tag and caption follow what communication now is.
  UpdateStartCaption();
}

// Closing stops communication; while a controller's queue is long it is
// refused like the close button.
void TfMain::aExitExecute() { close(); }

void TfMain::aCtrlSetupExecute() {
  comm::TBaseController* c = SelectedControllerById();
  if (!c || !FServices.EditConfiguration) return;
  const TSetupDialog dialog = SetupDialogFor(c->ControllerType());
  if (dialog == sdNone) return;
  const int32_t id = SelectedControllerRow()->C_ID;
  std::optional<std::string> cfg = FServices.EditConfiguration(this, dialog, c->GenConfiguration());
  // The dialog ran modally: look the controller up again.
  if (!cfg) return;
  comm::TBasePort* port = FModule ? FModule->Port() : nullptr;
  if (comm::TBaseController* again = port ? port->GetController(id) : nullptr) again->SetConfiguration(*cfg);
}

void TfMain::aSysInitExecute(QAction* action) {
  if (comm::TBaseController* c = SelectedControllerById())
    c->cmdSystemInit(static_cast<comm::TSystemInits>(action->data().toInt()), -1);
}

void TfMain::aReadAllRegisteredCardsExecute() {
  if (comm::TBaseController* c = SelectedControllerByAddress()) c->cmdReadRegisteredCards(-1);
}

void TfMain::aSendCardExecute() {
  if (!FModule) return;
  if (!FModule->Communication()) {
    DoLog(text::StartCommAgain);
    return;
  }
  if (FModule->SelectedCard() >= 0) FModule->SendCards(FModule->SelectedCard(), -1);
}

void TfMain::aSendAllExecute() {
  if (!FModule) return;
  if (!FModule->Communication()) {
    DoLog(text::StartCommAgain);
    return;
  }
  // Every card of the current search, without moving the grid's selection.
  SyncOptions();
  std::vector<int32_t> ids;
  for (const dme::TCardRow& r : FModule->OpenCards()->All()) ids.push_back(r.CD_ID);
  for (int32_t id : ids) FModule->SendCards(id, -1);
}

void TfMain::aAddAllUsersExecute() {
  if (!FModule) return;
  const dme::TControllerRow* row = SelectedControllerRow();
  if (!row) return;
  const int32_t id = row->C_ID;
  if (!ui::Prompt().AskYesNo(this, windowTitle(), text::AddAllQuestion)) return;
  SyncOptions();
  FModule->AddAllUsersToController(id);
}

void TfMain::aControllerSearchExecute() {
  if (!FModule || !FServices.RunWizard) return;
  std::optional<std::string> port;
  if (!FPorts.empty()) port = FPort.P_ADDRESS;
  const std::optional<ui::TAutoDetectOutcome> outcome = FServices.RunWizard(this, port);
  if (!outcome || !outcome->AddAll || FPorts.empty()) return;
  std::vector<int32_t> existing;
  for (const dme::TControllerRow& r : FModule->Controllers(FPort.P_ID))
    if (r.C_ADDRESS) existing.push_back(*r.C_ADDRESS);
  const int32_t portId = FPort.P_ID;
  FModule->SelectPort(portId);
  int32_t last = -1;
  for (const ui::TNewControllerRow& n : ui::AddAllRows(outcome->Found, outcome->FamilyTag, existing, true)) {
    dme::TControllerRow row = FModule->NewController();
    row.C_NAME = n.Name;
    row.C_ADDRESS = n.Address;
    row.C_TYPE = n.Type;
    row.PORTS_P_ID = portId;
    FModule->PostController(row);
    last = row.C_ID;
  }
  LoadControllers(last);
}

void TfMain::aUpdateExecute() {
  if (!FServices.CheckForUpdate || !FModule) return;
  if (FServices.CheckForUpdate(this, windowTitle(), Q(dme::TDME::AppFile()), Q(FModule->AppVersion())) == 1)
    ui::Prompt().Message(this, windowTitle(), "mrOK");
}

}  // namespace mainwin
