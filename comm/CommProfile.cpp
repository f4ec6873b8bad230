#include "CommProfile.h"

namespace comm {
namespace {
TCommProfile& Current() {
  static TCommProfile profile = TCommProfile::ServiceTool();
  return profile;
}
}  // namespace

uint8_t TCommProfile::ProbeAddress(int type) const {
  return IsKnownControllerType(type) ? ProbeAddresses[static_cast<size_t>(type + 1)] : 0;
}

TCommProfile TCommProfile::ServiceTool() {
  TCommProfile p;
  for (int t = kControllerTypeMin; t <= kControllerTypeMax; ++t)
    p.ProbeAddresses[static_cast<size_t>(t + 1)] = DefaultControllerProbeAddress(t);
  p.ZarnScanSkipped = {203, 206};
  p.ScanProbeTimeout = 150;
  p.DescriptionForm = dfServiceTool;
  p.DiscoveryOrder = doSorted;
  p.OnlineTest = otInternetConnectedState;
  return p;
}

TCommProfile TCommProfile::AutoDetectTool() {
  TCommProfile p = ServiceTool();
  p.ProbeAddresses[11 + 1] = 127;
  p.ProbeAddresses[12 + 1] = 127;
  for (int t = 13; t <= 22; ++t) p.ProbeAddresses[static_cast<size_t>(t + 1)] = 253;
  p.ZarnScanSkipped.clear();
  p.ScanProbeTimeout = 100;
  p.DescriptionForm = dfAutoDetect;
  p.DiscoveryOrder = doArrival;
  p.OnlineTest = otSystemOffline;
  return p;
}

const TCommProfile& CommProfile() { return Current(); }
void SetCommProfile(const TCommProfile& profile) { Current() = profile; }

TScopedCommProfile::TScopedCommProfile(const TCommProfile& profile) : saved_(Current()) { Current() = profile; }
TScopedCommProfile::~TScopedCommProfile() { Current() = saved_; }

}  // namespace comm
