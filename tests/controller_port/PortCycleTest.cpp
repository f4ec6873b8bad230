// The port's command cycle on the fake serial line with the test driver and
// its device simulator.
#include <gtest/gtest.h>

#include <stdexcept>

#include "Fixture.h"
#include "Zarn200Models.h"

namespace cptest {
namespace {

using namespace comm;

// Drives TestTransport through its command cycle on the simulated line, with TestDriver
// controllers and the device simulator from the fixture. The tests cover the start-up order (set
// time, version, then polls), round-robin polling that stays with a controller while it has queued
// work, and idle retries. They also cover time-outs and retries, custom port errors 1 to 3,
// switching off and on in every cycle state, and routing of replies to the sending controller.
// Further tests cover event forwarding and its suppression during a scan, and how the cycle
// carries on after throwing handlers and drivers. The last test checks both forms of ExtractFrame.
TEST_F(PortTest, StartsUpPollsAndBecomesReady) {
  TestDriver* d = Add(1, 1);
  port_->SetActive(true);
  ASSERT_TRUE(UntilReady(d));
  ASSERT_TRUE(RunUntil([&] { return sim_.Requests.size() >= 3; }));
  EXPECT_EQ(sim_.Requests[0].Command, TestDriver::cmdSetTime);
  EXPECT_EQ(sim_.Requests[1].Command, TestDriver::cmdVersion);
  EXPECT_EQ(sim_.Requests[2].Command, TestDriver::cmdPoll);
  EXPECT_EQ(d->ControllerType(), ztZarn110);
  const int before = d->Decoded;
  Run(1s);
  // More than ten replies decoded in one second means each poll round trip takes under 100 ms on
  // average.
  EXPECT_GT(d->Decoded, before + 10);
  EXPECT_LE(static_cast<int>(log_.RxTxCount(rtSend, d)) - static_cast<int>(log_.RxTxCount(rtReceive, d)), 1);  // at most one in flight
  EXPECT_TRUE(log_.PortErrors.empty());
  EXPECT_EQ(port_->Unexpected, 0);
}

TEST_F(PortTest, AsksControllersInTurnAndStaysWithOneThatHasMore) {
  TestDriver* a = Add(1, 10);
  TestDriver* b = Add(2, 20);
  TestDriver* c = Add(3, 30);
  port_->SetActive(true);
  ASSERT_TRUE(RunUntil([&] { return a->ConfigReady() && b->ConfigReady() && c->ConfigReady(); }));
  // Clearing after readiness keeps the start-up requests out of the order check.
  sim_.Requests.clear();
  Run(300ms);
  // Nine requests are at least three full rounds over the three addresses.
  ASSERT_GE(sim_.Requests.size(), 9u);
  // Round robin in key order.
  for (size_t i = 1; i < sim_.Requests.size(); ++i)
    EXPECT_EQ(sim_.Requests[i].Address, sim_.Requests[i - 1].Address % 3 + 1) << i;
  // A controller whose reply handling answers true is asked again at once.
  b->Queue(20);
  b->Queue(21);
  b->Queue(22);
  sim_.Requests.clear();
  Run(300ms);
  std::vector<uint8_t> cmdsOfB;
  size_t firstB = 0;
  for (size_t i = 0; i < sim_.Requests.size(); ++i)
    if (sim_.Requests[i].Command >= 20) {
      if (cmdsOfB.empty()) firstB = i;
      cmdsOfB.push_back(sim_.Requests[i].Command);
    }
  // The filter assumes the queued commands are the only requests numbered 20 or above.
  ASSERT_EQ(cmdsOfB, (std::vector<uint8_t>{20, 21, 22}));
  // The next two requests still go to address 2, for b's other queued commands.
  EXPECT_EQ(sim_.Requests[firstB + 1].Address, 2);
  EXPECT_EQ(sim_.Requests[firstB + 2].Address, 2);
  EXPECT_EQ(sim_.Requests[firstB + 3].Address, 3);  // its queue ran empty: move on
}

// Database ids of 2^31 and more take their turn like any other.
TEST_F(PortTest, TurnOrderHoldsForLargeDatabaseIds) {
  TestDriver* a = Add(1, 5);
  // Read as signed 32-bit values, these ids would sort below 5, so these cases check that the turn
  // order does not depend on that.
  TestDriver* b = Add(2, 0x80000001u);
  TestDriver* c = Add(3, 0xFFFFFFF0u);
  port_->SetActive(true);
  ASSERT_TRUE(RunUntil([&] { return a->ConfigReady() && b->ConfigReady() && c->ConfigReady(); }));
  sim_.Requests.clear();
  Run(300ms);
  ASSERT_GE(sim_.Requests.size(), 9u);
  for (size_t i = 1; i < sim_.Requests.size(); ++i) {
    const uint8_t prev = sim_.Requests[i - 1].Address, cur = sim_.Requests[i].Address;
    // Only alternation is checked here: no controller is asked twice in a row.
    EXPECT_NE(prev, cur) << i;
  }
  // Each of the three must still get at least three turns within 300 ms.
  EXPECT_GE(sim_.CountFor(1), 3u);
  EXPECT_GE(sim_.CountFor(2), 3u);
  EXPECT_GE(sim_.CountFor(3), 3u);
}

TEST_F(PortTest, RetriesIdleEvery200ms) {
  TestDriver* d = Add(1, 1);
  port_->SetActive(true);
  ASSERT_TRUE(UntilReady(d));
  // With PollQueues off the driver yields nothing, so the port goes idle and asks again when its
  // idle timer fires.
  d->PollQueues = false;
  Run(50ms);  // the poll in flight ends
  const int asked = d->Asked;
  const size_t writes = Writes();
  Run(1000ms);
  // 1000 ms at one retry every 200 ms gives exactly 5 asks, with no write in between.
  EXPECT_EQ(d->Asked - asked, 5);
  EXPECT_EQ(Writes(), writes);
  EXPECT_EQ(port_->ProccessState, psFinishCmd);
  d->PollQueues = true;
  Run(250ms);
  // Within 250 ms one idle retry falls due and finds the poll again.
  EXPECT_GT(Writes(), writes);
}

TEST_F(PortTest, DefaultTimeOutHandsOnPartialBytesWithTimeoutSet) {
  TestDriver* d = Add(1, 1);
  port_->SetActive(true);
  ASSERT_TRUE(UntilReady(d));
  // The simulator ignores command 20, so only the partial device below answers it.
  sim_.At(1).Ignore = {20};
  fake::FunctionDevice partial([](fake::SimLine& l, const std::string& f, uint64_t) {
    // Answers a frame whose third byte is 20 after 1 ms with a short reply that does not complete
    // the frame, so the command can only end by its time-out.
    if (f.size() > 2 && f[2] == 20) l.SendToHost("\x01\xA5\x01", 1ms);
  });
  line_->Attach(partial);
  TCmd* q = d->Queue(20);
  // A TimeOutTime of 0 leaves the default time-out in force, which shows up below as 200 ms.
  EXPECT_EQ(q->TimeOutTime, 0u);
  std::string result;
  bool timeout = false, seen = false;
  uint32_t waited = 0;
  d->OnReply = [&](TestDriver& drv) {
    // Only the first handling of command 20 is captured; everything else goes through the default
    // handling.
    if (drv.Cmd->CmdType != 20 || seen) return drv.DefaultReply();
    seen = true;
    result = drv.Cmd->Result;
    timeout = drv.Cmd->Timeout;
    waited = drv.Cmd->ExecutionTime;
    // Finishing the command and recording it here replaces the default handling, and returning
    // false lets the cycle move on instead of asking this controller again.
    drv.Cmd->State = csFinish;
    drv.AddCmdToHistory();
    return false;
  };
  ASSERT_TRUE(RunUntil([&] { return seen; }));
  EXPECT_TRUE(timeout);
  EXPECT_EQ(waited, 200u);
  EXPECT_EQ(result, "\xA5\x01");  // cut from the start byte
  line_->Detach(partial);
}

TEST_F(PortTest, CommandWithoutReplyStartsNoTimer) {
  TestDriver* d = Add(1, 1);
  port_->SetActive(true);
  ASSERT_TRUE(UntilReady(d));
  sim_.At(1).Ignore = {20};
  // Queued through AddCmd with these arguments, command 20 waits for no answer: the checks below
  // expect no timer, no time-out and an empty result.
  d->AddCmd(d->Frame(20, 0), -1, 20, std::string(), -1);
  bool seen = false, timerActive = true;
  uint32_t waited = 99;
  d->OnReply = [&](TestDriver& drv) {
    if (drv.Cmd->CmdType != 20 || seen) return drv.DefaultReply();
    seen = true;
    // Read inside the handler, while the command is still being closed.
    timerActive = port_->CycleTimer()->IsActive();
    waited = drv.Cmd->ExecutionTime;
    EXPECT_FALSE(drv.Cmd->Timeout);
    EXPECT_TRUE(drv.Cmd->Result.empty());
    drv.Cmd->State = csFinish;
    drv.AddCmdToHistory();
    return false;
  };
  ASSERT_TRUE(RunUntil([&] { return seen; }));
  EXPECT_FALSE(timerActive);
  EXPECT_EQ(waited, 0u);
  Run(500ms);
  EXPECT_TRUE(log_.PortErrors.empty());
  // Polling goes on after the command that had no reply.
  EXPECT_GT(d->Decoded, 3);
}

TEST_F(PortTest, CustomErrorsTwoAndThree) {
  port_->SetActive(true);  // no controllers: only the flag
  EXPECT_EQ(port_->Connects, 0);
  // Asking for the next controller when none is registered raises custom error 2.
  port_->ProccessGoToNext();
  ASSERT_TRUE((log_.PortErrorsWith(2) > 0));
  EXPECT_EQ(port_->LastErrorMessageCode, 2u);
  TestDriver* d = Add(1, 1);  // the first controller starts the cycle
  EXPECT_EQ(port_->Connects, 1);
  EXPECT_EQ(port_->ProccessState, psSentCmd);
  // A second call while a reply is awaited (psSentCmd) raises error 3.
  port_->ProccessGoToNext();
  EXPECT_TRUE((log_.PortErrorsWith(3) > 0));
  EXPECT_EQ(log_.PortErrors.back().Kind, peCustomError);
  ASSERT_TRUE(UntilReady(d));  // the wait went on
}

// At start: error 1 and the port off only when no controller is active;
// controllers that merely have nothing to send yet are asked again later.
TEST_F(PortTest, StartWithNothingToSend) {
  auto d = std::make_unique<TestDriver>(1, 1);
  // The driver yields nothing at start and nothing afterwards, so the port stays active but idles
  // in psFinishCmd.
  d->QueueNothingAtStart = true;
  d->PollQueues = false;
  TestDriver* drv = d.get();
  port_->AddController(std::move(d));
  port_->SetActive(true);
  EXPECT_TRUE(port_->Active());
  EXPECT_TRUE(log_.PortErrors.empty());
  EXPECT_EQ(port_->ProccessState, psFinishCmd);
  drv->PollQueues = true;
  // With polling back on, the next idle retry within 250 ms writes to the line.
  Run(250ms);
  EXPECT_GT(Writes(), 0u);
  // A controller switched off by its final time-out: a restart finds nobody.
  sim_.At(1).Mode = TestDeviceSim::mSilent;
  ASSERT_TRUE(RunUntil([&] { return !drv->Active(); }));
  // With its only controller inactive, a restart raises error 1 and switches the port off; this is
  // the only port error in the test.
  port_->ProccessStart();
  EXPECT_FALSE(port_->Active());
  ASSERT_EQ(log_.PortErrors.size(), 1u);
  EXPECT_EQ(log_.PortErrors[0].Code, 1u);
  EXPECT_EQ(log_.PortErrors[0].Kind, peCustomError);
}

// A connection that comes up later starts the cycle then, not before.
TEST_F(PortTest, CycleWaitsForTheConnection) {
  // With DeferConnect set, the connection stays pending until FinishConnect, so for 500 ms nothing
  // is asked or written.
  port_->DeferConnect = true;
  TestDriver* d = Add(1, 1);
  port_->SetActive(true);
  Run(500ms);
  EXPECT_EQ(d->Asked, 0);
  EXPECT_EQ(Writes(), 0u);
  EXPECT_FALSE(port_->CycleRunning());
  EXPECT_TRUE(log_.PortErrors.empty());
  port_->FinishConnect();
  EXPECT_TRUE(UntilReady(d));
}

// Switching off frees the line also when no controller is left (after a scan).
TEST_F(PortTest, SwitchingOffWithoutControllersFreesTheLine) {
  Add(1, 1);
  port_->SetActive(true);
  Run(50ms);
  ASSERT_TRUE(line_->HasHost());
  // The removal completes on a later loop turn, which RunPending runs before the switch-off.
  port_->DelController(1);
  fake_.RunPending();
  port_->SetActive(false);
  EXPECT_FALSE(line_->HasHost());
  EXPECT_EQ(port_->IsConnected(), prsDisconnect);
  Run(1s);
  EXPECT_FALSE(port_->CycleRunning());
}

TEST_F(PortTest, AddingARegisteredDBIDFreesTheNewController) {
  TestDriver* first = Add(1, 7);
  auto second = std::make_unique<TestDriver>(2, 7);
  std::shared_ptr<bool> alive = second->AliveFlag;
  // A second controller with database id 7 is refused: AddController returns null and frees it, as
  // its alive flag shows.
  EXPECT_EQ(port_->AddController(std::move(second)), nullptr);
  EXPECT_FALSE(*alive);
  EXPECT_EQ(port_->GetController(7), first);
  EXPECT_EQ(port_->ControllersCount(), 1);
  port_->SetActive(true);
  EXPECT_TRUE(UntilReady(first));
  // The refused controller at address 2 never reaches the line.
  EXPECT_EQ(sim_.CountFor(2), 0u);
}

TEST_F(PortTest, LookupsByDatabaseIdAndBusAddress) {
  // Both controllers share bus address 4; GetControllerByID(4) returns a here, while GetController
  // looks up by database id.
  TestDriver* a = Add(4, 1);
  TestDriver* b = Add(4, 2);
  EXPECT_EQ(port_->GetControllerByID(4), a);
  EXPECT_EQ(port_->GetController(2), b);
  EXPECT_EQ(port_->GetController(3), nullptr);
  EXPECT_EQ(port_->GetControllerByID(9), nullptr);
  int n = 0;
  port_->ExecuteForEach([&](TBaseController*) { ++n; });
  EXPECT_EQ(n, 2);
  // SetTimeForAll sets the time exactly once on each controller.
  port_->SetTimeForAll();
  EXPECT_EQ(a->TimesSet.size(), 1u);
  EXPECT_EQ(b->TimesSet.size(), 1u);
}

// Switching the port off and on again in every state of the cycle resumes polling.
TEST_F(PortTest, SwitchingOffAndOnResumesPollingInEveryCycleState) {
  enum When { WhileAwaitingReply, WhileIdleTimerRuns, WhenStopped, InsideReplyHandler, OffWaitOn };
  bool done = false;
  // Each case recreates the port on the same line, so writes from earlier cases do not count.
  for (When when : {WhileAwaitingReply, WhileIdleTimerRuns, WhenStopped, InsideReplyHandler, OffWaitOn}) {
    SCOPED_TRACE(when);
    Recreate();
    TestDriver* d = Add(1, 1);
    port_->SetActive(true);
    ASSERT_TRUE(UntilReady(d));
    switch (when) {
      case WhileAwaitingReply:
        ASSERT_TRUE(RunUntil([&] { return port_->ProccessState == psSentCmd; }));
        port_->SetActive(false);
        port_->SetActive(true);
        break;
      case WhileIdleTimerRuns:
        d->PollQueues = false;
        // Waits until the port is idle with its retry timer running, then toggles it.
        ASSERT_TRUE(RunUntil([&] { return port_->ProccessState == psFinishCmd && port_->CycleTimer()->IsActive(); }));
        port_->SetActive(false);
        port_->SetActive(true);
        d->PollQueues = true;
        break;
      case WhenStopped:
        port_->SetActive(false);
        Run(1s);
        EXPECT_EQ(port_->ProccessState, psNone);
        EXPECT_FALSE(port_->CycleRunning());
        port_->SetActive(true);
        break;
      case InsideReplyHandler: {
        done = false;
        // Toggles once only, from inside the receive event, while the reply is still being
        // handled.
        port_->OnRxTxEvent = [&](TBaseController*, TRxTxStates s) {
          if (s != rtReceive || done) return;
          done = true;
          port_->SetActive(false);
          port_->SetActive(true);
        };
        ASSERT_TRUE(RunUntil([&] { return done; }));
        break;
      }
      case OffWaitOn:
        ASSERT_TRUE(RunUntil([&] { return port_->ProccessState == psSentCmd; }));
        port_->SetActive(false);
        Run(100ms);
        port_->SetActive(true);
        break;
    }
    ASSERT_TRUE(port_->Active());
    const size_t writes = Writes();
    ASSERT_TRUE(UntilReady(d));
    Run(1s);
    // More than 20 writes in one second shows that polling resumed.
    EXPECT_GT(Writes(), writes + 20);
    // Never two cycles at once: the host never writes while its last frame is still going out.
    const auto& w = line_->Written();
    for (size_t i = 1; i < w.size(); ++i) ASSERT_GE(w[i].CalledUs, w[i - 1].EndUs) << i;
    line_->ClearRecords();
  }
}

// The reply goes to the controller that yielded the command, whatever address it carries.
TEST_F(PortTest, ReplyReachesTheControllerThatSentTheCommand) {
  for (bool swapped : {true, false}) {
    SCOPED_TRACE(swapped);
    Recreate();
    TestDriver* a = Add(1, 10);
    TestDriver* b = Add(2, 20);
    port_->SetActive(true);
    ASSERT_TRUE(RunUntil([&] { return a->ConfigReady() && b->ConfigReady(); }));
    b->Queue(20);
    // When b's command goes out, b moves to address 5 and (in one case) a takes address 2.
    port_->OnRxTxEvent = [&](TBaseController* s, TRxTxStates st) {
      // Fires when b's command 20 goes out, before its reply arrives.
      if (s == b && st == rtSend && b->Cmd && b->Cmd->CmdType == 20) {
        b->ID = 5;
        if (swapped) a->ID = 2;
      }
    };
    std::string trace;
    b->OnClosed = [&](TestDriver&, const TCmd& c) {
      // The ErrorDescription of the closed command carries the trace of its reply handling.
      if (c.CmdType == 20) trace = c.ErrorDescription;
    };
    const int aSeen = a->RepliesSeen;
    ASSERT_TRUE(RunUntil([&] { return !trace.empty(); }));
    // rfind at position 0 returns 0 only when the trace starts with this prefix.
    EXPECT_EQ(trace.rfind("Proccessing wrong response | ", 0), 0u) << trace;
    EXPECT_LE(a->RepliesSeen - aSeen, 1);  // at most its own poll
    EXPECT_EQ(b->Stat().CmdResults[cmdrOK], b->Stat().CmdCount);
    // Cleared so that the next pass does not move the ids again.
    port_->OnRxTxEvent = nullptr;
  }
}

TEST_F(PortTest, ForwardersRespectDownloadEventsAndScanSuppression) {
  TestDriver* d = Add(1, 1);
  d->RaiseUser(1);
  d->RaiseInput(1);
  // With download events off, user and input events are not forwarded, so each count stays at one.
  d->SetDownloadEvents(false);
  d->RaiseUser(1);
  d->RaiseInput(1);
  EXPECT_EQ(log_.Users.size(), 1u);
  EXPECT_EQ(log_.Inputs.size(), 1u);
  d->SetDownloadEvents(true);
  // During a scan, controller errors and I/O notifications are dropped, while user events and
  // system notifications still pass.
  port_->SetScanState(adsWorking);
  d->ControllerError(ceCtrlError, 5);
  d->SetHWOutputsCount(1);
  d->SetHWOutputs(0, 2);
  d->Notify(sjCardLost, snUpdate, 3);
  d->RaiseUser(1);
  EXPECT_TRUE(log_.Errors.empty());
  EXPECT_TRUE(log_.IO.empty());
  EXPECT_EQ(log_.Users.size(), 2u);
  ASSERT_EQ(log_.Notifies.size(), 1u);
  EXPECT_EQ(log_.Notifies[0].Parameter, 3);
  port_->SetScanState(adsNone);
  d->ControllerError(ceCtrlError, 5);
  EXPECT_EQ(static_cast<int>(log_.ErrorsWith(5)), 1);
  // Each event kind reports its handling time; in virtual time every one is 0 ms.
  EXPECT_NE(port_->Statistics().find("UE:0ms, IE:0ms, PE:0ms, CE:0ms, RxTx:0ms, ION:0ms, AD:0ms, SN:0ms, "),
            std::string::npos);
  EXPECT_EQ(port_->EventStatistics()[TBasePort::pekUE].Count, 3u);  // starts at 1
}

TEST_F(PortTest, ThrowingHandlersNeverStopTheCycle) {
  fake::ExceptionRecorder recorder;
  TestDriver* d = Add(1, 1);
  // Every port handler throws; the port error handler throws an int, so both a standard exception
  // and a non-standard one are covered.
  auto boom = [](auto...) { throw std::runtime_error("handler"); };
  port_->OnRxTxEvent = boom;
  port_->OnSystemNotifications = boom;
  port_->OnControllerError = boom;
  port_->OnPortError = [](auto...) { throw 42; };
  auto storeBoom = [](auto...) -> bool { throw std::runtime_error("handler"); };
  port_->OnUserEvent = storeBoom;
  port_->OnInputEvent = storeBoom;
  port_->OnIONotify = boom;
  // Each closed command raises every kind of event, so the throwing handlers are hit on every
  // cycle.
  d->OnClosed = [](TestDriver& drv, const TCmd&) {
    drv.RaiseUser(1);
    drv.RaiseInput(2);
    drv.SetHWOutputsCount(1);
    // Switching between 1 and 2 changes the output on every command.
    drv.SetHWOutputs(0, drv.Stat().CmdCount % 2 ? 1 : 2);
    drv.ControllerError(ceCtrlError, 7);
  };
  port_->SetActive(true);
  ASSERT_TRUE(UntilReady(d));
  port_->ProccessGoToNext();  // error 3 into a throwing handler
  const int before = d->Decoded;
  Run(1s);
  EXPECT_GT(d->Decoded, before + 10);
  EXPECT_TRUE(port_->Active());
  // At least seven reports were recorded, and polling still went on.
  EXPECT_GE(recorder.Reports().size(), 7u);
}

TEST_F(PortTest, ThrowingDriverIsReportedAndTheNextControllerIsAsked) {
  TestDriver* a = Add(1, 1);
  TestDriver* b = Add(2, 2);
  fake::ExceptionRecorder recorder;
  port_->SetActive(true);
  ASSERT_TRUE(RunUntil([&] { return a->ConfigReady() && b->ConfigReady(); }));
  // Throwing in a's reply handling yields error 301 reports from a and closes a's commands as
  // failed.
  a->ThrowInResponse = true;
  const int bBefore = b->Decoded;
  Run(300ms);
  a->ThrowInResponse = false;
  EXPECT_GE(static_cast<int>(log_.ErrorsWith(301)), 2);
  for (const auto& e : log_.Errors) EXPECT_EQ(e.Sender, a);
  EXPECT_GE(a->Stat().CmdResults[cmdrError], 2u);  // its commands were closed as failed
  EXPECT_GT(b->Decoded, bBefore + 3);
  // Generating throws too: reported, nothing from it in that pass, the rest goes on.
  a->ThrowInGenerate = true;
  const int bMid = b->Decoded;
  const size_t errs = log_.Errors.size();
  Run(300ms);
  EXPECT_GT(log_.Errors.size(), errs);
  EXPECT_GT(b->Decoded, bMid + 3);
  a->ThrowInGenerate = false;
  Run(300ms);
  // The throws do not switch a off.
  EXPECT_TRUE(a->Active());
  EXPECT_FALSE(recorder.Reports().empty());
}

// Retries over MaxTriesCmd: sends, reports, the final error 10 and the switch-off.
TEST_F(PortTest, RetriesThenFinalTimeOut) {
  // maxTries 0 and 2 give one and three sends of command 20 to the silent device.
  for (int maxTries : {0, 2}) {
    for (bool resultSet : {false, true}) {
      SCOPED_TRACE(::testing::Message() << maxTries << " " << resultSet);
      Recreate();
      sim_.Units.clear();
      sim_.Requests.clear();
      TestDriver* d = Add(1, 1);
      port_->SetActive(true);
      ASSERT_TRUE(UntilReady(d));
      // Let the port go idle first, then queue the command under test to a silent device.
      d->PollQueues = false;
      // Waiting for idle makes the queued command the next one sent, with no poll in flight.
      ASSERT_TRUE(RunUntil([&] { return d->Cmd == nullptr && port_->ProccessState == psFinishCmd; }, 3s));
      d->MaxTriesCmd = maxTries;
      sim_.At(1).Mode = TestDeviceSim::mSilent;
      if (resultSet)
        d->OnReply = [](TestDriver& drv) {
          if (drv.Cmd->CmdType == 20 && drv.Cmd->Timeout) {
            drv.Cmd->CmdResult = cmdrError;  // the driver took something from an earlier try
            // With CmdResult set, the final time-out closes the command without error 10 and
            // leaves the driver active, as checked below.
            drv.RetryCommand();
            return false;
          }
          return drv.DefaultReply();
        };
      log_.RxTx.clear();
      sim_.Requests.clear();
      d->Queue(20);
      Run(3s);
      EXPECT_EQ(sim_.CountFor(1, 20), static_cast<size_t>(maxTries + 1));
      // One send event per command, with maxTries retry events and a single time-out event.
      EXPECT_EQ(static_cast<int>(log_.RxTxCount(rtSend, d)), 1);
      EXPECT_EQ(static_cast<int>(log_.RxTxCount(rtRetry, d)), maxTries);
      EXPECT_EQ(static_cast<int>(log_.RxTxCount(rtTimeOut, d)), 1);
      EXPECT_EQ(static_cast<int>(log_.ErrorsWith(10)), resultSet ? 0 : 1);
      EXPECT_EQ(d->Active(), resultSet);
      EXPECT_EQ(d->Cmd, nullptr);  // closed, not resent
      EXPECT_EQ(d->Stat().CmdTimeouts, 1u);
      EXPECT_EQ(d->Stat().CmdQueue, d->CommandList.Count());
      d->OnReply = nullptr;
    }
  }
}

TEST(ExtractFrame, Table) {
  const std::string S("\xCB", 1), E("\xCE", 1);
  struct Case {
    const char* Name;
    std::string In, Start, End, Out;
  };
  // Strings that contain a zero byte are built with explicit lengths so they are not cut at it.
  // Bytes before the first start marker, after the last end marker and between two frames are
  // dropped, as is the whole input when no start marker is found. The tail stays when no end
  // marker is found, and an empty marker leaves its side untouched.
  const std::vector<Case> cases = {
      {"NoiseBefore", std::string("\x00\xCB\x05\xCE", 4), S, E, "\xCB\x05\xCE"},
      {"NoiseAfter", "\xCB\x05\xCE\x11", S, E, "\xCB\x05\xCE"},
      {"NoiseAround", std::string("\x00\xCB\x05\xCE\x11", 5), S, E, "\xCB\x05\xCE"},
      {"TwoFramesJoined", "\xCB\x01\xCE\x22\xCB\x02\xCE", S, E, "\xCB\x01\xCE\xCB\x02\xCE"},
      {"NoStartByte", "\x11\x22", S, E, ""},
      {"NoEndByte", std::string("\x00\xCB\x05\x06", 4), S, E, "\xCB\x05\x06"},
      {"EmptyStartByte", std::string("\x00\xCB\x05", 3), "", E, std::string("\x00\xCB\x05", 3)},
      {"EmptyEndByte", std::string("\x00\xCB\x05\xCE\x11", 5), S, "", "\xCB\x05\xCE\x11"},
      {"EmptyInput", "", S, E, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TBasePort::ExtractFrame(c.In, c.Start, c.End), c.Out) << c.Name;
    TCmd cmd(0);
    cmd.Result = c.In;
    cmd.ExpectedStartChar = c.Start;
    cmd.ExpectedEndChar = c.End;
    // The TCmd overload works in place on Result with the command's expected markers and must give
    // the same result as the string form.
    TBasePort::ExtractFrame(cmd);
    EXPECT_EQ(cmd.Result, c.Out) << c.Name;
  }
}

}  // namespace
}  // namespace cptest
