// Releasing a port from inside its own events: the port is switched off at
// once and freed on a later loop turn, never under its own code.
#include <gtest/gtest.h>

#include "Fixture.h"
#include "Zarn200Models.h"

namespace cptest {
namespace {

using namespace comm;

// Checks that a port released from inside any of its event handlers is switched off at once and
// freed, with its controllers, on a later loop turn. ReleaseTest builds its own line and simulator
// without a port, because each case holds the port by a raw pointer that Release must free. Each
// EventKind selects the handler that calls Release and the driver hook that raises that event. The
// other two tests release the port while a reply is awaited and remove a controller from inside
// its own reply handling.
enum EventKind { kUser, kInput, kPortError, kCtrlError, kRxTx, kIO, kAutoDetect, kSystem };

class ReleaseTest : public ::testing::TestWithParam<EventKind> {
 protected:
  void SetUp() override {
    line_ = &fake_.AddSerialPort("ttyS0");
    line_->Attach(sim_);
  }
  void TearDown() override {
    fake_.RunPending();
    line_->Detach(sim_);
  }
  fake::InstalledFakePlatform fake_;
  fake::SimLine* line_ = nullptr;
  TestDeviceSim sim_;
};

TEST_P(ReleaseTest, ReleaseFromInsideAnEvent) {
  const EventKind kind = GetParam();
  // Never deleted here: Release must free it, as the controller's alive flag shows.
  auto* port = new TestTransport("ttyS0");
  int released = 0;
  auto release = [&](auto...) {
    // Releases on the first call only, and returns true so it also fits the handlers that return
    // bool.
    if (released++ == 0) port->Release();
    return true;
  };
  auto d = std::make_unique<TestDriver>(1, 1);
  std::shared_ptr<bool> alive = d->AliveFlag;
  TestDriver* drv = d.get();
  switch (kind) {
    case kUser:
      port->OnUserEvent = release;
      drv->OnClosed = [](TestDriver& t, const TCmd&) { t.RaiseUser(1); };
      break;
    case kInput:
      port->OnInputEvent = release;
      drv->OnClosed = [](TestDriver& t, const TCmd&) { t.RaiseInput(1); };
      break;
    case kPortError:
      port->OnPortError = release;
      // Opening the line fails, so a port error is raised before any command is sent.
      line_->SetOpenFails(true);
      break;
    case kCtrlError:
      port->OnControllerError = release;
      drv->OnClosed = [](TestDriver& t, const TCmd&) { t.ControllerError(ceCtrlError, 9); };
      break;
    case kRxTx:
      port->OnRxTxEvent = [&](TBaseController*, TRxTxStates s) {
        if (s == rtReceive) release();
      };
      break;
    case kIO:
      port->OnIONotify = release;
      drv->OnClosed = [](TestDriver& t, const TCmd&) {
        t.SetHWOutputsCount(1);
        t.SetHWOutputs(0, t.Stat().CmdCount % 2 ? 1 : 2);
      };
      break;
    case kAutoDetect:
      port->OnAutoDetect = release;
      // The scan is requested before switching on, so activation starts the auto-detect events.
      port->DetectControllers(ztZarn1XX);
      break;
    case kSystem:
      port->OnSystemNotifications = release;
      drv->OnClosed = [](TestDriver& t, const TCmd&) { t.Notify(sjCardLost, snUpdate, 1); };
      break;
  }
  port->AddController(std::move(d));
  if (kind == kAutoDetect) port->AddController(std::make_unique<TestDriver>(2, 2));
  port->SetActive(true);
  fake_.Advance(std::chrono::seconds(2));
  EXPECT_GE(released, 1);
  EXPECT_FALSE(*alive);  // the port and its controllers are gone
  // No deferred work is left once the port is gone.
  EXPECT_EQ(fake_.PendingCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Events, ReleaseTest,
                         ::testing::Values(kUser, kInput, kPortError, kCtrlError, kRxTx, kIO, kAutoDetect, kSystem));

TEST_F(PortTest, ReleaseWhileAReplyIsAwaited) {
  TestDriver* d = Add(1, 1);
  std::shared_ptr<bool> alive = d->AliveFlag;
  port_->SetActive(true);
  ASSERT_TRUE(UntilReady(d));
  ASSERT_TRUE(RunUntil([&] { return port_->ProccessState == psSentCmd; }));
  // The static Release takes ownership from the fixture and leaves port_ empty for TearDown.
  TBasePort::Release(std::move(port_));
  EXPECT_TRUE(*alive);  // not yet
  fake_.Advance(std::chrono::seconds(1));
  EXPECT_FALSE(*alive);
}

TEST_F(PortTest, RemovedControllersAreFreedLater) {
  TestDriver* a = Add(1, 1);
  TestDriver* b = Add(2, 2);
  std::shared_ptr<bool> aliveA = a->AliveFlag;
  port_->SetActive(true);
  ASSERT_TRUE(RunUntil([&] { return a->ConfigReady() && b->ConfigReady(); }));
  // Removed from inside its own reply handling: still there until the loop turns.
  bool removed = false;
  a->OnClosed = [&](TestDriver& t, const TCmd&) {
    // Removed from inside its own handler: a is switched off at once but freed only after the
    // handler returns.
    port_->DelController(1);
    removed = true;
    EXPECT_FALSE(t.Active());
    EXPECT_TRUE(*aliveA);
  };
  ASSERT_TRUE(RunUntil([&] { return removed; }));
  // Only b is counted once a is removed.
  EXPECT_EQ(port_->ControllersCount(), 1);
  Run(100ms);
  EXPECT_FALSE(*aliveA);
  // Nothing is left retired after the loop has turned.
  EXPECT_EQ(port_->RetiredCount(), 0u);
  const int before = b->Decoded;
  Run(500ms);
  // b goes on being polled.
  EXPECT_GT(b->Decoded, before + 5);
}

}  // namespace
}  // namespace cptest
