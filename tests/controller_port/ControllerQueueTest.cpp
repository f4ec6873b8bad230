// The controller's command machinery on its own: queue thresholds, pacing,
// due times, start-up and releasing commands. The clock is the fake's.
#include <gtest/gtest.h>

#include <limits>

#include "Fixture.h"

namespace cptest {
namespace {

using namespace comm;

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d_.OnSystemNotify = [this](TBaseController*, TSystemJobs j, TSystemNotifications n, int32_t p) {
      if (j == sjProccessQueue) queue_.push_back(n);
      (void)p;
    };
    d_.OnRxTx = [this](TBaseController*, TRxTxStates s) { rxtx_.push_back(s); };
    d_.OnControllerError = [this](TBaseController*, TControllerErrors, uint32_t c) { errors_.push_back(c); };
  }
  // Queued plus in flight.
  uint32_t Open() const { return static_cast<uint32_t>(d_.CommandList.Count()) + (d_.Cmd ? 1u : 0u); }
  TCmd* Take() {
    TCmd* c = nullptr;
    return d_.GenerateCommand(c) ? c : nullptr;
  }
  void Close() {
    d_.Cmd->State = csFinish;
    d_.Cmd->CmdResult = cmdrOK;
    d_.AddCmdToHistory();
  }

  fake::InstalledFakePlatform fake_;
  TestDriver d_{1, 1};
  std::vector<TSystemNotifications> queue_;
  std::vector<TRxTxStates> rxtx_;
  std::vector<uint32_t> errors_;
};

TEST_F(ControllerTest, LongQueueStartsAtTheFifthCommandOnceAndFinishesWhenAtMostOneOtherIsOpen) {
  d_.SetActive(true);  // set-time and version: 2 open
  d_.Queue(20);
  d_.Queue(20);
  EXPECT_TRUE(queue_.empty());
  d_.Queue(20);  // 5th
  ASSERT_EQ(queue_.size(), 1u);
  EXPECT_EQ(queue_[0], snStart);
  EXPECT_TRUE(d_.InQueue());
  d_.Queue(20);
  d_.Queue(20);
  EXPECT_EQ(queue_.size(), 1u);
  EXPECT_EQ(d_.Stat().CmdQueue, Open());
  // Work the queue down to one open command.
  while (Open() > 1) {
    ASSERT_NE(Take(), nullptr);
    EXPECT_EQ(d_.Stat().CmdQueue, Open());
    Close();
    EXPECT_EQ(d_.Stat().CmdQueue, Open());
  }
  EXPECT_EQ(queue_.size(), 1u);  // the finish is tested only when queuing
  d_.Queue(20);                  // 2 open: below 3
  ASSERT_EQ(queue_.size(), 2u);
  EXPECT_EQ(queue_[1], snFinish);
  EXPECT_FALSE(d_.InQueue());
}

// Every way a controller stops ends a reported long queue and keeps the count right.
TEST_F(ControllerTest, LongQueueEndsWhenTheControllerStops) {
  enum Way { SwitchOff, FinalTimeOut, ClearList };
  for (Way way : {SwitchOff, FinalTimeOut, ClearList}) {
    SCOPED_TRACE(way);
    queue_.clear();
    d_.SetActive(false);
    d_.ClearCmdList();
    d_.SetActive(true);
    for (int i = 0; i < 5; ++i) d_.Queue(20);
    ASSERT_TRUE(d_.InQueue());
    ASSERT_NE(Take(), nullptr);  // one in flight
    switch (way) {
      case SwitchOff:
        d_.SetActive(false);
        break;
      case FinalTimeOut:
        d_.MaxTriesCmd = 0;
        d_.Cmd->Timeout = true;
        d_.RetryCommand();
        EXPECT_FALSE(d_.Active());
        break;
      case ClearList:
        d_.ClearCmdList();
        break;
    }
    EXPECT_FALSE(d_.InQueue());
    ASSERT_EQ(queue_.size(), 2u);
    EXPECT_EQ(queue_.back(), snFinish);
    EXPECT_EQ(d_.Stat().CmdQueue, Open());
  }
}

TEST_F(ControllerTest, CommandsLeftByTheDriverAreReleasedAndCounted) {
  d_.SetActive(true);
  d_.ClearCmdList();
  d_.Queue(20);
  d_.Queue(21);
  // Taken but never closed by its driver: freed at the next turn, not counted.
  ASSERT_NE(Take(), nullptr);
  EXPECT_EQ(d_.Stat().CmdQueue, 2u);
  ASSERT_NE(Take(), nullptr);
  EXPECT_EQ(d_.Stat().CmdQueue, 1u);
  EXPECT_EQ(d_.Stat().CmdCount, 0u);
  // Finished by the final time-out: closed at the next turn, counted with its time-out.
  d_.MaxTriesCmd = 0;
  d_.Cmd->Timeout = true;
  d_.RetryCommand();
  ASSERT_FALSE(d_.Active());
  EXPECT_EQ(errors_, std::vector<uint32_t>{10});
  EXPECT_FALSE(Take());
  EXPECT_EQ(d_.Cmd, nullptr);
  EXPECT_EQ(d_.Stat().CmdQueue, 0u);
  EXPECT_EQ(d_.Stat().CmdCount, 1u);
  EXPECT_EQ(d_.Stat().CmdTimeouts, 1u);
  EXPECT_EQ(d_.Stat().CmdResults[cmdrNone], 1u);
}

struct PacingCase {
  const char* Name;
  uint32_t Limit;
  bool LastTimeout;
  int32_t Tries;
  uint32_t StartTick;
  uint32_t AfterMs;
  bool TooEarly;
};

// Test names and ctest names show the case name, never the bytes of the case.
void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.Name; }

class PacingTest : public ControllerTest, public ::testing::WithParamInterface<PacingCase> {};

TEST_P(PacingTest, HoldsBackUntilTheIntervalHasPassed) {
  const PacingCase& c = GetParam();
  fake_.SetTickCount(c.StartTick);
  d_.SetActive(true);
  d_.ClearCmdList();
  d_.SetLastCommandTime(fake_.TickCount());
  d_.MaxTimeBetweenCmd = c.Limit;
  d_.MaxTriesCmd = c.Tries;
  d_.SetLastCmdTimeout(c.LastTimeout);
  fake_.Advance(std::chrono::milliseconds(c.AfterMs));
  EXPECT_EQ(d_.GenerateCommandCheckTimeOuts(), c.TooEarly);
  // Asked for a command, the controller yields its poll only when not too early.
  TCmd* cmd = Take();
  EXPECT_EQ(cmd == nullptr, c.TooEarly);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PacingTest,
    ::testing::Values(PacingCase{"Limit0At0", 0, false, 0, 5000, 0, false},
                      PacingCase{"Limit0At998", 0, false, 0, 5000, 998, false},
                      PacingCase{"Limit0At999", 0, false, 0, 5000, 999, false},
                      PacingCase{"Limit1At0", 1, false, 0, 5000, 0, false},
                      PacingCase{"Limit1At998", 1, false, 0, 5000, 998, false},
                      PacingCase{"Limit1At999", 1, false, 0, 5000, 999, false},
                      PacingCase{"Limit1000At998", 1000, false, 0, 5000, 998, true},
                      PacingCase{"Limit1000At999", 1000, false, 0, 5000, 999, false},
                      PacingCase{"TimeoutLengthensAt1198", 200, true, 5, 5000, 1198, true},
                      PacingCase{"TimeoutLengthensAt1199", 200, true, 5, 5000, 1199, false},
                      PacingCase{"AcrossWrapAt998", 1000, false, 0, 0xFFFFFFFFu - 300, 998, true},
                      PacingCase{"AcrossWrapAt999", 1000, false, 0, 0xFFFFFFFFu - 300, 999, false}),
    [](const auto& info) { return testing::PrintToString(info.param); });

TEST_F(ControllerTest, ANonPollCommandClearsThePacingInterval) {
  d_.MaxTimeBetweenCmd = 1000;
  d_.Queue(TestDriver::cmdPoll);
  EXPECT_EQ(d_.MaxTimeBetweenCmd, 1000u);
  d_.Queue(20);
  EXPECT_EQ(d_.MaxTimeBetweenCmd, 0u);
}

TEST_F(ControllerTest, AFutureCommandWaitsWhileLaterOnesAndThePollGoOut) {
  d_.SetActive(true);
  d_.ClearCmdList();
  d_.SetConfigReady(true);
  TCmd* later = d_.Queue(21);
  later->FExactExecutionTime = fake_.TickCount() + 1000;
  d_.Queue(22);
  TCmd* c = Take();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->CmdType, 22);
  Close();
  c = Take();  // nothing due: the poll is queued behind it and sent
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->CmdType, TestDriver::cmdPoll);
  Close();
  fake_.Advance(1001ms);
  c = Take();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->CmdType, 21);
}

// Due times across the 2^32 wrap of the tick count and at tick 0.
struct DueCase {
  const char* Name;
  uint32_t StartTick;
  int64_t DueOffset;  // execution time relative to the start tick; -1 = at once (0)
  uint32_t AfterMs;
  bool Due;
};

void PrintTo(const DueCase& c, std::ostream* os) { *os << c.Name; }

class DueTest : public ControllerTest, public ::testing::WithParamInterface<DueCase> {};

TEST_P(DueTest, CommandIsDueExactlyWhenItsTimeHasPassed) {
  const DueCase& c = GetParam();
  fake_.SetTickCount(c.StartTick);
  d_.SetActive(true);
  d_.ClearCmdList();
  d_.SetConfigReady(true);
  TCmd* q = d_.Queue(21);
  q->FExactExecutionTime = c.DueOffset < 0 ? 0u : static_cast<uint32_t>(c.StartTick + c.DueOffset);
  fake_.Advance(std::chrono::milliseconds(c.AfterMs));
  TCmd* got = Take();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->CmdType == 21, c.Due);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DueTest,
    ::testing::Values(DueCase{"CloseDelayBeforeWrapNotYet", 0xFFFFFFFFu - 500, 1000, 0, false},
                      DueCase{"CloseDelayAcrossWrapNotYet", 0xFFFFFFFFu - 500, 1000, 999, false},
                      DueCase{"CloseDelayAcrossWrapDue", 0xFFFFFFFFu - 500, 1000, 1001, true},
                      DueCase{"AtOnceAtTickZero", 0, -1, 0, true},
                      DueCase{"PlainFutureNotYet", 10000, 1000, 500, false},
                      DueCase{"PlainFutureDue", 10000, 1000, 1001, true}),
    [](const auto& info) { return testing::PrintToString(info.param); });

TEST_F(ControllerTest, APollThatQueuesNothingYieldsNothing) {
  d_.SetActive(true);
  d_.ClearCmdList();
  d_.PollQueues = false;
  EXPECT_EQ(Take(), nullptr);
  EXPECT_EQ(d_.CommandList.Count(), 0u);
  // A queued command that is not due and a poll that queues nothing: nothing, no endless asking.
  d_.Queue(21)->FExactExecutionTime = fake_.TickCount() + 5000;
  EXPECT_EQ(Take(), nullptr);
  EXPECT_EQ(d_.CommandList.Count(), 1u);
}

TEST_F(ControllerTest, StartUpQueuesSetTimeWithLocalNowThenVersion) {
  fake_.SetNowLocal(TDateTime(2031, 7, 8, 9, 10, 11, 0));
  d_.Queue(20);
  d_.Queue(21);
  d_.Queue(22);
  d_.SetActive(true);
  ASSERT_EQ(d_.CommandList.Count(), 2u);
  EXPECT_EQ(d_.CommandList.At(0)->CmdType, TestDriver::cmdSetTime);
  EXPECT_EQ(d_.CommandList.At(1)->CmdType, TestDriver::cmdVersion);
  EXPECT_EQ(d_.CommandList.At(0)->DBID, 0u);  // -1 is stored as 0
  ASSERT_EQ(d_.TimesSet.size(), 1u);
  EXPECT_EQ(d_.TimesSet[0], TDateTime(2031, 7, 8, 9, 10, 11, 0));
  EXPECT_EQ(d_.Stat().CmdQueue, 2u);
  EXPECT_FALSE(d_.ConfigReady());
}

TEST_F(ControllerTest, AScanProbeAsksOnlyForItsVersionAndSwitchesOffWhenDone) {
  d_.AutoDetectMode = true;
  d_.SetActive(true);
  ASSERT_EQ(d_.CommandList.Count(), 1u);
  EXPECT_EQ(d_.CommandList.At(0)->CmdType, TestDriver::cmdVersion);
  EXPECT_TRUE(d_.TimesSet.empty());
  TCmd* c = Take();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(rxtx_.empty());  // a probe reports no rtSend
  Close();
  EXPECT_EQ(Take(), nullptr);
  EXPECT_FALSE(d_.Active());
  EXPECT_EQ(d_.PollsQueued, 0);
}

TEST_F(ControllerTest, RetriesAreNotPacedAndReportedOnce) {
  d_.SetActive(true);
  d_.ClearCmdList();
  d_.Queue(20);
  d_.MaxTriesCmd = 2;
  TCmd* c = Take();
  ASSERT_NE(c, nullptr);
  d_.MaxTimeBetweenCmd = 100000;
  d_.SetLastCommandTime(fake_.TickCount());
  for (int i = 0; i < 2; ++i) {
    c->Timeout = true;
    d_.RetryCommand();
    EXPECT_EQ(Take(), c);  // resent at once despite the pacing
    EXPECT_FALSE(c->Timeout);
  }
  EXPECT_EQ(c->Tries, 2);
  EXPECT_EQ(std::count(rxtx_.begin(), rxtx_.end(), rtRetry), 2);
  EXPECT_EQ(std::count(rxtx_.begin(), rxtx_.end(), rtSend), 1);
}

}  // namespace
}  // namespace cptest
