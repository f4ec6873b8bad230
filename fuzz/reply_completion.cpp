// Reply completion of the serial and TCP ports: random commands (expected
// count, start and end byte, time-out) answered by random chunks, with time
// passing in between, through TSerial and TSTCP on a stand-in platform.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BaseController.h"
#include "Platform.h"
#include "STCP.h"
#include "Serial.h"

namespace {

class MiniPlatform;

class ManualTimer : public comm::ITimer {
 public:
  ManualTimer(MiniPlatform& p, std::function<void()> cb);
  ~ManualTimer() override;
  void Start(uint32_t ms) override;
  void Stop() override { active_ = false; }
  bool IsActive() const override { return active_; }
  uint32_t Due() const { return due_; }
  void FireIfDue(uint32_t now) {
    if (!active_ || static_cast<int32_t>(now - due_) < 0) return;
    active_ = false;
    auto cb = cb_;
    comm::Guarded("timer", [&] { cb(); });
  }

 private:
  MiniPlatform& p_;
  std::function<void()> cb_;
  bool active_ = false;
  uint32_t due_ = 0;
};

class SerialStandIn : public comm::ISerialLink {
 public:
  bool Open(const std::string&, const comm::TSerialSettings&) override { return open_ = true; }
  bool Close() override {
    open_ = false;
    return true;
  }
  bool IsOpen() const override { return open_; }
  bool Write(const std::string&) override { return open_; }
  bool ClearInput() override {
    input_.clear();
    return open_;
  }
  size_t BytesAvailable() const override { return input_.size(); }
  std::string ReadAll() override { return std::exchange(input_, std::string()); }
  void Feed(const std::string& bytes) {
    if (!open_) return;
    input_ += bytes;
    auto cb = OnReadyRead;
    if (cb) comm::Guarded("serial", [&] { cb(input_.size()); });
  }

 private:
  bool open_ = false;
  std::string input_;
};

class TcpStandIn : public comm::ITcpLink {
 public:
  bool ConnectTo(const std::string&, uint16_t) override {
    connecting_ = true;
    return true;
  }
  void Abort() override { connecting_ = connected_ = false; }
  bool IsConnected() const override { return connected_; }
  int64_t Write(const std::string& bytes) override { return connected_ ? static_cast<int64_t>(bytes.size()) : -1; }
  size_t BytesAvailable() const override { return input_.size(); }
  std::string ReadAll() override { return std::exchange(input_, std::string()); }
  void CompleteConnect() {
    if (!connecting_) return;
    connecting_ = false;
    connected_ = true;
    auto cb = OnConnected;
    if (cb) comm::Guarded("tcp", [&] { cb(); });
  }
  void Feed(const std::string& bytes) {
    if (!connected_) return;
    input_ += bytes;
    auto cb = OnReadyRead;
    if (cb) comm::Guarded("tcp", [&] { cb(input_.size()); });
  }
  void RemoteClose() {
    if (!connected_) return;
    connected_ = false;
    input_.clear();
    auto cb = OnDisconnected;
    if (cb) comm::Guarded("tcp", [&] { cb(); });
  }

 private:
  bool connecting_ = false, connected_ = false;
  std::string input_;
};

class MiniPlatform : public comm::IPlatform {
 public:
  uint32_t TickCount() override { return now; }
  comm::TDateTime NowLocal() override { return comm::TDateTime(2025, 1, 1); }
  std::unique_ptr<comm::ITimer> CreateTimer(std::function<void()> cb) override {
    return std::make_unique<ManualTimer>(*this, std::move(cb));
  }
  void Post(std::function<void()> cb) override { posted.push_back(std::move(cb)); }
  std::vector<comm::TSerialPortInfo> ListSerialPorts() override { return {{"ttyFZ", "/dev/ttyFZ", ""}}; }
  std::unique_ptr<comm::ISerialLink> CreateSerialLink() override {
    auto l = std::make_unique<SerialStandIn>();
    serial = l.get();
    return l;
  }
  std::unique_ptr<comm::ITcpLink> CreateTcpLink() override {
    auto l = std::make_unique<TcpStandIn>();
    tcp = l.get();
    return l;
  }
  std::unique_ptr<comm::IUdpEndpoint> CreateUdpEndpoint() override { return nullptr; }
  bool IsOnline() override { return false; }

  void RunPosted() {
    for (int i = 0; i < 1000 && !posted.empty(); ++i) {
      auto cb = std::move(posted.front());
      posted.pop_front();
      comm::Guarded("post", [&] { cb(); });
    }
  }
  // Moves the clock on by ms, firing the timers that fall due on the way.
  void Advance(uint32_t ms) {
    const uint32_t end = now + ms;
    for (int guard = 0; guard < 1000; ++guard) {
      ManualTimer* first = nullptr;
      for (ManualTimer* t : timers)
        if (t->IsActive() && static_cast<int32_t>(end - t->Due()) >= 0 &&
            (first == nullptr || static_cast<int32_t>(first->Due() - t->Due()) > 0))
          first = t;
      if (first == nullptr) break;
      if (static_cast<int32_t>(first->Due() - now) > 0) now = first->Due();
      first->FireIfDue(now);
      RunPosted();
    }
    now = end;
    RunPosted();
  }

  uint32_t now = 100000;
  std::vector<ManualTimer*> timers;
  std::deque<std::function<void()>> posted;
  SerialStandIn* serial = nullptr;
  TcpStandIn* tcp = nullptr;
};

ManualTimer::ManualTimer(MiniPlatform& p, std::function<void()> cb) : p_(p), cb_(std::move(cb)) {
  p_.timers.push_back(this);
}
ManualTimer::~ManualTimer() { std::erase(p_.timers, this); }
void ManualTimer::Start(uint32_t ms) {
  active_ = true;
  due_ = p_.now + ms;
}

// Sends what it is given and checks each reply handed back to it.
class FuzzDriver : public comm::TBaseController {
 public:
  using TBaseController::AddCmd;
  FuzzDriver() : TBaseController(1, 1) { MaxTriesCmd = 1; }

  struct Plan {
    int32_t expected;
    std::string start, end;
    uint32_t timeout;
  };
  void Queue(const Plan& s) {
    if (!Active()) {
      startup.push_back(s);
      return;
    }
    Add(s);
  }
  void GetStartupConfiguration() override {
    for (const Plan& s : startup) Add(s);
    startup.clear();
  }
  void cmdPool() override { TBaseController::cmdPool(); }

  bool ProccessResponse() override {
    TBaseController::ProccessResponse();
    if (!Cmd) return false;
    const comm::TCmd& c = *Cmd;
    if (!c.Timeout && c.ExpectedCount != -1 && c.ExpectedStartChar.empty()) {
      // A reply handed on before its time-out is complete.
      if (c.ExpectedCount > 0 && c.Result.size() != static_cast<size_t>(c.ExpectedCount)) std::abort();
      if (c.ExpectedCount == 0 && (c.Result.empty() || c.ExpectedEndChar.empty() ||
                                   c.Result.back() != c.ExpectedEndChar.front()))
        std::abort();
    }
    if (c.ExpectedCount == -1 && !c.Result.empty()) std::abort();
    if (c.Timeout && c.Result.empty()) {
      RetryCommand();
      return false;
    }
    Cmd->CmdResult = comm::cmdrOK;
    Cmd->State = comm::csFinish;
    AddCmdToHistory();
    return false;
  }

 private:
  void Add(const Plan& s) {
    comm::TCmd* c = AddCmd(std::string("Q"), s.expected, 1, "", -1);
    c->ExpectedStartChar = s.start;
    c->ExpectedEndChar = s.end;
    c->TimeOutTime = s.timeout;
  }
  std::vector<Plan> startup;
};

FuzzDriver::Plan RandomPlan(FuzzedDataProvider& fdp) {
  FuzzDriver::Plan s;
  s.expected = fdp.ConsumeIntegralInRange<int32_t>(-1, 24);
  if (fdp.ConsumeBool()) s.start = std::string(1, static_cast<char>(fdp.ConsumeIntegral<uint8_t>()));
  if (fdp.ConsumeBool()) s.end = std::string(1, static_cast<char>(fdp.ConsumeIntegral<uint8_t>()));
  s.timeout = fdp.ConsumeIntegralInRange<uint32_t>(0, 6000);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  MiniPlatform platform;
  comm::IPlatform* previous = comm::SetPlatform(&platform);
  comm::TExceptionHook hook = comm::SetExceptionHook([](const std::string&, const std::string&) {});
  {
    const bool tcp = fdp.ConsumeBool();
    std::unique_ptr<comm::TBasePort> port;
    if (tcp)
      port = std::make_unique<comm::TSTCP>("127.0.0.1:5000", -1);
    else
      port = std::make_unique<comm::TSerial>("ttyFZ", -1);
    auto driver = std::make_unique<FuzzDriver>();
    FuzzDriver* d = driver.get();
    d->Queue(RandomPlan(fdp));
    port->AddController(std::move(driver));
    port->SetActive(true);
    if (tcp && platform.tcp) platform.tcp->CompleteConnect();
    for (int step = 0; step < 200 && fdp.remaining_bytes() > 0; ++step) {
      switch (fdp.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1: {
          const std::string chunk = fdp.ConsumeRandomLengthString(40);
          if (tcp) {
            if (platform.tcp) platform.tcp->Feed(chunk);
          } else if (platform.serial) {
            platform.serial->Feed(chunk);
          }
          break;
        }
        case 2:
          platform.Advance(fdp.ConsumeIntegralInRange<uint32_t>(1, 6000));
          break;
        case 3:
          d->Queue(RandomPlan(fdp));
          break;
        case 4:
          if (tcp && platform.tcp) {
            if (fdp.ConsumeBool())
              platform.tcp->RemoteClose();
            else
              platform.tcp->CompleteConnect();
          }
          break;
        case 5:
          platform.RunPosted();
          break;
      }
    }
    port->SetActive(false);
    platform.RunPosted();
    port.reset();
    platform.RunPosted();
  }
  comm::SetExceptionHook(hook);
  comm::SetPlatform(previous);
  return 0;
}
