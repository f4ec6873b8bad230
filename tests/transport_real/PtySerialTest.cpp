// TSerial through the Qt serial adapter on real pseudo-terminals: a peer
// thread on the master side plays the device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PtyPair.h"
#include "QtLoop.h"
#include "Serial.h"
#include "TransportDriver.h"

using namespace std::chrono_literals;
using comm::TSerial;
using ptyfix::PtyPair;
using ptyfix::PtyPeer;
using transport_test::PortErrors;
using transport_test::TestDriver;

namespace {

class PtySerialTest : public qtloop::QtLoopTest {
 protected:
  void SetUp() override {
    QtLoopTest::SetUp();
    ASSERT_TRUE(pty_.Ok()) << "openpty failed";
  }
  std::unique_ptr<TSerial> MakePort(TestDriver** driver) {
    auto port = std::make_unique<TSerial>(pty_.SlavePath(), -1);
    errors_.Hook(*port);
    auto d = std::make_unique<TestDriver>(1, 1);
    *driver = d.get();
    port->AddController(std::move(d));
    return port;
  }

  PtyPair pty_;
  PortErrors errors_;
};

}  // namespace

TEST_F(PtySerialTest, OpensTheSlaveByPathAndExchangesFrames) {
  PtyPeer peer(pty_.MasterFd(), '\n', [](const std::string& frame) {
    return std::vector<std::string>{"OK:" + frame};
  });
  TestDriver* driver = nullptr;
  auto port = MakePort(&driver);
  EXPECT_EQ(port->DeviceName(), pty_.SlavePath()) << "a pty is not listed: used as given";
  driver->Queue("HELLO\n", 0, "\n", 1000);
  driver->Queue("WORLD\n", 9, "", 1000);
  port->SetActive(true);
  ASSERT_TRUE(qtloop::RunUntil([&] { return driver->Replies.size() >= 2; }, 5000));
  EXPECT_TRUE(port->Active());
  EXPECT_EQ(port->IsConnected(), comm::prsConnect);
  EXPECT_EQ(driver->Replies[0].Result, "OK:HELLO\n");
  EXPECT_EQ(driver->Replies[1].Result, "OK:WORLD\n");
  EXPECT_FALSE(driver->Replies[1].Timeout);
  EXPECT_TRUE(errors_.List.empty()) << "the refused DTR/RTS is no error";
  EXPECT_TRUE(exceptions_.Reports().empty());
}

TEST_F(PtySerialTest, RepliesArrivingInPiecesComplete) {
  PtyPeer peer(
      pty_.MasterFd(), '\n',
      [](const std::string& frame) {
        if (frame == "LEN\n") return std::vector<std::string>{"AB", "CD", "EF"};
        return std::vector<std::string>{"X", "Y\r", "Z\r"};
      },
      100ms);  // wide enough for the reader to take each piece alone on a loaded machine
  TestDriver* driver = nullptr;
  auto port = MakePort(&driver);
  driver->Queue("LEN\n", 6, "", 2000);
  driver->Queue("END\n", 0, "\r", 2000);
  port->SetActive(true);
  ASSERT_TRUE(qtloop::RunUntil([&] { return driver->Replies.size() >= 2; }, 5000));
  EXPECT_EQ(driver->Replies[0].Result, "ABCDEF");
  EXPECT_FALSE(driver->Replies[0].Timeout);
  // A piece ending in the end byte ends the reply early; the rest comes unasked.
  EXPECT_EQ(driver->Replies[1].Result, "XY\r");
  EXPECT_FALSE(driver->Replies[1].Timeout);
  ASSERT_TRUE(qtloop::RunUntil([&] { return !errors_.List.empty(); }, 5000));
  EXPECT_EQ(errors_.Codes(), std::vector<uint32_t>{201});
}

// The adapter is unplugged and plugged in again: the port, opened through a
// link that names the device, stays on, says once that the line is lost,
// opens the device again when the link leads to one and, with its first
// reply, says once that it is back; the polls go on by themselves.
TEST_F(PtySerialTest, ALostDeviceIsOpenedAgainWhenItComesBack) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("veltrana-pty-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path link = folder / "ttyADAPTER";
  std::filesystem::remove(link);
  std::filesystem::create_symlink(pty_.SlavePath(), link);
  auto answer = [](const std::string&) { return std::vector<std::string>{"A"}; };
  auto peer = std::make_unique<PtyPeer>(pty_.MasterFd(), '\n', answer);
  auto port = std::make_unique<TSerial>(link.string(), -1);
  errors_.Hook(*port);
  std::vector<std::pair<comm::TConnectionChange, std::string>> changes;
  port->OnConnectionChange = [&](comm::TBasePort*, comm::TConnectionChange c, const std::string& reason) {
    changes.emplace_back(c, reason);
  };
  auto d = std::make_unique<TestDriver>(1, 1);
  TestDriver* driver = d.get();
  driver->PollFrame = "P\n";
  driver->PollExpected = 1;
  driver->MaxTriesCmd = 100000;
  port->AddController(std::move(d));
  port->SetActive(true);
  auto answered = [&] {
    return std::count_if(driver->Replies.begin(), driver->Replies.end(), [](const auto& r) { return !r.Timeout; });
  };
  ASSERT_TRUE(qtloop::RunUntil([&] { return answered() >= 2; }, 5000));
  peer.reset();
  pty_.CloseMaster();  // the adapter is unplugged
  ASSERT_TRUE(qtloop::RunUntil([&] { return !changes.empty(); }, 5000));
  qtloop::Spin(1000);  // some attempts to open it again
  EXPECT_TRUE(port->Active());
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].first, comm::ccLost);
  EXPECT_FALSE(changes[0].second.empty()) << "the adapter's text of the lost line";
  EXPECT_EQ(port->IsConnected(), comm::prsDisconnect);

  PtyPair back;  // plugged in again: the link leads to the new device
  ASSERT_TRUE(back.Ok());
  PtyPeer backPeer(back.MasterFd(), '\n', answer);
  std::filesystem::remove(link);
  std::filesystem::create_symlink(back.SlavePath(), link);
  const auto before = answered();
  ASSERT_TRUE(qtloop::RunUntil([&] { return answered() >= before + 2; }, 15000));
  EXPECT_TRUE(port->Active());
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].first, comm::ccBack);
  EXPECT_TRUE(errors_.List.empty()) << errors_.Codes().size();
  port.reset();
  std::filesystem::remove_all(folder);
}

// A device path that does not exist: 200, with the adapter's reason.
TEST_F(PtySerialTest, MissingDeviceGives200WithTheAdaptersReason) {
  // A name of this process's own, so that no other test process holds its lock file.
  auto port = std::make_unique<TSerial>("/dev/veltrana-no-such-device-" + std::to_string(getpid()), -1);
  errors_.Hook(*port);
  port->AddController(std::make_unique<TestDriver>(1, 1));
  port->SetActive(true);
  EXPECT_FALSE(port->Active());
  ASSERT_EQ(errors_.Codes(), std::vector<uint32_t>{200});
  EXPECT_FALSE(errors_.List[0].Reason.empty());
  EXPECT_EQ(port->LastLineError(), errors_.List[0].Reason);
  EXPECT_EQ(port->Com().ErrorText(), errors_.List[0].Reason);
}

TEST_F(PtySerialTest, UnsolicitedBytesGive201AndDoNotSpoilTheNextReply) {
  PtyPeer peer(pty_.MasterFd(), '\n', [](const std::string&) { return std::vector<std::string>{"GOOD"}; });
  TestDriver* driver = nullptr;
  auto port = MakePort(&driver);
  driver->Queue("FIRST\n", 4, "", 1000);
  port->SetActive(true);
  ASSERT_TRUE(qtloop::RunUntil([&] { return driver->Replies.size() >= 1; }, 5000));
  ASSERT_TRUE(peer.Write("junk"));
  ASSERT_TRUE(qtloop::RunUntil([&] { return !errors_.List.empty(); }, 5000));
  EXPECT_EQ(errors_.List[0].Code, 201u);
  EXPECT_EQ(errors_.List[0].Kind, comm::peNotExpectReceiving);
  qtloop::Spin(30);
  driver->Queue("NEXT\n", 4, "", 1000);
  ASSERT_TRUE(qtloop::RunUntil([&] { return driver->Replies.size() >= 2; }, 5000));
  EXPECT_EQ(driver->Replies[1].Result, "GOOD");
  EXPECT_TRUE(port->Active());
}

TEST_F(PtySerialTest, FollowUpFramesWrittenInsideTheReplyReachTheDeviceWhole) {
  PtyPeer peer(pty_.MasterFd(), '\n', [](const std::string& frame) {
    if (frame == "NOTE\n") return std::vector<std::string>{};
    return std::vector<std::string>{"R" + frame};
  });
  TestDriver* driver = nullptr;
  auto port = MakePort(&driver);
  const std::string big(300, 'b');
  int step = 0;
  driver->OnReply = [&](TestDriver& d, const std::string&) {
    ++step;
    if (step == 1) {
      d.Queue("NOTE\n", -1);
      d.Queue(big + "\n", 0, "\n", 2000);
    }
    return step == 1;
  };
  driver->Queue("FIRST\n", 0, "\n", 1000);
  port->SetActive(true);
  ASSERT_TRUE(qtloop::RunUntil([&] { return driver->Replies.size() >= 3; }, 5000));
  EXPECT_EQ(peer.Frames(), (std::vector<std::string>{"FIRST\n", "NOTE\n", big + "\n"}));
  EXPECT_EQ(driver->Replies[2].Result, "R" + big + "\n");
  EXPECT_FALSE(driver->Replies[2].Timeout);
  EXPECT_TRUE(errors_.List.empty());
}

TEST_F(PtySerialTest, SwitchingOffReleasesTheDevice) {
  PtyPeer peer(pty_.MasterFd(), '\n', [](const std::string&) { return std::vector<std::string>{"A"}; });
  {
    TestDriver* driver = nullptr;
    auto port = MakePort(&driver);
    driver->Queue("X\n", 1, "", 1000);
    port->SetActive(true);
    ASSERT_TRUE(qtloop::RunUntil([&] { return driver->Replies.size() >= 1; }, 5000));
    port->SetActive(false);
    EXPECT_EQ(port->IsConnected(), comm::prsDisconnect);
    // Another port can open the line now (it is opened exclusively).
    TestDriver* second = nullptr;
    auto other = MakePort(&second);
    second->Queue("Y\n", 1, "", 1000);
    other->SetActive(true);
    ASSERT_TRUE(qtloop::RunUntil([&] { return second->Replies.size() >= 1; }, 5000));
    EXPECT_EQ(second->Replies[0].Result, "A");
  }
  EXPECT_TRUE(errors_.List.empty());
}

TEST_F(PtySerialTest, MissingDeviceGives200) {
  auto port = std::make_unique<TSerial>("/dev/pts/does-not-exist-" + std::to_string(getpid()), -1);
  errors_.Hook(*port);
  auto d = std::make_unique<TestDriver>(1, 1);
  d->Queue("X", 1);
  port->AddController(std::move(d));
  port->SetActive(true);
  EXPECT_FALSE(port->Active());
  EXPECT_EQ(errors_.Codes(), std::vector<uint32_t>{200});
}

// The line takes nothing while the pty's output is held: the frame waits in
// the adapter, and 1000 ms plus 100 ms a byte after the write the port raises
// 202, drops the frame and counts a failed try; the retry goes out once the
// line moves again, and the dropped frame never does.
TEST_F(PtySerialTest, HeldOutputGives202AtTheWriteTimeOutAndTheRetryGoesOut) {
  PtyPeer peer(pty_.MasterFd(), '\n', [](const std::string& frame) {
    return std::vector<std::string>{"OK:" + frame};
  });
  TestDriver* driver = nullptr;
  auto port = MakePort(&driver);
  driver->MaxTriesCmd = 1;
  pty_.HoldOutput(true);
  driver->Queue("ABCDE\n", 0, "\n", 5000);  // 6 bytes: 1600 ms to go out
  const auto start = ptyfix::Clock::now();
  port->SetActive(true);
  EXPECT_EQ(port->Com().BytesToWrite(), 6u);
  ASSERT_TRUE(qtloop::RunUntil([&] { return !errors_.List.empty(); }, 5000));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(ptyfix::Clock::now() - start);
  EXPECT_GE(waited.count(), 1600);
  ASSERT_EQ(errors_.Codes(), std::vector<uint32_t>{202});
  EXPECT_EQ(errors_.List[0].Reason, "write timed out");
  EXPECT_TRUE(errors_.List[0].ActiveAtError);
  ASSERT_EQ(driver->Replies.size(), 1u);
  EXPECT_TRUE(driver->Replies[0].Timeout);
  EXPECT_TRUE(port->Active());

  pty_.HoldOutput(false);
  ASSERT_TRUE(qtloop::RunUntil([&] { return driver->Replies.size() >= 2; }, 5000));
  EXPECT_EQ(driver->Replies[1].Result, "OK:ABCDE\n");
  EXPECT_FALSE(driver->Replies[1].Timeout);
  qtloop::Spin(100);
  EXPECT_EQ(peer.Frames(), std::vector<std::string>{"ABCDE\n"});
  EXPECT_EQ(errors_.List.size(), 1u);
  EXPECT_TRUE(exceptions_.Reports().empty());
}

// Held for less than the write time-out: the frame goes out when the line
// moves again and is answered, without an error.
TEST_F(PtySerialTest, OutputHeldBrieflyIsNoError) {
  PtyPeer peer(pty_.MasterFd(), '\n', [](const std::string& frame) {
    return std::vector<std::string>{"OK:" + frame};
  });
  TestDriver* driver = nullptr;
  auto port = MakePort(&driver);
  pty_.HoldOutput(true);
  driver->Queue("ABCDE\n", 0, "\n", 1000);
  port->SetActive(true);
  qtloop::Spin(400);
  EXPECT_TRUE(driver->Replies.empty());
  pty_.HoldOutput(false);
  ASSERT_TRUE(qtloop::RunUntil([&] { return !driver->Replies.empty(); }, 5000));
  EXPECT_EQ(driver->Replies[0].Result, "OK:ABCDE\n");
  EXPECT_FALSE(driver->Replies[0].Timeout);
  EXPECT_TRUE(errors_.List.empty());
  EXPECT_TRUE(port->Active());
}
