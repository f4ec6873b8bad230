// The data module over eight serial lines at once, one Zarn110 at address 1
// on each, events at the rate the devices deliver them, the clock passing a
// correction hour: every frame on a line carries address 1, every event the
// devices give up is stored, none twice.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DME.h"
#include "DbFixtures.h"
#include "DbSeed.h"
#include "FakePlatform.h"
#include "HexText.h"
#include "RecordingView.h"
#include "Zarn200Models.h"
#include "Zarn200Sim.h"
#include "Zarn200SimEvents.h"

using namespace std::chrono_literals;

namespace {

// The number of simulated lines. Each one gets its own port row, its own controller row, its own
// device and its own event count.
constexpr int kLines = 8;

// Members are initialised in the order they are declared. So name is built before AddSerialPort
// reads it, and dev exists before store is built on it. The constructor attaches the device to its
// line, and the destructor detaches it again.
struct TLine {
  TLine(fake::FakePlatform& fake, int n)
      : name("ttyS" + std::to_string(n)), line(fake.AddSerialPort(name)),
        dev(1, *zsim::FindProfile("Zarn110-733")), store(dev) {
    line.Attach(dev);
  }
  ~TLine() { line.Detach(dev); }
  std::string name;
  fake::SimLine& line;
  zsim::Zarn200Sim dev;
  zsim::DeviceStore store;
  // The number of card reads pushed to this device. It also keeps the card texts apart, since each
  // read uses 1000000000 plus this count.
  size_t pushed = 0;
};

void RunSeed(uint32_t seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
  fake::InstalledFakePlatform fake;
  // The clock starts at a second between 50 and 57 before nine. The 100 steps below advance 10 to
  // 40 s in all, so the run always crosses the full hour.
  fake.SetNowLocal(comm::TDateTime(2026, 12, 14, 8, 59, 50 + static_cast<int>(rng() % 8)));
  std::vector<std::unique_ptr<TLine>> lines;
  for (int n = 0; n < kLines; ++n) lines.push_back(std::make_unique<TLine>(fake, n));
  // The module and `other` open the same database copy. `other` adds the rows here and counts the
  // stored events at the end.
  dbtest::TDatabaseCopy copy(dbtest::tplSeeded12);
  db::TDatabase other;
  other.Open(copy.File());
  const int32_t area = dbtest::AddArea(other, "Eight lines");
  for (int n = 0; n < kLines; ++n) {
    const int32_t port = dbtest::AddPort(other, area, "Line " + std::to_string(n), lines[n]->name);
    dbtest::AddController(other, port, "Zarn110", 1, comm::ztZarn1XX);
  }
  dmetest::TRecordingView view;
  {
    // The module lives in this scope only, so it is destroyed before the final RunPending and the
    // checks.
    dme::TDME dme(copy.File(), copy.Folder() / "none.conf");
    dme.Link().SetView(&view);
    dme.Link().SelectArea(area);
    dme.Session().SetCommunication(true);
    // Every read carries the same device time. Events are therefore not told apart by their time,
    // and identical stamps must still be stored separately.
    const zsim::DevTime t{2026, 12, 14, 8, 0, 0, 1};
    for (int step = 0; step < 100; ++step) {
      for (auto& l : lines) {
        // Each line gets zero to two card reads per step.
        for (int k = static_cast<int>(rng() % 3); k > 0; --k)
          l->store.Push(l->store.CardRead(1, std::to_string(1000000000 + l->pushed++), "1234",
                                          zsim::ReadKind::Granted, t));
        // Per line and step, a silent answer is added with 5 % chance and a CRC fault with 3 %.
        if (chance(5)) l->dev.AddFault(zsim::Fault::Silent());
        if (chance(3)) l->dev.AddFault(zsim::Fault::Crc());
      }
      fake.Advance(std::chrono::milliseconds(100 + rng() % 300));
    }
    // Fake time runs for up to 120 s, until no device holds an event.
    fake.AdvanceUntil([&] {
      for (auto& l : lines)
        if (l->store.StoredEvents() != 0) return false;
      return true;
    }, 120s);
    dme.Session().SetCommunication(false);
    fake.RunPending();
  }
  fake.RunPending();
  size_t pushed = 0;
  for (auto& l : lines) {
    SCOPED_TRACE(l->name);
    // The scoped trace names the line whose check fails.
    EXPECT_EQ(zsim::ForeignFrames(l->line, 1), std::vector<std::string>{});
    EXPECT_EQ(l->store.StoredEvents(), 0u);
    pushed += l->pushed;
  }
  // A count below the total means an event was lost, and one above it means an event was stored
  // twice.
  EXPECT_EQ(dbtest::QueryInt(other, "SELECT COUNT(*) FROM EVENTS WHERE AREA_A_ID = ?", {area}),
            static_cast<int64_t>(pushed));
  for (const std::string& line : view.Logs()) EXPECT_EQ(line.find("Fail to add event"), std::string::npos) << line;
}

}  // namespace

TEST(DmeEightLines, EveryFrameCarriesItsControllersAddressAndEveryEventIsStoredOnce) {
  // Four seeds are run. The loop stops after the first failing seed, so the output shows one
  // seed's failures.
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    RunSeed(seed);
    if (HasFailure()) break;
  }
}
