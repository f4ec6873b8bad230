/*
 * Runs a four-page wizard that scans one communication port for controllers of one family. The
 * pages are port, family, detecting and results. NextExecute moves forward, and reaching the
 * detecting page starts a scan. StartScan opens the port, registers one probe controller per
 * address and creates two platform timers. After that, the port's callbacks, the link watch and
 * the probe sampling feed FProgress, whose view drives the bar and the state label. ReleasePort
 * increments FScan and detaches the callbacks, so late events or posted checks from an earlier
 * scan are dropped. Outcome reports the scanned address, the family tag, the found addresses and
 * the Add All choice.
 */
#include "AutoDetect.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "BasePort.h"
#include "Factory.h"
#include "Platform.h"
#include "QtText.h"
#include "STCP.h"
#include "Serial.h"

namespace ui {

namespace {

// How often the bar counts the probed addresses while a scan runs; a probe
// that gets no answer takes longer than this.
constexpr uint32_t kProbeSampleMs = 100;

// A page: its caption (the hidden tab's), its instruction label, then its controls.
QWidget* MakePage(const char* name, const char* caption, const char* instruction, QVBoxLayout*& layout) {
  // The page has no parent until Wizard->addWidget takes it. The layout comes back through the
  // reference so the caller can append controls.
  auto* page = new QWidget;
  page->setObjectName(name);
  page->setWindowTitle(caption);
  layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(instruction, page));
  return page;
}

}  // namespace

// A range of 0 to 0 is the bar's busy mode and shows no text. For example, with a range of 0 to
// 254 and a value of 127, the text is "50.00% done".
QString TPercentBar::text() const {
  if (minimum() == 0 && maximum() == 0) return QString();
  const int span = maximum() - minimum();
  // Guarding the span avoids dividing by zero when minimum equals maximum.
  const double done = span > 0 ? 100.0 * (value() - minimum()) / span : 0.0;
  return QString::asprintf("%.2f%% done", done);
}

TfAutoDetect::TfAutoDetect(QWidget* parent) : QDialog(parent) {
  setObjectName("fAutoDetect");
  setWindowTitle("Controllers auto detect");
  // The dialog has no frame, so showEvent places it itself.
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setModal(true);
  setFixedSize(488, 281);

  auto* top = new QVBoxLayout(this);
  Wizard = new QStackedWidget(this);
  Wizard->setObjectName("Wizard");
  Wizard->setFrameShape(QFrame::StyledPanel);
  top->addWidget(Wizard, 1);

  QVBoxLayout* l = nullptr;
  tChoosePort = MakePage("tChoosePort", "Choose Port", "Please choose the communication port", l);
  cbPort = new QComboBox(tChoosePort);
  cbPort->setObjectName("cbPort");
  l->addWidget(cbPort);
  l->addStretch(1);

  tChooseController =
      MakePage("tChooseController", "Choose Controller", "Please choose the controllers type", l);
  cbControllerType = new QComboBox(tChooseController);
  cbControllerType->setObjectName("cbControllerType");
  // Each item's data holds the family tag as an int, and SelectedFamily reads it back.
  for (const TAutoDetectFamily& f : kAutoDetectFamilies) cbControllerType->addItem(f.Caption, int(f.Tag));
  cbControllerType->setCurrentIndex(kAutoDetectDefaultFamily);
  l->addWidget(cbControllerType);
  lNoScan = new QLabel(kNoScanText, tChooseController);
  lNoScan->setObjectName("lNoScan");
  lNoScan->setWordWrap(true);
  l->addWidget(lNoScan);
  l->addStretch(1);

  tDetecting = MakePage("tDetecting", "Detecting", "Please wait to finish autodetect", l);
  pbDetecting = new TPercentBar(tDetecting);
  pbDetecting->setObjectName("pbDetecting");
  pbDetecting->setRange(0, 254);
  pbDetecting->setValue(0);
  pbDetecting->setTextVisible(true);
  l->addWidget(pbDetecting);
  lPortState = new QLabel(tDetecting);
  lPortState->setObjectName("lPortState");
  lPortState->setTextFormat(Qt::PlainText);
  lPortState->setWordWrap(true);
  l->addWidget(lPortState);
  l->addStretch(1);

  tResults = new QWidget;
  tResults->setObjectName("tResults");
  tResults->setWindowTitle("Results");
  l = new QVBoxLayout(tResults);
  lResult = new QLabel("Found:", tResults);
  lResult->setObjectName("lResult");
  l->addWidget(lResult);
  lbResult = new QListWidget(tResults);
  lbResult->setObjectName("lbResult");
  l->addWidget(lbResult, 1);
  cbAddAll = new QCheckBox("Add All", tResults);
  cbAddAll->setObjectName("cbAddAll");
  cbAddAll->setChecked(false);
  cbAddAll->setEnabled(false);
  l->addWidget(cbAddAll);
  lAddAllNote = new QLabel(tResults);
  lAddAllNote->setObjectName("lAddAllNote");
  lAddAllNote->setTextFormat(Qt::PlainText);
  lAddAllNote->setWordWrap(true);
  lAddAllNote->setVisible(false);
  l->addWidget(lAddAllNote);

  // The order of insertion is the page order, and it must match the ap* indexes because
  // NextExecute steps to page + 1.
  for (QWidget* page : {tChoosePort, tChooseController, tDetecting, tResults}) Wizard->addWidget(page);
  Wizard->setCurrentIndex(apChoosePort);

  aCancel = new QAction("Cancel", this);
  aCancel->setObjectName("aCancel");
  aNext = new QAction("Next", this);
  aNext->setObjectName("aNext");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  bCancel = new QPushButton("Cancel", this);
  bCancel->setObjectName("bCancel");
  bCancel->setAutoDefault(false);
  bNext = new QPushButton("Next", this);
  bNext->setObjectName("bNext");
  bNext->setDefault(true);
  buttons->addWidget(bCancel);
  buttons->addWidget(bNext);
  top->addLayout(buttons);

  // Both buttons only trigger their actions, so clicks and actions run the same handlers.
  connect(bCancel, &QPushButton::clicked, aCancel, &QAction::trigger);
  connect(bNext, &QPushButton::clicked, aNext, &QAction::trigger);
  connect(aCancel, &QAction::triggered, this, [this] { CancelExecute(); });
  connect(aNext, &QAction::triggered, this, [this] { NextExecute(); });
  // Any change of port, family or page recomputes the Next button.
  connect(cbPort, &QComboBox::currentIndexChanged, this, [this] { UpdateButtons(); });
  connect(cbControllerType, &QComboBox::currentIndexChanged, this, [this] { UpdateButtons(); });
  connect(Wizard, &QStackedWidget::currentChanged, this, [this] { UpdateButtons(); });

  comm::TComPortList ports;
  // The port list is read once here. OfferSelectedPort may add one more entry later.
  comm::GetComPortList(ports);
  for (const comm::TComPortInformation& p : ports) cbPort->addItem(Q(p.cpiName));
  UpdateButtons();
}

// FAlive is reset first so the weak pointers held by the link watch and posted checks expire
// before the port is released. A port whose release is deferred then reaches nothing in the
// destroyed wizard.
TfAutoDetect::~TfAutoDetect() {
  FAlive.reset();
  ReleasePort();
}

void TfAutoDetect::OfferSelectedPort(const std::optional<std::string>& AAddress) {
  // The address is stored even when it is empty, because ShowResults uses it in AddAllAllowed.
  FSelectedPort = AAddress;
  // An empty address names no line: offering it would start a scan that
  // never opens.
  if (!AAddress || AAddress->empty()) return;
  const QString caption = Q(*AAddress);
  // The match is exact and case-sensitive. An address that is not listed is appended, then
  // selected.
  int index = cbPort->findText(caption, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) {
    cbPort->addItem(caption);
    index = cbPort->count() - 1;
  }
  cbPort->setCurrentIndex(index);
}

TAutoDetectOutcome TfAutoDetect::Outcome() const {
  TAutoDetectOutcome o;
  o.ScannedAddress = FScannedAddress;
  // After a scan, the scanned tag wins, so changing the family box afterwards does not alter the
  // result. Without a scan, the current selection's tag is used.
  if (!FScannedAddress.empty()) {
    o.FamilyTag = FScannedTag;
  } else if (const TAutoDetectFamily* f = SelectedFamily()) {
    o.FamilyTag = f->Tag;
  }
  o.Found = FFound;
  // Add All counts only when the box is both checked and enabled.
  o.AddAll = cbAddAll->isChecked() && cbAddAll->isEnabled();
  return o;
}

const TAutoDetectFamily* TfAutoDetect::SelectedFamily() const {
  // An empty box has index -1, which gives no family.
  if (cbControllerType->currentIndex() < 0) return nullptr;
  return AutoDetectFamily(static_cast<comm::TControllerType>(cbControllerType->currentData().toInt()));
}

void TfAutoDetect::UpdateButtons() {
  const int page = Wizard->currentIndex();
  const TAutoDetectFamily* family = SelectedFamily();
  // NextButtonState is the single rule for the Next button, and NextExecute applies it again.
  const TNextButtonState s = NextButtonState(page, cbPort->currentIndex() >= 0, family);
  for (QAction* a : {aNext}) {
    a->setText(s.Caption);
    a->setVisible(s.Visible);
    a->setEnabled(s.Enabled);
  }
  bNext->setText(s.Caption);
  bNext->setVisible(s.Visible);
  bNext->setEnabled(s.Enabled);
  // The no-scan note shows only for a chosen family that does not scan.
  lNoScan->setVisible(family != nullptr && !family->Scans);
}

void TfAutoDetect::showEvent(QShowEvent* e) {
  // The dialog is centred on its parent's top-level window before the base class shows it. Without
  // a parent it keeps Qt's placement.
  if (QWidget* p = parentWidget()) {
    QRect r(QPoint(0, 0), size());
    r.moveCenter(p->window()->geometry().center());
    move(r.topLeft());
  }
  QDialog::showEvent(e);
}

void TfAutoDetect::NextExecute() {
  comm::Guarded("TfAutoDetect::Next", [this] {
    const int page = Wizard->currentIndex();
    // The action can fire without the button, for example through the default button, so the rule
    // is checked again here.
    if (!NextButtonState(page, cbPort->currentIndex() >= 0, SelectedFamily()).Enabled) return;
    if (page == apResults) {
      done(kAutoDetectEnd);
      return;
    }
    Wizard->setCurrentIndex(page + 1);
    // A scan starts only on entering the detecting page.
    if (page + 1 == apDetecting) StartScan();
  });
}

void TfAutoDetect::CancelExecute() { done(kAutoDetectCancel); }

void TfAutoDetect::done(int r) {
  // Every way out, including Cancel, Esc and the results page's Next, releases the port before
  // closing.
  ReleasePort();
  QDialog::done(r);
}

void TfAutoDetect::reject() { done(kAutoDetectCancel); }

void TfAutoDetect::ReleasePort() {
  // FScan is incremented even when no port is held, so any CheckPortFailure posted with an earlier
  // number is dropped.
  ++FScan;
  if (FStateTimer) FStateTimer->Stop();
  if (FProbeTimer) FProbeTimer->Stop();
  if (!Port_) return;
  comm::Guarded("TfAutoDetect::ReleasePort", [this] {
    // No event of the released port reaches the wizard any more.
    Port_->OnAutoDetect = nullptr;
    Port_->OnPortError = nullptr;
    comm::TBasePort::Release(std::move(Port_));
  });
}

void TfAutoDetect::StartScan() {
  ReleasePort();
  const TAutoDetectFamily* family = SelectedFamily();
  // The address and tag are fixed here, so the results and Outcome describe this scan even if the
  // boxes change later.
  FScannedAddress = cbPort->currentText().toStdString();
  FScannedTag = family != nullptr ? family->Tag : 0;
  FFound.clear();
  // All state from the previous scan is cleared before deciding whether this family scans at all.
  FProgress = TScanProgress();
  FPendingFailure.reset();
  lbResult->clear();
  cbAddAll->setChecked(false);
  cbAddAll->setEnabled(false);
  lAddAllNote->setVisible(false);
  pbDetecting->setRange(0, 254);
  pbDetecting->setValue(0);
  lPortState->clear();
  if (family == nullptr || !family->Scans) return;  // "Next" is disabled for these

  std::unique_ptr<comm::TBasePort> port = comm::OpenPort(FScannedAddress, -1);
  port->OnAutoDetect = [this](comm::TBasePort* s, comm::TAutoDetectStatus st, uint8_t cur, uint8_t all) {
    PortAutoDetect(s, st, cur, all);
  };
  port->OnPortError = [this](comm::TBasePort* s, comm::TPortErrors st, uint32_t code) { PortErrorEvent(s, st, code); };
  // The port may outlive the wizard by a loop turn (its release is deferred).
  WatchLink(*port, [this, alive = std::weak_ptr<int>(FAlive)](comm::TBasePort* s) {
    if (!alive.expired()) LinkChanged(s);
  });
  // The port reports the highest address for the family. Each probe address then becomes a
  // controller, with the address used for both of MakeController's numbers.
  const uint8_t highest = port->DetectControllers(family->Tag);
  FProbeAddresses = ProbeAddresses(family->Tag, highest);
  for (uint8_t a : FProbeAddresses) port->AddController(comm::MakeController(family->Tag, a, a));
  Port_ = std::move(port);
  // The timers are created once and then reused for every later scan.
  if (!FStateTimer)
    FStateTimer = comm::Platform().CreateTimer(
        [this] { comm::Guarded("TfAutoDetect::ShowScanState", [this] { ShowScanState(); }); });
  if (!FProbeTimer)
    FProbeTimer = comm::Platform().CreateTimer(
        [this] { comm::Guarded("TfAutoDetect::SampleProbes", [this] { SampleProbes(); }); });
  FProgress.Start(FScannedAddress, comm::Platform().TickCount(), pbDetecting->maximum());
  Port_->SetActive(true);
  // A serial line is open now (or has failed); a TCP connection is under way.
  if (Port_) FProgress.SetLinkOpen(LinkOpen(*Port_), comm::Platform().TickCount());
  ShowScanState();
  // Probe sampling starts only if the port is still held.
  if (Port_) FProbeTimer->Start(kProbeSampleMs);
}

void TfAutoDetect::SampleProbes() {
  // Runs from the wizard's own timer, never inside the port's code.
  if (!Port_ || (FProgress.Phase() != spConnecting && FProgress.Phase() != spScanning)) return;
  if (Port_->AutoDetectState() != comm::adsWorking) return;
  FProgress.Probed(ProbedAddresses(*Port_, FProbeAddresses));
  ShowScanState();
  FProbeTimer->Start(kProbeSampleMs);
}

void TfAutoDetect::LinkChanged(comm::TBasePort* Sender) {
  // Events from a port other than the current one are ignored.
  if (Sender == nullptr || Sender != Port_.get()) return;
  FProgress.SetLinkOpen(LinkOpen(*Sender), comm::Platform().TickCount());
  ShowScanState();
}

void TfAutoDetect::ShowScanState() {
  const uint32_t now = comm::Platform().TickCount();
  const TScanView v = FProgress.View(now);
  lPortState->setText(Q(v.Text));
  if (v.Busy) {
    // Setting the range to 0 to 0 puts the bar in busy mode, and TPercentBar then shows no text.
    pbDetecting->setRange(0, 0);
  } else {
    pbDetecting->setRange(0, v.Maximum);
    pbDetecting->setValue(v.Position);
  }
  // NextChange gives the delay until the view's text changes. When it gives none, the state timer
  // is stopped.
  if (const auto ms = FProgress.NextChange(now))
    FStateTimer->Start(*ms);
  else
    FStateTimer->Stop();
}

void TfAutoDetect::PortAutoDetect(comm::TBasePort* Sender, comm::TAutoDetectStatus AState, uint8_t ACurrentPosition,
                                  uint8_t AAllPositions) {
  // Runs inside the port's own callback: the port is never released here.
  if (Sender == nullptr || Sender != Port_.get()) return;
  switch (AState) {
    case comm::adsWorking:
      // The port's current position out of all positions drives the bar, and the sampled probes
      // update the count.
      FProgress.Progress(ACurrentPosition, AAllPositions);
      FProgress.Probed(ProbedAddresses(*Sender, FProbeAddresses));
      ShowScanState();
      break;
    case comm::adsFinish:
      ShowResults(*Sender);
      break;
    default:
      break;
  }
}

void TfAutoDetect::ShowResults(comm::TBasePort& APort) {
  if (FStateTimer) FStateTimer->Stop();
  if (FProbeTimer) FProbeTimer->Stop();
  Wizard->setCurrentIndex(apResults);
  lResult->setText("Found:");
  lbResult->clear();
  FFound.clear();
  // Objects(i) holds a controller's address and Strings(i) its caption. Both go into the list
  // item, and FFound keeps the addresses in the same order.
  for (size_t i = 0; i < APort.DetectedControllers.Count(); ++i) {
    const auto address = static_cast<uint8_t>(APort.DetectedControllers.Objects(i));
    auto* item = new QListWidgetItem(Q(APort.DetectedControllers.Strings(i)));
    item->setData(Qt::UserRole, int(address));
    lbResult->addItem(item);
    FFound.push_back(address);
  }
  // When the scanned port is not the one offered, Add All is unchecked and disabled, and the note
  // explains why.
  const bool allowed = AddAllAllowed(FScannedAddress, FSelectedPort);
  if (!allowed) cbAddAll->setChecked(false);
  cbAddAll->setEnabled(allowed);
  lAddAllNote->setText(allowed ? QString() : Q(OtherPortText(FScannedAddress)));
  lAddAllNote->setVisible(!allowed);
  // Updating the buttons gives Next its caption for the results page.
  UpdateButtons();
}

void TfAutoDetect::PortErrorEvent(comm::TBasePort* Sender, comm::TPortErrors, uint32_t ACode) {
  // Stray bytes (201) and a failed close (203) do not end a scan.
  if (Sender == nullptr || Sender != Port_.get() || FProgress.Phase() == spFailed || ACode == 201 || ACode == 203)
    return;
  std::string reason;
  // A serial port supplies its line error and a bad TCP address gets a fixed text. Any other port
  // gives an empty reason.
  if (const auto* serial = dynamic_cast<const comm::TSerial*>(Sender)) {
    reason = serial->LastLineError();
  } else if (ACode == comm::TSTCP::kErrorBadAddress) {
    reason = "not an IPv4 address with a TCP port";
  }
  // The failure is held, not shown, until the posted check confirms the port really stopped.
  FPendingFailure = PortFailureText(FScannedAddress, ACode, reason);
  // The port switches itself off after raising the error: whether it did is
  // seen once its own code has returned.
  std::weak_ptr<int> alive = FAlive;
  // The scan number is captured so that a check posted before a release or a new scan does
  // nothing.
  const uint64_t scan = FScan;
  comm::Platform().Post([this, alive, scan] {
    if (!alive.expired()) CheckPortFailure(scan);
  });
}

void TfAutoDetect::CheckPortFailure(uint64_t AScan) {
  // Nothing happens for an old scan, a released port, an earlier failure or when no failure is
  // pending.
  if (AScan != FScan || !Port_ || FProgress.Phase() == spFailed || !FPendingFailure) return;
  // A port still active, or one that finished, shows the error did not end the scan, so it is
  // dropped.
  if (Port_->Active() || Port_->AutoDetectState() == comm::adsFinish) {
    FPendingFailure.reset();
    return;
  }
  // Otherwise the scan fails with the pending text.
  FProgress.Failed(*FPendingFailure);
  FPendingFailure.reset();
  ShowScanState();
}

}  // namespace ui
