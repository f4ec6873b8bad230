#include <gtest/gtest.h>

#include "CommProfile.h"
#include "RFL200C.h"
#include "Zarn200Models.h"

using namespace comm;

namespace {

TEST(CommProfile, ServiceToolIsDefault) {
  const TCommProfile& p = CommProfile();
  for (int t = -1; t <= 31; ++t) EXPECT_EQ(p.ProbeAddress(t), DefaultControllerProbeAddress(t)) << t;
  EXPECT_EQ(p.ProbeAddress(ztZarn1XX), 254);
  EXPECT_EQ(p.ProbeAddress(40), 0);
  EXPECT_EQ(p.ZarnScanSkipped, (std::vector<uint8_t>{203, 206}));
  EXPECT_EQ(p.ScanProbeTimeout, 150u);
  EXPECT_EQ(p.DescriptionForm, dfServiceTool);
  EXPECT_EQ(p.DiscoveryOrder, doSorted);
  EXPECT_EQ(p.OnlineTest, otInternetConnectedState);
}

TEST(CommProfile, AutoDetectToolValuesAndScopedRestore) {
  {
    TScopedCommProfile guard(TCommProfile::AutoDetectTool());
    const TCommProfile& p = CommProfile();
    EXPECT_EQ(p.ProbeAddress(ztZarn1XX), 127);
    EXPECT_EQ(p.ProbeAddress(12), 127);
    for (int t = ztZarn110; t <= ztRelayPanel512; ++t) EXPECT_EQ(p.ProbeAddress(t), 253) << t;
    for (int t : std::initializer_list<int>{-1, 0, TRFL200C::kType, 6, 7, 10, ztTempRh, ztZarn50})
      EXPECT_EQ(p.ProbeAddress(t), DefaultControllerProbeAddress(t)) << t;
    EXPECT_TRUE(p.ZarnScanSkipped.empty());
    EXPECT_EQ(p.ScanProbeTimeout, 100u);
    EXPECT_EQ(p.DescriptionForm, dfAutoDetect);
    EXPECT_EQ(p.DiscoveryOrder, doArrival);
    EXPECT_EQ(p.OnlineTest, otSystemOffline);
  }
  EXPECT_EQ(CommProfile().ProbeAddress(ztZarn1XX), 254);
}

}  // namespace
