#pragma once
// The platform in virtual time. Nothing happens by itself: the test moves the
// clock with Advance / AdvanceUntil / RunPending, and every timer, deferred
// call, line delivery and network event fires from one queue ordered by
// (due time, order of scheduling). Every callback runs through comm::Guarded.
//
//   fake::InstalledFakePlatform fake;           // installed as comm::Platform()
//   fake::SimLine& line = fake.AddSerialPort("ttyUSB0");
//   fake::FunctionDevice dev([](fake::SimLine& l, const std::string& f, uint64_t) {
//     l.SendToHost(Reply(f), std::chrono::milliseconds(5));
//   });
//   line.Attach(dev);
//   ... port under test opens "ttyUSB0", writes ...
//   fake.AdvanceUntil([&] { return done; }, std::chrono::seconds(1));
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DateTime.h"
#include "FakeBase.h"
#include "FakeTcp.h"
#include "Platform.h"
#include "SimLine.h"

namespace fake {

class FakeUdpEndpoint;

struct UdpDatagram {
  std::string Bytes;
  std::string Ip;         // destination of a sent datagram
  uint16_t Port = 0;      // destination port
  uint16_t FromPort = 0;  // local port of the sending endpoint
  uint64_t TimeUs = 0;
};

class FakePlatform : public comm::IPlatform {
 public:
  FakePlatform();
  ~FakePlatform() override;
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // ---- comm::IPlatform
  uint32_t TickCount() override;
  comm::TDateTime NowLocal() override;
  std::unique_ptr<comm::ITimer> CreateTimer(std::function<void()> callback) override;
  void Post(std::function<void()> callback) override;
  std::vector<comm::TSerialPortInfo> ListSerialPorts() override;
  std::unique_ptr<comm::ISerialLink> CreateSerialLink() override;
  std::unique_ptr<comm::ITcpLink> CreateTcpLink() override;
  std::unique_ptr<comm::IUdpEndpoint> CreateUdpEndpoint() override;
  bool IsOnline() override { return online_; }

  // ---- clock (virtual microseconds since the platform was made)
  uint64_t NowUs() const { return nowUs_; }
  Micros Now() const { return Micros(static_cast<int64_t>(nowUs_)); }
  // TickCount() reads `tick` now and counts elapsed whole milliseconds from here
  // (modulo 2^32). Starts at 1000000.
  void SetTickCount(uint32_t tick);
  // NowLocal() reads `t` now and runs on from here. Starts at 2025-03-03 08:00:00.000.
  void SetNowLocal(const comm::TDateTime& t);
  void SetOnline(bool online) { online_ = online; }

  // ---- running the queue
  // Runs everything due up to now + d, in order; the clock ends at now + d.
  void Advance(Micros d);
  // Runs events until pred() holds (checked first and after every event) or
  // the limit is reached. On success the clock stays at the event that made
  // it hold; otherwise it ends at now + limit. Returns whether pred() holds.
  bool AdvanceUntil(const std::function<bool()>& pred, Micros limit);
  // Runs everything due now, including what that schedules for now.
  size_t RunPending();
  // Number of events waiting, and the due time of the first.
  size_t PendingCount() const { return queue_.size(); }
  std::optional<uint64_t> NextDueUs() const;

  // Low level: schedules fn at an absolute virtual time (not before now).
  // The returned key cancels it. `where` names it for the exception hook.
  using EventKey = std::pair<uint64_t, uint64_t>;
  EventKey ScheduleAt(uint64_t dueUs, const char* where, std::function<void()> fn);
  EventKey ScheduleAfter(Micros delay, const char* where, std::function<void()> fn);
  bool Cancel(const EventKey& key);
  bool IsScheduled(const EventKey& key) const { return queue_.count(key) != 0; }

  // ---- serial ports
  // Registers a port (listed as PortName `name`, SystemPath "/dev/<name>").
  SimLine& AddSerialPort(const std::string& name, const std::string& description = "");
  // By port name or system path; nullptr when unknown.
  SimLine* FindSerialPort(const std::string& name) const;

  // ---- TCP
  SimTcpEndpoint& AddTcpEndpoint(const std::string& ip, uint16_t port);
  SimTcpEndpoint* FindTcpEndpoint(const std::string& ip, uint16_t port) const;
  // Outcome of a connect to an address without an endpoint (default: refused
  // at once). Refuse or Hang; nothing accepts there, so Accept means refused.
  void SetUnknownTcpOutcome(TcpOutcome outcome) { unknownTcp_ = std::move(outcome); }
  const TcpOutcome& UnknownTcpOutcome() const { return unknownTcp_; }
  // ConnectTo returns false (the attempt cannot start).
  void SetTcpConnectStartFails(bool v) { tcpStartFails_ = v; }
  bool TcpConnectStartFails() const { return tcpStartFails_; }
  uint64_t NewConnectionId() { return ++connectionIds_; }

  // ---- UDP
  // Bind fails with this text (empty: binds normally).
  void SetUdpBindFails(std::string errorText) { udpBindError_ = std::move(errorText); }
  // SendTo fails with this text (empty: sends normally).
  void SetUdpSendFails(std::string errorText) { udpSendError_ = std::move(errorText); }
  // The machine's own address: sender of looped-back datagrams.
  void SetLocalIp(std::string ip) { localIp_ = std::move(ip); }
  const std::string& LocalIp() const { return localIp_; }
  // Datagrams sent to a broadcast address, to LocalIp() or to 127.0.0.1 reach
  // the local endpoint bound to their port, the sender included (default on).
  void SetUdpLoopback(bool v) { udpLoopback_ = v; }
  // Every datagram sent, in order.
  const std::vector<UdpDatagram>& UdpSent() const { return udpSent_; }
  // A remote peer: called (from the queue, at send time) with every datagram sent.
  void AddUdpPeer(std::function<void(const UdpDatagram&)> peer) { udpPeers_.push_back(std::move(peer)); }
  // Delivers a datagram from senderIp to the endpoint bound to toPort at now + after
  // (dropped when nothing is bound there then).
  void InjectDatagram(uint16_t toPort, const std::string& bytes, const std::string& senderIp, Micros after = Micros{0});
  bool IsUdpPortBound(uint16_t port) const { return udpBound_.count(port) != 0; }

  // ---- used by the fake links
  std::weak_ptr<int> AliveToken() const { return alive_; }
  bool UdpBind(FakeUdpEndpoint* endpoint, uint16_t& port, std::string& error);
  void UdpUnbind(FakeUdpEndpoint* endpoint, uint16_t port);
  comm::TPlatformResult UdpSend(uint16_t fromPort, const std::string& bytes, const std::string& ip, uint16_t port);

  // More events at one virtual instant than this means a loop that never
  // lets time pass; the run throws instead of hanging.
  static constexpr size_t kMaxEventsAtOneInstant = 200000;

 private:
  struct Event {
    const char* where;
    std::function<void()> fn;
  };
  bool RunOne(uint64_t limitUs);
  void EnterRun();

  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  uint64_t nowUs_ = 0;
  uint64_t seq_ = 0;
  size_t eventsThisInstant_ = 0;
  int depth_ = 0;
  std::map<EventKey, Event> queue_;

  uint32_t tickBase_ = 1000000;
  uint64_t tickSetAtUs_ = 0;
  comm::TDateTime dateBase_;
  uint64_t dateSetAtUs_ = 0;
  bool online_ = true;

  std::vector<std::unique_ptr<SimLine>> serialPorts_;
  std::map<std::pair<std::string, uint16_t>, std::unique_ptr<SimTcpEndpoint>> tcpEndpoints_;
  TcpOutcome unknownTcp_ = TcpOutcome::RefuseAfter();
  bool tcpStartFails_ = false;
  uint64_t connectionIds_ = 0;

  std::map<uint16_t, FakeUdpEndpoint*> udpBound_;
  uint16_t nextEphemeral_ = 50000;
  std::string udpBindError_, udpSendError_;
  std::string localIp_ = "192.168.1.10";
  bool udpLoopback_ = true;
  std::vector<UdpDatagram> udpSent_;
  std::vector<std::function<void(const UdpDatagram&)>> udpPeers_;
};

class FakeUdpEndpoint : public comm::IUdpEndpoint {
 public:
  explicit FakeUdpEndpoint(FakePlatform& platform) : ref_(platform) {}
  ~FakeUdpEndpoint() override { Close(); }

  // A bound endpoint is closed first, as the Qt platform does.
  comm::TPlatformResult Bind(uint16_t port) override;
  uint16_t LocalPort() const override { return port_; }
  // An unbound endpoint binds any free port first, as a socket does.
  comm::TPlatformResult SendTo(const std::string& bytes, const std::string& ipv4, uint16_t port) override;
  void Close() override;

  void Deliver(const std::string& bytes, const std::string& senderIp);

 private:
  PlatformRef ref_;
  uint16_t port_ = 0;
};

// Installs a platform as comm::Platform() and restores the previous one.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(comm::IPlatform& platform) : previous_(comm::SetPlatform(&platform)) {}
  ~ScopedPlatform() { comm::SetPlatform(previous_); }
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  comm::IPlatform* previous_;
};

// A fake platform that is comm::Platform() for its lifetime.
class InstalledFakePlatform : public FakePlatform {
 public:
  InstalledFakePlatform() : installed_(*this) {}

 private:
  ScopedPlatform installed_;
};

// Records what reaches the exception hook while it lives, then restores the previous hook.
class ExceptionRecorder {
 public:
  struct Report {
    std::string Where, What;
  };
  ExceptionRecorder();
  ~ExceptionRecorder();
  ExceptionRecorder(const ExceptionRecorder&) = delete;
  ExceptionRecorder& operator=(const ExceptionRecorder&) = delete;

  const std::vector<Report>& Reports() const { return reports_; }
  void Clear() { reports_.clear(); }

 private:
  std::vector<Report> reports_;
  comm::TExceptionHook previous_;
};

}  // namespace fake
