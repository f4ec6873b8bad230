#include "DMEEventSearch.h"

#include <exception>
#include <utility>

#include "Trace.h"

namespace dme {

TEventSearch::TEventSearch(TPost post, TOnRows onRows, TOnError onError, TOnBusy onBusy)
    : FPost(std::move(post)), FOnRows(std::move(onRows)), FOnError(std::move(onError)), FOnBusy(std::move(onBusy)) {}

TEventSearch::~TEventSearch() {
  {
    std::lock_guard lock(FMutex);
    FQuit = true;
    FPending.reset();
    if (FRunning && FCanceller) FCanceller->Cancel();
  }
  FWake.notify_all();
  if (FWorker.joinable()) FWorker.join();
}

void TEventSearch::Start(TDMEData& data) {
  TJob job{++FLastTicket, data.Database().File(), data.Database().Options(), data.EventQuery()};
  FWanted = job;
  {
    std::lock_guard lock(FMutex);
    FWantedTicket = job.Ticket;
    // A refresh of the same rows lets the running read end: rows keep coming
    // while events are stored faster than a slow search runs.
    if (FRunning && !FRunning->SameRows(job) && FCanceller) FCanceller->Cancel();
    FPending = std::move(job);
  }
  FWake.notify_all();
  SetBusy(true);
  if (!FWorker.joinable()) FWorker = std::thread([this] { Run(); });
}

void TEventSearch::Stop() {
  FWanted.reset();
  {
    std::lock_guard lock(FMutex);
    FWantedTicket = 0;
    FPending.reset();
    if (FRunning && FCanceller) FCanceller->Cancel();
  }
  SetBusy(false);
}

void TEventSearch::SetBusy(bool busy) {
  if (FBusy == busy) return;
  FBusy = busy;
  if (FOnBusy) FOnBusy(busy);
}

// --- the worker ---

void TEventSearch::Run() {
  db::TDatabase database;
  std::unique_lock lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FQuit || FPending; });
    if (FQuit) break;
    TJob job = std::move(*FPending);
    FPending.reset();
    FRunning = job;
    lock.unlock();
    auto outcome = std::make_shared<TOutcome>(Read(database, job));
    lock.lock();
    FRunning.reset();
    // The engine may end a read with a cancel meant for the one before it
    // (it came just as that one ended): the read is still wanted, so it runs again.
    if (outcome->Cancelled && !FQuit && !FPending && job.Ticket == FWantedTicket) {
      FPending = std::move(job);
      continue;
    }
    FPost([this, life = std::weak_ptr<char>(FLife), job, outcome] {
      if (!life.lock()) return;
      try {
        Finished(job, *outcome);
      } catch (const std::exception& e) {
        if (FOnError) FOnError(e.what());
      }
    });
  }
  lock.unlock();
  Forget(database);
}

TEventSearch::TOutcome TEventSearch::Read(db::TDatabase& database, const TJob& job) {
  TOutcome outcome;
  try {
    if (database.Connected() && database.File() != job.File) Forget(database);
    if (!database.Connected()) {
      database.Open(job.File, job.Options);
      std::lock_guard lock(FMutex);
      FCanceller = database.Canceller();
      // Asked for other rows while the attachment was being made.
      if (FQuit || (FPending && !FPending->SameRows(job))) {
        outcome.Cancelled = true;
        return outcome;
      }
    }
    outcome.Rows = OpenEventList(database, job.Query)->All();
  } catch (const db::EDatabaseError& e) {
    if (e.Kind() == db::dbeCancelled) {
      outcome.Cancelled = true;
    } else {
      outcome.Error = e.what();
      Forget(database);  // the next read attaches again
    }
  } catch (const std::exception& e) {
    outcome.Error = e.what();
    Forget(database);
  } catch (...) {
    outcome.Error = "Unknown error";
    Forget(database);
  }
  return outcome;
}

void TEventSearch::Forget(db::TDatabase& database) {
  {
    std::lock_guard lock(FMutex);
    FCanceller.reset();
  }
  try {
    database.Detach();
  } catch (const std::exception& e) {
    comm::trace::Error("TEventSearch", std::string("Detach: ") + e.what());
  }
}

// --- back on the owner's thread ---

void TEventSearch::Finished(const TJob& job, TOutcome& outcome) {
  bool idle = false;
  {
    std::lock_guard lock(FMutex);
    idle = !FPending && !FRunning;
  }
  if (idle) SetBusy(false);
  // A read of the rows still wanted is shown even when a newer read of the
  // same rows waits; any other read is over.
  if (!FWanted || !FWanted->SameRows(job) || outcome.Cancelled) return;
  if (outcome.Error) {
    if (FOnError) FOnError(*outcome.Error);
    return;
  }
  if (FOnRows) FOnRows(std::move(outcome.Rows));
}

}  // namespace dme
