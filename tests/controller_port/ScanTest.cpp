// Address scans: the probe count per type, the outcome of every probe, the
// list of controllers found, the end of the scan and the freeing of probes.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "Fixture.h"
#include "RFL200C.h"
#include "Zarn200Models.h"

namespace cptest {
namespace {

using namespace comm;

TEST_F(PortTest, DetectControllersReadsTheProfile) {
  struct Case {
    int Type;
    uint8_t Service, Tool;
  };
  const std::vector<Case> cases = {
      {ztZarn1XX, 254, 127}, {12, 127, 127}, {TRFL200C::kType, 254, 254}, {0, 1, 1}, {-1, 0, 0}, {40, 0, 0}, {-5, 0, 0},
      {ztZarn110, 254, 253}};
  for (bool tool : {false, true}) {
    TScopedCommProfile profile(tool ? TCommProfile::AutoDetectTool() : TCommProfile::ServiceTool());
    for (const Case& c : cases) {
      TestTransport port("ttyS0");
      port.DetectedControllers.Add("old");
      const uint8_t expected = tool ? c.Tool : c.Service;
      EXPECT_EQ(port.DetectControllers(static_cast<TControllerType>(c.Type)), expected) << c.Type << " " << tool;
      EXPECT_EQ(port.AutoDetectState(), expected ? adsWorking : adsNone) << c.Type;
      EXPECT_EQ(port.DetectedControllers.Count(), expected ? 0u : 1u);
      EXPECT_EQ(port.adMaxAddress, expected);
    }
  }
}

enum ProbeKind { kAnswers, kSilent, kUndecodable, kDamaged };

ProbeKind KindOf(int address) {
  switch (address % 4) {
    case 0:
      return kAnswers;
    case 1:
      return kSilent;
    case 2:
      return kUndecodable;
    default:
      return kDamaged;
  }
}

class ScanTest : public PortTest, public ::testing::WithParamInterface<bool> {};

// Scans of 253 probes (203 and 206 left out) and of 255 probes.
TEST_P(ScanTest, EveryProbeReportsAndTheScanEnds) {
  const bool skip = GetParam();
  const uint8_t highest = port_->DetectControllers(ztZarn1XX);
  ASSERT_EQ(highest, 254);
  std::vector<std::shared_ptr<bool>> alive;
  std::vector<int> answering;
  for (int a = 0; a <= highest; ++a) {
    if (skip && (a == 203 || a == 206)) continue;
    auto& unit = sim_.At(static_cast<uint8_t>(a));
    switch (KindOf(a)) {
      case kAnswers:
        unit.Mode = TestDeviceSim::mAnswer;
        unit.Type = static_cast<uint8_t>(ztZarn110 + a % 5);
        answering.push_back(a);
        break;
      case kSilent:
        unit.Mode = TestDeviceSim::mSilent;
        break;
      case kUndecodable:
        unit.Mode = TestDeviceSim::mUnknown;
        break;
      case kDamaged:
        unit.Mode = TestDeviceSim::mDamaged;
        break;
    }
    auto d = std::make_unique<TestDriver>(static_cast<uint32_t>(a), static_cast<uint32_t>(a));
    alive.push_back(d->AliveFlag);
    ASSERT_NE(port_->AddController(std::move(d)), nullptr);
  }
  const size_t probes = alive.size();
  ASSERT_EQ(probes, skip ? 253u : 255u);
  port_->SetActive(true);
  ASSERT_TRUE(RunUntil([&] { return port_->AutoDetectState() == adsFinish; }, 300s));
  // One report per probe, counting up, then the finish.
  ASSERT_EQ(log_.AutoDetects.size(), probes + 1);
  for (size_t i = 0; i < probes; ++i) {
    EXPECT_EQ(log_.AutoDetects[i].State, adsWorking);
    EXPECT_EQ(log_.AutoDetects[i].Position, static_cast<uint8_t>(i + 1));
    EXPECT_EQ(log_.AutoDetects[i].Positions, 254);
  }
  EXPECT_EQ(log_.AutoDetects.back().State, adsFinish);
  EXPECT_EQ(log_.AutoDetects.back().Position, static_cast<uint8_t>(probes));
  EXPECT_EQ(port_->adDetectedAddress, answering.size());
  EXPECT_EQ(port_->adFailedAddress, probes - answering.size());
  // The answering probes, in the order they answered, with their address attached.
  ASSERT_EQ(port_->DetectedControllers.Count(), answering.size());
  for (size_t i = 0; i < answering.size(); ++i) {
    const int a = answering[i];
    char expected[64];
    std::snprintf(expected, sizeof expected, "Type:%s ID:%.3d ",
                  std::string(ControllerTypeName(ztZarn110 + a % 5)).c_str(), a);
    EXPECT_EQ(port_->DetectedControllers.Strings(i), expected);
    EXPECT_EQ(port_->DetectedControllers.Objects(i), a);
  }
  // During the scan nothing but system notifications reached the handlers.
  EXPECT_TRUE(log_.Errors.empty());
  EXPECT_TRUE(log_.RxTx.empty());
  EXPECT_FALSE(port_->Active());
  EXPECT_FALSE(line_->HasHost());  // the line is free again
  EXPECT_EQ(port_->ControllersCount(), 0);
  const size_t writes = Writes();
  Run(2s);
  EXPECT_EQ(Writes(), writes);
  // Every removed probe has been freed.
  EXPECT_EQ(port_->RetiredCount(), 0u);
  for (auto& a : alive) EXPECT_FALSE(*a);
  // Switching on again after a finished scan leaves the scan state.
  port_->SetActive(true);
  EXPECT_EQ(port_->AutoDetectState(), adsNone);
}

INSTANTIATE_TEST_SUITE_P(Probes, ScanTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "253" : "255"; });

// A probe whose reply no decoder accepts switches itself off: it counts as
// failed, and the scan still ends.
TEST_F(PortTest, UndecodableProbesAloneStillEndTheScan) {
  port_->DetectControllers(0);  // probes 0 and 1
  sim_.Default.Mode = TestDeviceSim::mUnknown;
  Add(0, 0);
  Add(1, 1);
  port_->SetActive(true);
  ASSERT_TRUE(RunUntil([&] { return port_->AutoDetectState() == adsFinish; }, 5s));
  EXPECT_EQ(port_->adFailedAddress, 2);
  EXPECT_FALSE(port_->Active());
  EXPECT_EQ(port_->DetectedControllers.Count(), 0u);
}

// Stopping the scan from inside its own report.
TEST_F(PortTest, StoppingAScanFromInsideItsReport) {
  port_->DetectControllers(ztZarn1XX);
  for (int a = 0; a < 20; ++a) Add(static_cast<uint32_t>(a), static_cast<uint32_t>(a));
  port_->OnAutoDetect = [&](TBasePort* p, TAutoDetectStatus, uint8_t pos, uint8_t) {
    if (pos == 5) p->SetActive(false);
  };
  port_->SetActive(true);
  Run(5s);
  EXPECT_FALSE(port_->Active());
  EXPECT_FALSE(port_->CycleRunning());
  EXPECT_EQ(port_->ProccessState, psNone);
  EXPECT_EQ(port_->adDetectedAddress, 5);
  const size_t writes = Writes();
  Run(2s);
  EXPECT_EQ(Writes(), writes);
}

}  // namespace
}  // namespace cptest

namespace cptest {
namespace {

// A handler of the scan report that throws does not stop the scan.
TEST_F(PortTest, ThrowingScanReportHandlerStillEndsTheScan) {
  fake::ExceptionRecorder recorder;
  port_->DetectControllers(0);
  sim_.At(1).Mode = TestDeviceSim::mSilent;
  Add(0, 0);
  Add(1, 1);
  int reports = 0;
  port_->OnAutoDetect = [&](comm::TBasePort*, comm::TAutoDetectStatus, uint8_t, uint8_t) {
    ++reports;
    throw std::runtime_error("report handler");
  };
  port_->SetActive(true);
  ASSERT_TRUE(RunUntil([&] { return port_->AutoDetectState() == comm::adsFinish; }, 5s));
  EXPECT_EQ(reports, 3);
  EXPECT_FALSE(port_->Active());
  EXPECT_EQ(port_->DetectedControllers.Count(), 1u);
  EXPECT_EQ(recorder.Reports().size(), 3u);
}

}  // namespace
}  // namespace cptest
