// A platform for fuzz targets: no links, no network, timers that only record
// whether they run, and a clock the target sets and moves by hand.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "Platform.h"

namespace fuzz {

// Never fires: the targets drive the drivers' steps themselves.
class NullTimer : public comm::ITimer {
 public:
  void Start(uint32_t) override { active_ = true; }
  void Stop() override { active_ = false; }
  bool IsActive() const override { return active_; }

 private:
  bool active_ = false;
};

class FuzzPlatform : public comm::IPlatform {
 public:
  uint32_t Tick = 1000000;
  comm::TDateTime Now = comm::TDateTime(2025, 3, 3, 8, 0, 0);
  // Posted callbacks are dropped unless the target keeps them; a platform
  // that lives across runs must not collect them.
  bool KeepPosted = false;
  std::deque<std::function<void()>> Posted;

  uint32_t TickCount() override { return Tick; }
  comm::TDateTime NowLocal() override { return Now; }
  std::unique_ptr<comm::ITimer> CreateTimer(std::function<void()>) override { return std::make_unique<NullTimer>(); }
  void Post(std::function<void()> callback) override {
    if (KeepPosted) Posted.push_back(std::move(callback));
  }
  std::vector<comm::TSerialPortInfo> ListSerialPorts() override { return {}; }
  std::unique_ptr<comm::ISerialLink> CreateSerialLink() override { return nullptr; }
  std::unique_ptr<comm::ITcpLink> CreateTcpLink() override { return nullptr; }
  std::unique_ptr<comm::IUdpEndpoint> CreateUdpEndpoint() override { return nullptr; }
  bool IsOnline() override { return false; }
};

// The process-wide platform, installed on first use and kept for every run.
inline FuzzPlatform& Plat() {
  static FuzzPlatform p;
  static const bool installed = (comm::SetPlatform(&p), true);
  (void)installed;
  return p;
}

// Installs a platform for one scope and puts the previous one back after it.
template <class P = FuzzPlatform>
struct ScopedPlatform {
  P platform;
  comm::IPlatform* previous = comm::SetPlatform(&platform);
  ScopedPlatform() = default;
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;
  ~ScopedPlatform() { comm::SetPlatform(previous); }
};

}  // namespace fuzz
