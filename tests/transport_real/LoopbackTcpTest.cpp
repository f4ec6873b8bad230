// TSTCP through the Qt TCP adapter against a QTcpServer on loopback that acts
// as a network bridge: it answers each "\n"-terminated frame with "R" + frame.
#include <gtest/gtest.h>

#include <malloc.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackBridge.h"
#include "QtLoop.h"
#include "STCP.h"
#include "TransportDriver.h"

using comm::TSTCP;
using transport_test::PortErrors;
using transport_test::TestDriver;

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (its header is not installed everywhere).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

class QtBridge {
 public:
  QtBridge() {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        ++accepted_;
        if (resetOnAccept_) {
          s->abort();
          s->deleteLater();
          continue;
        }
        clients_.push_back(s);
        QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
          buffers_[s] += s->readAll().toStdString();
          std::string& b = buffers_[s];
          size_t end;
          while ((end = b.find('\n')) != std::string::npos) {
            const std::string frame = b.substr(0, end + 1);
            b.erase(0, end + 1);
            frames_.push_back(frame);
            if (answer_) s->write(QByteArray::fromStdString("R" + frame));
          }
        });
        QObject::connect(s, &QTcpSocket::disconnected, [this, s] {
          ++closedByClient_;
          Forget(s);
        });
      }
    });
  }
  ~QtBridge() { CloseClients(); }

  bool Listen(uint16_t port = 0) { return server_.listen(QHostAddress::LocalHost, port); }
  void StopListening() { server_.close(); }
  uint16_t Port() const { return server_.serverPort(); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(Port()); }
  void CloseClients() {
    const auto clients = clients_;
    for (QTcpSocket* s : clients) {
      QObject::disconnect(s, nullptr, nullptr, nullptr);
      s->abort();
      Forget(s);
    }
  }
  void SetAnswer(bool v) { answer_ = v; }
  // Each connection is taken and reset at once.
  void SetResetOnAccept(bool v) { resetOnAccept_ = v; }
  int Accepted() const { return accepted_; }
  int ClosedByClient() const { return closedByClient_; }
  size_t OpenClients() const { return clients_.size(); }
  const std::vector<std::string>& Frames() const { return frames_; }

 private:
  void Forget(QTcpSocket* s) {
    std::erase(clients_, s);
    buffers_.erase(s);
    s->deleteLater();
  }

  QTcpServer server_;
  std::vector<QTcpSocket*> clients_;
  std::map<QTcpSocket*, std::string> buffers_;
  std::vector<std::string> frames_;
  bool answer_ = true;
  bool resetOnAccept_ = false;
  int accepted_ = 0;
  int closedByClient_ = 0;
};

class LoopbackTcpTest : public qtloop::QtLoopTest {
 protected:
  void SetUp() override {
    QtLoopTest::SetUp();
    ASSERT_TRUE(bridge_.Listen());
  }
  // A port with a driver that polls every 20 ms.
  std::unique_ptr<TSTCP> MakePort(TestDriver** driver) {
    auto port = std::make_unique<TSTCP>(bridge_.Address(), -1);
    errors_.Hook(*port);
    auto d = std::make_unique<TestDriver>(1, 1);
    d->PollFrame = "POLL\n";
    d->PollExpected = 0;
    d->PollEndChar = "\n";
    *driver = d.get();
    port->AddController(std::move(d));
    return port;
  }
  static size_t Answered(const TestDriver& d) {
    size_t n = 0;
    for (const auto& r : d.Replies) n += r.Timeout ? 0 : 1;
    return n;
  }

  QtBridge bridge_;
  PortErrors errors_;
};

}  // namespace

TEST_F(LoopbackTcpTest, ConnectsAndExchanges) {
  TestDriver* driver = nullptr;
  auto port = MakePort(&driver);
  driver->Queue("HELLO\n", 0, "\n", 1000);
  port->SetActive(true);
  ASSERT_TRUE(qtloop::RunUntil([&] { return driver->Replies.size() >= 3; }, 5000));
  EXPECT_EQ(driver->Replies[0].Result, "RHELLO\n");
  EXPECT_EQ(driver->Replies[1].Result, "RPOLL\n");
  EXPECT_EQ(bridge_.Accepted(), 1);
  EXPECT_TRUE(errors_.List.empty());
  EXPECT_TRUE(exceptions_.Reports().empty());
}

TEST_F(LoopbackTcpTest, ReconnectsAndResumesWhenTheBridgeDropsTheConnection) {
  TestDriver* driver = nullptr;
  auto port = MakePort(&driver);
  driver->MaxTriesCmd = 3;
  port->SetActive(true);
  ASSERT_TRUE(qtloop::RunUntil([&] { return Answered(*driver) >= 2; }, 5000));
  driver->MaxTimeBetweenCmd = 20;
  bridge_.CloseClients();
  ASSERT_TRUE(qtloop::RunUntil([&] { return bridge_.Accepted() >= 2; }, 5000));
  const size_t before = Answered(*driver);
  ASSERT_TRUE(qtloop::RunUntil([&] { return Answered(*driver) >= before + 2; }, 15000));
  EXPECT_TRUE(port->Active());
  EXPECT_TRUE(errors_.List.empty()) << "no error 1, no port error";
}

TEST_F(LoopbackTcpTest, BacksOffWhileTheBridgeIsDownAndComesBack) {
  TestDriver* driver = nullptr;
  auto port = MakePort(&driver);
  driver->MaxTriesCmd = 100;
  port->SetActive(true);
  ASSERT_TRUE(qtloop::RunUntil([&] { return Answered(*driver) >= 1; }, 5000));
  driver->MaxTimeBetweenCmd = 20;
  const uint16_t listenPort = bridge_.Port();
  int closes = 0;
  const auto original = port->TCPClient().OnDisconnected;
  port->TCPClient().OnDisconnected = [&closes, original](comm::TSimpleTCPClient* c) {
    ++closes;
    original(c);
  };
  bridge_.StopListening();
  QElapsedTimer sinceDown;
  sinceDown.start();
  bridge_.CloseClients();
  // Attempts at about 0, 200 and 600 ms: the wait doubles after each.
  ASSERT_TRUE(qtloop::RunUntil([&] { return closes >= 3 && port->TCPClient().ReconnectDelay() >= 1600u; }, 30000))
      << closes << " closes, next attempt in " << port->TCPClient().ReconnectDelay() << " ms";
  EXPECT_GE(sinceDown.elapsed(), 550) << "a refused bridge must not be hammered";
  EXPECT_LE(closes, 6) << "a refused bridge must not be hammered";
  ASSERT_TRUE(bridge_.Listen(listenPort));
  const size_t before = Answered(*driver);
  ASSERT_TRUE(qtloop::RunUntil([&] { return Answered(*driver) > before; }, 8000));
  EXPECT_TRUE(port->Active());
  EXPECT_TRUE(errors_.List.empty());
  port->TCPClient().OnDisconnected = original;
}

// A bridge that takes each connection and resets it, or takes it and never
// answers: the line is reported down once, however often the client
// reconnects, and back only with the first reply, not with a connection.
TEST_F(LoopbackTcpTest, ALineIsBackOnlyWithItsFirstReply) {
  struct Case {
    const char* what;
    std::function<void(QtBridge&, bool)> fault;  // on or off
    comm::TConnectionChange down;
  };
  const Case cases[] = {
      {"accepts and resets", [](QtBridge& b, bool on) { b.SetResetOnAccept(on); }, comm::ccLost},
      {"accepts and never answers", [](QtBridge& b, bool on) { b.SetAnswer(!on); }, comm::ccNoAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QtBridge bridge;
    ASSERT_TRUE(bridge.Listen());
    c.fault(bridge, true);
    auto port = std::make_unique<TSTCP>(bridge.Address(), -1);
    std::vector<comm::TConnectionChange> changes;
    port->OnConnectionChange = [&](comm::TBasePort*, comm::TConnectionChange change, const std::string&) {
      changes.push_back(change);
    };
    auto d = std::make_unique<TestDriver>(1, 1);
    d->PollFrame = "POLL\n";
    d->PollExpected = 0;
    d->PollEndChar = "\n";
    d->MaxTriesCmd = 1000;
    TestDriver* driver = d.get();
    port->AddController(std::move(d));
    port->SetActive(true);
    ASSERT_TRUE(qtloop::RunUntil([&] { return bridge.Accepted() >= 4 || driver->Replies.size() >= 8; }, 20000));
    qtloop::Spin(300);
    EXPECT_EQ(changes, std::vector<comm::TConnectionChange>{c.down});
    EXPECT_EQ(Answered(*driver), 0u);
    c.fault(bridge, false);
    ASSERT_TRUE(qtloop::RunUntil([&] { return Answered(*driver) >= 2; }, 15000));
    EXPECT_EQ(changes, (std::vector<comm::TConnectionChange>{c.down, comm::ccBack}));
    EXPECT_TRUE(port->Active());
  }
}

TEST_F(LoopbackTcpTest, SwitchingOffClosesTheConnection) {
  TestDriver* driver = nullptr;
  auto port = MakePort(&driver);
  port->SetActive(true);
  ASSERT_TRUE(qtloop::RunUntil([&] { return Answered(*driver) >= 1; }, 5000));
  port->SetActive(false);
  ASSERT_TRUE(qtloop::RunUntil([&] { return bridge_.OpenClients() == 0; }, 5000));
  EXPECT_EQ(bridge_.ClosedByClient(), 1);
  qtloop::Spin(500);
  EXPECT_EQ(bridge_.Accepted(), 1) << "no reconnect after switching off";
}

namespace {

// Bytes the process's heap holds in live allocations: under ASan its
// allocator's count (freed blocks waiting in its quarantine are not live),
// otherwise malloc's.
size_t LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

}  // namespace

TEST_F(LoopbackTcpTest, AFloodingBridgeNeitherGrowsMemoryNorStopsTheLoop) {
  // A bridge in its own thread: the first frame is answered with a frame
  // start and then 50 MB that never end the reply; the rest are echoed.
  constexpr size_t kFlood = 50u * 1024 * 1024;
  loopback::LoopbackBridge bridge('\n', [](const std::string& frame) { return "R" + frame; });
  ASSERT_TRUE(bridge.Ok());
  bridge.FloodNextFrame("\xCB", kFlood, 'x');
  auto port = std::make_unique<TSTCP>("127.0.0.1:" + std::to_string(bridge.Port()), -1);
  errors_.Hook(*port);
  auto d = std::make_unique<TestDriver>(1, 1);
  TestDriver* driver = d.get();
  driver->MaxTriesCmd = 1;
  driver->Queue("FIRST\n", 0, "\n", 5000);
  driver->Queue("NEXT\n", 0, "\n", 5000);
  port->AddController(std::move(d));

  // What the port holds and what the heap holds, after every chunk read.
  const size_t heapBefore = LiveHeapBytes();
  size_t heldMost = 0, chunkMost = 0, heapMost = heapBefore;
  const auto original = port->TCPClient().OnDataAvailable;
  port->TCPClient().OnDataAvailable = [&](comm::TSimpleTCPClient* c, int32_t n) {
    chunkMost = std::max(chunkMost, static_cast<size_t>(n));
    heapMost = std::max(heapMost, LiveHeapBytes());
    original(c, n);
    heldMost = std::max(heldMost, port->RXBuff.size());
  };
  // The command text the window's log line shows, at every retry, time-out and reply.
  size_t textMost = 0;
  port->OnRxTxEvent = [&](comm::TBaseController* s, comm::TRxTxStates st) {
    if (st != comm::rtSend && s->Cmd) textMost = std::max(textMost, s->Cmd->ErrorDescription.size());
  };
  // The loop keeps answering: a 10 ms timer fires while the flood comes in.
  // A port that read the flood in one turn would hold the loop until the
  // bridge had sent all of it, and no tick would fall in between.
  int ticksDuringFlood = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (bridge.FloodSent() > 0 && !bridge.FloodDone()) ++ticksDuringFlood;
  });
  ticker.start(10);

  port->SetActive(true);
  // Deadlines that only a hang exceeds: a busy machine reads 50 MB slowly.
  ASSERT_TRUE(qtloop::RunUntil([&] { return driver->Replies.size() >= 3 || bridge.FloodDone(); }, 60000))
      << bridge.FloodSent() << " flood bytes sent";
  ASSERT_TRUE(qtloop::RunUntil([&] { return driver->Replies.size() >= 3; }, 60000))
      << driver->Replies.size() << " replies, " << port->RXBuff.size() << " bytes held";
  ticker.stop();
  port->TCPClient().OnDataAvailable = original;

  EXPECT_TRUE(bridge.FloodDone());
  // The flooded try failed once the line was quiet; the same frame went again
  // and was answered, and so was the next command.
  EXPECT_TRUE(driver->Replies[0].Timeout);
  EXPECT_EQ(driver->Replies[0].Result, "");
  EXPECT_EQ(driver->Replies[1].Result, "RFIRST\n");
  EXPECT_EQ(driver->Replies[2].Result, "RNEXT\n");
  EXPECT_LE(heldMost, comm::TBasePort::kMaxReplyBytes + chunkMost) << "the reply buffer stays bounded";
  EXPECT_LT(heapMost - heapBefore, size_t{24} * 1024 * 1024) << "far below the 50 MB sent";
  EXPECT_LT(textMost, 1024u) << "the command's text (the log line) stays short";
  EXPECT_GE(ticksDuringFlood, 3) << "the loop kept answering while the flood came in";
  EXPECT_TRUE(port->Active());
  EXPECT_TRUE(exceptions_.Reports().empty());
}
