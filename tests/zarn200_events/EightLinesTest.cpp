// Eight lines at once under virtual time, one Zarn110 at address 1 on each,
// events at the rate the devices deliver them: whatever happens on the lines
// (the three-hourly clock correction, lost and damaged replies and their
// retries, configuration read again after a restart), every frame a
// controller sends carries its own bus address. Many seeds.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EventRecorder.h"
#include "FakePlatform.h"
#include "Harness.h"
#include "Serial.h"

using namespace comm;
using namespace zarn200events;

namespace {

constexpr int kLines = 8;

struct TLine {
  TLine(fake::FakePlatform& fake, int n, const zsim::Profile& p)
      : name("ttyS" + std::to_string(n)), line(fake.AddSerialPort(name)), dev(1, p), store(dev) {
    line.Attach(dev);
  }
  ~TLine() { line.Detach(dev); }
  std::string name;
  fake::SimLine& line;
  zsim::Zarn200Sim dev;
  zsim::DeviceStore store;
  TSerial* port = nullptr;
  TZarn200* z = nullptr;
  size_t pushed = 0;
};

void RunSeed(uint32_t seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
  fake::InstalledFakePlatform fake;
  // A few seconds before a correction hour.
  static constexpr int kHours[] = {0, 3, 6, 9, 12, 15, 18, 21};
  fake.SetNowLocal(TDateTime(2026, 12, 14, (kHours[rng() % 8] + 23) % 24, 59, 40 + static_cast<int>(rng() % 15)));
  testsupport::TEventRecorder log;
  std::vector<std::unique_ptr<TLine>> lines;
  const zsim::Profile profile = ProfileOf("Zarn110-733");
  for (int n = 0; n < kLines; ++n) {
    auto l = std::make_unique<TLine>(fake, n, profile);
    l->port = new TSerial(l->name, n + 1);
    log.Listen(*l->port);
    auto z = std::make_unique<TZarn200>(1, static_cast<uint32_t>(n + 1));
    l->z = z.get();
    l->port->AddController(std::move(z));
    l->port->SetActive(true);
    lines.push_back(std::move(l));
  }
  const zsim::DevTime t{2026, 12, 14, 8, 0, 0, 1};
  for (int step = 0; step < 120; ++step) {
    for (auto& l : lines) {
      // Events as fast as the device stores them.
      for (int k = static_cast<int>(rng() % 3); k > 0; --k) {
        l->store.Push(l->store.CardRead(1, "00000" + std::to_string(10000 + l->pushed++), "1234",
                                        zsim::ReadKind::Granted, t));
      }
      if (chance(8)) l->dev.AddFault(zsim::Fault::Silent());
      if (chance(4)) l->dev.AddFault(zsim::Fault::Crc());
      if (chance(3)) l->dev.AddFault(zsim::Fault::LateBy(std::chrono::milliseconds(600 + rng() % 400)));
      if (chance(6)) {
        // The frame stays in the output buffer for a while.
        l->line.SetWriteStalled(true);
        fake.ScheduleAfter(std::chrono::milliseconds(2 + rng() % 80), "unstall",
                           [line = &l->line] { line->SetWriteStalled(false); });
      }
      if (chance(2)) {
        // Switched off and on again: the clock and the configuration are read anew.
        l->port->SetActive(false);
        l->port->SetActive(true);
      }
    }
    fake.Advance(std::chrono::milliseconds(100 + rng() % 400));
  }
  for (auto& l : lines) {
    SCOPED_TRACE(l->name);
    EXPECT_EQ(zsim::ForeignFrames(l->line, 1), std::vector<std::string>{});
    EXPECT_TRUE(l->z->Active());
    l->port->Release();
  }
  fake.RunPending();
  fake.Advance(std::chrono::milliseconds(10));
}

}  // namespace

TEST(Zarn200EightLines, EveryFrameCarriesItsControllersAddress) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    RunSeed(seed);
    if (HasFailure()) break;
  }
}
