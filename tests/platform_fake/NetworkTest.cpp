// Scripted TCP and UDP of the virtual-time platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePlatform.h"

using namespace std::chrono_literals;
using fake::FakePlatform;
using fake::SimLine;
using fake::TcpOutcome;

namespace {

// A TCP client that logs its callbacks with their times.
struct Client {
  FakePlatform& p;
  std::unique_ptr<comm::ITcpLink> link;
  std::vector<std::string> log;
  std::string received;

  explicit Client(FakePlatform& platform) : p(platform), link(platform.CreateTcpLink()) {
    link->OnConnected = [this] { Log("connected"); };
    link->OnDisconnected = [this] { Log("disconnected"); };
    link->OnError = [this](int code, const std::string& text) { Log("error " + std::to_string(code) + " " + text); };
    link->OnReadyRead = [this](size_t count) {
      Log("read " + std::to_string(count));
      received += link->ReadAll();
    };
  }
  void Log(const std::string& what) { log.push_back(what + " @" + std::to_string(p.NowUs())); }
};

TEST(FakeTcp, ConnectOutcomes) {
  struct Case {
    const char* name;
    bool endpoint;  // an endpoint exists at the address
    TcpOutcome outcome;
    bool connected;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"accept after a delay", true, TcpOutcome::AcceptAfter(20ms), true, {"connected @20000"}},
      {"accept at once", true, TcpOutcome::AcceptAfter(), true, {"connected @0"}},
      {"refused", true, TcpOutcome::RefuseAfter(5ms), false, {"error 0 Connection refused @5000"}},
      {"refused with a code",
       true,
       TcpOutcome::RefuseAfter(1ms, 7, "Host unreachable"),
       false,
       {"error 7 Host unreachable @1000"}},
      {"never completes", true, TcpOutcome::Hang(), false, {}},
      {"no endpoint: refused at once", false, TcpOutcome::RefuseAfter(), false, {"error 0 Connection refused @0"}},
      {"no endpoint: no answer", false, TcpOutcome::Hang(), false, {}},
      {"no endpoint: nothing accepts",
       false,
       TcpOutcome::AcceptAfter(2ms),
       false,
       {"error 0 Connection refused @2000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    if (c.endpoint) {
      p.AddTcpEndpoint("10.0.0.5", 5000).SetOutcome(c.outcome);
    } else {
      p.SetUnknownTcpOutcome(c.outcome);
    }
    Client cl(p);
    ASSERT_TRUE(cl.link->ConnectTo("10.0.0.5", 5000));
    EXPECT_FALSE(cl.link->IsConnected());
    p.Advance(10s);
    EXPECT_EQ(cl.link->IsConnected(), c.connected);
    EXPECT_EQ(cl.log, c.log);
    if (c.endpoint) {
      EXPECT_EQ(p.FindTcpEndpoint("10.0.0.5", 5000)->ClientCount(), c.connected ? 1u : 0u);
    }
  }
}

TEST(FakeTcp, ConnectCannotStart) {
  FakePlatform p;
  p.AddTcpEndpoint("10.0.0.5", 5000);
  Client cl(p);
  for (const char* bad : {"", "10.0.0", "10.0.0.256", "10.0.0.5.1", "a.b.c.d", "10..0.5", "1000.0.0.5"}) {
    EXPECT_FALSE(cl.link->ConnectTo(bad, 5000)) << bad;
  }
  p.SetTcpConnectStartFails(true);
  EXPECT_FALSE(cl.link->ConnectTo("10.0.0.5", 5000));
  p.SetTcpConnectStartFails(false);
  EXPECT_TRUE(cl.link->ConnectTo("10.0.0.5", 5000));
}

TEST(FakeTcp, ConnectToDropsTheAttemptOrConnectionUnderWaySilently) {
  FakePlatform p;
  auto& ep = p.AddTcpEndpoint("10.0.0.5", 5000);
  ep.QueueOutcome(TcpOutcome::RefuseAfter(10ms));
  ep.SetOutcome(TcpOutcome::AcceptAfter(20ms));
  Client cl(p);
  ASSERT_TRUE(cl.link->ConnectTo("10.0.0.5", 5000));
  p.Advance(5ms);
  ASSERT_TRUE(cl.link->ConnectTo("10.0.0.5", 5000));  // the refusal of the first attempt never arrives
  p.Advance(100ms);
  EXPECT_EQ(cl.log, std::vector<std::string>{"connected @25000"});

  ep.SendToClient("old", 1ms);
  ASSERT_TRUE(cl.link->ConnectTo("10.0.0.5", 5000));  // drops the connection: no callback, no data
  EXPECT_FALSE(cl.link->IsConnected());
  EXPECT_EQ(ep.ClientCount(), 0u);
  p.Advance(100ms);
  EXPECT_EQ(cl.log, (std::vector<std::string>{"connected @25000", "connected @125000"}));
  EXPECT_EQ(cl.received, "");
  EXPECT_EQ(ep.ClientCount(), 1u);
  EXPECT_EQ(ep.Attempts(), 3);
}

TEST(FakeTcp, QueuedOutcomesThenTheDefault) {
  FakePlatform p;
  auto& ep = p.AddTcpEndpoint("10.0.0.5", 5000);
  ep.QueueOutcome(TcpOutcome::RefuseAfter(1ms));
  ep.QueueOutcome(TcpOutcome::RefuseAfter(2ms));
  ep.SetOutcome(TcpOutcome::AcceptAfter(3ms));
  Client cl(p);
  // Reconnect after every failure, as a port does.
  cl.link->OnError = [&](int, const std::string&) {
    cl.Log("error");
    p.Post([&] { cl.link->ConnectTo("10.0.0.5", 5000); });
  };
  ASSERT_TRUE(cl.link->ConnectTo("10.0.0.5", 5000));
  p.Advance(1s);
  EXPECT_EQ(cl.log, (std::vector<std::string>{"error @1000", "error @3000", "connected @6000"}));
  EXPECT_EQ(ep.Attempts(), 3);
}

TEST(FakeTcp, AbortIsSilentAndCancelsAPendingAttempt) {
  FakePlatform p;
  auto& ep = p.AddTcpEndpoint("10.0.0.5", 5000);
  ep.SetOutcome(TcpOutcome::AcceptAfter(10ms));
  Client cl(p);
  ASSERT_TRUE(cl.link->ConnectTo("10.0.0.5", 5000));
  p.Advance(5ms);
  cl.link->Abort();
  p.Advance(1s);
  EXPECT_TRUE(cl.log.empty());
  EXPECT_FALSE(cl.link->IsConnected());

  ASSERT_TRUE(cl.link->ConnectTo("10.0.0.5", 5000));
  p.Advance(1s);
  ASSERT_TRUE(cl.link->IsConnected());
  ep.SendToClient("late", 5ms);
  cl.link->Abort();
  p.Advance(1s);
  EXPECT_EQ(cl.log, std::vector<std::string>{"connected @1015000"});
  EXPECT_FALSE(cl.link->IsConnected());
  EXPECT_EQ(ep.ClientCount(), 0u);
  EXPECT_EQ(cl.link->Write("x"), -1);
}

TEST(FakeTcp, DataBothWaysAndRemoteClose) {
  FakePlatform p;
  auto& ep = p.AddTcpEndpoint("10.0.0.5", 5000);
  Client cl(p);
  EXPECT_EQ(cl.link->Write("early"), -1) << "not connected";
  ASSERT_TRUE(cl.link->ConnectTo("10.0.0.5", 5000));
  p.RunPending();
  ASSERT_TRUE(cl.link->IsConnected());

  p.Advance(1ms);
  EXPECT_EQ(cl.link->Write("hello"), 5);
  EXPECT_EQ(cl.link->Write(""), 0);
  ASSERT_EQ(ep.Written().size(), 1u);
  EXPECT_EQ(ep.Written()[0].Bytes, "hello");
  EXPECT_EQ(ep.Written()[0].TimeUs, 1000u);
  ep.SetWriteFails(true);
  EXPECT_EQ(cl.link->Write("x"), -1);
  ep.SetWriteFails(false);

  ep.SendToClient("abc", 2ms);
  ep.SendToClient("de", 2ms);
  p.Advance(5ms);
  EXPECT_EQ(cl.received, "abcde");

  ep.RemoteClose(1ms);
  p.Advance(5ms);
  EXPECT_FALSE(cl.link->IsConnected());
  EXPECT_EQ(cl.link->Write("x"), -1);
  const std::vector<std::string> expected = {"connected @0", "read 3 @3000", "read 2 @3000",
                                             "error 1 The remote host closed the connection @7000",
                                             "disconnected @7000"};
  EXPECT_EQ(cl.log, expected);
}

TEST(FakeTcp, ConnectionError) {
  FakePlatform p;
  auto& ep = p.AddTcpEndpoint("10.0.0.5", 5000);
  Client cl(p);
  ASSERT_TRUE(cl.link->ConnectTo("10.0.0.5", 5000));
  p.RunPending();
  ep.FailConnection(9, "Connection reset", 2ms);
  p.Advance(5ms);
  EXPECT_FALSE(cl.link->IsConnected());
  EXPECT_EQ(cl.log, (std::vector<std::string>{"connected @0", "error 9 Connection reset @2000", "disconnected @2000"}));

  // An error handler that aborts or reconnects gets no disconnect afterwards.
  for (bool reconnect : {false, true}) {
    SCOPED_TRACE(reconnect ? "reconnect" : "abort");
    ASSERT_TRUE(cl.link->ConnectTo("10.0.0.5", 5000));
    p.RunPending();
    ASSERT_TRUE(cl.link->IsConnected());
    cl.log.clear();
    cl.link->OnError = [&](int code, const std::string&) {
      cl.Log("error " + std::to_string(code));
      if (reconnect) {
        cl.link->ConnectTo("10.0.0.5", 5000);
      } else {
        cl.link->Abort();
      }
    };
    const std::string at = " @" + std::to_string(p.NowUs());
    ep.RemoteClose();
    p.Advance(1ms);
    const std::vector<std::string> expected = reconnect ? std::vector<std::string>{"error 1" + at, "connected" + at}
                                                        : std::vector<std::string>{"error 1" + at};
    EXPECT_EQ(cl.log, expected);
    p.Advance(1ms);
  }
}

TEST(FakeTcp, DevicesBehindABridge) {
  FakePlatform p;
  auto& ep = p.AddTcpEndpoint("10.0.0.5", 5000);
  ep.SetLatency(2ms);
  std::vector<std::string> hook;
  ep.OnClientData = [&](fake::SimTcpEndpoint&, const std::string& bytes) {
    hook.push_back(bytes + " @" + std::to_string(p.NowUs()));
  };
  std::vector<uint64_t> frames;
  fake::FunctionDevice dev([&](SimLine& line, const std::string& frame, uint64_t us) {
    frames.push_back(us);
    if (frame == "0123456789") line.SendToHost("ABCDEFGHIJ", 5ms);
  });
  ep.Line().Attach(dev);
  Client cl(p);
  ASSERT_TRUE(cl.link->ConnectTo("10.0.0.5", 5000));
  p.RunPending();
  ASSERT_EQ(cl.link->Write("0123456789"), 10);
  p.Advance(100ms);
  // 2 ms to the bridge, 10.417 ms on its 9600 line, 5 ms turnaround, 10.417 ms back, 2 ms to the client.
  EXPECT_EQ(hook, std::vector<std::string>{"0123456789 @2000"});
  EXPECT_EQ(frames, std::vector<uint64_t>{12417});
  EXPECT_EQ(cl.received, "ABCDEFGHIJ");
  EXPECT_EQ(cl.log.back(), "read 10 @29834");
}

TEST(FakeTcp, LinksMayBeDestroyedWithWorkPendingOrOutliveThePlatform) {
  std::unique_ptr<comm::ITcpLink> survivor;
  {
    FakePlatform p;
    auto& ep = p.AddTcpEndpoint("10.0.0.5", 5000);
    ep.SetOutcome(TcpOutcome::AcceptAfter(5ms));
    {
      Client cl(p);
      ASSERT_TRUE(cl.link->ConnectTo("10.0.0.5", 5000));
    }
    p.Advance(10ms);
    {
      Client cl(p);
      ASSERT_TRUE(cl.link->ConnectTo("10.0.0.5", 5000));
      p.Advance(10ms);
      ep.SendToClient("x", 1ms);
      ep.RemoteClose(2ms);
    }
    p.Advance(10ms);
    EXPECT_EQ(ep.ClientCount(), 0u);
    survivor = p.CreateTcpLink();
    ASSERT_TRUE(survivor->ConnectTo("10.0.0.5", 5000));
    p.Advance(10ms);
    ASSERT_TRUE(survivor->IsConnected());
  }
  EXPECT_FALSE(survivor->IsConnected());
  EXPECT_EQ(survivor->Write("x"), -1);
  EXPECT_FALSE(survivor->ConnectTo("10.0.0.5", 5000));
  survivor->Abort();
  survivor.reset();
}

// ---------------------------------------------------------------- UDP

TEST(FakeUdp, BindOutcomes) {
  struct Case {
    const char* name;
    std::string bindError;  // knob
    bool otherHoldsPort;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {"free port", "", false, true, ""},
      {"bind fails", "Permission denied", false, false, "Permission denied"},
      {"port taken by another endpoint", "", true, false, "The bound address is already in use"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    auto other = p.CreateUdpEndpoint();
    if (c.otherHoldsPort) {
      ASSERT_TRUE(other->Bind(30303).Ok);
    }
    p.SetUdpBindFails(c.bindError);
    auto ep = p.CreateUdpEndpoint();
    auto r = ep->Bind(30303);
    EXPECT_EQ(r.Ok, c.ok);
    EXPECT_EQ(r.ErrorText, c.text);
    EXPECT_EQ(ep->LocalPort(), c.ok ? 30303 : 0);
  }
}

TEST(FakeUdp, AnyPortCloseAndRebind) {
  FakePlatform p;
  auto a = p.CreateUdpEndpoint();
  auto b = p.CreateUdpEndpoint();
  ASSERT_TRUE(a->Bind(0).Ok);
  ASSERT_TRUE(b->Bind(0).Ok);
  EXPECT_NE(a->LocalPort(), 0);
  EXPECT_NE(a->LocalPort(), b->LocalPort());
  const uint16_t port = a->LocalPort();
  EXPECT_TRUE(a->Bind(1234).Ok) << "binding again moves the endpoint";
  EXPECT_EQ(a->LocalPort(), 1234);
  EXPECT_FALSE(p.IsUdpPortBound(port));
  EXPECT_TRUE(a->Bind(port).Ok);
  a->Close();
  EXPECT_EQ(a->LocalPort(), 0);
  EXPECT_FALSE(p.IsUdpPortBound(port));
  b->Close();
  EXPECT_EQ(b->LocalPort(), 0);
  auto c = p.CreateUdpEndpoint();
  EXPECT_TRUE(c->Bind(port).Ok);
  c.reset();
  EXPECT_FALSE(p.IsUdpPortBound(port)) << "destroying unbinds";
}

TEST(FakeUdp, SendIsRecordedAndBroadcastLoopsBack) {
  struct Case {
    const char* name;
    std::string to;
    bool loopback;
    std::vector<std::string> heard;  // by the sender itself
  };
  const Case cases[] = {
      {"broadcast echoes", "255.255.255.255", true, {"hi from 192.168.1.10"}},
      {"subnet broadcast echoes", "192.168.1.255", true, {"hi from 192.168.1.10"}},
      {"own address echoes", "192.168.1.10", true, {"hi from 192.168.1.10"}},
      {"localhost", "127.0.0.1", true, {"hi from 127.0.0.1"}},
      {"another host", "192.168.1.20", true, {}},
      {"loopback off", "255.255.255.255", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    p.SetUdpLoopback(c.loopback);
    auto ep = p.CreateUdpEndpoint();
    std::vector<std::string> heard;
    ep->OnDatagram = [&](const std::string& bytes, const std::string& sender) {
      heard.push_back(bytes + " from " + sender);
    };
    ASSERT_TRUE(ep->Bind(30303).Ok);
    p.Advance(4ms);
    ASSERT_TRUE(ep->SendTo("hi", c.to, 30303).Ok);
    p.Advance(1ms);
    EXPECT_EQ(heard, c.heard);
    ASSERT_EQ(p.UdpSent().size(), 1u);
    const auto& d = p.UdpSent()[0];
    EXPECT_EQ(d.Bytes, "hi");
    EXPECT_EQ(d.Ip, c.to);
    EXPECT_EQ(d.Port, 30303);
    EXPECT_EQ(d.FromPort, 30303);
    EXPECT_EQ(d.TimeUs, 4000u);
  }
}

TEST(FakeUdp, SendFailuresAndImplicitBind) {
  FakePlatform p;
  auto ep = p.CreateUdpEndpoint();
  EXPECT_FALSE(ep->SendTo("x", "10.0.0.300", 1).Ok);
  auto ok = ep->SendTo("x", "10.0.0.3", 1);
  EXPECT_TRUE(ok.Ok);
  EXPECT_NE(ep->LocalPort(), 0) << "sending binds any free port";
  p.SetUdpSendFails("Network is unreachable");
  auto r = ep->SendTo("x", "10.0.0.3", 1);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.ErrorText, "Network is unreachable");
  EXPECT_EQ(p.UdpSent().size(), 1u);
}

TEST(FakeUdp, DatagramsFromAChosenSenderAndRemotePeers) {
  FakePlatform p;
  p.SetUdpLoopback(false);
  // A remote peer answers the query 3 ms after it was sent.
  p.AddUdpPeer([&](const fake::UdpDatagram& d) {
    if (d.Bytes == "query") p.InjectDatagram(d.FromPort, "answer", "10.0.0.7", 3ms);
  });
  auto ep = p.CreateUdpEndpoint();
  std::vector<std::string> heard;
  ep->OnDatagram = [&](const std::string& bytes, const std::string& sender) {
    heard.push_back(bytes + " from " + sender + " @" + std::to_string(p.NowUs()));
  };
  ASSERT_TRUE(ep->Bind(30303).Ok);
  p.InjectDatagram(30303, "unasked", "10.0.0.9", 1ms);
  p.InjectDatagram(40000, "nobody bound", "10.0.0.9", 1ms);
  ASSERT_TRUE(ep->SendTo("query", "255.255.255.255", 30303).Ok);
  p.Advance(10ms);
  EXPECT_EQ(heard, (std::vector<std::string>{"unasked from 10.0.0.9 @1000", "answer from 10.0.0.7 @3000"}));

  ep->Close();
  p.InjectDatagram(30303, "after close", "10.0.0.9");
  p.Advance(1ms);
  EXPECT_EQ(heard.size(), 2u);
}

TEST(FakeSystem, OnlineIsSettable) {
  FakePlatform p;
  EXPECT_TRUE(p.IsOnline());
  p.SetOnline(false);
  EXPECT_FALSE(p.IsOnline());
}

}  // namespace
