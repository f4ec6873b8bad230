#pragma once
// Small pieces shared by the virtual-time platform and its simulated links.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "Platform.h"

namespace fake {

using Micros = std::chrono::microseconds;

class FakePlatform;
class SimLine;
class SimTcpEndpoint;

// A reference to the platform that turns null once the platform is gone, so
// links and timers may outlive it without dangling.
class PlatformRef {
 public:
  PlatformRef() = default;
  explicit PlatformRef(FakePlatform& p);
  FakePlatform* Get() const { return alive_.expired() ? nullptr : p_; }

 private:
  FakePlatform* p_ = nullptr;
  std::weak_ptr<int> alive_;
};

// Calls a user callback through a copy (the handler may destroy its owner)
// and hands any exception to the platform's exception hook.
template <class F, class... A>
void FireEvent(const char* where, const F& handler, A&&... args) {
  if (!handler) return;
  F copy = handler;
  comm::Guarded(where, [&] { copy(std::forward<A>(args)...); });
}

// Strict dotted IPv4: four groups of 1-3 decimal digits, each at most 255.
bool IsDottedIPv4(const std::string& text);

// Microsecond at which something that ends at the given nanosecond has happened.
inline uint64_t CeilUs(uint64_t ns) { return (ns + 999) / 1000; }

}  // namespace fake
