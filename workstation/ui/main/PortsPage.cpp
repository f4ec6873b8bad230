/*
 * Builds the Communications tab's two pages, wires their boxes to one shared port buffer, and
 * keeps that buffer and both navigators in step with the editor state. FPorts holds the area's
 * ports as LoadPorts read them, and FPort holds the row shown or being edited. FPortState and
 * FPortEditPage together decide which page's Post may write. Typing in the address, name or IP
 * boxes starts an edit through PortEditStart, unless FLoading is raised, as ShowPort and
 * SetIPFields raise it while they write the boxes themselves. The bridge search lives in FSearch
 * and reports through a callback that FLife's weak pointer guards.
 */
#include "PortsPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "AreaPage.h"
#include "MCManagment.h"
#include "Platform.h"
#include "Serial.h"

namespace mainwin {

namespace {

// A TCP port as typed: digits only; a key that would take the number past
// the highest port is refused; a number below the lowest (0, or nothing)
// may stand while typing and is refused when posted.
class TIPPortValidator : public QValidator {
 public:
  TIPPortValidator(int lowest, int highest, QObject* parent) : QValidator(parent), lowest_(lowest), highest_(highest) {}
  // Empty input is Intermediate, so the box may be cleared while typing. A non-digit is Invalid. A
  // value above highest_ is Invalid, so that key is refused: with 65535 as highest, typing "6"
  // after "6553" gives 65536 and the key does not go in. A value below lowest_, such as "0", stays
  // Intermediate: it may stand in the box, but hasAcceptableInput stays false, and PortPost checks
  // that.
  State validate(QString& input, int&) const override {
    if (input.isEmpty()) return Intermediate;
    for (const QChar c : input)
      if (c < '0' || c > '9') return Invalid;
    bool ok = false;
    const int value = input.toInt(&ok);
    if (!ok || value > highest_) return Invalid;
    return value < lowest_ ? Intermediate : Acceptable;
  }

 private:
  int lowest_;
  int highest_;
};

}  // namespace

// FAreaPage is a reference, so the area page must outlive this page; LoadPorts reads its
// Buffer().A_ID.
TPortsPage::TPortsPage(TMainFrame& frame, const TAreaPage& area) : TMainPage(frame), FAreaPage(area) {}

TPortsPage::~TPortsPage() = default;

// Every control pointer starts as nullptr and is only set here, so Build must run before Connect,
// Follow, LoadPorts and the other calls that use them. PortPost compares the current tab index
// with the page it is given, so the order of addTab must agree with kSerialPage (first tab) and
// dme::EthernetPage.
QWidget* TPortsPage::Build() {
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
  // The combo's own line edit takes the P_ADDRESS limit, because its text is what dbcbPortsPicked
  // writes to P_ADDRESS.
  Limit(dbcbPorts->lineEdit(), "P_ADDRESS");
  ePortName = Edit(serial, "ePortName", "P_NAME");
  sg->addWidget(new QLabel("Serial port", serial), 0, 0);
  sg->addWidget(dbcbPorts, 0, 1);
  sg->addWidget(new QLabel("Port name", serial), 1, 0);
  sg->addWidget(ePortName, 1, 1);
  // No Insert or Delete button: a row is inserted only when the area has no port, and
  // PortEditStart does that itself.
  dbnPorts = new TNavigator("dbnPorts", {TNavigator::nbEdit, TNavigator::nbPost, TNavigator::nbCancel}, serial);
  sg->addWidget(dbnPorts, 2, 1);
  sg->setRowStretch(3, 1);
  pcPorts->addTab(serial, "Serial communication (RS 232, 485)");

  auto* lan = new QWidget;
  lan->setObjectName("tsEthernet");
  auto* lg = new QGridLayout(lan);
  // The IP box has no column limit of its own. Fifteen characters fit the longest dotted IPv4
  // address. The pattern admits only digits and dots and does not check the address's shape.
  IP = Edit(lan, "IP", nullptr);
  IP->setMaxLength(15);
  IP->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9.]{0,15}"), IP));
  eIPPort = Edit(lan, "eIPPort", nullptr);
  // A TCP port: 1 to 65535.
  eIPPort->setMaxLength(5);
  // The validator is parented to the edit and is freed with it.
  eIPPort->setValidator(new TIPPortValidator(kLowestIPPort, kHighestIPPort, eIPPort));
  eIPPort->setToolTip(QString("TCP port of the bridge: %1-%2").arg(kLowestIPPort).arg(kHighestIPPort));
  // This is set before Connect runs, so no handler sees this first text.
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

// Every user-driven handler runs its body through Guard. Choosing from the serial combo and typing
// in it both reach dbcbPortsPicked.
void TPortsPage::Connect() {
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
  // The FLoading check keeps SetIPFields' own writes from starting an edit.
  connect(IP, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!FLoading) Guard([&] { IPEdited(t); });
  });
  // A port number never starts an edit; it only runs SyncOptions, and that happens even while
  // loading.
  connect(eIPPort, &QLineEdit::textChanged, this, [this] { Guard([this] { SyncOptions(); }); });
  connect(cbIPs, &QComboBox::activated, this, [this](int i) { Guard([&] { cbIPsPicked(i); }); });
  connect(bAutodetect, &QToolButton::clicked, this, [this] { Guard([this] { AutodetectClick(); }); });
  connect(pcPorts, &QTabWidget::currentChanged, this, [this] { SyncOptions(); });
  for (TNavigator* n : {dbnPorts, dbnPortsLAN}) {
    // Each navigator posts for its own page. Cancel needs no page, because it drops the edit
    // whichever page started it.
    const int page = n == dbnPorts ? kSerialPage : dme::EthernetPage;
    connect(n->Button(TNavigator::nbEdit), &QToolButton::clicked, this,
            [this, page] { Guard([this, page] { PortEditStart(page); }); });
    connect(n->Button(TNavigator::nbPost), &QToolButton::clicked, this,
            [this, page] { Guard([this, page] { PortPost(page); }); });
    connect(n->Button(TNavigator::nbCancel), &QToolButton::clicked, this, [this] { Guard([this] { PortCancel(); }); });
  }
}

void TPortsPage::ListSerialPorts() {
  comm::TComPortList ports;
  comm::GetComPortList(ports);
  // Appends each port's name to the list.
  for (const comm::TComPortInformation& p : ports) dbcbPorts->addItem(Q(p.cpiName));
  // No entry is left chosen, so listing the ports shows no address of its own.
  dbcbPorts->setCurrentIndex(-1);
}

void TPortsPage::StopAutodetect() {
  // Frees a running search. A release that the search's callback has already posted finds FSearch
  // empty, and reset then does nothing.
  if (FSearch) FSearch.reset();
}

void TPortsPage::Follow(const TMainFlags& f) {
  dbnPorts->setEnabled(f.PortsNavEnabled);
  // Both navigators follow the same state and whether the area has any port.
  dbnPorts->Follow(FPortState, !FPorts.empty());
  dbnPortsLAN->Follow(FPortState, !FPorts.empty());
  // While editing, the Post of the page the edit did not start on is disabled, matching PortPost's
  // own check. For example, an edit started on the Ethernet page leaves dbnPorts' Post dark.
  if (Editing(FPortState))
    (FPortEditPage == kSerialPage ? dbnPortsLAN : dbnPorts)->Button(TNavigator::nbPost)->setEnabled(false);
  // While communicating the port's boxes are read-only, as its navigator is.
  dbcbPorts->setEnabled(f.PortsNavEnabled);
  cbIPs->setEnabled(f.PortsNavEnabled);
  for (QLineEdit* e : {ePortName, eLanPortName, IP, eIPPort}) e->setReadOnly(!f.PortsNavEnabled);
}

// Takes the IP and port texts as they are typed, even a port below the lowest.
void TPortsPage::FillOptions(dme::DMEOptions& o) const {
  o.PortsPage = pcPorts->currentIndex();
  o.IP = S(IP->text());
  o.IPPort = S(eIPPort->text());
}

void TPortsPage::SetIPFields(const std::string& ip, const std::string& port) {
  // Written by the data module when it shows a port: no handler runs.
  ++FLoading;
  IP->setText(Q(ip));
  eIPPort->setText(Q(port));
  --FLoading;
  // Runs after FLoading is lowered, so the options follow the values just shown.
  SyncOptions();
}

void TPortsPage::LoadPorts() {
  if (!Module()) return;
  // Reads the ports of the area that the area page's buffer holds.
  FPorts = Module()->Data().Ports(FAreaPage.Buffer().A_ID);
  // While editing, only FPorts is refreshed, and FPort and the boxes keep what the user typed.
  // Otherwise the first port is shown, or an empty row when there is none. The link selects that
  // port's P_ID, or -1 when there is none. The data module shows the port only when one exists.
  // OnPortShown runs in both cases.
  if (!Editing(FPortState)) {
    FPort = FPorts.empty() ? dme::TPortRow{} : FPorts.front();
    Module()->Link().SelectPort(FPorts.empty() ? -1 : FPort.P_ID);
    ShowPort();
    if (!FPorts.empty()) Module()->Data().ShowPort(FPort);
    if (OnPortShown) OnPortShown();
  }
}

// The single P_NAME goes to both name boxes, so both pages show one name. FLoading keeps those
// writes from counting as typing.
void TPortsPage::ShowPort() {
  ++FLoading;
  dbcbPorts->setEditText(Q(FPort.P_ADDRESS));
  ePortName->setText(Q(FPort.P_NAME));
  eLanPortName->setText(Q(FPort.P_NAME));
  --FLoading;
}

void TPortsPage::PortEditStart(int page) {
  // Refused with no module, while inactive (before StartBrowse), or when an edit already runs. The
  // first page to start an edit therefore keeps FPortEditPage.
  if (!Module() || FPortState == esInactive || Editing(FPortState)) return;
  FPortEditPage = page;
  // An area without a port gets NewPort's row as an insert; otherwise the shown FPort is edited.
  if (FPorts.empty()) {
    FPort = Module()->Data().NewPort();
    SetState(FPortState, "dsPorts", esInsert);
  } else {
    SetState(FPortState, "dsPorts", esEdit);
  }
}

void TPortsPage::PortPost(int page) {
  // Only the page the edit started on writes: the Ethernet page's address
  // never replaces a serial one typed on the other page, nor the reverse.
  if (!Module() || !Editing(FPortState) || page != FPortEditPage || pcPorts->currentIndex() != page) return;
  // Only the Ethernet page checks the port box. For example, "0" is Intermediate, so the post
  // throws "IP Port: 1-65535" and the edit goes on.
  if (page == dme::EthernetPage && !eIPPort->hasAcceptableInput())
    throw dme::ERefusal(QString("IP Port: %1-%2").arg(kLowestIPPort).arg(kHighestIPPort).toStdString());
  SyncOptions();
  // FPort takes the row that PostPort returns. Browsing must be set before LoadPorts, because
  // LoadPorts leaves FPort alone while editing.
  FPort = Module()->Data().PostPort(FPort);
  SetState(FPortState, "dsPorts", esBrowse);
  LoadPorts();
}

void TPortsPage::PortCancel() {
  if (!Editing(FPortState)) return;
  // Browsing is set first, so LoadPorts puts the stored first port back over the edited FPort.
  SetState(FPortState, "dsPorts", esBrowse);
  LoadPorts();
}

void TPortsPage::dbcbPortsPicked(const QString& text) {
  if (FLoading) return;
  PortEditStart(kSerialPage);
  if (!Editing(FPortState)) return;
  // The chosen or typed address also becomes the name: picking "COM3" sets both P_ADDRESS and
  // P_NAME to "COM3".
  FPort.P_ADDRESS = S(text);
  FPort.P_NAME = S(text);
  ShowPort();
}

void TPortsPage::IPEdited(const QString& text) {
  PortEditStart(dme::EthernetPage);
  if (!Editing(FPortState)) return;
  FPort.P_NAME = S(QString("IP :%1").arg(text));
  ShowPort();
  SyncOptions();
}

void TPortsPage::cbIPsPicked(int index) {
  if (index < 0) return;
  // setText already runs IPEdited through the IP handler when the text changes. The second call
  // finds the edit running and writes the same name again.
  IP->setText(cbIPs->itemText(index));
  IPEdited(IP->text());
}

void TPortsPage::AutodetectClick() {
  // Only one search runs at a time.
  if (FSearch) return;
  FSearch = std::make_unique<comm::TUDPSearch>(comm::TUDPSearch::kDefaultPort,
                                               std::string(comm::TUDPSearch::kDefaultQuery),
                                               comm::TUDPSearch::kDefaultWindowMs);
  // FLife is owned by this page. Once the page is destroyed the weak pointer expires, and the
  // callback and the posted task return without touching members.
  std::weak_ptr<char> life = FLife;
  FSearch->SetOnSearchNotify([this, life](comm::TUDPSearch* sender) {
    if (life.expired()) return;
    // The list is replaced only when something was found, so an empty answer keeps the addresses
    // found earlier. Each line is cut at its first "=". A line without one is kept whole, because
    // find gives npos and substr then takes everything.
    if (sender->DetectedCount() > 0) {
      cbIPs->clear();
      const comm::TStringList lines = sender->DetectedAsStringList();
      for (size_t i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines.Strings(i);
        cbIPs->addItem(Q(line.substr(0, line.find('='))));
      }
      // No entry is preselected, so the user's pick fires activated and runs cbIPsPicked.
      cbIPs->setCurrentIndex(-1);
      cbIPs->setPlaceholderText("Choose IP");
    }
    if (const std::string ignored = comm::TUDPSearch::IgnoredAnswersText(sender->IgnoredCount()); !ignored.empty())
      FFrame.DoLog(ignored);
    // The search is freed once its notification has returned.
    comm::Platform().Post([this, life] {
      // Resetting inside the callback would destroy the search whose notification is still
      // running.
      if (!life.expired()) FSearch.reset();
    });
  });
  if (!FSearch->Search()) {
    // The error is copied before reset frees the search that holds it.
    const std::string error = FSearch->LastError();
    FSearch.reset();
    // No network to search on is the installer's to mend, not a fault.
    Refuse("Autodetect Ethernet Devices: " + error);
  }
}

}  // namespace mainwin
