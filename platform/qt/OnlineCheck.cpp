#include "OnlineCheck.h"

#include <QNetworkInformation>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "Platform.h"

namespace platform_qt {
namespace {

constexpr unsigned long kRtfUp = 0x0001;
constexpr unsigned long kRtfReject = 0x0200;

std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string f;
  while (in >> f) out.push_back(f);
  return out;
}

bool ParseHex(const std::string& text, unsigned long& value) {
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    value = value * 16 + d;
  }
  return true;
}

bool UsableFlags(const std::string& text) {
  unsigned long flags = 0;
  return ParseHex(text, flags) && (flags & kRtfUp) != 0 && (flags & kRtfReject) == 0;
}

std::string ReadFile(const std::string& path) {
  if (path.empty()) return "";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

bool HasIPv4DefaultRoute(const std::string& routeText) {
  std::istringstream in(routeText);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (header) {  // "Iface Destination Gateway Flags ..."
      header = false;
      continue;
    }
    const auto f = Fields(line);
    if (f.size() < 4) continue;
    if (f[1] == "00000000" && UsableFlags(f[3])) return true;
  }
  return false;
}

bool HasIPv6DefaultRoute(const std::string& routeText) {
  // destination, prefix length, source, source prefix length, next hop,
  // metric, reference count, use count, flags, interface
  std::istringstream in(routeText);
  std::string line;
  while (std::getline(in, line)) {
    const auto f = Fields(line);
    if (f.size() < 10) continue;
    if (f[0] == std::string(32, '0') && f[1] == "00" && UsableFlags(f[8])) return true;
  }
  return false;
}

bool DecideOnline(std::optional<TReachability> backend, const std::string& routeFile,
                  const std::string& route6File) {
  if (backend && *backend != TReachability::Unknown) return *backend != TReachability::Disconnected;
  return HasIPv4DefaultRoute(ReadFile(routeFile)) || HasIPv6DefaultRoute(ReadFile(route6File));
}

TOnlineProbe DefaultOnlineProbe() {
  TOnlineProbe probe;
  probe.Backend = []() -> std::optional<TReachability> {
    if (QNetworkInformation::instance() == nullptr && !QNetworkInformation::loadDefaultBackend())
      return std::nullopt;
    const QNetworkInformation* info = QNetworkInformation::instance();
    if (info == nullptr || !info->supports(QNetworkInformation::Feature::Reachability)) return std::nullopt;
    switch (info->reachability()) {
      case QNetworkInformation::Reachability::Disconnected: return TReachability::Disconnected;
      case QNetworkInformation::Reachability::Local: return TReachability::Local;
      case QNetworkInformation::Reachability::Site: return TReachability::Site;
      case QNetworkInformation::Reachability::Online: return TReachability::Online;
      case QNetworkInformation::Reachability::Unknown: break;
    }
    return TReachability::Unknown;
  };
  return probe;
}

bool RunOnlineProbe(const TOnlineProbe& probe) {
  bool online = false;
  comm::Guarded("IsOnline", [&] {
    std::optional<TReachability> backend;
    if (probe.Backend) backend = probe.Backend();
    online = DecideOnline(backend, probe.RouteFile, probe.Route6File);
  });
  return online;
}

}  // namespace platform_qt
