// The tool's window on the virtual-time platform: the start (channels,
// discovery, update check), the links and the port errors.
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <filesystem>

#include "BasePort.h"
#include "MCManagment.h"
#include "FormFixture.h"
#include "NetTest.h"
#include "ScriptedPrompt.h"
#include "Serial.h"
#include "WidgetDump.h"
#include "Zarn200Sim.h"

namespace adtest {
namespace {

using autodetect::TChannelWidget;

TEST_F(FormTest, WindowAndApplicationTitle) {
  Open();
  EXPECT_EQ(w_->windowTitle(), "Corvane Autodetect Tool V1.0");
  EXPECT_EQ(w_->size(), QSize(382, 583));
  EXPECT_STREQ(autodetect::kApplicationTitle, "Corvane Search Tool");
  auto* list = w_->findChild<QScrollArea*>("AdvSmoothListBox1");
  ASSERT_NE(list, nullptr);
  auto* header = w_->findChild<QLabel*>("lHeader");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->text(), "Detected communication channels");
  EXPECT_TRUE(list->isAncestorOf(header));
}

// Serial ports sorted, then bridges in arrival order; texts and links as
// listed; an answer holding markup shows literally.
TEST_F(FormTest, ChannelsInOrderWithTheirTextsAndLinks) {
  fake_.AddSerialPort("ttyUSB0");
  fake_.AddSerialPort("ttyS0");
  AddBridge("192.168.1.60", "Second <b>bold</b>", 30ms);
  AddBridge("192.168.1.50", "First\r\n00-04-A3-00-00-01", 10ms);
  Open();
  EXPECT_EQ(Headers(), (std::vector<std::string>{"Serial ttyS0", "Serial ttyUSB0"}));
  FinishDiscovery();
  EXPECT_EQ(Headers(), (std::vector<std::string>{"Serial ttyS0", "Serial ttyUSB0", "192.168.1.50", "192.168.1.60"}));
  EXPECT_EQ(w_->BridgeSearchFailure(), nullptr);
  // One search per run: it was released after its callback.
  EXPECT_FALSE(fake_.IsUdpPortBound(autodetect::kDiscoveryPort));

  const QString dump = guitest::DumpWidgets(w_.get());
  const QString expected =
      "Form1 autodetect::TForm1 visible=1 enabled=1 \"Corvane Autodetect Tool V1.0\"\n"
      "AdvSmoothListBox1 QScrollArea visible=1 enabled=1 \"\"\n"
      "qt_scrollarea_viewport QWidget visible=1 enabled=1 \"\"\n"
      "Channels QWidget visible=1 enabled=1 \"\"\n"
      "lHeader QLabel visible=1 enabled=1 \"Detected communication channels\"\n"
      "Channel autodetect::TChannelWidget visible=1 enabled=1 \"\"\n"
      "lCategory QLabel visible=1 enabled=1 \"Serial ttyS0\"\n"
      "Item QWidget visible=1 enabled=1 \"\"\n"
      "lCaption QLabel visible=1 enabled=1 \"AutoDetect Controllers\"\n"
      "lInfo QLabel visible=1 enabled=1 \"Computer Serial Port\"\n"
      "lNotes QLabel visible=1 enabled=1 \"<a href=\\\"ttyS0\\\">Detect controllers on this line.</a>\"\n"
      "pbProgress QProgressBar visible=0 enabled=1 \"\"\n"
      "lState QLabel visible=0 enabled=1 \"\"\n";
  EXPECT_TRUE(dump.startsWith(expected)) << dump.toStdString();

  auto* usb = Channel("Serial ttyUSB0");
  EXPECT_EQ(usb->findChild<QLabel*>("lInfo")->text(), "Computer Serial Port");
  EXPECT_EQ(usb->Notes()->text(), "<a href=\"ttyUSB0\">Detect controllers on this line.</a>");

  auto* first = Channel("192.168.1.50");
  EXPECT_EQ(first->findChild<QLabel*>("lInfo")->text(), "192.168.1.50=First\r\n00-04-A3-00-00-01");
  EXPECT_EQ(first->Notes()->text(),
            "<a href=\"192.168.1.50\">Detect controllers on this line.</a>Check unit via "
            "<a href=\"http://192.168.1.50\">WEB</a>");
  auto* second = Channel("192.168.1.60");
  auto* info = second->findChild<QLabel*>("lInfo");
  EXPECT_EQ(info->textFormat(), Qt::PlainText);
  EXPECT_EQ(info->text(), "192.168.1.60=Second <b>bold</b>");
  for (auto* c : w_->Channels()) {
    EXPECT_EQ(c->Port(), nullptr);
    EXPECT_FALSE(c->Progress()->isVisible());
  }
}

TEST_F(FormTest, NoPortsAndNoBridgesListNothing) {
  Open();
  FinishDiscovery();
  EXPECT_TRUE(Headers().empty());
  EXPECT_EQ(w_->BridgeSearchFailure(), nullptr);
}

// The tool's profile lists the discovery result in arrival order, not sorted.
TEST_F(FormTest, BridgesInArrivalOrderNotSorted) {
  AddBridge("10.0.0.9", "nine", 1ms);
  AddBridge("10.0.0.10", "ten", 2ms);
  AddBridge("10.0.0.1", "one", 3ms);
  Open();
  FinishDiscovery();
  EXPECT_EQ(Headers(), (std::vector<std::string>{"10.0.0.9", "10.0.0.10", "10.0.0.1"}));
}

// ---------------------------------------------------------------------------
// Start failures and the update check (a local HTTP server).

class StartTest : public FormTest {
 protected:
  void SetUp() override { std::filesystem::create_directories(Root() / "files/Veltrana/Updates"); }
  std::filesystem::path Root() const { return dir_ / "www"; }
  void WriteVersions(const std::string& text) {
    nettest::WriteFile(Root() / "files/Veltrana/Updates/Versions.info", text);
  }
  nettest::THttpServer& StartServer(bool silent = false) {
    nettest::THttpServerOptions o;
    o.Root = Root();
    o.Log = dir_ / "requests.log";
    o.Silent = silent;
    server_ = std::make_unique<nettest::THttpServer>(o);
    return *server_;
  }
  autodetect::TForm1Options Options() const {
    auto o = LoopbackOptions();
    o.UpdateBaseUrl = "http://127.0.0.1:" + std::to_string(server_->Port());
    return o;
  }

  nettest::TTempDir dir_;
  std::unique_ptr<nettest::THttpServer> server_;
};

// A taken discovery port: the failure line takes the bridges' place, the
// serial channels stay and the update check still runs.
TEST_F(StartTest, DiscoveryBindFailureShowsALineAndTheStartGoesOn) {
  fake_.AddSerialPort("ttyS0");
  fake_.SetOnline(true);
  fake_.SetUdpBindFails("Address already in use");
  AddBridge("192.168.1.50", "never heard");
  auto& server = StartServer();
  Open(Options());
  ASSERT_NE(w_->BridgeSearchFailure(), nullptr);
  EXPECT_EQ(w_->BridgeSearchFailure()->text(), "Bridge search failed: Address already in use");
  EXPECT_EQ(w_->BridgeSearchFailure()->textFormat(), Qt::PlainText);
  EXPECT_EQ(Headers(), (std::vector<std::string>{"Serial ttyS0"}));
  fake_.RunPending();  // no discovery to wait for: the check runs on the next turn
  EXPECT_EQ(server.Requests().size(), 1u);
  FinishDiscovery();
  EXPECT_EQ(Headers(), (std::vector<std::string>{"Serial ttyS0"}));
}

TEST_F(StartTest, DiscoverySendFailureShowsTheLine) {
  fake_.SetUdpSendFails("Network is unreachable");
  StartServer();
  Open(Options());
  ASSERT_NE(w_->BridgeSearchFailure(), nullptr);
  EXPECT_EQ(w_->BridgeSearchFailure()->text(), "Bridge search failed: Network is unreachable");
}

TEST_F(StartTest, OfflineSendsNoRequest) {
  fake_.SetOnline(false);
  auto& server = StartServer();
  WriteVersions("CorvaneAutoDetect.Version=99.0.0.0\n");
  Open(Options());
  FinishDiscovery();
  EXPECT_TRUE(server.Requests().empty());
}

// The window is there at once; the check after the discovery gives up on a
// silent server after about two seconds.
TEST_F(StartTest, SilentServerIsLeftAfterAboutTwoSeconds) {
  fake_.SetOnline(true);
  auto& server = StartServer(true);
  Open(Options());
  EXPECT_TRUE(w_->isVisible());
  const auto start = std::chrono::steady_clock::now();
  FinishDiscovery();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_GE(ms, 1800);
  // Well before the check's whole limit of 10 s, which would end it otherwise.
  EXPECT_LT(ms, 8000);
  EXPECT_TRUE(w_->isVisible());
}

// The update check holds the loop while it waits for the server: it starts
// only once the discovery's window has ended, and the bridges are listed.
TEST_F(StartTest, UpdateCheckFollowsTheDiscoveryAndTheBridgesAreListed) {
  fake_.SetOnline(true);
  auto& server = StartServer();
  WriteVersions("CorvaneAutoDetect.Version=1.0.0.0\n");
  AddBridge("192.168.1.50", "BRIDGE-A", 5ms);
  AddBridge("192.168.1.51", "BRIDGE-B", 450ms);
  Open(Options());
  EXPECT_TRUE(server.Requests().empty()) << "no check while the discovery listens";
  fake_.Advance(490ms);
  fake_.RunPending();
  EXPECT_TRUE(server.Requests().empty()) << "no check while the discovery listens";
  FinishDiscovery();
  EXPECT_EQ(Headers(), (std::vector<std::string>{"192.168.1.50", "192.168.1.51"}));
  EXPECT_EQ(server.Requests().size(), 1u);
}

// The versions file is keyed by the tool's file name; a newer version shows
// the update dialog (over the window, once the discovery has ended) and asks
// nothing about a self-update.
TEST_F(StartTest, NewerVersionShowsTheDialogOnly) {
  fake_.SetOnline(true);
  auto& server = StartServer();
  guitest::TScriptedPrompt prompt;
  ui::TScopedPrompt scoped(prompt);
  struct {
    std::string versions;
    bool dialog;
  } cases[] = {
      {"CorvaneAutoDetect.Version=99.0.0.0\nCorvaneAutoDetect.Date=13.12.2026\n"
       "CorvaneAutoDetect.HTML=https://www.example.test/\n",
       true},
      {"CorvaneAutoDetect.Version=1.0.0.0\n", false},
      {"VeltranaTool.Version=99.0.0.0\nautodetect_tests.Version=99.0.0.0\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.versions);
    WriteVersions(c.versions);
    const size_t before = server.Requests().size();
    QString caption, text;
    bool windowShownFirst = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (QWidget* d = QApplication::activeModalWidget()) {
        caption = d->windowTitle();
        if (auto* l = d->findChild<QLabel*>("lMessage")) text = l->text();
        windowShownFirst = w_ != nullptr && w_->isVisible();
        d->close();
      }
    });
    closer.start(20);
    w_.reset();
    fake_.RunPending();
    Open(Options());
    FinishDiscovery();
    closer.stop();
    EXPECT_EQ(server.Requests().size(), before + 1);
    if (c.dialog) {
      EXPECT_EQ(caption, "Corvane Online Update");
      EXPECT_TRUE(text.contains("Version: 99.0.0.0 from 13.12.2026")) << text.toStdString();
      EXPECT_TRUE(windowShownFirst);
    } else {
      EXPECT_TRUE(caption.isEmpty());
    }
  }
  EXPECT_TRUE(prompt.Records().empty()) << "no self-update question";
}

// ---------------------------------------------------------------------------
// Links: WEB opens through the link check; a detect link works once; nothing
// else opens.

class TLinkSpy : public QObject {
  Q_OBJECT
 public:
  QStringList opened;
 public slots:
  void open(const QUrl& url) { opened << url.toString(); }
};

TEST_F(FormTest, Links) {
  TLinkSpy spy;
  const char* schemes[] = {"http", "https", "file", "javascript", "mailto", "ftp"};
  for (const char* s : schemes) QDesktopServices::setUrlHandler(s, &spy, "open");
  fake_.AddSerialPort("ttyS0");
  AddBridge("192.168.1.50", "bridge", 1ms);
  AddBridge("bad host", "odd sender", 2ms);
  Open();
  FinishDiscovery();
  auto* serial = Channel("Serial ttyS0");
  auto* bridge = Channel("192.168.1.50");
  auto* odd = Channel("bad host");
  ASSERT_TRUE(serial && bridge && odd);

  struct {
    TChannelWidget* channel;
    const char* anchor;
    const char* opens;  // nullptr: nothing opens
    bool scans;
  } cases[] = {
      {bridge, "http://192.168.1.50", "http://192.168.1.50", false},
      {bridge, "file:///etc/passwd?http://192.168.1.50", nullptr, false},
      {bridge, "javascript:alert('http://')", nullptr, false},
      {bridge, "http://192.168.1.51", nullptr, false},
      {serial, "http://192.168.1.50", nullptr, false},
      {serial, "ttyS1", nullptr, false},
      {odd, "http://bad host", nullptr, false},
      {serial, "ttyS0", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.anchor);
    spy.opened.clear();
    Click(c.channel, c.anchor);
    if (c.opens)
      EXPECT_EQ(spy.opened, QStringList{c.opens});
    else
      EXPECT_TRUE(spy.opened.isEmpty());
    EXPECT_EQ(c.channel->Port() != nullptr, c.scans);
  }
  // The detect link is gone once used; a second click changes nothing.
  comm::TBasePort* port = serial->Port();
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(serial->Notes()->text().isEmpty());
  Click(serial, "ttyS0");
  EXPECT_EQ(serial->Port(), port);
  EXPECT_TRUE(spy.opened.isEmpty());
  EXPECT_EQ(bridge->Port(), nullptr);
  for (const char* s : schemes) QDesktopServices::unsetUrlHandler(s);
}

// ---------------------------------------------------------------------------
// Port errors.

TEST_F(FormTest, FailedOpenShowsTheReasonAndTheLinkComesBack) {
  fake::SimLine& line = fake_.AddSerialPort("ttyUSB0");
  line.SetOpenError("Permission denied");
  Open();
  auto* c = Channel("Serial ttyUSB0");
  ClickDetect(c);
  fake_.Advance(50ms);
  EXPECT_TRUE(c->State()->isVisible());
  EXPECT_EQ(c->State()->text(), "Port error 200 on ttyUSB0: Permission denied");
  EXPECT_EQ(c->Notes()->text(), "<a href=\"ttyUSB0\">Detect controllers on this line.</a>");
  EXPECT_FALSE(c->Progress()->isVisible());
  EXPECT_EQ(c->Port(), nullptr);
  fake_.RunPending();

  // A second click starts a new scan, which now opens and finds the device.
  line.SetOpenError("");
  zsim::Zarn200Sim d2(2, *zsim::FindProfile("Zarn110-733"));
  line.Attach(d2);
  ClickDetect(c);
  ASSERT_NE(c->Port(), nullptr);
  EXPECT_TRUE(c->Notes()->text().isEmpty());
  ASSERT_TRUE(RunUntilFinished(c));
  ASSERT_EQ(c->ControllerLines().size(), 1);
  EXPECT_TRUE(c->ControllerLines()[0].startsWith("Type:Zarn110 ID:2 ")) << c->ControllerLines()[0].toStdString();
  line.Detach(d2);
}

// A device lost in the middle of a scan ends it with the line's reason.
TEST_F(FormTest, LostDeviceEndsTheScanWithTheReason) {
  fake::SimLine& line = fake_.AddSerialPort("ttyUSB0");
  Open();
  auto* c = Channel("Serial ttyUSB0");
  ClickDetect(c);
  fake_.Advance(3s);
  line.LoseDevice(fake::Micros{0}, "Input/output error");
  fake_.Advance(500ms);
  EXPECT_EQ(c->State()->text(), "Port error 202 on ttyUSB0: Input/output error");
  EXPECT_EQ(c->Port(), nullptr);
  EXPECT_FALSE(c->Notes()->text().isEmpty());
  EXPECT_NE(c->Item(), nullptr);
}

// An answer from a sender that is no IPv4 address gives no valid bridge address.
TEST_F(FormTest, BadBridgeAddressShowsError204) {
  AddBridge("bad host", "odd sender");
  Open();
  FinishDiscovery();
  auto* c = Channel("bad host");
  ClickDetect(c);
  fake_.Advance(50ms);
  EXPECT_EQ(c->State()->text(), "Port error 204 on bad host:5000: not an IPv4 address with a TCP port");
  EXPECT_EQ(c->Port(), nullptr);
  EXPECT_FALSE(c->Notes()->text().isEmpty());
}

// A bridge that never connects raises nothing: the channel says it is
// connecting, with the busy bar, and after 10 s that the bridge has not
// answered yet; the port keeps trying.
TEST_F(FormTest, BridgeThatNeverConnectsShowsTheConnectingLine) {
  fake::SimTcpEndpoint& ep = fake_.AddTcpEndpoint("192.168.1.50", 5000);
  ep.SetOutcome(fake::TcpOutcome::Hang());
  AddBridge("192.168.1.50", "bridge");
  Open();
  FinishDiscovery();
  auto* c = Channel("192.168.1.50");
  const ItemState connecting{"Connecting to 192.168.1.50:5000 ...", true, true, 0, 0};
  const ItemState noAnswer{connecting.Text + "\nNo answer from 192.168.1.50:5000 yet; still trying.", true, true, 0,
                           0};
  ClickDetect(c);
  EXPECT_EQ(StateOf(c), connecting);
  fake_.Advance(3s);
  EXPECT_TRUE(c->State()->isVisible());
  EXPECT_EQ(StateOf(c), connecting);
  EXPECT_TRUE(c->Notes()->text().isEmpty());
  EXPECT_NE(c->Port(), nullptr);
  EXPECT_GE(ep.Attempts(), 1);
  fake_.Advance(6900ms);
  EXPECT_EQ(StateOf(c), connecting) << "9.9 s";
  fake_.Advance(100ms);
  EXPECT_EQ(StateOf(c), noAnswer) << "10 s";
  fake_.Advance(60s);
  EXPECT_EQ(StateOf(c), noAnswer);
  ASSERT_NE(c->Port(), nullptr);
  EXPECT_TRUE(c->Port()->Active()) << "still trying";
}

// One long discovery answer (a whole datagram's worth on one line) keeps the
// list within the window: the item shows what fits, its tooltip the whole
// line, and every channel's links stay on screen.
TEST_F(FormTest, LongDiscoveryLineKeepsTheListWithinTheWindow) {
  fake_.AddSerialPort("ttyS0");
  const std::string longAnswer(1472 - std::string("192.168.1.50=").size(), 'W');
  AddBridge("192.168.1.50", longAnswer, 1ms);
  AddBridge("192.168.1.60", "Second bridge\r\n00-04-A3-00-00-02", 2ms);
  Open();
  FinishDiscovery();
  guitest::ProcessEvents();
  ASSERT_EQ(Headers(), (std::vector<std::string>{"Serial ttyS0", "192.168.1.50", "192.168.1.60"}));
  EXPECT_EQ(w_->width(), autodetect::kClientWidth);
  auto* area = w_->findChild<QScrollArea*>("AdvSmoothListBox1");
  QWidget* viewport = area->viewport();
  EXPECT_LE(area->widget()->width(), viewport->width());
  // Inside the viewport's width, mapped from the widget's own corners.
  const auto within = [viewport](const QWidget* wgt) {
    const QRect r(wgt->mapTo(viewport, QPoint(0, 0)), wgt->size());
    return r.left() >= 0 && r.right() < viewport->width();
  };
  for (TChannelWidget* c : w_->Channels()) {
    SCOPED_TRACE(c->Channel().Header);
    EXPECT_TRUE(within(c));
    auto* info = c->findChild<autodetect::TLineLabel*>("lInfo");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(within(info));
    // The links are shown whole.
    QLabel* notes = c->Notes();
    EXPECT_TRUE(notes->isVisible());
    EXPECT_TRUE(within(notes));
    EXPECT_GE(notes->height(), notes->heightForWidth(notes->width()));
    QString line = QString::fromStdString(c->Channel().Info);
    EXPECT_EQ(ShownToolTip(c->Item()), line.remove('\r'));
  }
  // The long line ends in an ellipsis within the width; the short ones show whole.
  auto* longInfo = Channel("192.168.1.50")->findChild<autodetect::TLineLabel*>("lInfo");
  EXPECT_EQ(longInfo->text().size(), 1472);
  const QStringList shown = longInfo->ShownLines();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].startsWith("192.168.1.50=WWW")) << shown[0].toStdString();
  EXPECT_TRUE(shown[0].endsWith(QChar(0x2026))) << shown[0].toStdString();
  EXPECT_LE(longInfo->fontMetrics().horizontalAdvance(shown[0]), longInfo->contentsRect().width());
  auto* shortInfo = Channel("192.168.1.60")->findChild<autodetect::TLineLabel*>("lInfo");
  EXPECT_EQ(shortInfo->ShownLines(), (QStringList{"192.168.1.60=Second bridge", "00-04-A3-00-00-02"}));

  // The links still work: the long bridge's detect link starts its scan.
  ClickDetect(Channel("192.168.1.50"));
  EXPECT_NE(Channel("192.168.1.50")->Port(), nullptr);
}

}  // namespace
}  // namespace adtest

#include "FormTest.moc"

namespace adtest {
namespace {

// More answering addresses than the list takes: the first ones are listed and
// one plain line after them counts the rest.
TEST_F(FormTest, AnswersBeyondTheBoundAreCountedInOneLine) {
  constexpr int kAnswers = 300;
  fake_.AddUdpPeer([this](const fake::UdpDatagram& d) {
    if (d.Port != autodetect::kDiscoveryPort || d.Bytes != autodetect::kDiscoveryQuery) return;
    for (int i = 0; i < kAnswers; ++i)
      fake_.InjectDatagram(d.FromPort, "UNIT " + std::to_string(i),
                           "10.9." + std::to_string(i / 250) + "." + std::to_string(i % 250), 5ms);
  });
  Open();
  FinishDiscovery();
  const std::vector<std::string> headers = Headers();
  ASSERT_EQ(headers.size(), comm::TUDPSearch::kMaxBridges);
  EXPECT_EQ(headers.front(), "10.9.0.0");
  EXPECT_EQ(headers.back(), "10.9.1.5");
  QLabel* ignored = w_->IgnoredAnswers();
  ASSERT_NE(ignored, nullptr);
  EXPECT_EQ(ignored->text(), "44 more answers ignored");
  EXPECT_EQ(ignored->textFormat(), Qt::PlainText);
  EXPECT_TRUE(ignored->isVisible());
  QLayout* list = w_->findChild<QWidget*>("Channels")->layout();
  EXPECT_GT(list->indexOf(ignored), list->indexOf(w_->Channels().back()));
}

TEST_F(FormTest, NoLineForIgnoredAnswersWhenAllAreListed) {
  AddBridge("192.168.1.50", "BRIDGE");
  Open();
  FinishDiscovery();
  EXPECT_EQ(w_->IgnoredAnswers(), nullptr);
}

// An answer that holds markup shows its characters in every label and
// tooltip of its channel.
TEST_F(FormTest, AnswerMarkupShowsAsCharacters) {
  AddBridge("192.168.1.70", "<h1>Big</h1>\r\n<b>MAC</b>");
  Open();
  FinishDiscovery();
  TChannelWidget* c = Channel("192.168.1.70");
  ASSERT_NE(c, nullptr);
  const QString line = "192.168.1.70=<h1>Big</h1>\n<b>MAC</b>";
  EXPECT_EQ(ShownToolTip(c->Item()), line);
  EXPECT_EQ(ShownToolTip(c->findChild<QLabel*>("lCategory")), line);
  int shown = 0;
  QList<QWidget*> widgets = c->findChildren<QWidget*>();
  widgets << c;
  for (QWidget* wgt : widgets) {
    QStringList texts{ShownToolTip(wgt)};
    if (auto* l = qobject_cast<QLabel*>(wgt)) texts << Shown(l->text(), l->textFormat());
    for (const QString& t : texts) {
      if (!t.contains("Big")) continue;
      ++shown;
      EXPECT_TRUE(t.contains("<h1>Big</h1>")) << wgt->objectName().toStdString() << ": " << t.toStdString();
      EXPECT_TRUE(t.contains("<b>MAC</b>")) << wgt->objectName().toStdString() << ": " << t.toStdString();
    }
  }
  EXPECT_GE(shown, 3);  // the info line and the two tooltips
}

}  // namespace
}  // namespace adtest
