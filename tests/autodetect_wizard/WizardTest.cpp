// The wizard's window, its opening, its buttons and result codes, the
// families without a scan, and the port failures shown on page 2.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include "STCP.h"
#include "Serial.h"
#include "WidgetDump.h"
#include "WizardFixture.h"

namespace wiztest {
namespace {

TEST_F(WizardTest, WindowAsTheUserSeesIt) {
  fake_.AddSerialPort("ttyUSB0");
  fake_.AddSerialPort("ttyS0");
  // The parent is shown at a known geometry so the dialog's centring on it can be checked.
  QWidget parent;
  parent.setGeometry(200, 150, 1000, 700);
  parent.show();
  ui::TfAutoDetect w(&parent);
  w.show();
  EXPECT_EQ(w.windowTitle(), "Controllers auto detect");
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(w.isModal());
  // The dialog has a fixed size; any change to the layout must keep 488 by 281.
  EXPECT_EQ(w.size(), QSize(488, 281));
  EXPECT_EQ(w.geometry().center(), parent.geometry().center());
  // The stacked widget lists its current page last.
  EXPECT_EQ(guitest::DumpWidgets(&w),
            "fAutoDetect ui::TfAutoDetect visible=1 enabled=1 \"Controllers auto detect\"\n"
            "Wizard QStackedWidget visible=1 enabled=1 \"\"\n"
            "tResults QWidget visible=0 enabled=1 \"\"\n"
            "lResult QLabel visible=0 enabled=1 \"Found:\"\n"
            "lbResult QListWidget visible=0 enabled=1 \"\"\n"
            "qt_scrollarea_viewport QWidget visible=0 enabled=1 \"\"\n"
            "qt_scrollarea_hcontainer QWidget visible=0 enabled=1 \"\"\n"
            "qt_scrollarea_vcontainer QWidget visible=0 enabled=1 \"\"\n"
            "cbAddAll QCheckBox visible=0 enabled=0 \"[ ] Add All\"\n"
            "lAddAllNote QLabel visible=0 enabled=1 \"\"\n"
            "tDetecting QWidget visible=0 enabled=1 \"\"\n"
            "pbDetecting ui::TPercentBar visible=0 enabled=1 \"\"\n"
            "lPortState QLabel visible=0 enabled=1 \"\"\n"
            "tChooseController QWidget visible=0 enabled=1 \"\"\n"
            "cbControllerType QComboBox visible=0 enabled=1 \"Corvane Zarn 120/150/150R/2000/Fire panel/Alarm panel\"\n"
            "lNoScan QLabel visible=0 enabled=1 \"No automatic search for this controller type.\"\n"
            "tChoosePort QWidget visible=1 enabled=1 \"\"\n"
            "cbPort QComboBox visible=1 enabled=1 \"ttyS0\"\n"
            "aCancel QAction visible=1 enabled=1 \"Cancel\"\n"
            "aNext QAction visible=1 enabled=1 \"Next\"\n"
            "bCancel QPushButton visible=1 enabled=1 \"Cancel\"\n"
            "bNext QPushButton visible=1 enabled=1 \"Next\"\n");
  // Pages in order, with their captions; the families with their tags.
  auto* wizard = w.findChild<QStackedWidget*>("Wizard");
  // Index order is the page order that Page() compares against, from apChoosePort at 0 to
  // apResults at 3.
  ASSERT_EQ(wizard->count(), 4);
  const char* pages[][2] = {{"tChoosePort", "Choose Port"},
                            {"tChooseController", "Choose Controller"},
                            {"tDetecting", "Detecting"},
                            {"tResults", "Results"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(wizard->widget(i)->objectName(), pages[i][0]);
    EXPECT_EQ(wizard->widget(i)->windowTitle(), pages[i][1]);
  }
  auto* types = w.findChild<QComboBox*>("cbControllerType");
  ASSERT_EQ(types->count(), 4);
  // Index 1 is preselected, which is why the dump shows the Corvane caption before any choice is
  // made.
  EXPECT_EQ(types->currentIndex(), 1);
  const QStringList captions = {"IDteck Zarn100", "Corvane Zarn 120/150/150R/2000/Fire panel/Alarm panel",
                                "IDteck iTDC", "IDteck RFL200C"};
  // Each item carries its family tag as int item data; the values are checked exactly as given.
  const int tags[] = {6, 11, 7, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(types->itemText(i), captions[i]);
    EXPECT_EQ(types->itemData(i).toInt(), tags[i]);
  }
  // Before any scan the bar already has maximum 254. Its text is value over maximum in percent
  // with two decimals: 127/254 gives 50.00%, 1/254 gives 0.39%.
  auto* bar = w.findChild<QProgressBar*>("pbDetecting");
  EXPECT_EQ(bar->maximum(), 254);
  EXPECT_EQ(bar->text(), "0.00% done");
  bar->setValue(127);
  EXPECT_EQ(bar->text(), "50.00% done");
  bar->setValue(1);
  EXPECT_EQ(bar->text(), "0.39% done");
  // A port exists only once a scan has started.
  EXPECT_EQ(w.Port(), nullptr);
}

// The selected port's address is offered once, selected; an empty one never.
TEST_F(WizardTest, OpeningOffersTheSelectedPortsAddress) {
  struct Case {
    const char* What;
    // Whether the case's fake platform lists ttyUSB0 and ttyS0 as the machine's ports.
    bool MachinePorts;
    std::optional<std::string> Selected;
    // The expected combo items in order: the machine's ports first, then the offered address when
    // no caption matches it.
    QStringList Items;
    QString Current;
    bool NextEnabled;
  };
  // Captions are matched exactly, case included, so "TTYUSB0" is added as a third item and
  // selected. An empty list leaves Next disabled.
  const Case cases[] = {
      {"not listed", true, "127.0.0.1:5000", {"ttyS0", "ttyUSB0", "127.0.0.1:5000"}, "127.0.0.1:5000", true},
      {"listed already", true, "ttyUSB0", {"ttyS0", "ttyUSB0"}, "ttyUSB0", true},
      {"empty address", true, "", {"ttyS0", "ttyUSB0"}, "ttyS0", true},
      {"no port row", true, std::nullopt, {"ttyS0", "ttyUSB0"}, "ttyS0", true},
      {"empty address, no machine ports", false, "", {}, "", false},
      {"other spelling is another caption", true, "TTYUSB0", {"ttyS0", "ttyUSB0", "TTYUSB0"}, "TTYUSB0", true},
  };
  for (const Case& c : cases) {
    // Each case installs its own fake platform for the wizard made inside it, so the machine's
    // ports differ from case to case.
    fake::InstalledFakePlatform fake;
    if (c.MachinePorts) {
      fake.AddSerialPort("ttyUSB0");
      fake.AddSerialPort("ttyS0");
    }
    ui::TfAutoDetect w;
    w.OfferSelectedPort(c.Selected);
    auto* cb = w.findChild<QComboBox*>("cbPort");
    QStringList items;
    for (int i = 0; i < cb->count(); ++i) items << cb->itemText(i);
    EXPECT_EQ(items, c.Items) << c.What;
    EXPECT_EQ(cb->currentText(), c.Current) << c.What;
    EXPECT_EQ(w.findChild<QPushButton*>("bNext")->isEnabled(), c.NextEnabled) << c.What;
    // Offering again adds nothing.
    w.OfferSelectedPort(c.Selected);
    EXPECT_EQ(cb->count(), c.Items.size()) << c.What;
  }
}

// Zarn100 and iTDC have no scan: "Next" stays disabled, page 1 says so, and
// no port is made even when "Next" is triggered anyway.
TEST_F(WizardTest, FamiliesWithoutAScanStartNone) {
  fake_.AddSerialPort("ttyUSB0");
  Open();
  Next();
  ASSERT_EQ(Page(), ui::apChooseController);
  auto* types = W<QComboBox>("cbControllerType");
  // The order 0, 2, 1, 3 goes from the two families without a scan to the two with one, so the
  // check covers enabling again as well as disabling.
  for (int index : {0, 2, 1, 3}) {
    types->setCurrentIndex(index);
    const bool scans = index == 1 || index == 3;
    EXPECT_EQ(W<QPushButton>("bNext")->isEnabled(), scans) << index;
    EXPECT_EQ(W<QAction>("aNext")->isEnabled(), scans) << index;
    EXPECT_EQ(W<QLabel>("lNoScan")->isVisibleTo(w_.get()), !scans) << index;
  }
  for (int index : {0, 2}) {
    types->setCurrentIndex(index);
    // Triggering the action directly goes past the disabled button. The page, the missing port and
    // the free line show that the wizard itself refuses.
    W<QAction>("aNext")->trigger();
    EXPECT_EQ(Page(), ui::apChooseController) << index;
    EXPECT_EQ(w_->Port(), nullptr) << index;
    EXPECT_FALSE(fake_.FindSerialPort("ttyUSB0")->HasHost());
  }
  // With no family selected at all, Next is also disabled.
  types->setCurrentIndex(-1);
  EXPECT_FALSE(W<QPushButton>("bNext")->isEnabled());
}

// "End" returns 5; "Cancel", Esc and closing return 2, from every page.
TEST_F(WizardTest, ResultCodes) {
  fake_.AddSerialPort("ttyUSB0");
  // Three ways of leaving on four pages makes twelve wizards. Each Open() replaces the last one,
  // which destroys it.
  enum How { kCancel, kEsc, kClose };
  for (How how : {kCancel, kEsc, kClose}) {
    for (int page : {0, 1, 2, 3}) {
      Open();
      if (page >= 1) Next();
      // The second Next starts a scan on the only port with the preselected family. Reaching page
      // 3 needs that scan to run to its results with no device on the line.
      if (page >= 2) Next();
      if (page >= 3) {
        ASSERT_TRUE(RunUntilResults());
      }
      ASSERT_EQ(Page(), page);
      switch (how) {
        case kCancel:
          W<QPushButton>("bCancel")->click();
          break;
        case kEsc: {
          // Esc is sent straight to the dialog as a key press, with no focus widget involved.
          QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
          QApplication::sendEvent(w_.get(), &esc);
          break;
        }
        case kClose:
          w_->close();
          break;
      }
      EXPECT_FALSE(w_->isVisible()) << how << " " << page;
      EXPECT_EQ(w_->result(), ui::kAutoDetectCancel) << how << " " << page;
      EXPECT_EQ(w_->Port(), nullptr) << how << " " << page;
      // A frame still on the wire reaches the line's end; then nothing is left.
      fake_.RunPending();
      fake_.Advance(1s);
      EXPECT_EQ(fake_.PendingCount(), 0u) << "nothing of the port is left " << how << " " << page;
    }
  }
  Open();
  Next();
  Next();
  ASSERT_TRUE(RunUntilResults());
  EXPECT_EQ(W<QPushButton>("bNext")->text(), "End");
  // On the results page the Next button reads "End", and clicking it closes the dialog with
  // kAutoDetectEnd.
  Next();
  EXPECT_FALSE(w_->isVisible());
  EXPECT_EQ(w_->result(), ui::kAutoDetectEnd);
  EXPECT_EQ(w_->Port(), nullptr);
}

TEST_F(WizardTest, ModalRunReturnsTheResult) {
  fake_.AddSerialPort("ttyUSB0");
  for (int expected : {ui::kAutoDetectCancel, ui::kAutoDetectEnd}) {
    w_ = std::make_unique<ui::TfAutoDetect>();
    // exec() runs its own event loop; the zero-delay timer fires inside it, so the clicks and the
    // virtual-time scan happen while exec() is still running.
    QTimer::singleShot(0, w_.get(), [&] {
      if (expected == ui::kAutoDetectCancel) {
        W<QPushButton>("bCancel")->click();
        return;
      }
      Next();
      Next();
      // ASSERT_TRUE here can only return from the lambda; exec() still needs the final Next to
      // return.
      ASSERT_TRUE(RunUntilResults());
      Next();
    });
    EXPECT_EQ(w_->exec(), expected);
  }
}

// Fault 1: a port that fails ends the scan with a line naming the address,
// the code and the link's reason; Cancel leaves and releases the port.
TEST_F(WizardTest, PortFailuresShowOnPage2) {
  struct Case {
    const char* What;
    std::string Address;
    std::function<void(fake::FakePlatform&)> Setup;
    // Whether the bar has moved before the failure; only the device lost at 45 s fails after the
    // first reports.
    bool ProgressFirst;
    QString Expected;
  };
  // Codes as shown: 200 for a refused open, 204 for an address the TCP port cannot parse (octet
  // 300), and 202 for a line lost mid-scan. Each is followed by ": " and the reason.
  const Case cases[] = {
      {"open refused", "ttyUSB0",
       [](fake::FakePlatform& f) { f.FindSerialPort("ttyUSB0")->SetOpenError("Permission denied"); }, false,
       "Port error 200 on ttyUSB0: Permission denied"},
      {"bad TCP address", "127.0.0.300:5000", [](fake::FakePlatform&) {}, false,
       "Port error 204 on 127.0.0.300:5000: not an IPv4 address with a TCP port"},
      {"device lost mid-scan", "ttyUSB0",
       [](fake::FakePlatform& f) { f.FindSerialPort("ttyUSB0")->LoseDevice(45s, "Input/output error"); }, true,
       "Port error 202 on ttyUSB0: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case gets its own fake, so the open error or device loss set up in one case does not
    // carry into the next.
    fake::InstalledFakePlatform fake;
    fake::SimLine& line = fake.AddSerialPort("ttyUSB0");
    c.Setup(fake);
    ui::TfAutoDetect w;
    w.OfferSelectedPort(c.Address);
    w.show();
    w.findChild<QPushButton*>("bNext")->click();
    w.findChild<QPushButton*>("bNext")->click();
    auto* bar = w.findChild<QProgressBar*>("pbDetecting");
    auto* state = w.findChild<QLabel*>("lPortState");
    auto* wizard = w.findChild<QStackedWidget*>("Wizard");
    ASSERT_EQ(wizard->currentIndex(), ui::apDetecting);
    // The first reports come after one pass over the probes.
    fake.Advance(50s);
    EXPECT_EQ(state->text(), c.Expected);
    EXPECT_EQ(bar->value() > 0, c.ProgressFirst);
    EXPECT_EQ(wizard->currentIndex(), ui::apDetecting);
    // After a failure Next is hidden, so Cancel is the only way out.
    EXPECT_FALSE(w.findChild<QPushButton*>("bNext")->isVisibleTo(&w));
    ASSERT_NE(w.Port(), nullptr);
    // The failed port is kept but is no longer active; only Cancel releases it.
    EXPECT_FALSE(w.Port()->Active()) << "the scan has ended";
    const int value = bar->value();
    // Another 60 s leaves the bar where it stopped: the ended scan sends no further reports.
    fake.Advance(60s);
    EXPECT_EQ(bar->value(), value);
    w.findChild<QPushButton*>("bCancel")->click();
    EXPECT_EQ(w.result(), ui::kAutoDetectCancel);
    EXPECT_EQ(w.Port(), nullptr);
    fake.RunPending();
    EXPECT_EQ(fake.PendingCount(), 0u);
    EXPECT_FALSE(line.HasHost());
  }
}

// A bridge that never connects raises no error: page 2 says the wizard is
// connecting, with the busy bar, and after 10 s that the bridge has not
// answered yet, until Cancel, which releases everything.
TEST_F(WizardTest, BridgeThatNeverConnectsShowsTheConnectingLine) {
  fake::SimTcpEndpoint& bridge = fake_.AddTcpEndpoint("127.0.0.1", 5000);
  // With Hang the connect neither completes nor fails, so no port error is ever raised.
  bridge.SetOutcome(fake::TcpOutcome::Hang());
  Open("127.0.0.1:5000");
  Next();
  Next();
  const Page2State connecting{"Connecting to 127.0.0.1:5000 ...", true, 0, 0};
  const Page2State noAnswer{connecting.Text + "\nNo answer from 127.0.0.1:5000 yet; still trying.", true, 0, 0};
  EXPECT_EQ(Page2(), connecting);
  // 9.9 s and then 0.1 s more land exactly on the 10 s mark, where the no-answer line appears. The
  // bar stays busy because no report ever comes.
  fake_.Advance(9900ms);
  EXPECT_EQ(Page2(), connecting);
  fake_.Advance(100ms);
  EXPECT_EQ(Page2(), noAnswer);
  // Even 110 s later there is still no error, and the wizard stays on page 2.
  fake_.Advance(110s);
  EXPECT_EQ(Page2(), noAnswer);
  EXPECT_EQ(Page(), ui::apDetecting);
  ASSERT_NE(dynamic_cast<comm::TSTCP*>(w_->Port()), nullptr);
  W<QPushButton>("bCancel")->click();
  EXPECT_EQ(w_->result(), ui::kAutoDetectCancel);
  EXPECT_EQ(w_->Port(), nullptr);
  fake_.RunPending();
  // The extra 60 s after Cancel would surface any reconnect attempt or timer left behind.
  fake_.Advance(60s);
  EXPECT_EQ(fake_.PendingCount(), 0u) << "no connect attempt or timer is left";
}

// Stray bytes (201) and a failed close (203) are not shown even when the
// port is off afterwards; a lost line (202) raised the same way is.
TEST_F(WizardTest, StrayBytesAndFailedCloseAreNotShown) {
  fake_.AddSerialPort("ttyUSB0");
  // Each code is raised straight on the port while the scan runs, and the port is then switched
  // off. Only 202 changes the label.
  for (uint32_t code : {201u, 203u, 202u}) {
    Open();
    Next();
    Next();
    fake_.Advance(1s);
    comm::TBasePort* port = w_->Port();
    ASSERT_NE(port, nullptr);
    const QString before = PortState();
    // Code 201 is raised as peNotExpectReceiving, while 202 and 203 are raised as pePortError.
    port->PortError(port, code == 201 ? comm::peNotExpectReceiving : comm::pePortError, code);
    port->SetActive(false);
    fake_.RunPending();
    // The 202 line has no ": reason" part, because this call gives no reason text.
    EXPECT_EQ(PortState(), code == 202 ? QString("Port error 202 on ttyUSB0") : before) << code;
    w_.reset();
    fake_.RunPending();
  }
}

}  // namespace
}  // namespace wiztest
