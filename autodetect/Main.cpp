#include "Main.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

#include "BasePort.h"
#include "Factory.h"
#include "MCManagment.h"
#include "Platform.h"
#include "QtText.h"
#include "STCP.h"
#include "Serial.h"
#include "Trace.h"

namespace autodetect {

namespace {

constexpr const char* kCategory = "TForm1";

using ui::Q;

QLabel* PlainLabel(const std::string& text, const char* name, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setText(Q(text));
  return l;
}

// A tooltip shows rich text when its text looks like markup: a text from a
// discovery answer is handed over as rich text that shows its characters.
QString PlainToolTip(const std::string& text) {
  if (text.empty()) return QString();
  QString plain = Q(text);
  plain.remove('\r');
  return Qt::convertFromPlainText(plain, Qt::WhiteSpaceNormal);
}

}  // namespace

// ---------------------------------------------------------------------------
// TLineLabel

TLineLabel::TLineLabel(const QString& AText, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setText(AText);
}

QStringList TLineLabel::Lines() const {
  QStringList lines = text().split('\n');
  for (QString& line : lines)
    if (line.endsWith('\r')) line.chop(1);
  return lines;
}

QSize TLineLabel::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  return {m.left() + m.right(), m.top() + m.bottom() + static_cast<int>(Lines().size()) * fontMetrics().lineSpacing()};
}

QStringList TLineLabel::ShownLines() const {
  QStringList out;
  const int width = contentsRect().width();
  for (const QString& line : Lines()) out << fontMetrics().elidedText(line, Qt::ElideRight, width);
  return out;
}

void TLineLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect r = contentsRect();
  const int step = fontMetrics().lineSpacing();
  int y = r.top();
  for (const QString& line : ShownLines()) {
    style()->drawItemText(&painter, QRect(r.left(), y, r.width(), step), Qt::AlignLeft | Qt::AlignVCenter, palette(),
                          isEnabled(), line, foregroundRole());
    y += step;
  }
}

// ---------------------------------------------------------------------------
// TChannelWidget

TChannelWidget::TChannelWidget(TForm1& AForm, TChannel AChannel, QWidget* parent)
    : QFrame(parent), FForm(AForm), FChannel(std::move(AChannel)) {
  setObjectName("Channel");
  setFrameShape(QFrame::StyledPanel);
  FLayout = new QVBoxLayout(this);
  FLayout->setContentsMargins(6, 4, 6, 4);
  FLayout->setSpacing(2);

  FHeader = new TLineLabel(Q(FChannel.Header), this);
  FHeader->setObjectName("lCategory");
  QFont bold = FHeader->font();
  bold.setBold(true);
  FHeader->setFont(bold);
  FHeader->setToolTip(PlainToolTip(FChannel.Lookup));
  FLayout->addWidget(FHeader);

  FItem = new QWidget(this);
  FItem->setObjectName("Item");
  FItem->setMinimumHeight(60);
  // An answer's line may be longer than the window is wide: the item shows
  // what fits and the whole line here.
  FItem->setToolTip(PlainToolTip(FChannel.Info));
  auto* item = new QVBoxLayout(FItem);
  item->setContentsMargins(8, 0, 0, 0);
  item->setSpacing(2);
  item->addWidget(PlainLabel(kItemCaption, "lCaption", FItem));
  auto* info = new TLineLabel(Q(FChannel.Info), FItem);
  info->setObjectName("lInfo");
  item->addWidget(info);
  FNotes = new QLabel(FItem);
  FNotes->setObjectName("lNotes");
  FNotes->setTextFormat(Qt::RichText);
  FNotes->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  FNotes->setWordWrap(true);
  FNotes->setOpenExternalLinks(false);
  FNotes->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  item->addWidget(FNotes);
  FProgress = new QProgressBar(FItem);
  FProgress->setObjectName("pbProgress");
  FProgress->setFormat("%p%");
  FProgress->setRange(0, 0);
  FProgress->setVisible(false);
  item->addWidget(FProgress);
  FState = PlainLabel("", "lState", FItem);
  FState->setVisible(false);
  item->addWidget(FState);
  FLayout->addWidget(FItem);
  ShowLinks(true);

  connect(FNotes, &QLabel::linkActivated, this,
          [this](const QString& link) { FForm.AdvSmoothListBox1ItemAnchorClick(this, link); });
}

TChannelWidget::~TChannelWidget() {
  FAlive.reset();
  ReleasePort();
}

QStringList TChannelWidget::ControllerLines() const {
  QStringList out;
  for (QLabel* l : findChildren<QLabel*>("lController", Qt::FindDirectChildrenOnly)) out << l->text();
  return out;
}

void TChannelWidget::ShowLinks(bool AShown) {
  if (FNotes != nullptr) FNotes->setText(AShown ? Q(NotesHtml(FChannel)) : QString());
}

void TChannelWidget::SetState(const QString& AText) {
  if (FState == nullptr) return;
  FState->setText(AText);
  FState->setVisible(!AText.isEmpty());
}

void TChannelWidget::ShowScanState() {
  if (!FItem) return;
  const uint32_t now = comm::Platform().TickCount();
  const ui::TScanView v = FScanState.View(now);
  SetState(Q(v.Text));
  FProgress->setVisible(v.Phase == ui::spConnecting || v.Phase == ui::spScanning);
  if (v.Busy) {
    FProgress->setRange(0, 0);
  } else {
    FProgress->setRange(0, v.Maximum);
    FProgress->setValue(v.Position);
  }
  if (const auto ms = FScanState.NextChange(now))
    FStateTimer->Start(*ms);
  else
    FStateTimer->Stop();
}

void TChannelWidget::AddControllerLine(const std::string& AText) {
  QLabel* line = PlainLabel(AText, "lController", this);
  FLayout->addWidget(line);
  line->show();
}

void TChannelWidget::RemoveItem() {
  if (!FItem) return;
  delete FItem.data();
  FNotes = nullptr;
  FProgress = nullptr;
  FState = nullptr;
}

void TChannelWidget::ReleasePort() {
  ++FScan;
  FPendingFailure.clear();
  if (FStateTimer) FStateTimer->Stop();
  if (!FPort) return;
  comm::Guarded("TChannelWidget::ReleasePort", [this] {
    // No event of the released port reaches the channel any more.
    FPort->OnAutoDetect = nullptr;
    FPort->OnPortError = nullptr;
    comm::TBasePort::Release(std::move(FPort));
  });
}

// ---------------------------------------------------------------------------
// TForm1

TForm1::TForm1(TForm1Options AOptions, QWidget* parent) : QWidget(parent), FOptions(std::move(AOptions)) {
  setObjectName("Form1");
  setWindowTitle(kWindowCaption);
  resize(kClientWidth, kClientHeight);

  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  AdvSmoothListBox1 = new QScrollArea(this);
  AdvSmoothListBox1->setObjectName("AdvSmoothListBox1");
  AdvSmoothListBox1->setWidgetResizable(true);
  AdvSmoothListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FContent = new QWidget;
  FContent->setObjectName("Channels");
  FList = new QVBoxLayout(FContent);
  FList->setContentsMargins(4, 4, 4, 4);
  FList->setSpacing(4);
  auto* header = new QLabel(FContent);
  header->setObjectName("lHeader");
  header->setTextFormat(Qt::PlainText);
  header->setText(kListHeader);
  header->setAlignment(Qt::AlignHCenter);
  QFont f = header->font();
  f.setPointSize(14);
  header->setFont(f);
  FList->addWidget(header);
  FList->addStretch(1);
  AdvSmoothListBox1->setWidget(FContent);
  top->addWidget(AdvSmoothListBox1);

  comm::Guarded("TForm1::FormCreate", [this] { FormCreate(); });
}

TForm1::~TForm1() {
  FAlive.reset();
  // The search's timer and endpoint go with it; its callback can no longer come.
  FSearch.reset();
}

QList<TChannelWidget*> TForm1::Channels() const {
  return FContent->findChildren<TChannelWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

TChannelWidget* TForm1::FindChannel(const QString& AHeader) const {
  for (TChannelWidget* c : Channels())
    if (Q(c->Channel().Header) == AHeader) return c;
  return nullptr;
}

TChannelWidget* TForm1::AddChannel(const TChannel& AChannel) {
  auto* c = new TChannelWidget(*this, AChannel, FContent);
  FList->insertWidget(FList->count() - 1, c);  // before the closing stretch
  c->show();  // at once, also when the list is already on screen
  return c;
}

void TForm1::FormCreate() {
  // Serial channels, in the port list's order.
  comm::TComPortList ports;
  comm::GetComPortList(ports);
  for (const comm::TComPortInformation& p : ports) AddChannel(SerialChannel(p.cpiName));

  // The discovery: the query goes out at once; a failure to bind or send
  // leaves LastError() set and no callback comes, so it is shown in place of
  // the bridges and the start goes on.
  FSearch = std::make_unique<comm::TUDPSearch>(FOptions.DiscoveryBindPort, kDiscoveryQuery, kDiscoveryWindowMs,
                                               FOptions.DiscoveryTarget, FOptions.DiscoveryTargetPort);
  if (!FSearch->LastError().empty()) {
    const std::string text = BridgeSearchFailedText(FSearch->LastError());
    comm::trace::Warning(kCategory, text);
    FBridgeSearchFailed = PlainLabel(text, "lBridgeSearchFailed", FContent);
    FList->insertWidget(FList->count() - 1, FBridgeSearchFailed);
    FBridgeSearchFailed->show();
    FSearch.reset();
    StartUpdateCheck();
  } else {
    // The update check follows the discovery's end (ShowSearchResults): it
    // holds the loop while it waits, and no answer may wait behind it.
    FSearch->SetOnSearchNotify([this](comm::TUDPSearch* Sender) { ShowSearchResults(Sender); });
  }
}

void TForm1::StartUpdateCheck() {
  std::weak_ptr<int> alive = FAlive;
  comm::Platform().Post([this, alive] {
    if (!alive.expired()) RunUpdateCheck();
  });
}

void TForm1::RunUpdateCheck() {
  update::TUpdateConfig config;
  config.BaseUrl = FOptions.UpdateBaseUrl;
  // The check waits in the running loop and leaves the versions file after
  // 2 s of silence or 10 s in all, so a server that never answers cannot hold
  // the start.
  std::weak_ptr<int> alive = FAlive;
  update::TWebUpdate check(config, FOptions.ProgramFile);
  if (alive.expired() || !check.AvailableUpdate()) return;
  // The dialog is the only effect: the tool offers no self-update.
  update::TUpdateDialog dialog(check.AppServerVersion(), check.AppServerDate(), check.AppServerHTML(), this);
  dialog.exec();
}

void TForm1::ShowSearchResults(comm::TUDPSearch* Sender) {
  if (Sender == nullptr || Sender != FSearch.get()) return;
  if (Sender->DetectedCount() > 0) FPendingBridges = BridgeChannels(Sender->DetectedAsStringList());
  FNextBridge = 0;
  FIgnoredText = comm::TUDPSearch::IgnoredAnswersText(Sender->IgnoredCount());
  // One search per run: it goes once this callback has returned.
  std::weak_ptr<int> alive = FAlive;
  comm::Platform().Post([this, alive] {
    if (!alive.expired()) FSearch.reset();
  });
  AddPendingBridges();
}

void TForm1::AddPendingBridges() {
  // A few channels per turn: the window keeps painting while a long result
  // is listed.
  for (size_t n = 0; n < kBridgesPerTurn && FNextBridge < FPendingBridges.size(); ++n)
    AddChannel(FPendingBridges[FNextBridge++]);
  if (FNextBridge < FPendingBridges.size()) {
    std::weak_ptr<int> alive = FAlive;
    comm::Platform().Post([this, alive] {
      if (!alive.expired()) AddPendingBridges();
    });
    return;
  }
  FPendingBridges.clear();
  if (!FIgnoredText.empty()) {
    comm::trace::Warning(kCategory, FIgnoredText);
    FIgnoredAnswers = PlainLabel(FIgnoredText, "lIgnoredAnswers", FContent);
    FList->insertWidget(FList->count() - 1, FIgnoredAnswers);
    FIgnoredAnswers->show();
  }
  StartUpdateCheck();
}

void TForm1::AdvSmoothListBox1ItemAnchorClick(TChannelWidget* AItem, const QString& AAnchor) {
  comm::Guarded("TForm1::AnchorClick", [&] {
    if (AItem == nullptr) return;
    const std::string anchor = AAnchor.toStdString();
    switch (AnchorAction(AItem->Channel(), anchor)) {
      case aaOpenWeb:
        // The target is built from the answer's sender address: still checked.
        update::OpenUpdateLink(AAnchor);
        break;
      case aaDetect:
        if (AItem->Port() != nullptr) return;
        AItem->ShowLinks(false);
        StartLineDetection(AItem, anchor);
        break;
      case aaNone:
        break;
    }
  });
}

void TForm1::StartLineDetection(TChannelWidget* AItem, const std::string& AAnchor) {
  if (AItem == nullptr || AItem->FPort || !AItem->FItem || AAnchor != AItem->Channel().DetectTarget) return;
  const std::string address = ScanAddress(AItem->Channel(), FOptions.BridgePort);
  std::unique_ptr<comm::TBasePort> port = comm::OpenPort(address, -1);
  ++AItem->FScan;
  AItem->FPendingFailure.clear();
  QPointer<TChannelWidget> item(AItem);
  port->OnAutoDetect = [this, item](comm::TBasePort* s, comm::TAutoDetectStatus st, uint8_t cur, uint8_t all) {
    if (item) LineAutoDetect(item, s, st, cur, all);
  };
  port->OnPortError = [this, item](comm::TBasePort* s, comm::TPortErrors, uint32_t code) {
    if (item) PortErrorEvent(item, s, code);
  };
  ui::WatchLink(*port, [item](comm::TBasePort* s) {
    if (!item || s != item->Port()) return;
    item->FScanState.SetLinkOpen(ui::LinkOpen(*s), comm::Platform().TickCount());
    item->ShowScanState();
  });
  const uint8_t highest = port->DetectControllers(kScanControllerType);
  for (unsigned a = 0; a <= highest; ++a) port->AddController(comm::MakeController(kScanControllerType, a, a));
  AItem->FPort = std::move(port);
  if (!AItem->FStateTimer)
    AItem->FStateTimer = comm::Platform().CreateTimer([item] {
      comm::Guarded("TChannelWidget::ShowScanState", [item] {
        if (item) item->ShowScanState();
      });
    });
  AItem->FScanState.Start(address, comm::Platform().TickCount());
  AItem->FPort->SetActive(true);
  // A serial line is open now (or has failed); a TCP connection is under way.
  if (AItem->FPort) AItem->FScanState.SetLinkOpen(ui::LinkOpen(*AItem->FPort), comm::Platform().TickCount());
  AItem->ShowScanState();
}

void TForm1::LineAutoDetect(TChannelWidget* AItem, comm::TBasePort* Sender, comm::TAutoDetectStatus AState,
                            uint8_t ACurrentPosition, uint8_t AAllPositions) {
  // Runs inside the port's own callback: the port is never released here.
  if (AItem == nullptr || Sender == nullptr || Sender != AItem->Port() || !AItem->FItem) return;
  switch (AState) {
    case comm::adsWorking:
      AItem->ShowLinks(false);
      AItem->FScanState.Progress(ACurrentPosition, AAllPositions);
      AItem->ShowScanState();
      break;
    case comm::adsFinish: {
      AItem->FStateTimer->Stop();
      AItem->FProgress->setVisible(false);
      for (size_t i = 0; i < Sender->DetectedControllers.Count(); ++i)
        AItem->AddControllerLine(Sender->DetectedControllers.Strings(i));
      // The item goes on a later turn; the port switches itself off after
      // this report and stays with its channel until the window goes.
      QPointer<TChannelWidget> item(AItem);
      const uint64_t scan = AItem->FScan;
      comm::Platform().Post([item, scan] {
        if (item && item->FScan == scan) item->RemoveItem();
      });
      break;
    }
    default:
      break;
  }
}

void TForm1::PortErrorEvent(TChannelWidget* AItem, comm::TBasePort* Sender, uint32_t ACode) {
  if (Sender == nullptr || Sender != AItem->Port() || !ErrorEndsScan(ACode)) return;
  std::string reason;
  if (const auto* serial = dynamic_cast<const comm::TSerial*>(Sender))
    reason = serial->LastLineError();
  else if (ACode == comm::TSTCP::kErrorBadAddress)
    reason = kBadAddressReason;
  AItem->FPendingFailure = PortFailureText(Sender->Address, ACode, reason);
  // The port switches itself off after raising the error: whether it did is
  // seen once its own code has returned.
  QPointer<TChannelWidget> item(AItem);
  const uint64_t scan = AItem->FScan;
  comm::Platform().Post([this, item, scan] {
    if (item) CheckPortFailure(item, scan);
  });
}

void TForm1::CheckPortFailure(TChannelWidget* AItem, uint64_t AScan) {
  if (AScan != AItem->FScan || !AItem->FPort || AItem->FPendingFailure.empty() || !AItem->FItem) return;
  if (AItem->FPort->Active() || AItem->FPort->AutoDetectState() == comm::adsFinish) {
    AItem->FPendingFailure.clear();
    return;
  }
  const std::string text = AItem->FPendingFailure;
  comm::trace::Warning(kCategory, text);
  AItem->ReleasePort();
  AItem->FScanState.Failed(text);
  AItem->ShowScanState();
  // The link comes back: the installer can try again.
  AItem->ShowLinks(true);
}

}  // namespace autodetect
