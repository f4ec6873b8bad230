#pragma once
// Values that differ between the two programs. Set once at program start,
// before any port exists; the service tool's values are the default.
#include <array>
#include <cstdint>
#include <vector>

#include "BaseTypes.h"

namespace comm {

enum TDescriptionForm : uint8_t {
  dfServiceTool,  // "Type:%s ID:%.3d ", always the long form, "Serial:%.6d"
  dfAutoDetect    // "Type:%s ID:%d ", short form without inputs, "Serial:%6d"
};
enum TDiscoveryOrder : uint8_t { doSorted, doArrival };
enum TOnlineTest : uint8_t { otInternetConnectedState, otSystemOffline };

struct TCommProfile {
  // Highest probe address per controller type, indexed by type + 1.
  std::array<uint8_t, kControllerTypeCount> ProbeAddresses{};
  // Bus addresses left out of a Zarn200-family scan.
  std::vector<uint8_t> ZarnScanSkipped;
  // Reply time-out of a scan probe, ms.
  uint32_t ScanProbeTimeout = 150;
  TDescriptionForm DescriptionForm = dfServiceTool;
  TDiscoveryOrder DiscoveryOrder = doSorted;
  TOnlineTest OnlineTest = otInternetConnectedState;

  // Highest probe address of a type; 0 for codes outside -1..31.
  uint8_t ProbeAddress(int type) const;

  static TCommProfile ServiceTool();
  static TCommProfile AutoDetectTool();
};

const TCommProfile& CommProfile();
void SetCommProfile(const TCommProfile& profile);

// Sets a profile for a scope and restores the previous one (tests).
class TScopedCommProfile {
 public:
  explicit TScopedCommProfile(const TCommProfile& profile);
  ~TScopedCommProfile();
  TScopedCommProfile(const TScopedCommProfile&) = delete;
  TScopedCommProfile& operator=(const TScopedCommProfile&) = delete;

 private:
  TCommProfile saved_;
};

}  // namespace comm
