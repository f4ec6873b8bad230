#include "FakePlatform.h"

#include <stdexcept>

namespace fake {

// ---------------------------------------------------------------- helpers

PlatformRef::PlatformRef(FakePlatform& p) : p_(&p), alive_(p.AliveToken()) {}

bool IsDottedIPv4(const std::string& text) {
  int groups = 0;
  size_t i = 0;
  while (true) {
    size_t digits = 0;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + (text[i] - '0');
      ++digits;
      ++i;
      if (digits > 3) return false;
    }
    if (digits == 0 || value > 255) return false;
    ++groups;
    if (i == text.size()) return groups == 4;
    if (text[i] != '.' || groups == 4) return false;
    ++i;
  }
}

// ---------------------------------------------------------------- timer

namespace {

class FakeTimer : public comm::ITimer {
 public:
  FakeTimer(FakePlatform& p, std::function<void()> callback)
      : ref_(p), callback_(std::make_shared<std::function<void()>>(std::move(callback))) {}
  ~FakeTimer() override { Stop(); }

  void Start(uint32_t ms) override {
    FakePlatform* p = ref_.Get();
    if (p == nullptr) return;
    Stop();
    key_ = p->ScheduleAt(p->NowUs() + uint64_t{ms} * 1000, "timer", [this] { Fire(); });
  }

  void Stop() override {
    if (!key_) return;
    if (FakePlatform* p = ref_.Get()) p->Cancel(*key_);
    key_.reset();
  }

  bool IsActive() const override { return key_.has_value() && ref_.Get() != nullptr; }

 private:
  // Runs inside the queue's guard. The copy keeps the callback alive when
  // it destroys this timer.
  void Fire() {
    key_.reset();
    auto callback = callback_;
    if (*callback) (*callback)();
  }

  PlatformRef ref_;
  std::shared_ptr<std::function<void()>> callback_;
  std::optional<FakePlatform::EventKey> key_;
};

}  // namespace

// ---------------------------------------------------------------- platform

FakePlatform::FakePlatform() : dateBase_(2025, 3, 3, 8, 0, 0, 0) {}

FakePlatform::~FakePlatform() {
  // Links that outlive the platform see it gone from here on.
  alive_.reset();
  queue_.clear();
}

uint32_t FakePlatform::TickCount() { return tickBase_ + static_cast<uint32_t>((nowUs_ - tickSetAtUs_) / 1000); }

void FakePlatform::SetTickCount(uint32_t tick) {
  tickBase_ = tick;
  tickSetAtUs_ = nowUs_;
}

comm::TDateTime FakePlatform::NowLocal() {
  return dateBase_.AddMs(static_cast<int64_t>((nowUs_ - dateSetAtUs_) / 1000));
}

void FakePlatform::SetNowLocal(const comm::TDateTime& t) {
  dateBase_ = t;
  dateSetAtUs_ = nowUs_;
}

std::unique_ptr<comm::ITimer> FakePlatform::CreateTimer(std::function<void()> callback) {
  return std::make_unique<FakeTimer>(*this, std::move(callback));
}

void FakePlatform::Post(std::function<void()> callback) { ScheduleAt(nowUs_, "post", std::move(callback)); }

FakePlatform::EventKey FakePlatform::ScheduleAt(uint64_t dueUs, const char* where, std::function<void()> fn) {
  EventKey key{dueUs < nowUs_ ? nowUs_ : dueUs, ++seq_};
  queue_.emplace(key, Event{where, std::move(fn)});
  return key;
}

FakePlatform::EventKey FakePlatform::ScheduleAfter(Micros delay, const char* where, std::function<void()> fn) {
  const uint64_t d = delay.count() > 0 ? static_cast<uint64_t>(delay.count()) : 0;
  return ScheduleAt(nowUs_ + d, where, std::move(fn));
}

bool FakePlatform::Cancel(const EventKey& key) { return queue_.erase(key) != 0; }

std::optional<uint64_t> FakePlatform::NextDueUs() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.begin()->first.first;
}

void FakePlatform::EnterRun() {
  if (depth_ > 0) throw std::logic_error("the fake platform's queue cannot be run from inside a callback");
}

bool FakePlatform::RunOne(uint64_t limitUs) {
  if (queue_.empty() || queue_.begin()->first.first > limitUs) return false;
  auto node = queue_.extract(queue_.begin());
  if (node.key().first > nowUs_) {
    nowUs_ = node.key().first;
    eventsThisInstant_ = 0;
  }
  if (++eventsThisInstant_ > kMaxEventsAtOneInstant) {
    throw std::runtime_error("virtual time is stuck: too many events at " + std::to_string(nowUs_) + " us");
  }
  Event event = std::move(node.mapped());
  ++depth_;
  comm::Guarded(event.where, event.fn);
  --depth_;
  return true;
}

void FakePlatform::Advance(Micros d) {
  if (d.count() < 0) throw std::invalid_argument("negative duration");
  EnterRun();
  const uint64_t target = nowUs_ + static_cast<uint64_t>(d.count());
  while (RunOne(target)) {
  }
  if (target > nowUs_) {
    nowUs_ = target;
    eventsThisInstant_ = 0;
  }
}

bool FakePlatform::AdvanceUntil(const std::function<bool()>& pred, Micros limit) {
  if (limit.count() < 0) throw std::invalid_argument("negative duration");
  EnterRun();
  if (pred()) return true;
  const uint64_t target = nowUs_ + static_cast<uint64_t>(limit.count());
  while (RunOne(target)) {
    if (pred()) return true;
  }
  if (target > nowUs_) {
    nowUs_ = target;
    eventsThisInstant_ = 0;
  }
  return pred();
}

size_t FakePlatform::RunPending() {
  EnterRun();
  size_t n = 0;
  while (RunOne(nowUs_)) ++n;
  return n;
}

// ---------------------------------------------------------------- serial

SimLine& FakePlatform::AddSerialPort(const std::string& name, const std::string& description) {
  if (name.empty() || FindSerialPort(name) != nullptr) throw std::logic_error("serial port name taken: " + name);
  serialPorts_.push_back(std::make_unique<SimLine>(*this, name, description));
  return *serialPorts_.back();
}

SimLine* FakePlatform::FindSerialPort(const std::string& name) const {
  for (const auto& line : serialPorts_) {
    if (line->Name() == name || "/dev/" + line->Name() == name) return line.get();
  }
  return nullptr;
}

std::vector<comm::TSerialPortInfo> FakePlatform::ListSerialPorts() {
  std::vector<comm::TSerialPortInfo> ports;
  for (const auto& line : serialPorts_) {
    if (line->Present()) ports.push_back({line->Name(), "/dev/" + line->Name(), line->Description()});
  }
  return ports;
}

std::unique_ptr<comm::ISerialLink> FakePlatform::CreateSerialLink() { return std::make_unique<FakeSerialLink>(*this); }

// ---------------------------------------------------------------- TCP

SimTcpEndpoint& FakePlatform::AddTcpEndpoint(const std::string& ip, uint16_t port) {
  auto& slot = tcpEndpoints_[{ip, port}];
  if (slot) throw std::logic_error("TCP endpoint exists: " + ip + ":" + std::to_string(port));
  slot = std::make_unique<SimTcpEndpoint>(*this, ip, port);
  return *slot;
}

SimTcpEndpoint* FakePlatform::FindTcpEndpoint(const std::string& ip, uint16_t port) const {
  auto it = tcpEndpoints_.find({ip, port});
  return it == tcpEndpoints_.end() ? nullptr : it->second.get();
}

std::unique_ptr<comm::ITcpLink> FakePlatform::CreateTcpLink() { return std::make_unique<FakeTcpLink>(*this); }

// ---------------------------------------------------------------- UDP

std::unique_ptr<comm::IUdpEndpoint> FakePlatform::CreateUdpEndpoint() {
  return std::make_unique<FakeUdpEndpoint>(*this);
}

bool FakePlatform::UdpBind(FakeUdpEndpoint* endpoint, uint16_t& port, std::string& error) {
  if (!udpBindError_.empty()) {
    error = udpBindError_;
    return false;
  }
  if (port == 0) {
    for (int tries = 0; tries < 65536; ++tries) {
      const uint16_t candidate = nextEphemeral_;
      nextEphemeral_ = nextEphemeral_ == 65535 ? 49152 : nextEphemeral_ + 1;
      if (candidate != 0 && !udpBound_.count(candidate)) {
        port = candidate;
        break;
      }
    }
    if (port == 0) {
      error = "No free port";
      return false;
    }
  } else if (udpBound_.count(port)) {
    error = "The bound address is already in use";
    return false;
  }
  udpBound_[port] = endpoint;
  return true;
}

void FakePlatform::UdpUnbind(FakeUdpEndpoint* endpoint, uint16_t port) {
  auto it = udpBound_.find(port);
  if (it != udpBound_.end() && it->second == endpoint) udpBound_.erase(it);
}

namespace {
bool IsBroadcast(const std::string& ip) { return ip.size() >= 4 && ip.compare(ip.size() - 4, 4, ".255") == 0; }
}  // namespace

comm::TPlatformResult FakePlatform::UdpSend(uint16_t fromPort, const std::string& bytes, const std::string& ip,
                                            uint16_t port) {
  if (!udpSendError_.empty()) return {false, udpSendError_};
  if (!IsDottedIPv4(ip)) return {false, "Invalid address: " + ip};
  UdpDatagram datagram{bytes, ip, port, fromPort, nowUs_};
  udpSent_.push_back(datagram);
  for (const auto& peer : udpPeers_) {
    auto copy = peer;
    ScheduleAt(nowUs_, "UDP peer", [copy, datagram] { copy(datagram); });
  }
  if (udpLoopback_ && (IsBroadcast(ip) || ip == localIp_ || ip == "127.0.0.1")) {
    InjectDatagram(port, bytes, ip == "127.0.0.1" ? ip : localIp_);
  }
  return {};
}

void FakePlatform::InjectDatagram(uint16_t toPort, const std::string& bytes, const std::string& senderIp,
                                  Micros after) {
  ScheduleAfter(after, "UDP datagram", [this, toPort, bytes, senderIp] {
    auto it = udpBound_.find(toPort);
    if (it != udpBound_.end()) it->second->Deliver(bytes, senderIp);
  });
}

comm::TPlatformResult FakeUdpEndpoint::Bind(uint16_t port) {
  FakePlatform* p = ref_.Get();
  if (p == nullptr) return {false, "No platform"};
  Close();
  std::string error;
  if (!p->UdpBind(this, port, error)) return {false, error};
  port_ = port;
  return {};
}

comm::TPlatformResult FakeUdpEndpoint::SendTo(const std::string& bytes, const std::string& ipv4, uint16_t port) {
  FakePlatform* p = ref_.Get();
  if (p == nullptr) return {false, "No platform"};
  if (port_ == 0) {
    auto bound = Bind(0);
    if (!bound.Ok) return bound;
  }
  return p->UdpSend(port_, bytes, ipv4, port);
}

void FakeUdpEndpoint::Close() {
  if (port_ == 0) return;
  if (FakePlatform* p = ref_.Get()) p->UdpUnbind(this, port_);
  port_ = 0;
}

void FakeUdpEndpoint::Deliver(const std::string& bytes, const std::string& senderIp) {
  FireEvent("UDP datagram", OnDatagram, bytes, senderIp);
}

// ---------------------------------------------------------------- exceptions

ExceptionRecorder::ExceptionRecorder() {
  previous_ = comm::SetExceptionHook([this](const std::string& where, const std::string& what) {
    reports_.push_back({where, what});
  });
}

ExceptionRecorder::~ExceptionRecorder() { comm::SetExceptionHook(std::move(previous_)); }

}  // namespace fake
