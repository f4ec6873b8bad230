// A stand-in platform for fuzz targets that drive a port's traffic: a
// serial link and a TCP link fed by hand, timers that fire as the target
// moves the clock, and posted callbacks run on request.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform.h"

namespace fuzz {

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

inline ManualTimer::ManualTimer(MiniPlatform& p, std::function<void()> cb) : p_(p), cb_(std::move(cb)) {
  p_.timers.push_back(this);
}
inline ManualTimer::~ManualTimer() { std::erase(p_.timers, this); }
inline void ManualTimer::Start(uint32_t ms) {
  active_ = true;
  due_ = p_.now + ms;
}

}  // namespace fuzz
