// TUDPSearch over real UDP on loopback through the Qt platform, with fake
// bridges bound to 127.0.0.x.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <functional>
#include <memory>
#include <string>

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
