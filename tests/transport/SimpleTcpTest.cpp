// TSimpleTCPClient on the virtual-time platform.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "SimpleTCP.h"

using namespace std::chrono_literals;
using comm::TSimpleTCPClient;
using fake::SimTcpEndpoint;
using fake::TcpOutcome;

namespace {

class SimpleTcpTest : public testing::Test {
 protected:
  SimpleTcpTest() : remote_(fake_.AddTcpEndpoint("10.0.0.2", 4000)) {
    client_ = std::make_unique<TSimpleTCPClient>();
    client_->SetHost("10.0.0.2");
    client_->SetPort(4000);
    client_->OnConnected = [this](TSimpleTCPClient*) { log_.push_back("connected"); };
    client_->OnDisconnected = [this](TSimpleTCPClient*) { log_.push_back("disconnected"); };
  }

  fake::InstalledFakePlatform fake_;
  fake::ExceptionRecorder exceptions_;
  SimTcpEndpoint& remote_;
  std::unique_ptr<TSimpleTCPClient> client_;
  std::vector<std::string> log_;
};

}  // namespace

TEST_F(SimpleTcpTest, ConnectsAsynchronouslySendsAndCloses) {
  EXPECT_FALSE(client_->Connected());
  client_->SetConnected(true);
  EXPECT_TRUE(client_->ConditionallyConnected());
  EXPECT_FALSE(client_->Connected());
  EXPECT_EQ(client_->Send("early"), -1);
  fake_.RunPending();
  ASSERT_TRUE(client_->Connected());
  EXPECT_EQ(client_->Send("abc"), 3);
  EXPECT_EQ(client_->SendStream("def"), 3);
  EXPECT_EQ(client_->Send(""), 0);
  fake_.RunPending();
  EXPECT_EQ(remote_.WrittenBytes(), "abcdef");
  client_->SetConnected(false);
  EXPECT_FALSE(client_->Connected());
  EXPECT_EQ(remote_.ClientCount(), 0u);
  EXPECT_EQ(log_, (std::vector<std::string>{"connected", "disconnected"}));
  client_->SetConnected(false);  // nothing more
  EXPECT_EQ(log_.size(), 2u);
}

TEST_F(SimpleTcpTest, BytesNotTakenByADataHandlerGoToOnRead) {
  std::vector<std::string> reads;
  client_->OnRead = [&](TSimpleTCPClient*, const std::string& stream) { reads.push_back(stream); };
  client_->SetConnected(true);
  fake_.RunPending();
  remote_.SendToClient("hello");
  fake_.RunPending();
  EXPECT_EQ(reads, std::vector<std::string>{"hello"});

  // A handler that takes two bytes at a time is asked until all are taken.
  std::vector<std::pair<int32_t, std::string>> taken;
  client_->OnDataAvailable = [&](TSimpleTCPClient* c, int32_t size) {
    std::string part;
    EXPECT_EQ(c->Receive(part, 2, true), std::min<int64_t>(2, size));
    taken.emplace_back(size, part);
  };
  remote_.SendToClient("12345");
  fake_.RunPending();
  EXPECT_EQ(taken, (std::vector<std::pair<int32_t, std::string>>{{5, "12"}, {3, "34"}, {1, "5"}}));
  EXPECT_EQ(reads.size(), 1u);

  // A handler that takes nothing leaves the bytes to OnRead.
  client_->OnDataAvailable = [&](TSimpleTCPClient*, int32_t) {};
  remote_.SendToClient("xyz");
  fake_.RunPending();
  EXPECT_EQ(reads, (std::vector<std::string>{"hello", "xyz"}));

  // ReceiveStream appends.
  std::string stream = "pre:";
  client_->OnDataAvailable = [&](TSimpleTCPClient* c, int32_t size) {
    EXPECT_EQ(c->ReceiveStream(stream, size, true), size);
  };
  remote_.SendToClient("data");
  fake_.RunPending();
  EXPECT_EQ(stream, "pre:data");
}

TEST_F(SimpleTcpTest, HostAndPortCannotChangeWhileConnectedUnlessAllowed) {
  fake_.AddTcpEndpoint("10.0.0.3", 4000);
  SimTcpEndpoint& other = fake_.AddTcpEndpoint("10.0.0.3", 4001);
  client_->SetConnected(true);
  fake_.RunPending();
  ASSERT_TRUE(client_->Connected());
  try {
    client_->SetHost("10.0.0.3");
    FAIL() << "no exception";
  } catch (const comm::ESimpleSocketError& e) {
    EXPECT_STREQ(e.what(), "Can not change Host while connected");
  }
  try {
    client_->SetPort(4001);
    FAIL() << "no exception";
  } catch (const comm::ESimpleSocketError& e) {
    EXPECT_STREQ(e.what(), "Can not change Port while connected");
  }
  EXPECT_EQ(client_->Host(), "10.0.0.2");
  EXPECT_EQ(client_->Port(), 4000);
  client_->SetHost("10.0.0.2");  // the same value is no change
  EXPECT_TRUE(client_->Connected());

  client_->SetAllowChangeHostAndPortOnConnection(true);
  client_->SetHost("10.0.0.3");
  client_->SetPort(4001);
  fake_.RunPending();
  EXPECT_TRUE(client_->Connected());
  EXPECT_EQ(remote_.ClientCount(), 0u);
  EXPECT_EQ(other.ClientCount(), 1u);

  // While connecting counts as connected: the attempt would go to the old address.
  client_->SetAllowChangeHostAndPortOnConnection(false);
  remote_.SetOutcome(TcpOutcome::Hang());
  client_->SetConnected(false);
  client_->SetHost("10.0.0.2");
  client_->SetPort(4000);
  client_->SetConnected(true);
  EXPECT_THROW(client_->SetPort(4001), comm::ESimpleSocketError);

  client_->SetConnected(false);
  client_->SetHost("10.0.0.2");  // not connected: stored
  client_->SetPort(4000);
  EXPECT_EQ(client_->Host(), "10.0.0.2");
}

TEST_F(SimpleTcpTest, FailuresCloseOnceAndReconnectOnlyFromTheTimer) {
  struct Case {
    const char* what;
    std::string host;
    bool startFails;
    TcpOutcome outcome;
  };
  const Case cases[] = {
      {"refused", "10.0.0.2", false, TcpOutcome::RefuseAfter(5ms)},
      {"host name", "bridge.local", false, TcpOutcome::AcceptAfter()},
      {"octal-looking host", "10.0.0.2.1", false, TcpOutcome::AcceptAfter()},
      {"attempt cannot start", "10.0.0.2", true, TcpOutcome::AcceptAfter()},
  };
  for (const Case& c : cases) {
    log_.clear();
    client_ = std::make_unique<TSimpleTCPClient>();
    client_->SetHost(c.host);
    client_->SetPort(4000);
    int depth = 0, maxDepth = 0;
    client_->OnDisconnected = [&](TSimpleTCPClient*) {
      ++depth;
      maxDepth = std::max(maxDepth, depth);
      log_.push_back("disconnected");
      --depth;
    };
    remote_.SetOutcome(c.outcome);
    fake_.SetTcpConnectStartFails(c.startFails);
    client_->SetAutoTryReconnect(true);
    client_->SetConnected(true);  // returns: no recursion inside the failing call
    fake_.Advance(1ms);
    fake_.Advance(10ms);
    EXPECT_EQ(log_.size(), 1u) << c.what << ": one close notice per failed attempt";
    EXPECT_TRUE(client_->ReconnectPending()) << c.what;
    EXPECT_FALSE(client_->Connected()) << c.what;
    fake_.Advance(1s);
    EXPECT_EQ(maxDepth, 1) << c.what;
    EXPECT_GE(log_.size(), 3u) << c.what << ": it keeps trying";
    client_->SetAutoTryReconnect(false);  // cancels the pending attempt
    const size_t closes = log_.size();
    EXPECT_FALSE(client_->ReconnectPending()) << c.what;
    fake_.Advance(10s);
    EXPECT_EQ(log_.size(), closes) << c.what;
    fake_.SetTcpConnectStartFails(false);
  }
  EXPECT_TRUE(exceptions_.Reports().empty());
}

TEST_F(SimpleTcpTest, RemoteCloseNoticesOnceAndReconnectsAfter200ms) {
  client_->SetAutoTryReconnect(true);
  client_->SetConnected(true);
  fake_.RunPending();
  ASSERT_TRUE(client_->Connected());
  remote_.RemoteClose();
  fake_.RunPending();
  EXPECT_EQ(log_, (std::vector<std::string>{"connected", "disconnected"}));
  fake_.Advance(199ms);
  EXPECT_EQ(remote_.Attempts(), 1);
  fake_.Advance(2ms);
  EXPECT_EQ(remote_.Attempts(), 2);
  EXPECT_TRUE(client_->Connected());
  // Asked to connect while a reconnect waits: at once, and only one attempt.
  remote_.RemoteClose();
  fake_.RunPending();
  ASSERT_TRUE(client_->ReconnectPending());
  client_->SetConnected(true);
  EXPECT_FALSE(client_->ReconnectPending());
  fake_.Advance(1s);
  EXPECT_EQ(remote_.Attempts(), 3);
}

TEST_F(SimpleTcpTest, WriteFailureClosesTheConnection) {
  client_->SetConnected(true);
  fake_.RunPending();
  remote_.SetWriteFails(true);
  EXPECT_EQ(client_->Send("x"), -1);
  EXPECT_FALSE(client_->Connected());
  EXPECT_EQ(log_, (std::vector<std::string>{"connected", "disconnected"}));
}

TEST_F(SimpleTcpTest, ClientMayBeDestroyedInsideItsOwnEvents) {
  client_->SetAutoTryReconnect(true);
  client_->OnDisconnected = [&](TSimpleTCPClient*) { client_.reset(); };
  client_->SetConnected(true);
  fake_.RunPending();
  remote_.RemoteClose();
  fake_.Advance(1s);
  EXPECT_EQ(client_, nullptr);

  client_ = std::make_unique<TSimpleTCPClient>();
  client_->SetHost("10.0.0.2");
  client_->SetPort(4000);
  client_->OnDataAvailable = [&](TSimpleTCPClient*, int32_t) { client_.reset(); };
  client_->SetConnected(true);
  fake_.RunPending();
  remote_.SendToClient("bye");
  fake_.Advance(1s);
  EXPECT_EQ(client_, nullptr);
  EXPECT_TRUE(exceptions_.Reports().empty());
}

TEST_F(SimpleTcpTest, OnErrorIsNeverRaised) {
  int errors = 0;
  client_->OnError = [&](comm::TCustomSimpleSocket*, int32_t, int32_t, const std::string&) { ++errors; };
  remote_.SetOutcome(TcpOutcome::RefuseAfter());
  client_->SetAutoTryReconnect(true);
  client_->SetConnected(true);
  fake_.Advance(2s);
  EXPECT_EQ(errors, 0);
}
