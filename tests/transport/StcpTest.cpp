// TSTCP and its address handling on the virtual-time platform.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "STCP.h"
#include "TransportDriver.h"

using namespace std::chrono_literals;
using comm::TSTCP;
using fake::FunctionDevice;
using fake::SimLine;
using fake::SimTcpEndpoint;
using fake::TcpOutcome;
using transport_test::PortErrors;
using transport_test::TestDriver;

namespace {

constexpr uint16_t kBridgePort = 5000;
const std::string kBridgeIp = "192.168.1.10";

class StcpTest : public testing::Test {
 protected:
  StcpTest() : bridge_(fake_.AddTcpEndpoint(kBridgeIp, kBridgePort)) {}
  ~StcpTest() override {
    port_.reset();
    fake_.RunPending();
  }

  // A port on the bridge with one driver at bus address 1.
  TestDriver& MakePort(const std::string& address = kBridgeIp + ":5000") {
    port_ = std::make_unique<TSTCP>(address, -1);
    errors_.Hook(*port_);
    port_->OnControllerError = [this](comm::TBaseController*, comm::TControllerErrors, uint32_t code) {
      controllerErrors_.push_back(code);
    };
    auto d = std::make_unique<TestDriver>(1, 1);
    TestDriver* raw = d.get();
    port_->AddController(std::move(d));
    return *raw;
  }
  // Attempt times (ms since the start) until the limit.
  std::vector<uint64_t> AttemptTimes(std::chrono::milliseconds limit) {
    std::vector<uint64_t> times;
    const uint64_t start = fake_.NowUs();
    const uint64_t end = start + static_cast<uint64_t>(limit.count()) * 1000;
    int seen = bridge_.Attempts();
    if (seen > 0) times.push_back(0);
    while (fake_.NowUs() < end) {
      const uint64_t left = end - fake_.NowUs();
      if (!fake_.AdvanceUntil([&] { return bridge_.Attempts() > seen; }, fake::Micros(static_cast<int64_t>(left))))
        break;
      seen = bridge_.Attempts();
      times.push_back((fake_.NowUs() - start) / 1000);
    }
    return times;
  }

  fake::InstalledFakePlatform fake_;
  fake::ExceptionRecorder exceptions_;
  SimTcpEndpoint& bridge_;
  std::unique_ptr<TSTCP> port_;
  PortErrors errors_;
  std::vector<uint32_t> controllerErrors_;
  int connects_ = 0, disconnects_ = 0;
};

// A device behind the bridge that answers "R" + frame after turnaround.
FunctionDevice Echoing(std::vector<std::string>* heard = nullptr) {
  return FunctionDevice([=](SimLine& line, const std::string& frame, uint64_t) {
    if (heard) heard->push_back(frame);
    line.SendToHost("R" + frame, 2ms);
  });
}

}  // namespace

TEST(IsValidIPTest, StatedRules) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"192.168.1.10", true},     {"255.255.255.255", true},  {"0.0.0.0", true},
      {"1.2.3.4.5", true},        {"010.001.1.1", true},      {"1.2.3.4.5.6.7.8", true},   // 15 characters
      {"100.100.100.1000", false},  // 16 characters, and a 4-digit group
      {"100.100.100.100.", false},  // 16 characters
      {".1.2.3.4", false},        {"1.2.3.4.", false},        {"1..2.3", false},
      {"1.2.3.256", false},       {"1.2.3.0256", false},      {"1.2.3", false},
      {"", false},                {"1.2.3.a", false},         {"1.2.3.4 ", false},
      {"-1.2.3.4", false},        {"1.2.3.4:5000", false},
  };
  for (const Case& c : cases) EXPECT_EQ(comm::IsValidIP(c.text), c.valid) << '"' << c.text << '"';
}

TEST_F(StcpTest, AddressSplitAndWhatSwitchingOnDoes) {
  struct Case {
    std::string address, host;
    uint16_t port;
    bool valid;
  };
  const Case cases[] = {
      {"192.168.1.10:5000", "192.168.1.10", 5000, true},
      {"  192.168.1.10:5000 \t", "192.168.1.10", 5000, true},
      {"192.168.001.010:5000", "192.168.1.10", 5000, true},  // decimal, never octal
      {"192.168.1.300:5000", "", 5000, false},
      {"192.168.1:5000", "", 5000, false},
      {"abc:5000", "", 5000, false},
      {"192.168.1.10", "192.168.1.10", 0, false},
      {"192.168.1.10:0", "192.168.1.10", 0, false},
      {"192.168.1.10:70000", "192.168.1.10", 0, false},
      {"192.168.1.10:65536", "192.168.1.10", 0, false},
      {"192.168.1.10:65535", "192.168.1.10", 65535, true},
      {"192.168.1.10:+5000", "192.168.1.10", 0, false},
      {"192.168.1.10: 5000", "192.168.1.10", 0, false},
      {"1.2.3.4.5:5000", "", 5000, false},  // five groups pass IsValidIP but are no address
      {":5000", "", 5000, false},
  };
  fake_.AddTcpEndpoint(kBridgeIp, 65535);
  for (const Case& c : cases) {
    const comm::TTcpAddress split = comm::SplitTcpAddress(c.address);
    EXPECT_EQ(split.Host, c.host) << c.address;
    EXPECT_EQ(split.Port, c.port) << c.address;
    EXPECT_EQ(split.Valid, c.valid) << c.address;

    const int attemptsBefore = bridge_.Attempts() + fake_.FindTcpEndpoint(kBridgeIp, 65535)->Attempts();
    errors_.List.clear();
    MakePort(c.address).PollFrame = "P";
    EXPECT_EQ(port_->LastErrorMessageCode, c.valid ? 0u : 204u) << c.address;
    EXPECT_EQ(port_->TCPClient().Host(), c.host) << c.address;
    EXPECT_EQ(port_->TCPClient().Port(), c.port) << c.address;
    port_->SetActive(true);
    fake_.Advance(1s);
    const int attempts = bridge_.Attempts() + fake_.FindTcpEndpoint(kBridgeIp, 65535)->Attempts() - attemptsBefore;
    if (c.valid) {
      EXPECT_EQ(attempts, 1) << c.address;
      EXPECT_TRUE(port_->Active()) << c.address;
      EXPECT_TRUE(errors_.List.empty()) << c.address;
    } else {
      EXPECT_EQ(attempts, 0) << c.address;
      EXPECT_FALSE(port_->TCPClient().ConditionallyConnected()) << c.address;
      EXPECT_FALSE(port_->TCPClient().ReconnectPending()) << c.address;
      EXPECT_FALSE(port_->Active()) << c.address;
      ASSERT_EQ(errors_.Codes(), std::vector<uint32_t>{204}) << c.address;
      EXPECT_EQ(errors_.List[0].Kind, comm::pePortError);
    }
    port_.reset();
    fake_.RunPending();
  }
}

TEST(StcpTimeOutTest, ShortTimeOutsAreRaisedTo5000) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},       {200, 200},   {201, 5000}, {1500, 5000},
                                                 {4999, 5000}, {5000, 5000}, {6000, 6000}};
  for (const auto& [given, used] : cases) EXPECT_EQ(TSTCP::TcpTimeOut(given), used) << given;
}

TEST_F(StcpTest, RaisedTimeOutIsWaitedForAndStaysAcrossRetries) {
  TestDriver& driver = MakePort();
  driver.MaxTriesCmd = 1;
  driver.Queue("SILENT", 3, "", 1500);  // nobody answers
  port_->SetActive(true);
  fake_.Advance(4999ms);
  EXPECT_TRUE(driver.Replies.empty());
  fake_.Advance(2ms);
  ASSERT_EQ(driver.Replies.size(), 1u);
  EXPECT_TRUE(driver.Replies[0].Timeout);
  EXPECT_EQ(driver.Replies[0].TimeOutTime, 5000u);
  fake_.Advance(5001ms);
  ASSERT_EQ(driver.Replies.size(), 2u);  // the retry waited 5000 ms as well
  EXPECT_EQ(driver.Replies[1].TimeOutTime, 5000u);
  EXPECT_EQ(controllerErrors_, std::vector<uint32_t>{10});
}

TEST_F(StcpTest, CycleStartsOnConnectNotBefore) {
  bridge_.SetOutcome(TcpOutcome::AcceptAfter(50ms));
  FunctionDevice device = Echoing();
  bridge_.Line().Attach(device);
  TestDriver& driver = MakePort();
  driver.Queue("HELLO", 6);
  port_->SetActive(true);
  fake_.Advance(49ms);
  EXPECT_TRUE(bridge_.Written().empty());
  EXPECT_FALSE(port_->CycleRunning());
  fake_.Advance(2ms);
  ASSERT_EQ(bridge_.Written().size(), 1u);
  EXPECT_EQ(bridge_.Written()[0].Bytes, "HELLO");
  EXPECT_EQ(bridge_.Written()[0].TimeUs, 50000u);
  fake_.Advance(100ms);
  ASSERT_EQ(driver.Replies.size(), 1u);
  EXPECT_EQ(driver.Replies[0].Result, "RHELLO");
  EXPECT_TRUE(errors_.List.empty());
}

TEST_F(StcpTest, RemoteCloseWithACommandInFlightReconnectsAndRetriesIt) {
  std::vector<std::string> heard;
  bool answer = false;
  FunctionDevice device([&](SimLine& line, const std::string& frame, uint64_t) {
    heard.push_back(frame);
    if (answer) line.SendToHost("R" + frame, 2ms);
  });
  bridge_.Line().Attach(device);
  TestDriver& driver = MakePort();
  driver.MaxTriesCmd = 2;
  driver.Queue("ADDCARD", 8, "", 1000);
  port_->SetActive(true);
  fake_.Advance(30ms);
  ASSERT_EQ(heard.size(), 1u);
  bridge_.RemoteClose();  // the bridge restarts with the command in flight
  answer = true;
  fake_.Advance(250ms);
  EXPECT_EQ(bridge_.Attempts(), 2);
  EXPECT_EQ(bridge_.ClientCount(), 1u);
  EXPECT_EQ(heard.size(), 1u) << "the command in flight is left to its time-out, not dropped by a new pass";
  fake_.Advance(5s);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1], "ADDCARD");
  ASSERT_EQ(driver.Replies.size(), 2u);
  EXPECT_TRUE(driver.Replies[0].Timeout);
  EXPECT_EQ(driver.Replies[1].Result, "RADDCARD");
  EXPECT_TRUE(controllerErrors_.empty());
  EXPECT_TRUE(errors_.List.empty());
  EXPECT_TRUE(port_->Active());
}

TEST_F(StcpTest, ReconnectWhileEveryControllerIsPacedGivesNoError1) {
  FunctionDevice device = Echoing();
  bridge_.Line().Attach(device);
  TestDriver& driver = MakePort();
  driver.PollFrame = "POLL";
  driver.PollExpected = 5;
  port_->SetActive(true);
  fake_.Advance(100ms);
  ASSERT_GE(driver.Polls, 1);
  driver.MaxTimeBetweenCmd = 10000;  // paced: yields nothing for 10 s after each command
  fake_.Advance(100ms);
  const int polls = driver.Polls;
  bridge_.RemoteClose();
  fake_.Advance(1s);
  EXPECT_EQ(bridge_.ClientCount(), 1u);
  EXPECT_TRUE(port_->Active());
  EXPECT_TRUE(errors_.List.empty());
  fake_.Advance(10s);
  EXPECT_GT(driver.Polls, polls) << "the cycle went on after the pacing interval";
  EXPECT_TRUE(port_->Active());
}

TEST_F(StcpTest, SwitchedOnAgainWhileEveryControllerIsPacedGivesNoError1) {
  FunctionDevice device = Echoing();
  bridge_.Line().Attach(device);
  TestDriver& driver = MakePort();
  driver.PollFrame = "POLL";
  driver.PollExpected = 5;
  port_->SetActive(true);
  fake_.Advance(100ms);
  ASSERT_GE(driver.Polls, 1);
  driver.MaxTimeBetweenCmd = 10000;
  fake_.Advance(300ms);
  port_->SetActive(false);
  fake_.Advance(300ms);
  ASSERT_EQ(bridge_.ClientCount(), 0u);
  const int polls = driver.Polls;
  port_->SetActive(true);  // connects again; nobody may send yet
  fake_.Advance(1s);
  EXPECT_EQ(bridge_.ClientCount(), 1u);
  EXPECT_TRUE(port_->Active());
  EXPECT_TRUE(errors_.List.empty());
  fake_.Advance(10s);
  EXPECT_GT(driver.Polls, polls);
}

TEST_F(StcpTest, RefusedBridgeIsRetriedWithGrowingDelays) {
  bridge_.SetOutcome(TcpOutcome::RefuseAfter());
  MakePort().PollFrame = "P";
  const auto original = port_->TCPClient().OnDisconnected;
  port_->TCPClient().OnDisconnected = [this, original](comm::TSimpleTCPClient* c) {
    ++disconnects_;
    original(c);
  };
  port_->SetActive(true);
  const std::vector<uint64_t> times = AttemptTimes(20s);
  EXPECT_EQ(times, (std::vector<uint64_t>{0, 200, 600, 1400, 3000, 6200, 11200, 16200}));
  EXPECT_EQ(disconnects_, bridge_.Attempts()) << "one close notice per failed attempt";
  EXPECT_TRUE(port_->Active());
  EXPECT_TRUE(errors_.List.empty()) << "socket-level failures are not port errors";
  EXPECT_TRUE(exceptions_.Reports().empty());
  // A successful connect resets the delay.
  bridge_.SetOutcome(TcpOutcome::AcceptAfter());
  fake_.Advance(6s);
  ASSERT_EQ(bridge_.ClientCount(), 1u);
  const int attempts = bridge_.Attempts();
  bridge_.RemoteClose();
  fake_.Advance(199ms);
  EXPECT_EQ(bridge_.Attempts(), attempts);
  fake_.Advance(2ms);
  EXPECT_EQ(bridge_.Attempts(), attempts + 1);
}

TEST_F(StcpTest, SwitchingOffWhileConnectingCompletesNothingAndSchedulesNothing) {
  bridge_.SetOutcome(TcpOutcome::AcceptAfter(100ms));
  TestDriver& driver = MakePort();
  driver.Queue("X", 2);
  const auto original = port_->TCPClient().OnConnected;
  port_->TCPClient().OnConnected = [this, original](comm::TSimpleTCPClient* c) {
    ++connects_;
    original(c);
  };
  port_->SetActive(true);
  fake_.Advance(10ms);
  port_->SetActive(false);
  EXPECT_FALSE(port_->TCPClient().ConditionallyConnected());
  fake_.Advance(20s);
  EXPECT_EQ(connects_, 0);
  EXPECT_EQ(bridge_.Attempts(), 1);
  EXPECT_EQ(bridge_.ClientCount(), 0u);
  EXPECT_TRUE(bridge_.Written().empty());
  EXPECT_EQ(fake_.PendingCount(), 0u);
}

TEST_F(StcpTest, SwitchingOffClosesTheConnectionAlsoWithoutControllers) {
  MakePort().Queue("Q", 1);
  port_->SetActive(true);
  fake_.Advance(10ms);
  ASSERT_EQ(bridge_.ClientCount(), 1u);
  port_->DelController(1);  // as a scan does with each probe
  fake_.RunPending();
  port_->SetActive(false);
  fake_.Advance(10s);
  EXPECT_EQ(bridge_.ClientCount(), 0u);
  EXPECT_EQ(bridge_.Attempts(), 1);
}

TEST_F(StcpTest, SendWhileNotConnectedWritesNothingAndKeepsTheAttempt) {
  bridge_.SetOutcome(TcpOutcome::AcceptAfter(1s));
  MakePort();
  port_->SetActive(true);
  fake_.Advance(10ms);
  ASSERT_TRUE(port_->TCPClient().ConditionallyConnected());
  comm::TCmd cmd(0);
  cmd.Cmd = "EARLY";
  cmd.ExpectedCount = 3;
  port_->Cmd = &cmd;
  port_->SendData();
  EXPECT_EQ(port_->ReceivingState, comm::rsReceiving);
  EXPECT_TRUE(port_->CycleRunning()) << "the reply time-out runs";
  EXPECT_TRUE(port_->TCPClient().ConditionallyConnected()) << "the attempt is not torn down";
  port_->ProccessStop();
  port_->SetActive(false);
  port_->Cmd = nullptr;
  fake_.Advance(2s);
  EXPECT_TRUE(bridge_.Written().empty());
}

TEST_F(StcpTest, BytesWhileIdleAreDroppedWithoutAnError) {
  FunctionDevice device = Echoing();
  bridge_.Line().Attach(device);
  TestDriver& driver = MakePort();
  driver.Queue("FIRST", 6);
  port_->SetActive(true);
  fake_.Advance(50ms);
  ASSERT_EQ(driver.Replies.size(), 1u);
  bridge_.SendToClient("stray");
  fake_.Advance(10ms);
  EXPECT_TRUE(errors_.List.empty());
  driver.Queue("Q", 2);
  fake_.Advance(300ms);
  ASSERT_EQ(driver.Replies.size(), 2u);
  EXPECT_EQ(driver.Replies[1].Result, "RQ");
}

TEST_F(StcpTest, RepliesCompleteByLengthOrEndByte) {
  FunctionDevice device([](SimLine& line, const std::string& frame, uint64_t) {
    if (frame == "LEN") line.SendToHost("ABCDEF", 1ms, fake::Chunking::Of({2, 3, 1}));
    if (frame == "END") line.SendToHost("XY\r", 1ms, fake::Chunking::PerByte());
    if (frame == "EXTRA") line.SendToHost("1234", 1ms);
  });
  bridge_.Line().Attach(device);
  TestDriver& driver = MakePort();
  driver.Queue("LEN", 6);
  driver.Queue("END", 0, "\r");
  driver.Queue("EXTRA", 3, "", 200);
  driver.Queue("NONE", -1);
  port_->SetActive(true);
  fake_.Advance(2s);
  ASSERT_EQ(driver.Replies.size(), 4u);
  EXPECT_EQ(driver.Replies[0].Result, "ABCDEF");
  EXPECT_EQ(driver.Replies[1].Result, "XY\r");
  EXPECT_EQ(driver.Replies[2].Result, "1234");
  EXPECT_TRUE(driver.Replies[2].Timeout);
  EXPECT_EQ(driver.Replies[3].Result, "");
  EXPECT_FALSE(driver.Replies[3].Timeout);
}
