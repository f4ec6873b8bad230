// TSerial against a writer that does not take the bytes: a frame that has not
// gone out 1000 ms plus 100 ms a byte after the write raises 202 and ends the
// command as a failed try, with the port left on.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "Serial.h"
#include "TransportDriver.h"

using namespace std::chrono_literals;
using comm::TSerial;
using fake::FunctionDevice;
using fake::SimLine;
using transport_test::PortErrors;
using transport_test::TestDriver;

namespace {

// The device, which records each frame and answers "R" after 2 ms, is attached before the port
// exists. Members are ordered so that fake_ and heard_ exist before the line and the device that
// use them.
class SerialWriteTimeOutTest : public testing::Test {
 protected:
  SerialWriteTimeOutTest() : line_(fake_.AddSerialPort("ttyUSB0")) {
    line_.Attach(device_);
    port_ = std::make_unique<TSerial>("ttyUSB0", -1);
    errors_.Hook(*port_);
    auto d = std::make_unique<TestDriver>(1, 1);
    driver_ = d.get();
    port_->AddController(std::move(d));
  }
  // The port is destroyed and the platform's queued work runs while fake_ still exists.
  ~SerialWriteTimeOutTest() override {
    port_.reset();
    fake_.RunPending();
  }
  // Milliseconds since the port was switched on.
  uint32_t Since(uint32_t tick) const { return tick - start_; }
  void Start() {
    // The tick is taken before SetActive, so Since() counts from the moment the port is switched
    // on.
    start_ = fake_.TickCount();
    port_->SetActive(true);
  }

  fake::InstalledFakePlatform fake_;
  fake::ExceptionRecorder exceptions_;
  SimLine& line_;
  std::vector<std::string> heard_;  // frames the device received
  FunctionDevice device_{[this](SimLine& l, const std::string& frame, uint64_t) {
    heard_.push_back(frame);
    l.SendToHost("R", 2ms);
  }};
  PortErrors errors_;
  std::unique_ptr<TSerial> port_;
  TestDriver* driver_ = nullptr;
  uint32_t start_ = 0;
};

}  // namespace

// The limit is 1000 + 100 per byte, so 23 bytes give 3300. For SIZE_MAX it stops at the largest
// such value that fits in uint32_t.
TEST_F(SerialWriteTimeOutTest, WriteTimeOutIsOneSecondPlusATenthPerByte) {
  EXPECT_EQ(TSerial::WriteTimeOut(0), 1000u);
  EXPECT_EQ(TSerial::WriteTimeOut(1), 1100u);
  EXPECT_EQ(TSerial::WriteTimeOut(23), 3300u);
  EXPECT_EQ(TSerial::WriteTimeOut(SIZE_MAX), 1000u + 100u * ((UINT32_MAX - 1000u) / 100u));
}

TEST_F(SerialWriteTimeOutTest, StalledFrameRaises202AtItsTimeOutAndEndsAsAFailedTry) {
  struct Case {
    std::string frame;
    uint32_t replyTimeOut;  // longer and shorter than the write's own
  };
  // The limits are 1100, 2000 and 5000 ms. The first two frames have a longer reply time-out than
  // their write limit, and the 40-byte frame a shorter one. In every case the reply must wait for
  // the write limit.
  const Case cases[] = {{"A", 5000}, {"0123456789", 5000}, {std::string(40, 'x'), 100}};
  for (const Case& c : cases) {
    fake::InstalledFakePlatform fake;
    SimLine& line = fake.AddSerialPort("ttyUSB0");
    std::vector<std::string> heard;
    FunctionDevice device([&](SimLine& l, const std::string& frame, uint64_t) {
      heard.push_back(frame);
      l.SendToHost("R", 2ms);
    });
    line.Attach(device);
    // The writer is stalled before the port opens, so no byte of the first frame ever goes out.
    line.SetWriteStalled(true);
    PortErrors errors;
    auto port = std::make_unique<TSerial>("ttyUSB0", -1);
    errors.Hook(*port);
    auto d = std::make_unique<TestDriver>(1, 1);
    TestDriver* driver = d.get();
    driver->MaxTriesCmd = 1;  // one retry
    port->AddController(std::move(d));
    driver->Queue(c.frame, 1, "", c.replyTimeOut);
    const uint32_t start = fake.TickCount();
    const uint32_t limit = 1000 + 100 * static_cast<uint32_t>(c.frame.size());
    port->SetActive(true);

    // One millisecond before the limit there is neither an error nor a reply; one millisecond
    // later both must be there, at the same tick.
    fake.Advance(std::chrono::milliseconds(limit - 1));
    EXPECT_TRUE(errors.List.empty()) << c.frame.size();
    EXPECT_TRUE(driver->Replies.empty()) << c.frame.size() << ": the reply time-out waits for the write";
    fake.Advance(1ms);
    ASSERT_EQ(errors.Codes(), std::vector<uint32_t>{202}) << c.frame.size();
    EXPECT_EQ(errors.List[0].Tick - start, limit) << c.frame.size();
    EXPECT_EQ(errors.List[0].Kind, comm::pePortError);
    EXPECT_EQ(errors.List[0].Reason, "write timed out");
    EXPECT_TRUE(errors.List[0].ActiveAtError);
    ASSERT_EQ(driver->Replies.size(), 1u) << c.frame.size();
    EXPECT_TRUE(driver->Replies[0].Timeout);
    EXPECT_EQ(driver->Replies[0].Result, "");
    EXPECT_EQ(driver->Replies[0].Tick - start, limit);
    EXPECT_TRUE(port->Active()) << "a write time-out leaves the port on";
    ASSERT_NE(driver->Cmd, nullptr);
    EXPECT_EQ(driver->Cmd->Tries, 1) << "counted as a failed try";

    // The retry fares the same; with its tries spent the controller fails.
    fake.Advance(std::chrono::milliseconds(limit + 50));
    EXPECT_EQ(errors.Codes(), (std::vector<uint32_t>{202, 202})) << c.frame.size();
    ASSERT_EQ(driver->Replies.size(), 2u);
    EXPECT_TRUE(driver->Replies[1].Timeout);
    EXPECT_FALSE(driver->Active());
    EXPECT_TRUE(port->Active());

    // What did not go out was dropped: it never reaches the device late.
    line.SetWriteStalled(false);
    fake.Advance(500ms);
    EXPECT_TRUE(heard.empty()) << c.frame.size();
    EXPECT_EQ(line.WrittenBytes(), "") << c.frame.size();
    port.reset();
    fake.RunPending();
  }
}

TEST_F(SerialWriteTimeOutTest, FrameThatGoesOutInTimeGetsItsReplyWithoutAnError) {
  line_.SetWriteStalled(true);
  // 5 bytes give a 1500 ms limit; the writer is released 1 ms before it.
  driver_->Queue("ABCDE", 1, "", 100);  // may take 1500 ms to go out
  Start();
  fake_.Advance(1499ms);
  line_.SetWriteStalled(false);
  ASSERT_TRUE(fake_.AdvanceUntil([&] { return !driver_->Replies.empty(); }, 1s));
  EXPECT_TRUE(errors_.List.empty());
  EXPECT_EQ(heard_, std::vector<std::string>{"ABCDE"});
  EXPECT_EQ(driver_->Replies[0].Result, "R");
  EXPECT_FALSE(driver_->Replies[0].Timeout);
  EXPECT_TRUE(port_->Active());
}

// The device stays silent, so the 100 ms reply time-out decides. It starts when the frame goes out
// at 1200 ms, so it ends at 1300 ms, not at 100 ms.
TEST_F(SerialWriteTimeOutTest, ReplyTimeOutRunsFromWhenTheFrameWentOut) {
  line_.SetWriteStalled(true);
  FunctionDevice mute([](SimLine&, const std::string&, uint64_t) {});
  line_.Detach(device_);
  line_.Attach(mute);
  driver_->Queue("ABCDE", 1, "", 100);
  Start();
  fake_.Advance(1200ms);
  line_.SetWriteStalled(false);
  ASSERT_TRUE(fake_.AdvanceUntil([&] { return !driver_->Replies.empty(); }, 1s));
  EXPECT_TRUE(errors_.List.empty());
  EXPECT_TRUE(driver_->Replies[0].Timeout);
  EXPECT_EQ(Since(driver_->Replies[0].Tick), 1300u);
}

// A byte arrives while the frame is still stalled and completes the one-byte reply. The 3000 ms
// that follow pass the 1500 ms write limit, and no 202 may come.
TEST_F(SerialWriteTimeOutTest, ReplyBeforeTheFrameIsReportedOutEndsTheWaitWithoutAnError) {
  line_.SetWriteStalled(true);
  driver_->Queue("ABCDE", 1, "", 5000);
  Start();
  fake_.Advance(100ms);
  line_.InjectNoise("Z");  // completes the one-byte reply
  fake_.Advance(3000ms);
  EXPECT_TRUE(errors_.List.empty());
  ASSERT_EQ(driver_->Replies.size(), 1u);
  EXPECT_EQ(driver_->Replies[0].Result, "Z");
  EXPECT_FALSE(driver_->Replies[0].Timeout);
}

// Switching off halfway through the 1500 ms write limit must cancel it: no 202, no reply, and the
// cycle stopped.
TEST_F(SerialWriteTimeOutTest, SwitchingOffWhileTheFrameIsGoingOutRaisesNothing) {
  line_.SetWriteStalled(true);
  driver_->Queue("ABCDE", 1, "", 100);
  Start();
  fake_.Advance(500ms);
  port_->SetActive(false);
  fake_.Advance(3000ms);
  EXPECT_TRUE(errors_.List.empty());
  EXPECT_TRUE(driver_->Replies.empty());
  EXPECT_FALSE(port_->CycleRunning());
}
