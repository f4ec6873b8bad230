// Scans through the tool's window in virtual time with simulated Zarn200
// devices: the probes on the line, the progress, the lines listed, the
// transport of a bridge, and scans running side by side.
#include <map>

#include "BasePort.h"
#include "FormFixture.h"
#include "STCP.h"
#include "Serial.h"
#include "Zarn200Sim.h"

namespace adtest {
namespace {

// Write times per bus address of the Zarn200 frames written on a line.
std::map<int, std::vector<uint64_t>> ZarnProbes(const std::vector<fake::SimWrite>& writes) {
  std::map<int, std::vector<uint64_t>> out;
  for (const fake::SimWrite& w : writes) {
    const zsim::Request r = zsim::ParseRequest(w.Bytes, w.CalledUs);
    EXPECT_TRUE(r.Framed && r.CrcOk) << "a probe frame";
    out[r.Address].push_back(w.CalledUs);
  }
  return out;
}

std::vector<std::string> Lines(const autodetect::TChannelWidget* c) {
  std::vector<std::string> out;
  for (const QString& s : c->ControllerLines()) out.push_back(s.toStdString());
  return out;
}

TEST_F(FormTest, SerialScanFindsTheAddressesUpTo127InAnswerOrder) {
  fake::SimLine& line = fake_.AddSerialPort("ttyUSB0");
  zsim::Zarn200Sim d1(1, *zsim::FindProfile("Zarn110-733"));
  zsim::Zarn200Sim d5(5, *zsim::FindProfile("Zarn180-740"));
  zsim::Zarn200Sim d200(200, *zsim::FindProfile("Zarn110-715"));
  for (auto* d : {&d1, &d5, &d200}) line.Attach(*d);
  Open();
  auto* c = Channel("Serial ttyUSB0");
  BarRecord bar;
  bar.Watch(c->Progress());
  ClickDetect(c);
  ASSERT_NE(dynamic_cast<comm::TSerial*>(c->Port()), nullptr);
  EXPECT_EQ(c->Port()->Address, "ttyUSB0");
  ASSERT_TRUE(RunUntilFinished(c));

  // Exactly the addresses 0..127; a silent probe waits 100 ms before the
  // next frame goes out.
  const auto probes = ZarnProbes(line.Written());
  const auto& writes = line.Written();
  for (size_t i = 0; i + 1 < writes.size() && i < 20; ++i) {
    const int address = zsim::ParseRequest(writes[i].Bytes).Address;
    if (address == 1 || address == 5) continue;
    SCOPED_TRACE(address);
    EXPECT_GE(writes[i + 1].CalledUs - writes[i].CalledUs, 100000u);
    EXPECT_LE(writes[i + 1].CalledUs - writes[i].CalledUs, 102000u);
  }
  EXPECT_EQ(probes.size(), 128u);
  EXPECT_EQ(probes.begin()->first, 0);
  EXPECT_EQ(probes.rbegin()->first, 127);
  EXPECT_EQ(probes.count(200), 0u);
  EXPECT_EQ(probes.at(0).size(), 2u) << "one retry";
  EXPECT_EQ(probes.at(1).size(), 1u);

  // Two lines in the tool's description form, the header stays, the item is gone.
  const auto lines = Lines(c);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Type:Zarn110 ID:1 Hardware:", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("Type:Zarn180 ID:5 Hardware:", 0), 0u) << lines[1];
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], c->Port()->DetectedControllers.Strings(i));
  EXPECT_EQ(c->findChild<QLabel*>("lCategory")->text(), "Serial ttyUSB0");
  EXPECT_EQ(c->Item(), nullptr);

  // The bar's maximum is 127 while 128 probes report: it stops at 127.
  ASSERT_FALSE(bar.Values.empty());
  for (int m : bar.Maxima) EXPECT_EQ(m, 127);
  std::vector<int> expected;
  for (int i = 1; i <= 127; ++i) expected.push_back(i);
  EXPECT_EQ(bar.Values, expected);

  // The port switched itself off and closed the line; it stays with its channel.
  EXPECT_FALSE(c->Port()->Active());
  EXPECT_FALSE(line.HasHost());
  for (auto* d : {&d1, &d5, &d200}) line.Detach(*d);
}

TEST_F(FormTest, ScanThatFindsNothingLeavesTheHeaderAlone) {
  fake_.AddSerialPort("ttyS0");
  Open();
  auto* c = Channel("Serial ttyS0");
  ClickDetect(c);
  ASSERT_TRUE(RunUntilFinished(c));
  EXPECT_TRUE(Lines(c).empty());
  EXPECT_EQ(c->findChild<QLabel*>("lCategory")->text(), "Serial ttyS0");
  EXPECT_EQ(Headers(), (std::vector<std::string>{"Serial ttyS0"}));
}

// Two channels scan at once; whichever ends first, every report and result
// stays in its own channel.
TEST_F(FormTest, ConcurrentScansStayInTheirOwnChannels) {
  for (bool firstEndsFirst : {true, false}) {
    SCOPED_TRACE(firstEndsFirst ? "A ends first" : "B ends first");
    fake::InstalledFakePlatform fake;
    fake.SetOnline(false);
    fake::SimLine& a = fake.AddSerialPort("ttyS0");
    fake::SimLine& b = fake.AddSerialPort("ttyUSB0");
    zsim::Zarn200Sim a3(3, *zsim::FindProfile("Zarn110-733"));
    zsim::Zarn200Sim b7(7, *zsim::FindProfile("Zarn180-740"));
    zsim::Zarn200Sim b9(9, *zsim::FindProfile("Zarn160-710"));
    a.Attach(a3);
    b.Attach(b7);
    b.Attach(b9);
    {
      autodetect::TForm1 w(LoopbackOptions());
      const auto channels = w.Channels();
      ASSERT_EQ(channels.size(), 2);
      auto* ca = channels[0];
      auto* cb = channels[1];
      ASSERT_EQ(ca->Channel().Header, "Serial ttyS0");
      BarRecord barA, barB;
      barA.Watch(ca->Progress());
      barB.Watch(cb->Progress());
      ClickDetect(firstEndsFirst ? ca : cb);
      fake.Advance(3s);
      ClickDetect(firstEndsFirst ? cb : ca);
      auto* early = firstEndsFirst ? ca : cb;
      auto* late = firstEndsFirst ? cb : ca;
      ASSERT_TRUE(fake.AdvanceUntil([&] { return early->Item() == nullptr; }, 120s));
      EXPECT_NE(late->Item(), nullptr) << "the later scan is still running";
      ASSERT_TRUE(fake.AdvanceUntil([&] { return late->Item() == nullptr; }, 120s));

      const auto linesA = Lines(ca), linesB = Lines(cb);
      ASSERT_EQ(linesA.size(), 1u);
      EXPECT_EQ(linesA[0].rfind("Type:Zarn110 ID:3 ", 0), 0u) << linesA[0];
      ASSERT_EQ(linesB.size(), 2u);
      EXPECT_EQ(linesB[0].rfind("Type:Zarn180 ID:7 ", 0), 0u) << linesB[0];
      EXPECT_EQ(linesB[1].rfind("Type:Zarn160 ID:9 ", 0), 0u) << linesB[1];
      std::vector<int> expected;
      for (int i = 1; i <= 127; ++i) expected.push_back(i);
      EXPECT_EQ(barA.Values, expected);
      EXPECT_EQ(barB.Values, expected);
      EXPECT_EQ(ZarnProbes(a.Written()).size(), 128u);
      EXPECT_EQ(ZarnProbes(b.Written()).size(), 128u);
      EXPECT_EQ(w.Channels().size(), 2);
    }
    fake.RunPending();
    a.Detach(a3);
    b.Detach(b7);
    b.Detach(b9);
  }
}

TEST_F(FormTest, BridgeScanGoesThroughTcpToPort5000) {
  fake::SimTcpEndpoint& ep = fake_.AddTcpEndpoint("192.168.1.50", 5000);
  zsim::Zarn200Sim d4(4, *zsim::FindProfile("Zarn130-715"));
  ep.Line().Attach(d4);
  AddBridge("192.168.1.50", "bridge");
  Open();
  FinishDiscovery();
  auto* c = Channel("192.168.1.50");
  ClickDetect(c);
  ASSERT_NE(dynamic_cast<comm::TSTCP*>(c->Port()), nullptr);
  EXPECT_EQ(c->Port()->Address, "192.168.1.50:5000");
  ASSERT_TRUE(RunUntilFinished(c));
  EXPECT_GE(ep.Attempts(), 1);
  EXPECT_EQ(ZarnProbes(ep.Line().Written()).size(), 128u);
  const auto lines = Lines(c);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Type:Zarn130 ID:4 ", 0), 0u) << lines[0];
  ep.Line().Detach(d4);
}

// The channel item says what the scan is doing: "Connecting" only while the
// link is not open (a serial line opens at once), then "Scanning" with the
// busy bar until the port's first report, which comes after one pass of
// time-outs, then the bar's figures.
TEST_F(FormTest, ItemShowsWhatTheScanIsDoing) {
  fake_.AddSerialPort("ttyUSB0");
  fake::SimTcpEndpoint& ep = fake_.AddTcpEndpoint("192.168.1.50", 5000);
  ep.SetOutcome(fake::TcpOutcome::AcceptAfter(3s));
  AddBridge("192.168.1.50", "bridge");
  Open();
  FinishDiscovery();
  struct Case {
    const char* Channel;
    std::string Address;
    fake::Micros Opens;  // when the link opens after the click
  };
  const Case cases[] = {{"Serial ttyUSB0", "ttyUSB0", 0s}, {"192.168.1.50", "192.168.1.50:5000", 3s}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Channel);
    const bool tcp = c.Opens > 0s;
    const ItemState connecting{"Connecting to " + c.Address + " ...", true, true, 0, 0};
    const ItemState scanning{"Scanning " + c.Address + " ...", true, true, 0, 0};
    auto* item = Channel(c.Channel);
    EXPECT_EQ(StateOf(item), ItemState{}) << "before the click";
    const uint64_t startUs = fake_.NowUs();
    ClickDetect(item);
    comm::TBasePort* port = item->Port();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(StateOf(item), tcp ? connecting : scanning) << "at 0 s";
    if (tcp) {
      fake_.Advance(c.Opens - 100ms);
      EXPECT_EQ(StateOf(item), connecting) << "just before the connection";
      // The moment the link opens the line says so.
      ASSERT_TRUE(fake_.AdvanceUntil([&] { return port->IsConnected() == comm::prsConnect; }, 1s));
      EXPECT_EQ(StateOf(item), scanning) << "connected";
    }
    const uint64_t openUs = fake_.NowUs();
    EXPECT_EQ(openUs - startUs, static_cast<uint64_t>(c.Opens.count()));
    fake_.Advance(8s);
    EXPECT_EQ(StateOf(item), scanning) << "no report yet";
    ASSERT_TRUE(fake_.AdvanceUntil([&] { return !StateOf(item).Busy; }, 30s));
    EXPECT_GE(fake_.NowUs() - openUs, 12'000'000u) << "every address is asked once before the first final time-out";
    EXPECT_EQ(StateOf(item), (ItemState{scanning.Text, true, false, 127, 1})) << "first report";
    ASSERT_TRUE(RunUntilFinished(item));
  }
}

// Closing the window during a scan frees the port once the deferred calls have run.
TEST_F(FormTest, ClosingDuringAScanReleasesThePort) {
  fake::SimLine& line = fake_.AddSerialPort("ttyS0");
  Open();
  ClickDetect(Channel("Serial ttyS0"));
  fake_.Advance(1s);
  EXPECT_TRUE(line.HasHost());
  w_.reset();
  fake_.RunPending();
  EXPECT_FALSE(line.HasHost());
  const size_t writes = line.Written().size();
  fake_.Advance(5s);
  EXPECT_EQ(line.Written().size(), writes);
}

}  // namespace
}  // namespace adtest
