// Storing controller events and upgrading a database, on an embedded database
// file on disk with forced writes on (as the program uses it).
//
//   StoreEvent:  one event per iteration through the store-event call, each
//                in its own committed transaction; "events/s" is the figure.
//   UpgradeFresh: open a fresh 1.1 copy, run the upgrade, detach.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "DbFixtures.h"
#include "Schema.h"
#include "Script.h"
#include "UserEvent.h"

namespace {

constexpr int kCards = 1000;

std::string CardNumber(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%010d", n);
  return text;
}

// The files of the benchmark: in the temporary folder, which must be on a
// disk for the figures to mean anything.
struct TFiles {
  TFiles() : folder(std::filesystem::temp_directory_path()) {
    fresh = folder.Path() / "fresh11.fdb";
    events = folder.Path() / "events.fdb";
    db::CreateDatabaseFile(fresh);
    std::filesystem::copy_file(fresh, events);

    // One area, one port, one controller with two doors and 1,000 cards.
    db::TDatabase database;
    database.Open(events);
    db::UpgradeDatabase(database);
    dbtest::RunSql(database,
                   "INSERT INTO AREA (A_ID, A_NAME) VALUES (1, 'Area')^"
                   "INSERT INTO PORTS (P_ID, P_NAME, P_ADDRESS, AREA_A_ID) VALUES (1, 'Port', 'COM1', 1)^"
                   "INSERT INTO CONTROLLERS (C_ID, C_NAME, C_ADDRESS, PORTS_P_ID) VALUES (1, 'Ctrl', 1, 1)^"
                   "INSERT INTO DOORS (D_ID, D_NAME, D_NUMB, CONTROLLERS_C_ID) VALUES (1, 'Door 1', 1, 1)^"
                   "INSERT INTO DOORS (D_ID, D_NAME, D_NUMB, CONTROLLERS_C_ID) VALUES (2, 'Door 2', 2, 1)^");
    db::TTransaction tr(database, db::tkReadCommitted);
    db::TStatement card(database, "INSERT INTO USERS (CD_ID, CD_NAME, CD_NUMBER, AREA_A_ID) VALUES (?, ?, ?, 1)");
    for (int i = 1; i <= kCards; ++i) card.Execute(tr, {int32_t{i}, "Card " + std::to_string(i), CardNumber(i)});
    tr.Commit();
    forcedWrites = dbtest::QueryInt(database, "SELECT MON$FORCED_WRITES FROM MON$DATABASE") == 1;
    database.Detach();
  }

  dbtest::TTempFolder folder;
  std::filesystem::path fresh, events;
  bool forcedWrites = false;
};

TFiles& Files() {
  static TFiles files;
  return files;
}

void StoreEvent(benchmark::State& state) {
  TFiles& files = Files();
  static bool described = false;
  if (!described) {
    described = true;
    benchmark::AddCustomContext("database", files.events.string());
    benchmark::AddCustomContext("forced writes", files.forcedWrites ? "on" : "off");
  }
  db::TDatabase database;
  database.Open(files.events);
  db::TUserEventCall call(database);
  db::TUserEventArgs a;
  a.AreaId = 1;
  a.PortId = 1;
  a.ControllerId = 1;
  a.Password = "1234";
  a.TimeStamp = comm::TDateTime(2024, 1, 1, 8, 0, 0);
  int i = 0;
  int stored = 0;
  for (auto _ : state) {
    ++i;
    // Three matched cards, then one unknown card.
    a.CardNumber = (i % 4 == 0) ? std::string("9999999999") : CardNumber(1 + i % kCards);
    a.DoorNumber = 1 + i % 2;
    a.ReaderNumber = a.DoorNumber;
    a.EventType = (i % 4 == 0) ? 4 : 3;
    a.TimeStamp = a.TimeStamp.AddMs(250);
    if (call.Store(a) > 0) ++stored;
  }
  if (stored != i) state.SkipWithError("an event was not stored");
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(stored), benchmark::Counter::kIsRate);
  database.Detach();
}
BENCHMARK(StoreEvent)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

void UpgradeFresh(benchmark::State& state) {
  TFiles& files = Files();
  const std::filesystem::path copy = files.folder.Path() / "upgrade.fdb";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(copy);
    std::filesystem::copy_file(files.fresh, copy);
    state.ResumeTiming();
    db::TDatabase database;
    database.Open(copy);
    bool ran = db::UpgradeDatabase(database);
    database.Detach();
    if (!ran) state.SkipWithError("the upgrade did not run");
  }
}
BENCHMARK(UpgradeFresh)->UseRealTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
