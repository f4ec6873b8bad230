// One start-up to ConfigReady over the TCP port, with the device on the
// bridge's serial line behind the fake network.
#include <gtest/gtest.h>

#include "FakeTcp.h"
#include "Harness.h"
#include "STCP.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200dispatch;

// Runs one full start-up of a TZarn200 behind a TSTCP port against a simulated device at address
// 3, reached through a fake TCP endpoint with 2 ms latency. Fake time advances for up to 60 s
// until ConfigReady. The driver's type, mode, APB, one schedule byte, one holiday byte and input
// mask are then compared with the device's memory. The test also checks that no errors occurred,
// that the system-config read finished once, and that every frame the device logged had a good CRC
// and address 3. Pending work runs before and after the port is destroyed, so teardown is
// exercised too.
TEST(Zarn200Tcp, StartupThroughABridge) {
  fake::InstalledFakePlatform fake;
  fake::SimTcpEndpoint& bridge = fake.AddTcpEndpoint("192.168.1.10", 5000);
  bridge.SetLatency(2ms);
  zsim::Zarn200Sim dev(3, *zsim::FindProfile("Zarn180-740"));
  bridge.Line().Attach(dev);
  testsupport::TEventRecorder log;
  {
    auto port = std::make_unique<TSTCP>("192.168.1.10:5000", -1);
    log.Listen(*port);
    auto d = std::make_unique<TZarn200>(3, 7);
    TZarn200* z = d.get();
    port->AddController(std::move(d));
    port->SetActive(true);
    ASSERT_TRUE(fake.AdvanceUntil([&] { return z->ConfigReady(); }, 60s));
    EXPECT_EQ(z->ControllerType(), ztZarn180);
    EXPECT_EQ(z->ControllerMode(), dev.Config().Memory().Mode);
    EXPECT_EQ(z->ControllerAPB(), dev.Config().Memory().Apb);
    EXPECT_EQ(TZarn200Peer::GetTSByte(*z, 4, 7, 3, 3), dev.Config().Memory().TimeSchedules[3][127]);
    EXPECT_EQ(TZarn200Peer::GetHolidayByte(*z, 8, 31, 1), dev.Config().Memory().Holidays[7][63]);
    EXPECT_EQ(TZarn200Peer::FInputMask(*z), dev.Config().Memory().InputMask);
    EXPECT_TRUE(log.Errors.empty());
    EXPECT_EQ(log.Count(sjReadSystemConfig, snFinish), 1u);
    for (const auto& r : dev.Log()) EXPECT_TRUE(r.CrcOk && r.Address == 3);
    port->SetActive(false);
    fake.RunPending();
  }
  fake.RunPending();
  fake.Advance(10ms);
}
