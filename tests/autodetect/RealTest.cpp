// The tool's window on the Qt platform over real loopback sockets: a bridge
// that answers the discovery on 127.0.0.1 and the Zarn200 simulator behind a
// TCP bridge given to the window as its bridge port.
#include <gtest/gtest.h>

#include <QLabel>

#include "BasePort.h"
#include "CommProfile.h"
#include "EndToEnd.h"
#include "FakeBridgeResponder.h"
#include "FakePlatform.h"
#include "GuiApp.h"
#include "Main.h"
#include "Zarn200Sim.h"

namespace {

using namespace std::chrono_literals;

TEST(RealLoopback, DetectLinkConnectsAndProbesAddressZeroThenClosesCleanly) {
  guitest::App();
  fake::ExceptionRecorder exceptions;
  comm::TScopedCommProfile profile(comm::TCommProfile::AutoDetectTool());
  e2e::QtEnvironment qt;
  e2e::DeviceLine devices;
  zsim::Zarn200Sim d0(0, *zsim::FindProfile("Zarn110-733"));
  devices.Attach(d0);
  e2e::TcpBridge bridge(devices);
  ASSERT_TRUE(bridge.Ok());
  test_bridge::FakeBridgeResponder responder("127.0.0.1", autodetect::kDiscoveryQuery, "Loopback bridge\r\nMAC");
  ASSERT_TRUE(responder.Bound());

  autodetect::TForm1Options o;
  o.DiscoveryBindPort = 0;
  o.DiscoveryTarget = "127.0.0.1";
  o.DiscoveryTargetPort = responder.Port();
  o.BridgePort = bridge.Port();
  o.UpdateBaseUrl = "http://127.0.0.1:9";
  o.ProgramFile = AUTODETECT_PROGRAM;
  auto w = std::make_unique<autodetect::TForm1>(o);
  w->show();
  ASSERT_TRUE(e2e::RunUntil([&] { return w->FindChannel("127.0.0.1") != nullptr; }, 3s));
  EXPECT_EQ(responder.QueriesSeen(), 1);
  auto* c = w->FindChannel("127.0.0.1");
  EXPECT_EQ(c->findChild<QLabel*>("lInfo")->text(), "127.0.0.1=Loopback bridge\r\nMAC");

  emit c->Notes()->linkActivated("127.0.0.1");
  ASSERT_NE(c->Port(), nullptr);
  EXPECT_EQ(c->Port()->Address, bridge.Address());
  ASSERT_TRUE(e2e::RunUntil([&] { return !devices.Log().empty(); }, 3s));
  EXPECT_EQ(bridge.Accepted(), 1);
  const zsim::Request first = zsim::ParseRequest(devices.Log().front().Request);
  EXPECT_TRUE(first.Framed && first.CrcOk);
  EXPECT_EQ(first.Address, 0);
  EXPECT_FALSE(devices.Log().front().Reply.empty()) << "the device at 0 answered";

  // Closing the window mid-scan releases the port; the connection goes.
  w->close();
  w.reset();
  e2e::Spin(50ms);
  EXPECT_TRUE(e2e::RunUntil([&] { return !bridge.Connected(); }, 2s));
  const size_t writes = bridge.Writes();
  e2e::Spin(300ms);
  EXPECT_EQ(bridge.Writes(), writes);
  devices.Detach(d0);
  EXPECT_TRUE(exceptions.Reports().empty());
}

}  // namespace
