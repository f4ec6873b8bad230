// Scans through the wizard on the virtual-time platform with simulated
// devices: what goes out on the line, the progress, the list of controllers
// found, the transport chosen by the address, cancelling, and "Add All".
#include <map>
#include <set>

#include "RFL200C.h"
#include "Rfl200cSim.h"
#include "STCP.h"
#include "Serial.h"
#include "WizardFixture.h"
#include "Zarn200.h"
#include "Zarn200Models.h"
#include "Zarn200Sim.h"

namespace wiztest {
namespace {

// The addresses of the frames written on a line, per address in order of
// writing, with the time of each write.
std::map<int, std::vector<uint64_t>> ZarnProbes(const fake::SimLine& line) {
  std::map<int, std::vector<uint64_t>> out;
  for (const fake::SimWrite& w : line.Written()) {
    const zsim::Request r = zsim::ParseRequest(w.Bytes, w.CalledUs);
    EXPECT_TRUE(r.Framed && r.CrcOk) << "a probe frame";
    out[r.Address].push_back(w.CalledUs);
  }
  return out;
}

TEST_F(WizardTest, Zarn200ScanListsTheAnsweringDevicesInAnswerOrder) {
  fake::SimLine& line = fake_.AddSerialPort("ttyUSB0");
  zsim::Zarn200Sim d1(1, *zsim::FindProfile("Zarn110-733"));
  zsim::Zarn200Sim d5(5, *zsim::FindProfile("Zarn180-740"));
  zsim::Zarn200Sim d200(200, *zsim::FindProfile("Zarn110-715"));
  for (auto* d : {&d1, &d5, &d200}) line.Attach(*d);
  Open("ttyUSB0");
  auto* bar = W<QProgressBar>("pbDetecting");
  std::vector<int> positions;
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { positions.push_back(v); });
  const uint64_t startUs = fake_.NowUs();
  StartScan("ttyUSB0", 1);
  ASSERT_NE(dynamic_cast<comm::TSerial*>(w_->Port()), nullptr);
  ASSERT_TRUE(RunUntilResults());
  const uint64_t took = fake_.NowUs() - startUs;

  // 253 probes: every address but 203 and 206.
  const auto probes = ZarnProbes(line);
  EXPECT_EQ(probes.size(), 253u);
  EXPECT_EQ(probes.count(203), 0u);
  EXPECT_EQ(probes.count(206), 0u);
  EXPECT_EQ(probes.begin()->first, 0);
  EXPECT_EQ(probes.rbegin()->first, 254);

  EXPECT_EQ(W<QLabel>("lResult")->text(), "Found:");
  EXPECT_EQ(FoundAddresses(), (std::vector<int>{1, 5, 200}));
  const auto captions = FoundCaptions();
  ASSERT_EQ(captions.size(), 3u);
  EXPECT_EQ(captions[0].rfind("Type:Zarn110 ID:001 ", 0), 0u) << captions[0];
  EXPECT_EQ(captions[1].rfind("Type:Zarn180 ID:005 ", 0), 0u) << captions[1];
  EXPECT_EQ(captions[2].rfind("Type:Zarn110 ID:200 ", 0), 0u) << captions[2];
  // The captions are the port's list, line by line.
  for (size_t i = 0; i < captions.size(); ++i) EXPECT_EQ(captions[i], w_->Port()->DetectedControllers.Strings(i));

  // The bar's maximum is the highest probe address; its position counts up.
  EXPECT_EQ(bar->maximum(), 254);
  std::vector<int> expected;
  for (int i = 1; i <= 253; ++i) expected.push_back(i);
  EXPECT_EQ(positions, expected);

  // The port is off, the line free; the scan took no longer than two
  // time-outs per probe plus a millisecond of turn each.
  EXPECT_FALSE(w_->Port()->Active());
  EXPECT_FALSE(line.HasHost());
  EXPECT_LE(took, 253ull * (2 * 150 + 1) * 1000);
  EXPECT_EQ(W<QPushButton>("bNext")->text(), "End");
  EXPECT_TRUE(W<QPushButton>("bNext")->isEnabled());

  const ui::TAutoDetectOutcome o = w_->Outcome();
  EXPECT_EQ(o.ScannedAddress, "ttyUSB0");
  EXPECT_EQ(o.FamilyTag, comm::ztZarn1XX);
  EXPECT_EQ(o.Found, (std::vector<uint8_t>{1, 5, 200}));
  EXPECT_FALSE(o.AddAll);
}

// The bar counts every probed address: while the first tries go out, long
// before the first final time-out, it stands at the addresses asked so far.
TEST_F(WizardTest, BarCountsEveryProbedAddress) {
  fake::SimLine& line = fake_.AddSerialPort("ttyUSB0");
  zsim::Zarn200Sim d5(5, *zsim::FindProfile("Zarn180-740"));
  line.Attach(d5);
  Open("ttyUSB0");
  auto* bar = W<QProgressBar>("pbDetecting");
  StartScan("ttyUSB0", 1);
  // Checked at a few points of the first pass: each address asked once.
  for (const size_t asked : {10u, 60u, 126u, 200u}) {
    SCOPED_TRACE(asked);
    ASSERT_TRUE(fake_.AdvanceUntil([&] { return ZarnProbes(line).size() >= asked; }, 200s));
    const auto probes = ZarnProbes(line);
    for (const auto& [address, writes] : probes) EXPECT_EQ(writes.size(), 1u) << "still the first pass";
    // What the bar shows a moment later, before the next address is asked.
    fake_.Advance(std::chrono::milliseconds(110));
    EXPECT_EQ(ZarnProbes(line).size(), probes.size());
    EXPECT_EQ(bar->maximum(), 254);
    EXPECT_EQ(bar->value(), static_cast<int>(probes.size()));
  }
  ASSERT_TRUE(RunUntilResults());
  EXPECT_EQ(FoundAddresses(), (std::vector<int>{5}));
}

TEST_F(WizardTest, Rfl200cScanProbesEveryAddressWithOneRetry) {
  fake::SimLine& line = fake_.AddSerialPort("ttyS0");
  Rfl200cSim d3(3), d254(254);
  line.Attach(d3);
  line.Attach(d254);
  Open("ttyS0");
  StartScan("ttyS0", 3);
  ASSERT_TRUE(RunUntilResults());
  std::map<int, std::vector<uint64_t>> sends;
  for (const auto& w : line.Written()) {
    ASSERT_GE(w.Bytes.size(), 3u);
    EXPECT_EQ(static_cast<uint8_t>(w.Bytes[2]), 0x44) << "a version read";
    sends[static_cast<uint8_t>(w.Bytes[1])].push_back(w.CalledUs);
  }
  EXPECT_EQ(sends.size(), 255u);
  for (const auto& [address, times] : sends) {
    SCOPED_TRACE(address);
    if (address == 3 || address == 254) {
      EXPECT_EQ(times.size(), 1u);
    } else {
      ASSERT_EQ(times.size(), 2u);
      EXPECT_GE(times[1] - times[0], 50000u);
      EXPECT_LE(times[1] - times[0], 52000u);
    }
  }
  EXPECT_EQ(FoundAddresses(), (std::vector<int>{3, 254}));
  for (const auto& c : FoundCaptions()) EXPECT_EQ(c.rfind("Type:RFL200C ID:", 0), 0u) << c;
  EXPECT_EQ(W<QProgressBar>("pbDetecting")->maximum(), 254);
  EXPECT_EQ(W<QProgressBar>("pbDetecting")->value(), 254) << "255 reports on a bar of 254";
  EXPECT_EQ(w_->Outcome().FamilyTag, comm::TRFL200C::kType);
}

// An address with ":" scans through a TCP port, any other through a serial port.
TEST_F(WizardTest, AddressChoosesTheTransport) {
  for (bool tcp : {true, false}) {
    SCOPED_TRACE(tcp ? "tcp" : "serial");
    fake::InstalledFakePlatform fake;
    fake::SimLine& serial = fake.AddSerialPort("ttyUSB0");
    fake::SimTcpEndpoint& bridge = fake.AddTcpEndpoint("127.0.0.1", 5000);
    fake::SimLine& line = tcp ? bridge.Line() : serial;
    zsim::Zarn200Sim dev(7, *zsim::FindProfile("Zarn110-733"));
    line.Attach(dev);
    const std::string address = tcp ? "127.0.0.1:5000" : "ttyUSB0";
    auto wizard_ = std::make_unique<ui::TfAutoDetect>();
    ui::TfAutoDetect& w = *wizard_;
    w.OfferSelectedPort(address);
    w.findChild<QPushButton*>("bNext")->click();
    w.findChild<QPushButton*>("bNext")->click();
    ASSERT_NE(w.Port(), nullptr);
    EXPECT_EQ(dynamic_cast<comm::TSTCP*>(w.Port()) != nullptr, tcp);
    EXPECT_EQ(dynamic_cast<comm::TSerial*>(w.Port()) != nullptr, !tcp);
    EXPECT_EQ(w.Port()->DBID, -1);
    auto* wizard = w.findChild<QStackedWidget*>("Wizard");
    ASSERT_TRUE(fake.AdvanceUntil([&] { return wizard->currentIndex() == ui::apResults; }, 200s));
    EXPECT_EQ(w.Outcome().Found, std::vector<uint8_t>{7});
    EXPECT_EQ(w.Outcome().ScannedAddress, address);
    EXPECT_TRUE(w.findChild<QCheckBox*>("cbAddAll")->isEnabled());
    // Only the chosen line carried the probes.
    EXPECT_FALSE(line.Written().empty());
    EXPECT_TRUE((tcp ? serial : bridge.Line()).Written().empty());
    wizard_.reset();
    fake.RunPending();
  }
}

// Page 2 says what the scan is doing: "Connecting" only while the link is
// not open (a serial line opens at once), then "Scanning" with the busy bar
// until the port's first report, which comes after one pass of time-outs,
// then the bar's figures. A bridge that drops the connection is "Connecting"
// again until it is back.
TEST_F(WizardTest, Page2ShowsWhatTheScanIsDoing) {
  fake_.AddSerialPort("ttyUSB0");
  fake::SimTcpEndpoint& bridge = fake_.AddTcpEndpoint("127.0.0.1", 5000);
  struct Case {
    const char* What;
    std::string Address;
    fake::Micros Opens;  // when the link opens after the start
  };
  const Case cases[] = {{"serial", "ttyUSB0", 0s}, {"bridge that connects late", "127.0.0.1:5000", 4s}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const bool tcp = c.Opens > 0s;
    if (tcp) bridge.QueueOutcome(fake::TcpOutcome::AcceptAfter(c.Opens));
    const Page2State connecting{"Connecting to " + c.Address + " ...", true, 0, 0};
    const Page2State scanning{"Scanning " + c.Address + " ...", true, 0, 0};
    Open(c.Address);
    const uint64_t startUs = fake_.NowUs();
    StartScan(QString::fromStdString(c.Address), 1);
    comm::TBasePort* port = w_->Port();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(Page2(), tcp ? connecting : scanning) << "at 0 s";
    if (tcp) {
      fake_.Advance(c.Opens - 100ms);
      EXPECT_EQ(Page2(), connecting) << "just before the connection";
      // The moment the link opens the line says so.
      ASSERT_TRUE(fake_.AdvanceUntil([&] { return port->IsConnected() == comm::prsConnect; }, 1s));
      EXPECT_EQ(Page2(), scanning) << "connected";
    }
    const uint64_t openUs = fake_.NowUs();
    EXPECT_EQ(openUs - startUs, static_cast<uint64_t>(c.Opens.count()));
    // The first probe ends the busy bar; from then on the bar counts every
    // address asked, long before the port reports a final time-out.
    ASSERT_TRUE(fake_.AdvanceUntil([&] { return !Page2().Busy; }, 1s));
    EXPECT_EQ(Page2(), (Page2State{scanning.Text, false, 254, 1})) << "first probe";
    EXPECT_EQ(W<QProgressBar>("pbDetecting")->text(), "0.39% done");
    fake_.Advance(20s);
    const Page2State at20 = Page2();
    EXPECT_EQ(at20.Text, scanning.Text);
    EXPECT_FALSE(at20.Busy);
    EXPECT_EQ(at20.Maximum, 254);
    EXPECT_GE(at20.Value, 100) << "a third of a minute into the first pass";
    // Every address is asked once before the first final time-out: the
    // first pass takes half a minute and more, and ends with all 253 on the bar.
    ASSERT_TRUE(fake_.AdvanceUntil([&] { return Page2().Value == 253; }, 60s));
    EXPECT_GE(fake_.NowUs() - openUs, 30'000'000u) << "every address is asked once before the first final time-out";
    EXPECT_EQ(W<QProgressBar>("pbDetecting")->text(), "99.61% done");
    if (tcp) {
      bridge.RemoteClose();
      ASSERT_TRUE(fake_.AdvanceUntil([&] { return port->IsConnected() != comm::prsConnect; }, 1s));
      EXPECT_EQ(Page2().Text, connecting.Text) << "connection lost";
      EXPECT_FALSE(Page2().Busy);
      ASSERT_TRUE(fake_.AdvanceUntil([&] { return port->IsConnected() == comm::prsConnect; }, 10s));
      EXPECT_EQ(Page2().Text, scanning.Text) << "connection back";
    }
    ASSERT_TRUE(RunUntilResults());
    EXPECT_EQ(W<QProgressBar>("pbDetecting")->maximum(), 254);
    w_.reset();
    fake_.RunPending();
  }
}

// Cancel mid-scan and closing after a finished scan: the port goes, nothing
// reaches the wizard afterwards.
TEST_F(WizardTest, CancelMidScanAndCloseAfterTheScanReleaseThePort) {
  fake::SimLine& line = fake_.AddSerialPort("ttyUSB0");
  zsim::Zarn200Sim dev(100, *zsim::FindProfile("Zarn110-733"));
  line.Attach(dev);
  Open();
  StartScan("ttyUSB0", 1);
  auto* bar = W<QProgressBar>("pbDetecting");
  // Every probe is asked once before any is asked again: the first reports
  // come after one pass of time-outs.
  fake_.Advance(45s);
  const int value = bar->value();
  EXPECT_GT(value, 0);
  W<QPushButton>("bCancel")->click();
  EXPECT_EQ(w_->result(), ui::kAutoDetectCancel);
  EXPECT_EQ(w_->Port(), nullptr);
  EXPECT_FALSE(line.HasHost());
  fake_.RunPending();
  EXPECT_EQ(fake_.PendingCount(), 0u);
  const size_t writes = line.Written().size();
  fake_.Advance(100s);
  EXPECT_EQ(line.Written().size(), writes);
  EXPECT_EQ(bar->value(), value);
  EXPECT_EQ(Page(), ui::apDetecting);
  EXPECT_EQ(W<QListWidget>("lbResult")->count(), 0);

  Open();
  StartScan("ttyUSB0", 1);
  ASSERT_TRUE(RunUntilResults());
  EXPECT_EQ(FoundAddresses(), std::vector<int>{100});
  w_->close();
  EXPECT_EQ(w_->result(), ui::kAutoDetectCancel);
  EXPECT_EQ(w_->Port(), nullptr);
  fake_.RunPending();
  EXPECT_EQ(fake_.PendingCount(), 0u);
}

// Fault 4: "Add All" only for a scan on the selected port's line; otherwise
// unchecked, disabled and page 3 says where the controllers were found.
TEST_F(WizardTest, AddAllFollowsTheSelectedPortsLine) {
  struct Case {
    const char* What;
    std::optional<std::string> Selected;
    bool Allowed;
  };
  const Case cases[] = {
      {"same port", "ttyUSB0", true},
      {"same line, other spelling", "/dev/TTYUSB0", true},
      {"another port", "ttyS0", false},
      {"no port row", std::nullopt, false},
      {"empty port address", "", false},
  };
  fake::SimLine& line = fake_.AddSerialPort("ttyUSB0");
  fake_.AddSerialPort("ttyS0");
  zsim::Zarn200Sim dev(9, *zsim::FindProfile("Zarn110-733"));
  line.Attach(dev);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Open(c.Selected);
    StartScan("ttyUSB0", 1);
    ASSERT_TRUE(RunUntilResults());
    auto* box = W<QCheckBox>("cbAddAll");
    auto* note = W<QLabel>("lAddAllNote");
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(box->isEnabled(), c.Allowed);
    EXPECT_EQ(note->isVisibleTo(w_.get()), !c.Allowed);
    EXPECT_EQ(note->text(), c.Allowed ? QString()
                                      : QString("Found on ttyUSB0. Select that port in the main window to add "
                                                "these controllers."));
    box->click();
    EXPECT_EQ(w_->Outcome().AddAll, c.Allowed);
    const auto o = w_->Outcome();
    EXPECT_EQ(ui::AddAllRows(o.Found, o.FamilyTag, {}, o.AddAll).size(), c.Allowed ? 1u : 0u);
    Next();
    EXPECT_EQ(w_->result(), ui::kAutoDetectEnd);
    w_.reset();
    fake_.RunPending();
  }
}

}  // namespace
}  // namespace wiztest
