// Virtual-time figures: no idle gaps between commands, and the time of a scan.
#include <gtest/gtest.h>

#include "Fixture.h"
#include "Zarn200Models.h"

namespace cptest {
namespace {

using namespace comm;

// Measures virtual time on the fake platform in two parameterised suites. NoIdleGaps queues a
// thousand commands of given request and reply byte lengths (the two GapCase fields) to one ready
// controller. It checks that the span from the first byte of the first such frame to the close of
// the last one matches the wire time plus 5 ms per command, within 2%. ScanTime runs a controller
// scan against a silent simulator under each comm profile. It checks that the scan lasts two probe
// time-outs per address, raises one progress event per address plus a finish, and leaves the port
// off.
struct GapCase {
  size_t Request, Reply;
};

// Test names and ctest names show the case, never its bytes.
void PrintTo(const GapCase& c, std::ostream* os) { *os << "R" << c.Request << "A" << c.Reply; }

class NoIdleGaps : public PortTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(NoIdleGaps, ThousandCommandsBackToBack) {
  const GapCase c = GetParam();
  TestDriver* d = Add(1, 1);
  port_->SetActive(true);
  ASSERT_TRUE(UntilReady(d));
  const size_t firstWrite = Writes();
  int closed = 0;
  uint64_t lastCloseUs = 0;
  d->OnClosed = [&](TestDriver&, const TCmd& cmd) {
    if (cmd.CmdType != 20) return;
    ++closed;
    lastCloseUs = fake_.NowUs();
  };
  // The third argument is c.Reply minus 6, so GapCase{6, 30} passes 24, while the ideal below
  // counts all 30 reply bytes.
  for (int i = 0; i < 1000; ++i) d->Queue(20, c.Request, static_cast<uint8_t>(c.Reply - 6));
  ASSERT_TRUE(RunUntil([&] { return closed == 1000; }, 60s));
  // The first of them: the first write of a frame with command 20.
  uint64_t firstByteUs = 0;
  const auto& w = line_->Written();
  // Starting at firstWrite skips the start-up frames that were written before the run.
  for (size_t i = firstWrite; i < w.size(); ++i)
    if (w[i].Bytes.size() > 2 && w[i].Bytes[2] == 20) {
      firstByteUs = w[i].StartUs;
      break;
    }
  ASSERT_GT(firstByteUs, 0u);
  // One byte is 10 bit times at 9.6 bits per millisecond, about 1.042 ms.
  const double perByteMs = 10.0 / 9.6;
  // For GapCase{10, 10}: 1000 × (20 × 1.0417 + 5) ≈ 25833 ms of virtual time.
  const double ideal = 1000 * ((c.Request + c.Reply) * perByteMs + 5.0);
  const double took = static_cast<double>(lastCloseUs - firstByteUs) / 1000.0;
  RecordProperty("virtual_ms", std::to_string(took));
  // The 99.9% floor only absorbs rounding; the 102% ceiling leaves room for almost no idle gap
  // between commands.
  EXPECT_GE(took, ideal * 0.999);
  EXPECT_LE(took, ideal * 1.02) << "ideal " << ideal << " ms";
  EXPECT_EQ(d->Stat().CmdTimeouts, 0u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, NoIdleGaps, ::testing::Values(GapCase{10, 10}, GapCase{6, 30}, GapCase{40, 7}),
                         [](const auto& info) { return testing::PrintToString(info.param); });

struct ScanTimeCase {
  const char* Name;
  bool Tool;
  size_t Probes;
  uint32_t ProbeTimeout;
};

void PrintTo(const ScanTimeCase& c, std::ostream* os) { *os << c.Name; }

class ScanTime : public PortTest, public ::testing::WithParamInterface<ScanTimeCase> {};

TEST_P(ScanTime, SilentProbesEndInTwoTimeOutsEach) {
  const ScanTimeCase& c = GetParam();
  TScopedCommProfile profile(c.Tool ? TCommProfile::AutoDetectTool() : TCommProfile::ServiceTool());
  ASSERT_EQ(CommProfile().ScanProbeTimeout, c.ProbeTimeout);
  // Every simulated unit stays silent, so every probe runs into its time-out.
  sim_.Default.Mode = TestDeviceSim::mSilent;
  const uint8_t highest = port_->DetectControllers(ztZarn1XX);
  // DetectControllers returns the highest address to probe; addresses 0 to highest give c.Probes
  // probes, for example highest 254 for 255 probes.
  ASSERT_EQ(highest + 1u, c.Probes);
  for (uint32_t a = 0; a <= highest; ++a) Add(a, a);
  uint64_t finishUs = 0;
  port_->OnAutoDetect = [&](TBasePort*, TAutoDetectStatus s, uint8_t pos, uint8_t all) {
    log_.AutoDetects.push_back({s, pos, all, nullptr});
    if (s == adsFinish) finishUs = fake_.NowUs();
  };
  const uint64_t startUs = fake_.NowUs();
  port_->SetActive(true);
  ASSERT_TRUE(RunUntil([&] { return finishUs != 0; }, 200s));
  // Two time-outs per silent probe: ServiceTool255 gives 255 × 2 × 150 ms = 76.5 s.
  const uint64_t ideal = c.Probes * 2 * c.ProbeTimeout * 1000ull;
  const uint64_t took = finishUs - startUs;
  RecordProperty("virtual_ms", std::to_string(took / 1000));
  EXPECT_GE(took, ideal);
  // At most one millisecond of slack per probe.
  EXPECT_LE(took, ideal + c.Probes * 1000ull);
  ASSERT_EQ(log_.AutoDetects.size(), c.Probes + 1);
  for (size_t i = 0; i < c.Probes; ++i) {
    // Progress positions count from 1, and each event reports highest as the total.
    EXPECT_EQ(log_.AutoDetects[i].Position, static_cast<uint8_t>(i + 1));
    EXPECT_EQ(log_.AutoDetects[i].Positions, highest);
  }
  EXPECT_EQ(log_.AutoDetects.back().State, adsFinish);
  EXPECT_FALSE(port_->Active());
  // Two writes per probe, one for each time-out.
  EXPECT_EQ(Writes(), c.Probes * 2);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ScanTime,
                         ::testing::Values(ScanTimeCase{"ServiceTool255", false, 255, 150},
                                           ScanTimeCase{"AutoDetectTool128", true, 128, 100}),
                         [](const auto& info) { return testing::PrintToString(info.param); });

}  // namespace
}  // namespace cptest
