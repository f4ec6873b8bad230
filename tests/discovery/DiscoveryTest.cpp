// TUDPSearch on the virtual-time platform: what is kept of the answers, in
// which order, and how a search begins, ends and fails.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CommProfile.h"
#include "FakePlatform.h"
#include "MCManagment.h"

using comm::TUDPSearch;
using namespace std::chrono_literals;

namespace {

const std::string kQuery = "Discovery: Who is out there?..";
constexpr uint16_t kPort = 30303;

class DiscoveryTest : public testing::Test {
 protected:
  // Feeds datagrams straight to the search, as the endpoint would.
  static void Feed(TUDPSearch& s, const std::vector<std::pair<std::string, std::string>>& datagrams) {
    for (const auto& [ip, payload] : datagrams) s.UDPRead(payload, ip);
  }
  static std::vector<std::string> Lines(const TUDPSearch& s) {
    const comm::TStringList list = s.DetectedAsStringList();
    std::vector<std::string> out;
    for (size_t i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
    return out;
  }

  fake::InstalledFakePlatform fake_;
  fake::ExceptionRecorder exceptions_;
};

}  // namespace

TEST_F(DiscoveryTest, QueryIsSentOnceToTheTargetFromTheBoundPort) {
  TUDPSearch search;
  EXPECT_TRUE(search.LastError().empty());
  ASSERT_EQ(fake_.UdpSent().size(), 1u);
  EXPECT_EQ(fake_.UdpSent()[0].Bytes, kQuery);
  EXPECT_EQ(fake_.UdpSent()[0].Ip, "255.255.255.255");
  EXPECT_EQ(fake_.UdpSent()[0].Port, kPort);
  EXPECT_EQ(fake_.UdpSent()[0].FromPort, kPort);
  EXPECT_EQ(search.LocalPort(), kPort);

  TUDPSearch injected(0, kQuery, 500, "127.0.0.1", 40000);
  ASSERT_EQ(fake_.UdpSent().size(), 2u);
  EXPECT_EQ(fake_.UdpSent()[1].Ip, "127.0.0.1");
  EXPECT_EQ(fake_.UdpSent()[1].Port, 40000);
  EXPECT_EQ(fake_.UdpSent()[1].FromPort, injected.LocalPort());
}

TEST_F(DiscoveryTest, AnswersKeptAsTrimmedSevenBitTextFirstPerSender) {
  TUDPSearch search;
  Feed(search, {
                   {"192.168.1.20", "xx " + kQuery + " yy"},             // a query anywhere in it: dropped
                   {"192.168.1.21", "  \r\n\tBRIDGE-A\r\n00:11\r\n \x01"},  // trimmed both ends
                   {"192.168.1.21", "SECOND"},                           // first answer wins
                   {"192.168.1.22", "caf\xC3\xA9\x80\xFF!"},              // high bytes become "?"
                   {"192.168.1.23", " \r\n \t "},                        // blank: counted, not listed
               });
  EXPECT_EQ(search.DetectedCount(), 3);
  EXPECT_EQ(Lines(search), (std::vector<std::string>{"192.168.1.21=BRIDGE-A\r\n00:11", "192.168.1.22=caf????" "!"}));
}

TEST_F(DiscoveryTest, QueryHiddenBehindHighBytesIsStillAnEcho) {
  TUDPSearch search;
  std::string disguised = kQuery;
  disguised[disguised.find('?')] = '\xBF';  // reads as "?" in 7-bit text
  Feed(search, {{"10.0.0.5", disguised}});
  EXPECT_EQ(search.DetectedCount(), 0);
}

TEST_F(DiscoveryTest, ManySendersAreCountedInFull) {
  TUDPSearch search;
  for (int i = 0; i < 256; ++i) search.UDPRead("B" + std::to_string(i), "10.0." + std::to_string(i / 200) + "." +
                                                                        std::to_string(i % 200));
  EXPECT_EQ(search.DetectedCount(), 256);
  EXPECT_EQ(search.DetectedAsStringList().Count(), 256u);
}

// A flood of senders: the list stops at its bound and the rest is only
// counted; an answer longer than any bridge's is dropped.
TEST_F(DiscoveryTest, AnswersBeyondTheBoundAreCountedAndOverlongOnesDropped) {
  TUDPSearch search;
  const auto ip = [](int i) { return "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250); };
  for (int i = 0; i < 5000; ++i) search.UDPRead("B" + std::to_string(i), ip(i));
  search.UDPRead("again", ip(3));       // a listed sender's second answer: dropped, not counted
  search.UDPRead("again", ip(4000));    // an ignored sender's second answer: counted again
  EXPECT_EQ(search.DetectedCount(), static_cast<int>(TUDPSearch::kMaxBridges));
  EXPECT_EQ(search.DetectedAsStringList().Count(), TUDPSearch::kMaxBridges);
  EXPECT_EQ(search.DetectedAsStringList().Strings(0), "10.1.0.0=B0");
  EXPECT_EQ(search.IgnoredCount(), 5000u - TUDPSearch::kMaxBridges + 1);
  EXPECT_EQ(TUDPSearch::IgnoredAnswersText(search.IgnoredCount()), "4745 more answers ignored");
  EXPECT_EQ(TUDPSearch::IgnoredAnswersText(0), "");
  ASSERT_TRUE(search.Search());
  EXPECT_EQ(search.IgnoredCount(), 0u);

  const std::string longest(TUDPSearch::kMaxAnswerLength, 'x');
  Feed(search, {{"10.2.0.1", longest}, {"10.2.0.2", longest + "x"}, {"10.2.0.3", std::string(65507, 'y')}});
  EXPECT_EQ(Lines(search), (std::vector<std::string>{"10.2.0.1=" + longest}));
  EXPECT_EQ(search.IgnoredCount(), 0u);
}

TEST_F(DiscoveryTest, OrderFollowsTheProfile) {
  const std::vector<std::pair<std::string, std::string>> arrivals = {
      {"192.168.1.9", "nine"}, {"192.168.1.10", "ten"}, {"192.168.1.100", "hundred"}, {"192.168.1.2", "two"}};
  {
    comm::TScopedCommProfile profile(comm::TCommProfile::ServiceTool());
    TUDPSearch search;
    Feed(search, arrivals);
    // Textual: ".10" before ".9" (and "0" sorts before "=").
    EXPECT_EQ(Lines(search), (std::vector<std::string>{"192.168.1.100=hundred", "192.168.1.10=ten",
                                                       "192.168.1.2=two", "192.168.1.9=nine"}));
    EXPECT_EQ(search.DetectedAsString(),
              "192.168.1.100=hundred\r\n192.168.1.10=ten\r\n192.168.1.2=two\r\n192.168.1.9=nine\r\n");
  }
  {
    comm::TScopedCommProfile profile(comm::TCommProfile::AutoDetectTool());
    TUDPSearch search(0);
    Feed(search, arrivals);
    EXPECT_EQ(Lines(search), (std::vector<std::string>{"192.168.1.9=nine", "192.168.1.10=ten",
                                                       "192.168.1.100=hundred", "192.168.1.2=two"}));
  }
}

TEST_F(DiscoveryTest, InfoFieldsByLine) {
  const std::string answer = "HOST1\r\n00-04-A3-11-22-33\r\nHW2\nSW7\r\nSN123\r\n5000";
  const std::vector<std::string> expected = {"HOST1", "00-04-A3-11-22-33", "HW2", "SW7", "SN123", "5000"};
  for (int f = comm::ifHost; f <= comm::ifBridgePort; ++f)
    EXPECT_EQ(TUDPSearch::GetInfoField(answer, static_cast<comm::TInfoField>(f)), expected[static_cast<size_t>(f)]);
  EXPECT_EQ(TUDPSearch::GetInfoField("HOST\r\nMAC", comm::ifHWVersion), "");
  EXPECT_EQ(TUDPSearch::GetInfoField("", comm::ifHost), "");
  EXPECT_EQ(TUDPSearch::GetInfoField("ONLY", comm::ifHost), "ONLY");
  EXPECT_EQ(TUDPSearch::GetInfoField("a", static_cast<comm::TInfoField>(200)), "");
}

TEST_F(DiscoveryTest, WindowEndsWithOneCallbackAfterTheTimeOutAndLateAnswersAreIgnored) {
  TUDPSearch search;
  int calls = 0, countInCallback = -1;
  search.SetOnSearchNotify([&](TUDPSearch* s) {
    ++calls;
    countInCallback = s->DetectedCount();
  });
  fake_.InjectDatagram(kPort, "BRIDGE", "192.168.1.50", 100ms);
  fake_.Advance(499ms);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(search.DetectedCount(), 1);  // the own echo of the broadcast was dropped
  fake_.Advance(2ms);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(countInCallback, 1);
  EXPECT_FALSE(fake_.IsUdpPortBound(kPort));  // no longer listening
  search.UDPRead("LATE", "192.168.1.51");
  fake_.Advance(2s);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(search.DetectedCount(), 1);
}

TEST_F(DiscoveryTest, SecondSearchEmptiesTheResultsAndRunsItsOwnWindow) {
  TUDPSearch search;
  int calls = 0;
  search.SetOnSearchNotify([&](TUDPSearch*) { ++calls; });
  Feed(search, {{"10.0.0.1", "A"}});
  fake_.Advance(200ms);
  ASSERT_TRUE(search.Search());  // restarts before the first window ended
  EXPECT_EQ(search.DetectedCount(), 0);
  fake_.Advance(400ms);
  EXPECT_EQ(calls, 0);
  fake_.Advance(101ms);
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(search.Search());  // again after the end: binds again
  EXPECT_TRUE(fake_.IsUdpPortBound(kPort));
  fake_.Advance(501ms);
  EXPECT_EQ(calls, 2);
}

TEST_F(DiscoveryTest, ReleasingTheSearchInsideItsCallbackIsSafe) {
  auto search = std::make_unique<TUDPSearch>();
  int calls = 0;
  search->SetOnSearchNotify([&](TUDPSearch* s) {
    ++calls;
    EXPECT_EQ(s, search.get());
    search.reset();  // the callers release the search here
  });
  fake_.Advance(1s);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(search, nullptr);
  EXPECT_TRUE(exceptions_.Reports().empty());
}

TEST_F(DiscoveryTest, DestroyedBeforeTheWindowEndsCallsNothing) {
  int calls = 0;
  {
    TUDPSearch search;
    search.SetOnSearchNotify([&](TUDPSearch*) { ++calls; });
    fake_.Advance(499ms);
  }
  fake_.Advance(1s);
  EXPECT_EQ(calls, 0);
}

TEST_F(DiscoveryTest, CallbackExceptionsAreCaught) {
  TUDPSearch search;
  search.SetOnSearchNotify([](TUDPSearch*) { throw std::runtime_error("handler broke"); });
  fake_.Advance(1s);
  EXPECT_TRUE(exceptions_.Reports().empty());  // caught by the search itself, nothing escaped
}

TEST_F(DiscoveryTest, BindOrSendFailureIsReportedNotThrown) {
  struct Case {
    const char* what;
    std::string bindError, sendError;
  };
  for (const Case& c : {Case{"bind", "Address already in use", ""}, Case{"send", "", "Network is unreachable"}}) {
    fake_.SetUdpBindFails(c.bindError);
    fake_.SetUdpSendFails(c.sendError);
    int calls = 0;
    TUDPSearch search;
    search.SetOnSearchNotify([&](TUDPSearch*) { ++calls; });
    EXPECT_EQ(search.LastError(), c.bindError.empty() ? c.sendError : c.bindError) << c.what;
    EXPECT_FALSE(search.Search()) << c.what;
    EXPECT_FALSE(fake_.IsUdpPortBound(kPort)) << c.what;
    const size_t pending = fake_.PendingCount();
    EXPECT_EQ(pending, 0u) << c.what << ": no timer runs";
    fake_.Advance(2s);
    EXPECT_EQ(calls, 0) << c.what;
  }
  fake_.SetUdpBindFails("");
  fake_.SetUdpSendFails("");
}

TEST_F(DiscoveryTest, TakenPortIsReported) {
  TUDPSearch first;
  TUDPSearch second;  // same port, no address sharing
  EXPECT_TRUE(first.LastError().empty());
  EXPECT_FALSE(second.LastError().empty());
  EXPECT_EQ(second.LocalPort(), 0);
}
