// TUDPSearch over real UDP on loopback through the Qt platform, with fake
// bridges bound to 127.0.0.x.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeBridgeResponder.h"
#include "MCManagment.h"
#include "QtPlatform.h"

using comm::TUDPSearch;

namespace {

const std::string kQuery = "Discovery: Who is out there?..";

class DiscoveryUdpTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "discovery_udp_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  }
  void SetUp() override {
    platform_ = std::make_unique<platform_qt::QtPlatform>();
    previous_ = comm::SetPlatform(platform_.get());
  }
  void TearDown() override {
    Spin(20);
    comm::SetPlatform(previous_);
    platform_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  static bool RunUntil(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return cond();
  }
  static void Spin(int ms) { RunUntil([] { return false; }, ms); }

  // One forged answer from its own loopback address (127.1.x.y for index i)
  // to the port; false when it could not be sent.
  static bool Forge(int i, uint16_t port, const std::string& payload) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F010000u | (static_cast<uint32_t>(i / 250) << 8) | static_cast<uint32_t>(i % 250 + 1));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
    ok = ok && ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                   static_cast<ssize_t>(payload.size());
    ::close(fd);
    return ok;
  }

  std::unique_ptr<platform_qt::QtPlatform> platform_;
  comm::IPlatform* previous_ = nullptr;
};

}  // namespace

TEST_F(DiscoveryUdpTest, FindsBridgesThroughTheInjectedTargetAndIgnoresLateAnswers) {
  test_bridge::FakeBridgeResponder answering("127.0.0.1", kQuery, "BRIDGE-1\r\n00-04-A3-00-00-01\r\nHW1\r\nSW1\r\n1\r\n5000");
  ASSERT_TRUE(answering.Bound());
  int calls = 0;
  std::string listed;
  int count = -1;
  TUDPSearch search(0, kQuery, 400, "127.0.0.1", answering.Port());
  ASSERT_TRUE(search.LastError().empty()) << search.LastError();
  ASSERT_NE(search.LocalPort(), 0);
  search.SetOnSearchNotify([&](TUDPSearch* s) {
    ++calls;
    count = s->DetectedCount();
    listed = s->DetectedAsString();
  });
  // Further bridges answer on their own, each from its address.
  for (const char* ip : {"127.0.0.2", "127.0.0.9", "127.0.0.10"}) {
    QUdpSocket other;
    ASSERT_TRUE(other.bind(QHostAddress(QString(ip)), 0));
    other.writeDatagram(QByteArray("  UNIT ") + ip + "\r\n", QHostAddress::LocalHost, search.LocalPort());
    other.writeDatagram(QByteArray("SECOND"), QHostAddress::LocalHost, search.LocalPort());
  }
  ASSERT_TRUE(RunUntil([&] { return calls > 0; }, 5000));
  EXPECT_EQ(answering.QueriesSeen(), 1);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(listed,
            "127.0.0.10=UNIT 127.0.0.10\r\n"  // textual order: "0" sorts before "="
            "127.0.0.1=BRIDGE-1\r\n00-04-A3-00-00-01\r\nHW1\r\nSW1\r\n1\r\n5000\r\n"
            "127.0.0.2=UNIT 127.0.0.2\r\n127.0.0.9=UNIT 127.0.0.9\r\n");

  QUdpSocket late;
  ASSERT_TRUE(late.bind(QHostAddress(QString("127.0.0.3")), 0));
  late.writeDatagram(QByteArray("LATE"), QHostAddress::LocalHost, search.LocalPort());
  Spin(150);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(search.DetectedCount(), 4);
}

TEST_F(DiscoveryUdpTest, TakenPortIsReportedNotThrown) {
  QUdpSocket holder;
  ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
  int calls = 0;
  TUDPSearch search(holder.localPort(), kQuery, 100, "127.0.0.1", 9);
  search.SetOnSearchNotify([&](TUDPSearch*) { ++calls; });
  EXPECT_FALSE(search.LastError().empty());
  EXPECT_FALSE(search.Search());
  Spin(300);
  EXPECT_EQ(calls, 0);

  // Two searches on one port: the second one reports it.
  TUDPSearch first(0, kQuery, 100, "127.0.0.1", 9);
  ASSERT_TRUE(first.LastError().empty()) << first.LastError();
  TUDPSearch second(first.LocalPort(), kQuery, 100, "127.0.0.1", 9);
  EXPECT_FALSE(second.LastError().empty());
}

TEST_F(DiscoveryUdpTest, ReleasingTheSearchInsideItsCallbackIsSafe) {
  test_bridge::FakeBridgeResponder answering("127.0.0.1", kQuery, "BRIDGE");
  auto search = std::make_unique<TUDPSearch>(0, kQuery, 100, "127.0.0.1", answering.Port());
  int calls = 0;
  search->SetOnSearchNotify([&](TUDPSearch* s) {
    ++calls;
    EXPECT_EQ(s->DetectedCount(), 1);
    search.reset();
  });
  ASSERT_TRUE(RunUntil([&] { return calls > 0; }, 5000));
  EXPECT_EQ(search, nullptr);
  Spin(100);
  EXPECT_EQ(calls, 1);
}

// 5,000 forged answers, each from its own address, while the loop runs: the
// list stops at its bound, the rest is counted, and the loop keeps turning
// while they arrive (a zero timer runs between batches of answers). The
// first answers wait in the socket before the loop runs at all.
TEST_F(DiscoveryUdpTest, FloodOfAnswersIsBoundedAndTheLoopKeepsTurning) {
  constexpr int kForged = 5000, kBefore = 80;
  int calls = 0;
  size_t detected = 0, ignored = 0;
  TUDPSearch search(0, kQuery, 2000, "127.0.0.1", 9);
  ASSERT_TRUE(search.LastError().empty()) << search.LastError();
  const uint16_t port = search.LocalPort();
  search.SetOnSearchNotify([&](TUDPSearch* s) {
    ++calls;
    detected = static_cast<size_t>(s->DetectedCount());
    ignored = s->IgnoredCount();
  });
  for (int i = 0; i < kBefore; ++i) ASSERT_TRUE(Forge(i, port, "UNIT " + std::to_string(i)));

  // Answers handled so far, seen by a zero timer while the search listens.
  std::vector<size_t> seen{0};
  QTimer turn;
  QObject::connect(&turn, &QTimer::timeout, [&] {
    if (search.LocalPort() != 0) seen.push_back(static_cast<size_t>(search.DetectedCount()) + search.IgnoredCount());
  });
  turn.start(0);
  std::thread forger([port] {
    for (int i = kBefore; i < kForged; ++i) Forge(i, port, "UNIT " + std::to_string(i));
  });
  const bool ended = RunUntil([&] { return calls > 0; }, 20000);
  forger.join();
  turn.stop();
  ASSERT_TRUE(ended);

  EXPECT_EQ(detected, TUDPSearch::kMaxBridges);
  EXPECT_GT(ignored, 0u);
  EXPECT_LE(detected + ignored, static_cast<size_t>(kForged));
  EXPECT_EQ(search.DetectedAsStringList().Count(), TUDPSearch::kMaxBridges);
  size_t largest = 0;
  for (size_t i = 1; i < seen.size(); ++i) largest = std::max(largest, seen[i] - seen[i - 1]);
  EXPECT_GE(seen.back(), static_cast<size_t>(kBefore));
  EXPECT_LE(largest, 2 * platform_qt::QtPlatform::kMaxDatagramsPerTurn)
      << "answers handled between two turns of the loop; " << seen.size() << " turns";
}

// Answers that wait in the socket when the window ends (the loop was held
// past it) are read before the socket closes; an overlong one is dropped.
TEST_F(DiscoveryUdpTest, AnswersWaitingAtTheWindowsEndAreListed) {
  constexpr int kWaiting = 80;
  int calls = 0, count = -1;
  TUDPSearch search(0, kQuery, 50, "127.0.0.1", 9);
  ASSERT_TRUE(search.LastError().empty()) << search.LastError();
  search.SetOnSearchNotify([&](TUDPSearch* s) {
    ++calls;
    count = s->DetectedCount();
  });
  for (int i = 0; i < kWaiting; ++i) ASSERT_TRUE(Forge(i, search.LocalPort(), "UNIT " + std::to_string(i)));
  ASSERT_TRUE(Forge(kWaiting, search.LocalPort(), std::string(TUDPSearch::kMaxAnswerLength + 1, 'x')));
  // The loop is held until the window is over, as a long start-up step would.
  QElapsedTimer held;
  held.start();
  while (held.elapsed() <= 100) std::this_thread::yield();
  ASSERT_TRUE(RunUntil([&] { return calls > 0; }, 5000));
  EXPECT_EQ(count, kWaiting);
}
