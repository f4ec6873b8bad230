#pragma once
// The online test of the Qt platform: the network-information backend's
// reachability when it knows one, else whether a default route exists.
// Sends no traffic. Every input is injectable for tests.
#include <functional>
#include <optional>
#include <string>

namespace platform_qt {

enum class TReachability { Unknown, Disconnected, Local, Site, Online };

struct TOnlineProbe {
  // The backend's reachability; empty when no backend could be loaded.
  std::function<std::optional<TReachability>()> Backend;
  std::string RouteFile = "/proc/net/route";
  std::string Route6File = "/proc/net/ipv6_route";
};

// True when an IPv4 default route (destination 00000000) that is up and not a
// reject route is listed in the text of /proc/net/route.
bool HasIPv4DefaultRoute(const std::string& routeText);
// The same for ::/0 in the text of /proc/net/ipv6_route (the kernel's
// unreachable ::/0 on lo is a reject route and does not count).
bool HasIPv6DefaultRoute(const std::string& routeText);

// Offline only when the backend reports Disconnected; with no backend or an
// Unknown reachability, online means a default route exists in either file
// (a missing file counts as no route).
bool DecideOnline(std::optional<TReachability> backend, const std::string& routeFile,
                  const std::string& route6File);

// The probe with Qt's default network-information backend.
TOnlineProbe DefaultOnlineProbe();

// Runs a probe; never throws.
bool RunOnlineProbe(const TOnlineProbe& probe);

}  // namespace platform_qt
