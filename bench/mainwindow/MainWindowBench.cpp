// The main window TfMain offscreen over a large area database: one area with
// 10,000 cards and 1,000,000 events over 30 days. The database is made once
// (one bulk insert in one transaction) and kept in the build folder; each run
// works on a copy of it in the temporary folder, which must be on a disk for
// the figures to mean anything.
//
//   Opening:         from the area being chosen (the window and the data module
//                    exist, as at start-up) to the events grid holding its
//                    first window of rows. Each iteration has a data module of
//                    its own, so the engine's page cache starts empty.
//                    Opening/0 leaves the database file in the system's file
//                    cache; Opening/1 drops the file's pages from it first (as
//                    after a reboot). Target: under 1 s.
//   Memory:          peak resident size (VmHWM) of a process that opens the
//                    area, shows the last 2,200 events and scrolls the events
//                    grid and the cards grid to their ends. Measured in a
//                    child process of this program, so that nothing else this
//                    process did counts. Target: under 300 MB.
//   RefreshAfterEvent: one refresh of the events grid after an event has been
//                    stored through the store-event call (the store itself is
//                    not timed).
//   SearchNoMatch:   the events grid read again for a search text that
//                    matches no event (every event of the area is looked at),
//                    from Enter in the search box to the rows shown.
//   SearchWhileTyping: "no such event" typed into the search box, 120 ms a
//                    key with a pause of 400 ms after each word (so the
//                    search runs while the next word is typed, and each
//                    new search cancels the one before), then Enter. The
//                    figure is the longest block of the event loop (the
//                    longest gap between the ticks of a 1 ms timer, or a
//                    key's own handling) in the time of one keystroke, the
//                    worst keystroke of the iteration. Target: under 50 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "CommProfile.h"
#include "DbFixtures.h"
#include "EventSearch.h"
#include "Main.h"
#include "Platform.h"
#include "QtPlatform.h"
#include "Schema.h"
#include "UserEvent.h"

namespace {

constexpr int kCards = 10000;
constexpr int kEvents = 1000000;
constexpr double kOpeningTargetSeconds = 1.0;
constexpr double kMemoryTargetMB = 300.0;
// Rows of the events grid with the last (empty) entry of cbLastEventCount.
constexpr int kMostEvents = 2200;
constexpr const char* kMemoryRunFlag = "--memory-run";

// The one area with its port, two controllers and four doors; the cards with
// keys card0 + 1 ... card0 + 10,000; then the events, 2.592 s apart from
// 2026-11-01 00:00:00 on (30 days). Of every eight events five are granted
// to a known card, one is an invalid time schedule of a known card, one is
// denied to an unknown card (E_USER -1, its number in E_MORE) and one is a
// door opened by an input (no card). Doors and readers take turns.
constexpr const char* kFixtureBlock = R"(EXECUTE BLOCK AS
  DECLARE VARIABLE area INTEGER;
  DECLARE VARIABLE port INTEGER;
  DECLARE VARIABLE c1 INTEGER;
  DECLARE VARIABLE c2 INTEGER;
  DECLARE VARIABLE d1 INTEGER;
  DECLARE VARIABLE d2 INTEGER;
  DECLARE VARIABLE d3 INTEGER;
  DECLARE VARIABLE d4 INTEGER;
  DECLARE VARIABLE card0 INTEGER;
  DECLARE VARIABLE i INTEGER;
  DECLARE VARIABLE k INTEGER;
  DECLARE VARIABLE n INTEGER;
  DECLARE VARIABLE u INTEGER;
  DECLARE VARIABLE door INTEGER;
  DECLARE VARIABLE typ INTEGER;
  DECLARE VARIABLE more VARCHAR(50);
  DECLARE VARIABLE t TIMESTAMP;
BEGIN
  area = NEXT VALUE FOR G_A_ID;
  INSERT INTO AREA (A_ID, A_NAME, A_DESC) VALUES (:area, 'Head office', 'Benchmark area');
  port = NEXT VALUE FOR G_P_ID;
  INSERT INTO PORTS (P_ID, P_NAME, P_ADDRESS, AREA_A_ID) VALUES (:port, 'ttyS0', 'ttyS0', :area);
  c1 = NEXT VALUE FOR G_C_ID;
  INSERT INTO CONTROLLERS (C_ID, C_NAME, C_ADDRESS, C_TYPE, PORTS_P_ID) VALUES (:c1, 'Entrance', 1, 11, :port);
  c2 = NEXT VALUE FOR G_C_ID;
  INSERT INTO CONTROLLERS (C_ID, C_NAME, C_ADDRESS, C_TYPE, PORTS_P_ID) VALUES (:c2, 'Warehouse', 2, 6, :port);
  d1 = NEXT VALUE FOR G_D_ID;
  INSERT INTO DOORS (D_ID, D_NAME, D_NUMB, CONTROLLERS_C_ID) VALUES (:d1, 'Main entrance', 1, :c1);
  d2 = NEXT VALUE FOR G_D_ID;
  INSERT INTO DOORS (D_ID, D_NAME, D_NUMB, CONTROLLERS_C_ID) VALUES (:d2, 'Back door', 2, :c1);
  d3 = NEXT VALUE FOR G_D_ID;
  INSERT INTO DOORS (D_ID, D_NAME, D_NUMB, CONTROLLERS_C_ID) VALUES (:d3, 'Loading bay', 1, :c2);
  d4 = NEXT VALUE FOR G_D_ID;
  INSERT INTO DOORS (D_ID, D_NAME, D_NUMB, CONTROLLERS_C_ID) VALUES (:d4, 'Store room', 2, :c2);

  card0 = GEN_ID(G_CD_ID, 0);
  i = 1;
  WHILE (i <= 10000) DO
  BEGIN
    INSERT INTO USERS (CD_ID, CD_NAME, CD_NUMBER, CD_PASS, CD_TS, CD_ACTIVE, AREA_A_ID)
      VALUES (NEXT VALUE FOR G_CD_ID, 'Card holder ' || LPAD(CAST(:i AS VARCHAR(5)), 5, '0'),
              LPAD(CAST(100000 + :i * 13 AS VARCHAR(10)), 10, '0'), LPAD(CAST(MOD(:i * 37, 10000) AS VARCHAR(4)), 4, '0'),
              MOD(:i, 16), IIF(MOD(:i, 10) = 0, 0, 1), :area);
    i = i + 1;
  END

  t = TIMESTAMP '2026-11-01 00:00:00';
  i = 0;
  WHILE (i < 1000000) DO
  BEGIN
    k = MOD(i, 8);
    IF (k < 5 OR k = 7) THEN
    BEGIN
      n = MOD(CAST(i AS BIGINT) * 7919, 10000) + 1;
      u = card0 + n;
      more = LPAD(CAST(100000 + n * 13 AS VARCHAR(10)), 10, '0');
      typ = IIF(k = 7, 5, 3);
    END
    ELSE IF (k = 5) THEN
    BEGIN
      u = -1;
      more = LPAD(CAST(9000000 + MOD(i, 50000) AS VARCHAR(10)), 10, '0');
      typ = 4;
    END
    ELSE
    BEGIN
      u = -1;
      more = 'Input 1';
      typ = 18;
    END
    door = DECODE(MOD(i / 3, 4), 0, d1, 1, d2, 2, d3, d4);
    INSERT INTO EVENTS (E_ID, E_TIME, E_USER, E_MORE, E_READER, E_DOOR, E_TYPE, AREA_A_ID)
      VALUES (NEXT VALUE FOR G_E_ID, :t, :u, :more, 1 + MOD(:i / 4, 2), :door, :typ, :area);
    t = DATEADD(2592 MILLISECOND TO t);
    i = i + 1;
  END
END)";

}  // namespace

// The cached database: made when missing, under a temporary name first so
// that an interrupted run leaves no half-made file behind.
std::filesystem::path CachedDatabase() {
  const std::filesystem::path file = std::filesystem::path(BENCH_DATABASE_DIR) / "mainwindow-1m-events.fdb";
  if (std::filesystem::exists(file)) return file;
  const std::filesystem::path partial = file.string() + ".partial";
  std::filesystem::remove(partial);
  std::fprintf(stderr, "Making %s (1,000,000 events; this takes a while)...\n", file.c_str());
  const auto started = std::chrono::steady_clock::now();
  db::CreateDatabaseFile(partial);
  {
    db::TDatabase database;
    database.Open(partial);
    db::UpgradeDatabase(database);
    db::TTransaction transaction(database, db::tkReadCommitted);
    transaction.Start();
    database.ExecuteImmediate(transaction, kFixtureBlock);
    transaction.Commit();
    database.Detach();
  }
  std::filesystem::rename(partial, file);
  std::fprintf(stderr, "Made in %.1f s\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return file;
}

namespace {

// A copy of the cached database for this run, as the benchmarks store events.
struct TRunFiles {
  TRunFiles() : folder(std::filesystem::temp_directory_path()) {
    database = folder.Path() / db::DatabaseFileName;
    std::filesystem::copy_file(CachedDatabase(), database);
    settings = folder.Path() / "none.conf";
    log = folder.Path() / "VeltranaTool.log";
  }
  dbtest::TTempFolder folder;
  std::filesystem::path database, settings, log;
};

TRunFiles& RunFiles() {
  static TRunFiles files;
  return files;
}

void ProcessEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs the loop until the events grid's reads (on their worker) are over.
bool WaitForEvents(mainwin::TfMain& window, std::chrono::seconds limit = std::chrono::seconds(120)) {
  auto* search = window.findChild<mainwin::TEventSearch*>();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (search && search->Busy() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  ProcessEvents();
  return !search || !search->Busy();
}

// The user presses a key in a widget.
void PressKey(QWidget* widget, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
}

// The window as the program makes it, with its errors kept.
struct TSession {
  explicit TSession(const std::filesystem::path& database, const std::filesystem::path& settings) {
    mainwin::TMainServices services = mainwin::DefaultMainServices();
    services.ReportError = [this](const std::string& text) { errors.push_back(text); };
    window = std::make_unique<mainwin::TfMain>(services);
    window->resize(1280, 960);
    module = std::make_unique<dme::TDME>(database, settings);
    if (!module->Data().Connected()) errors.push_back("no connection: " + module->Data().StartError());
    std::vector<dme::TAreaRow> areas =
        module->Data().Connected() ? module->Data().Areas() : std::vector<dme::TAreaRow>{};
    if (areas.size() == 1)
      area = areas.front();
    else
      errors.push_back("expected one area");
  }
  ~TSession() {
    window.reset();
    ProcessEvents();
    module.reset();
    ProcessEvents();
  }
  // What the start-up does once the area is chosen; then the events grid is read.
  void Open(const std::filesystem::path& log) {
    module->Link().SelectArea(area.A_ID);
    window->SetCaption(window->Caption() + " - " + QString::fromStdString(area.A_NAME));
    window->Open(*module, area, false, log);
    WaitForEvents();
  }
  void WaitForEvents() {
    if (!::WaitForEvents(*window)) errors.push_back("the events grid was not read in time");
  }
  template <class T>
  T* Find(const char* name) {
    T* x = window->findChild<T*>(name);
    if (!x) errors.push_back(std::string("no control ") + name);
    return x;
  }
  // Scrolls a grid to its end, as a user dragging its scroll bar down would,
  // until its model has no more rows to read.
  int ScrollToEnd(const char* tab, const char* gridName) {
    auto* tabs = Find<QTabWidget>("Tabs");
    auto* page = Find<QWidget>(tab);
    auto* grid = Find<QTableView>(gridName);
    if (!tabs || !page || !grid) return -1;
    tabs->setCurrentWidget(page);
    ProcessEvents();
    QAbstractItemModel* model = grid->model();
    for (int guard = 0; guard < 100000 && model->canFetchMore(QModelIndex()); ++guard) {
      grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
      ProcessEvents();
    }
    grid->scrollToBottom();
    ProcessEvents();
    if (model->canFetchMore(QModelIndex())) errors.push_back(std::string(gridName) + " did not reach its end");
    return model->rowCount();
  }

  std::unique_ptr<mainwin::TfMain> window;
  std::unique_ptr<dme::TDME> module;
  dme::TAreaRow area;
  std::vector<std::string> errors;
};

bool Failed(benchmark::State& state, const TSession& s) {
  if (s.errors.empty()) return false;
  state.SkipWithError(s.errors.front().c_str());
  return true;
}

// A value of /proc/self/status in kB; -1 when missing.
long StatusKB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  return -1;
}

// Drops the file's pages from the system's file cache (written out first).
bool DropFromFileCache(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  close(fd);
  return done;
}

void Opening(benchmark::State& state) {
  TRunFiles& files = RunFiles();
  const bool coldFile = state.range(0) != 0;
  int rows = 0;
  for (auto _ : state) {
    // As at start-up: the window and the data module exist before the area is chosen.
    TSession s(files.database, files.settings);
    if (Failed(state, s)) break;
    if (coldFile && !DropFromFileCache(files.database)) {
      state.SkipWithError("the file cache could not be dropped");
      break;
    }
    const auto started = std::chrono::steady_clock::now();
    s.Open(files.log);
    mainwin::TEventModel& events = s.window->EventModel();
    state.SetIterationTime(Seconds(std::chrono::steady_clock::now() - started));
    rows = events.rowCount();
    if (rows < static_cast<int>(mainwin::WindowRows)) s.errors.push_back("the events grid has no full window");
    if (Failed(state, s)) break;
  }
  state.counters["rows"] = rows;
  state.counters["target_s"] = kOpeningTargetSeconds;
}
BENCHMARK(Opening)->ArgName("cold_file")->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The child process of the memory figure: prints "VmHWM <kB> <event rows> <card rows>".
int MemoryRun(const std::filesystem::path& database, const std::filesystem::path& settings,
              const std::filesystem::path& log) {
  TSession s(database, settings);
  if (s.errors.empty()) {
    s.Open(log);
    // The user picks the last entry of the event count: the newest 2,200 events.
    if (auto* count = s.Find<QComboBox>("cbLastEventCount")) count->setCurrentIndex(count->count() - 1);
    s.WaitForEvents();
  }
  const int eventRows = s.errors.empty() ? s.ScrollToEnd("tsEvents", "dbgEvents") : -1;
  const int cardRows = s.errors.empty() ? s.ScrollToEnd("tsCards", "dbgCards") : -1;
  for (const std::string& e : s.errors) std::fprintf(stderr, "%s\n", e.c_str());
  std::printf("VmHWM %ld %d %d\n", StatusKB("VmHWM"), eventRows, cardRows);
  std::fflush(stdout);
  return s.errors.empty() ? 0 : 1;
}

void Memory(benchmark::State& state) {
  TRunFiles& files = RunFiles();
  long peakKB = -1;
  int eventRows = -1, cardRows = -1;
  for (auto _ : state) {
    dbtest::TProgramResult r = dbtest::RunProgram({"/proc/self/exe", kMemoryRunFlag, files.database.string(),
                                                   files.settings.string(), files.log.string()});
    const size_t at = r.Output.rfind("VmHWM ");
    if (r.ExitCode != 0 || at == std::string::npos ||
        std::sscanf(r.Output.c_str() + at, "VmHWM %ld %d %d", &peakKB, &eventRows, &cardRows) != 3) {
      state.SkipWithError(("the measuring process failed: " + r.Output).c_str());
      return;
    }
  }
  if (eventRows != kMostEvents || cardRows != kCards) {
    state.SkipWithError("the grids did not hold every row");
    return;
  }
  state.counters["VmHWM_MB"] = peakKB / 1024.0;
  state.counters["target_MB"] = kMemoryTargetMB;
  state.counters["event_rows"] = eventRows;
  state.counters["card_rows"] = cardRows;
}
BENCHMARK(Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

void RefreshAfterEvent(benchmark::State& state) {
  TRunFiles& files = RunFiles();
  TSession s(files.database, files.settings);
  if (Failed(state, s)) return;
  s.Open(files.log);
  ProcessEvents();
  db::TUserEventCall call(s.module->Data().Database());
  db::TUserEventArgs a;
  a.AreaId = s.area.A_ID;
  a.PortId = s.module->Data().Ports(s.area.A_ID).front().P_ID;
  a.ControllerId = s.module->Data().Controllers(a.PortId).front().C_ID;
  a.DoorNumber = 1;
  a.ReaderNumber = 1;
  a.CardNumber = "0000100013";
  a.Password = "1234";
  a.EventType = 3;
  a.TimeStamp = comm::TDateTime(2026, 12, 1, 8, 0, 0);
  mainwin::TEventModel& events = s.window->EventModel();
  for (auto _ : state) {
    a.TimeStamp = a.TimeStamp.AddMs(1000);
    const int32_t id = call.Store(a);
    const auto started = std::chrono::steady_clock::now();
    s.module->Link().RefreshEvents();
    s.WaitForEvents();
    state.SetIterationTime(Seconds(std::chrono::steady_clock::now() - started));
    if (id <= 0 || events.rowCount() == 0 || events.At(0)->E_ID != id) {
      s.errors.push_back("the stored event is not the grid's first row");
      break;
    }
  }
  Failed(state, s);
}
BENCHMARK(RefreshAfterEvent)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Clears the search box and presses Enter: the newest events are shown again.
void ClearSearch(TSession& s, QLineEdit* search) {
  search->clear();
  PressKey(search, Qt::Key_Return);
  s.WaitForEvents();
  if (s.window->EventModel().rowCount() == 0) s.errors.push_back("the cleared search shows no row");
}

void SearchNoMatch(benchmark::State& state) {
  TRunFiles& files = RunFiles();
  TSession s(files.database, files.settings);
  if (Failed(state, s)) return;
  s.Open(files.log);
  auto* search = s.Find<QLineEdit>("eSearch");
  if (Failed(state, s)) return;
  mainwin::TEventModel& events = s.window->EventModel();
  for (auto _ : state) {
    // Pasted, then Enter: one refresh.
    search->setText("no such event");
    const auto started = std::chrono::steady_clock::now();
    PressKey(search, Qt::Key_Return);
    s.WaitForEvents();
    state.SetIterationTime(Seconds(std::chrono::steady_clock::now() - started));
    if (events.rowCount() != 0) s.errors.push_back("the search matched a row");
    ClearSearch(s, search);
    if (!s.errors.empty()) break;
  }
  Failed(state, s);
}
BENCHMARK(SearchNoMatch)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The longest gap between the ticks of a 1 ms timer since the last Restart.
class TLoopWatch {
 public:
  TLoopWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    Restart();
    timer_.start();
  }
  void Restart() {
    last_ = std::chrono::steady_clock::now();
    longestMs_ = 0;
  }
  void Tick() {
    const auto now = std::chrono::steady_clock::now();
    longestMs_ = std::max(longestMs_, Seconds(now - last_) * 1000.0);
    last_ = now;
  }
  double LongestMs() {
    Tick();
    return longestMs_;
  }

 private:
  QTimer timer_;
  std::chrono::steady_clock::time_point last_;
  double longestMs_ = 0;
};

void RunFor(std::chrono::milliseconds d) {
  const auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void SearchWhileTyping(benchmark::State& state) {
  using namespace std::chrono_literals;
  TRunFiles& files = RunFiles();
  TSession s(files.database, files.settings);
  if (Failed(state, s)) return;
  s.Open(files.log);
  auto* tabs = s.Find<QTabWidget>("Tabs");
  auto* page = s.Find<QWidget>("tsEvents");
  auto* search = s.Find<QLineEdit>("eSearch");
  if (Failed(state, s)) return;
  s.window->show();
  tabs->setCurrentWidget(page);
  ProcessEvents();
  mainwin::TEventModel& events = s.window->EventModel();
  const QString word = "no such event";
  double worstMs = 0, keystrokes = 0, searchSeconds = 0;
  TLoopWatch watch;
  for (auto _ : state) {
    double iterationWorstMs = 0;
    // One keystroke: the key's own handling, then the loop until the next key.
    auto keystroke = [&](int key, const QString& text, std::chrono::milliseconds after) {
      watch.Restart();
      const auto pressed = std::chrono::steady_clock::now();
      PressKey(search, key, text);
      const double keyMs = Seconds(std::chrono::steady_clock::now() - pressed) * 1000.0;
      RunFor(after);
      iterationWorstMs = std::max({iterationWorstMs, keyMs, watch.LongestMs()});
      ++keystrokes;
    };
    for (QChar c : word) keystroke(0, QString(c), c == ' ' ? 400ms : 120ms);
    const auto entered = std::chrono::steady_clock::now();
    watch.Restart();
    PressKey(search, Qt::Key_Return);
    s.WaitForEvents();
    iterationWorstMs = std::max(iterationWorstMs, watch.LongestMs());
    ++keystrokes;
    searchSeconds = Seconds(std::chrono::steady_clock::now() - entered);
    state.SetIterationTime(iterationWorstMs / 1000.0);
    worstMs = std::max(worstMs, iterationWorstMs);
    if (search->text() != word) s.errors.push_back("the search box did not take the keys");
    if (events.rowCount() != 0) s.errors.push_back("the search matched a row");
    ClearSearch(s, search);
    if (Failed(state, s)) return;
  }
  state.counters["longest_block_ms"] = worstMs;
  state.counters["target_ms"] = 50;
  state.counters["keystrokes"] = keystrokes;
  state.counters["last_search_s"] = searchSeconds;
}
BENCHMARK(SearchWhileTyping)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

// The offscreen platform says on every window shown that it cannot pass size
// hints on; that line is left out of the output.
void DropSizeHintNotes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains("propagateSizeHints")) return;
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

int main(int argc, char** argv) {
  qInstallMessageHandler(DropSizeHintNotes);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const bool memoryRun = argc == 5 && std::string(argv[1]) == kMemoryRunFlag;
  if (!memoryRun) benchmark::Initialize(&argc, argv);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  auto platform = std::make_unique<platform_qt::QtPlatform>();
  comm::SetPlatform(platform.get());
  comm::SetCommProfile(comm::TCommProfile::ServiceTool());
  int result = 0;
  if (memoryRun) {
    result = MemoryRun(argv[2], argv[3], argv[4]);
  } else {
    benchmark::AddCustomContext("events", std::to_string(kEvents));
    benchmark::AddCustomContext("cards", std::to_string(kCards));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
  comm::SetPlatform(nullptr);
  return result;
}
