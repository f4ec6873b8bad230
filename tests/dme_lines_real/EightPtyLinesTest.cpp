// The data module over eight serial lines at once, each a real pty opened by
// the Qt serial port, one Zarn110 at address 1 behind each answering from a
// thread of its own, events at the rate the devices deliver them, the loop
// busy now and then as with a slow commit, and the wall clock of the drivers
// passing a clock-correction hour: every frame on a line carries address 1,
// every event the devices give up is stored, none twice, no error is logged.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DME.h"
#include "DbFixtures.h"
#include "DbSeed.h"
#include "EndToEnd.h"
#include "QtPlatform.h"
#include "RecordingView.h"
#include "Zarn200Models.h"

using namespace std::chrono_literals;

namespace {

constexpr int kLines = 8;

// The Qt platform whose local time stands at a given moment until Run(),
// then runs on with the real clock.
class TClockedPlatform : public platform_qt::QtPlatform {
 public:
  explicit TClockedPlatform(const comm::TDateTime& start) : start_(start) {}
  void Run() { elapsed_.start(); }
  comm::TDateTime NowLocal() override {
    return elapsed_.isValid() ? start_.AddMs(static_cast<int64_t>(elapsed_.elapsed())) : start_;
  }

 private:
  comm::TDateTime start_;
  QElapsedTimer elapsed_;
};

class EightPtyLines : public ::testing::Test {
 protected:
  void SetUp() override { env_ = std::make_unique<e2e::QtEnvironment>(); }
  void TearDown() override {
    if (platform_) comm::SetPlatform(previous_);
    platform_.reset();
    env_.reset();
  }
  void UseClock(const comm::TDateTime& start) {
    platform_ = std::make_unique<TClockedPlatform>(start);
    previous_ = comm::SetPlatform(platform_.get());
  }

  std::unique_ptr<e2e::QtEnvironment> env_;
  std::unique_ptr<TClockedPlatform> platform_;
  comm::IPlatform* previous_ = nullptr;
};

TEST_F(EightPtyLines, EveryFrameCarriesItsControllersAddressThroughAClockCorrectionHour) {
  std::mt19937 rng(36);
  UseClock(comm::TDateTime(2026, 12, 14, 8, 59, 52));
  std::vector<std::unique_ptr<e2e::Zarn200PtyLine>> lines;
  for (int n = 0; n < kLines; ++n) {
    lines.push_back(std::make_unique<e2e::Zarn200PtyLine>(1, *zsim::FindProfile("Zarn110-733")));
    ASSERT_TRUE(lines.back()->Ok());
  }
  dbtest::TDatabaseCopy copy(dbtest::tplSeeded12);
  db::TDatabase other;
  other.Open(copy.File());
  const int32_t area = dbtest::AddArea(other, "Eight lines");
  for (int n = 0; n < kLines; ++n) {
    const int32_t port = dbtest::AddPort(other, area, "Line " + std::to_string(n), lines[n]->PortPath());
    dbtest::AddController(other, port, "Zarn110", 1, comm::ztZarn1XX);
  }
  dmetest::TRecordingView view;
  const zsim::DevTime t{2026, 12, 14, 8, 0, 0, 1};
  std::vector<size_t> pushed(kLines, 0);
  auto push = [&](int n, int count) {
    e2e::Zarn200PtyLine& l = *lines[static_cast<size_t>(n)];
    l.Locked([&] {
      for (int k = 0; k < count; ++k)
        l.Store().Push(l.Store().CardRead(1, std::to_string(1000000000 + pushed[static_cast<size_t>(n)]++), "1234",
                                          zsim::ReadKind::Granted, t));
    });
  };
  // The clock writes a device has heard.
  const auto clockWrites = [](e2e::Zarn200PtyLine& l) {
    size_t n = 0;
    for (const zsim::Request& r : l.Device().Requests()) n += r.Code == 0xD7 ? 1 : 0;
    return n;
  };
  {
    dme::TDME dme(copy.File(), copy.Folder() / "none.conf");
    dme.Link().SetView(&view);
    dme.Link().SelectArea(area);
    // The loop is held now and then, as by a slow commit.
    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, [&rng] { std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 250)); });
    busy.start(300);
    // The drivers' clock reaches the correction hour 8 s after the start of
    // communication, however long the set-up took.
    platform_->Run();
    dme.Session().SetCommunication(true);
    // Events at the rate the lines take them, with pauses in which the
    // devices answer their status (the clock correction follows a status),
    // for 16 s and on until every device had its clock set a second time.
    const auto corrected = [&] {
      for (auto& l : lines)
        if (l->Locked([&] { return clockWrites(*l); }) < 2) return false;
      return true;
    };
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 16000 || (run.elapsed() < 90000 && !corrected())) {
      for (int n = 0; n < kLines; ++n)
        if (lines[static_cast<size_t>(n)]->StoredEvents() < 4 && rng() % 100 < 70)
          push(n, 1 + static_cast<int>(rng() % 6));
      e2e::Spin(std::chrono::milliseconds(50 + rng() % 200));
    }
    busy.stop();
    e2e::RunUntil([&] {
      for (auto& l : lines)
        if (l->StoredEvents() != 0) return false;
      return true;
    }, 60s);
    dme.Session().SetCommunication(false);
    e2e::Spin(50ms);
  }
  e2e::Spin(50ms);
  int64_t total = 0;
  for (int n = 0; n < kLines; ++n) {
    e2e::Zarn200PtyLine& l = *lines[static_cast<size_t>(n)];
    l.Stop();
    SCOPED_TRACE("line " + std::to_string(n));
    EXPECT_EQ(zsim::ForeignFrames(l.Devices().Line(), 1), std::vector<std::string>{});
    EXPECT_EQ(l.Store().StoredEvents(), 0u);
    // The clock was set at start-up and once more in the correction hour.
    EXPECT_GE(clockWrites(l), 2u);
    total += static_cast<int64_t>(pushed[static_cast<size_t>(n)]);
  }
  EXPECT_EQ(dbtest::QueryInt(other, "SELECT COUNT(*) FROM EVENTS WHERE AREA_A_ID = ?", {area}), total);
  for (const std::string& line : view.Logs()) {
    EXPECT_EQ(line.find("Fail to add event"), std::string::npos) << line;
    EXPECT_EQ(line.find("Error"), std::string::npos) << line;
  }
}

}  // namespace
