// EightLinesDrain: the main window open on the 1,000,000-event area with its
// data module communicating over eight serial lines (real ptys through the Qt
// serial port), one Zarn110 simulator at address 1 behind each, answering
// from a thread of its own as fast as the pty carries the bytes. Each device
// holds kEventsPerLine events when communication starts. Timed: from the
// start of communication until every device has given up its last event.
// Reported: events stored per second over that time, and the event loop's
// latency (how late a 5 ms timer fires) p50, p99 and worst from the moment the
// ports are open; opening them is one call before, reported as opening_ms. Goals: p99 under
// 20 ms, worst under 50 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "DbFixtures.h"
#include "DbSeed.h"
#include "EndToEnd.h"
#include "Main.h"
#include "Schema.h"

namespace {

constexpr int kLines = 8;
constexpr int kEventsPerLine = 500;
constexpr int kTickMs = 5;
constexpr double kP99TargetMs = 20.0;
constexpr double kWorstTargetMs = 50.0;

// The event loop's lateness: a repeating timer notes how much later than its
// interval each tick came.
class TLoopLatency {
 public:
  TLoopLatency() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const double gap = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
      clock_.restart();
      late_.push_back(std::max(0.0, gap - kTickMs));
    });
  }
  void Start() {
    late_.clear();
    clock_.start();
    timer_.start(kTickMs);
  }
  void Stop() { timer_.stop(); }
  // The q-quantile of the lateness in ms (0 when nothing was noted).
  double Quantile(double q) const {
    if (late_.empty()) return 0;
    std::vector<double> v = late_;
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
  }
  double Worst() const { return late_.empty() ? 0 : *std::max_element(late_.begin(), late_.end()); }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  std::vector<double> late_;
};

void ProcessEventsFor(std::chrono::milliseconds d) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < d.count()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// The area's one port goes to the first line (its Zarn100 gets a type without
// a driver, so that no absent device slows the line down); seven ports with a
// Zarn110 at address 1 are added for the others.
void PointPortsAtLines(const std::filesystem::path& database,
                       const std::vector<std::unique_ptr<e2e::Zarn200PtyLine>>& lines) {
  db::TDatabase d;
  d.Open(database);
  const int32_t area = static_cast<int32_t>(dbtest::QueryInt(d, "SELECT MIN(A_ID) FROM AREA"));
  const int32_t port = static_cast<int32_t>(dbtest::QueryInt(d, "SELECT MIN(P_ID) FROM PORTS"));
  db::TTransaction tr(d, db::tkReadCommitted);
  db::TStatement(d, "UPDATE PORTS SET P_ADDRESS = ? WHERE P_ID = ?").Execute(tr, {lines[0]->PortPath(), port});
  db::TStatement(d, "UPDATE CONTROLLERS SET C_TYPE = 5 WHERE PORTS_P_ID = ? AND C_TYPE <> 11").Execute(tr, {port});
  tr.Commit();
  for (size_t n = 1; n < lines.size(); ++n) {
    const int32_t p = dbtest::AddPort(d, area, "Line " + std::to_string(n), lines[n]->PortPath());
    dbtest::AddController(d, p, "Zarn110 " + std::to_string(n), 1, 11);
  }
  d.Detach();
}

void EightLinesDrain(benchmark::State& state) {
  double perSecond = 0, p50 = 0, p99 = 0, worst = 0, startMs = 0;
  int64_t stored = 0;
  for (auto _ : state) {
    dbtest::TTempFolder folder;
    const std::filesystem::path database = folder.Path() / db::DatabaseFileName;
    std::filesystem::copy_file(CachedDatabase(), database);
    std::vector<std::unique_ptr<e2e::Zarn200PtyLine>> lines;
    for (int n = 0; n < kLines; ++n) {
      lines.push_back(std::make_unique<e2e::Zarn200PtyLine>(1, *zsim::FindProfile("Zarn110-733")));
      if (!lines.back()->Ok()) {
        state.SkipWithError("openpty failed");
        return;
      }
    }
    PointPortsAtLines(database, lines);
    const zsim::DevTime t{2026, 12, 1, 8, 0, 0, 2};
    for (auto& l : lines)
      l->Locked([&] {
        for (int k = 0; k < kEventsPerLine; ++k)
          l->Store().Push(l->Store().CardRead(1, std::to_string(100013 + 13 * (k % 1000)), "1234",
                                              zsim::ReadKind::Granted, t));
      });

    std::vector<std::string> errors;
    mainwin::TMainServices services = mainwin::DefaultMainServices();
    services.ReportError = [&errors](const std::string& text) { errors.push_back(text); };
    auto window = std::make_unique<mainwin::TfMain>(services);
    window->resize(1280, 960);
    auto module = std::make_unique<dme::TDME>(database, folder.Path() / "none.conf");
    std::vector<dme::TAreaRow> areas =
        module->Data().Connected() ? module->Data().Areas() : std::vector<dme::TAreaRow>{};
    if (areas.size() != 1) {
      state.SkipWithError("the area did not open");
      return;
    }
    window->Open(*module, areas.front(), false, folder.Path() / "VeltranaTool.log");
    ProcessEventsFor(std::chrono::milliseconds(200));

    TLoopLatency latency;
    const auto started = std::chrono::steady_clock::now();
    module->Session().SetCommunication(true);
    // Opening the eight ports is one call; the loop is measured from then on.
    startMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    latency.Start();
    QElapsedTimer limit;
    limit.start();
    auto left = [&] {
      size_t n = 0;
      for (auto& l : lines) n += l->StoredEvents();
      return n;
    };
    while (left() != 0 && limit.elapsed() < 600000)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    latency.Stop();
    state.SetIterationTime(seconds);
    module->Session().SetCommunication(false);
    ProcessEventsFor(std::chrono::milliseconds(100));
    stored = dbtest::QueryInt(module->Data().Database(), "SELECT COUNT(*) FROM EVENTS WHERE E_TIME = ?",
                              {comm::TDateTime(2026, 12, 1, 8, 0, 0)});
    window.reset();
    ProcessEventsFor(std::chrono::milliseconds(50));
    module.reset();
    ProcessEventsFor(std::chrono::milliseconds(50));
    if (left() != 0) errors.push_back("the devices still hold events");
    if (stored != static_cast<int64_t>(kLines) * kEventsPerLine) errors.push_back("not every event was stored");
    if (!errors.empty()) {
      state.SkipWithError(errors.front().c_str());
      return;
    }
    perSecond = static_cast<double>(stored) / seconds;
    p50 = latency.Quantile(0.50);
    p99 = latency.Quantile(0.99);
    worst = latency.Worst();
  }
  state.counters["events"] = static_cast<double>(stored);
  state.counters["stored_per_s"] = perSecond;
  state.counters["loop_p50_ms"] = p50;
  state.counters["loop_p99_ms"] = p99;
  state.counters["loop_worst_ms"] = worst;
  state.counters["opening_ms"] = startMs;
  state.counters["target_p99_ms"] = kP99TargetMs;
  state.counters["target_worst_ms"] = kWorstTargetMs;
}
BENCHMARK(EightLinesDrain)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
