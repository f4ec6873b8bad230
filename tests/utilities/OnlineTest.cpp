// The Qt platform's online test over injected reachability and route tables.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "OnlineCheck.h"
#include "QtPlatform.h"
#include "VeltranaBase.h"

namespace fs = std::filesystem;
using platform_qt::TReachability;

namespace {

const char* const kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
const std::string kV4Default = std::string(kRouteHeader) +
                               "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                               "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
const std::string kV4LanOnly =
    std::string(kRouteHeader) + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
const std::string kV4DefaultDown =
    std::string(kRouteHeader) + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
const std::string kZero32 = "00000000000000000000000000000000";
// The kernel's unreachable ::/0 on lo (a reject route) and a link-local route.
const std::string kV6NoDefault =
    "fe800000000000000000000000000000 40 " + kZero32 + " 00 " + kZero32 + " 00000100 00000001 00000000 00000001 eth0\n" +
    kZero32 + " 00 " + kZero32 + " 00 " + kZero32 + " ffffffff 00000001 00000000 00200200       lo\n";
const std::string kV6Default = kV6NoDefault + kZero32 + " 00 " + kZero32 + " 00 fd000000000000000000000000000001 " +
                               "00000400 00000002 00000000 00000003     eth0\n";

class RouteFiles {
 public:
  RouteFiles() {
    std::string pattern = (fs::temp_directory_path() / "veltrana-route-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~RouteFiles() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::optional<std::string>& text) {
    const fs::path p = dir_ / name;
    if (text) std::ofstream(p) << *text;
    return p.string();  // a missing file when text is empty
  }

 private:
  fs::path dir_;
};

}  // namespace

TEST(OnlineDecisionTest, BackendFirstThenDefaultRoute) {
  using R = std::optional<TReachability>;
  struct Case {
    const char* what;
    R backend;
    std::optional<std::string> v4, v6;
    bool online;
  };
  const Case cases[] = {
      {"backend online", TReachability::Online, std::nullopt, std::nullopt, true},
      {"backend site", TReachability::Site, kV4LanOnly, kV6NoDefault, true},
      {"backend local", TReachability::Local, std::nullopt, std::nullopt, true},
      {"backend disconnected beats a route", TReachability::Disconnected, kV4Default, kV6Default, false},
      {"unknown, v4 default", TReachability::Unknown, kV4Default, kV6NoDefault, true},
      {"unknown, no default", TReachability::Unknown, kV4LanOnly, kV6NoDefault, false},
      {"no backend, v4 default", R{}, kV4Default, std::nullopt, true},
      {"no backend, v6 default only", R{}, kV4LanOnly, kV6Default, true},
      {"no backend, lo reject route only", R{}, kV4LanOnly, kV6NoDefault, false},
      {"no backend, default route down", R{}, kV4DefaultDown, std::nullopt, false},
      {"no backend, no files", R{}, std::nullopt, std::nullopt, false},
      {"no backend, empty files", R{}, std::string(), std::string(), false},
      {"no backend, header only", R{}, std::string(kRouteHeader), std::nullopt, false},
  };
  for (const Case& c : cases) {
    RouteFiles files;
    const std::string v4 = files.Write("route", c.v4), v6 = files.Write("ipv6_route", c.v6);
    EXPECT_EQ(platform_qt::DecideOnline(c.backend, v4, v6), c.online) << c.what;
  }
}

TEST(OnlineDecisionTest, ThePlatformUsesItsInjectedProbe) {
  static int argc = 1;
  static char name[] = "utilities_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);

  RouteFiles files;
  platform_qt::QtPlatform platform;
  platform_qt::TOnlineProbe probe;
  int asked = 0;
  probe.Backend = [&]() -> std::optional<TReachability> {
    ++asked;
    return std::nullopt;
  };
  probe.RouteFile = files.Write("route", kV4Default);
  probe.Route6File = files.Write("ipv6_route", std::nullopt);
  platform.SetOnlineProbe(probe);
  comm::IPlatform* previous = comm::SetPlatform(&platform);
  EXPECT_TRUE(comm::IsOnline());
  probe.RouteFile = files.Write("route2", kV4LanOnly);
  platform.SetOnlineProbe(probe);
  EXPECT_FALSE(comm::IsOnline());
  probe.Backend = []() -> std::optional<TReachability> { throw std::runtime_error("backend broke"); };
  platform.SetOnlineProbe(probe);
  EXPECT_FALSE(comm::IsOnline());  // caught, not thrown
  comm::SetPlatform(previous);
  EXPECT_EQ(asked, 2);
}

TEST(OnlineDecisionTest, DefaultProbeAnswersWithoutThrowing) {
  static int argc = 1;
  static char name[] = "utilities_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  const platform_qt::TOnlineProbe probe = platform_qt::DefaultOnlineProbe();
  // Whatever the machine's state, the answer comes and nothing escapes.
  (void)platform_qt::RunOnlineProbe(probe);
  SUCCEED();
}
