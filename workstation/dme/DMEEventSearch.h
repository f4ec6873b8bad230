#pragma once
// The events list read off the owner's thread, beside the events query
// (TDMEData::EventQuery, OpenEventList). Each read runs on a worker thread
// with an attachment of its own to the area database; its outcome is handed
// back to the owner's thread by the post function the owner gives. A read
// asked for while another runs waits for it; when the two read different
// rows (the search text, the count or the area changed), the running one is
// cancelled in the engine first. Only rows of the newest read asked for are
// handed back, and only its error. Plain C++, no Qt.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DMEData.h"
#include "Database.h"

namespace dme {

class TEventSearch {
 public:
  // Hands a call to the owner's thread, to run there later.
  using TPost = std::function<void(std::function<void()>)>;
  using TOnRows = std::function<void(std::vector<TEventRow>&& rows)>;
  using TOnError = std::function<void(const std::string& text)>;
  // Whether a read runs or waits, when that changes.
  using TOnBusy = std::function<void(bool busy)>;

  // On the owner's thread: rows of a read go to onRows, its error to onError.
  TEventSearch(TPost post, TOnRows onRows, TOnError onError, TOnBusy onBusy);
  // Cancels the running read and waits for the worker to end.
  ~TEventSearch();
  TEventSearch(const TEventSearch&) = delete;
  TEventSearch& operator=(const TEventSearch&) = delete;

  // Reads the events the module's selection and options ask for (error when
  // the module is not connected).
  void Start(TDMEData& data);
  // Forgets every read asked for; the running one is cancelled.
  void Stop();
  // Whether a read runs or waits.
  bool Busy() const { return FBusy; }

 private:
  struct TJob {
    uint64_t Ticket = 0;
    std::filesystem::path File;
    db::TConnectOptions Options;
    TEventQuery Query;
    bool SameRows(const TJob& other) const { return File == other.File && Query == other.Query; }
  };
  struct TOutcome {
    std::vector<TEventRow> Rows;
    std::optional<std::string> Error;
    bool Cancelled = false;
  };

  // The worker thread.
  void Run();
  TOutcome Read(db::TDatabase& database, const TJob& job);
  void Forget(db::TDatabase& database);
  // On the owner's thread: a read has ended.
  void Finished(const TJob& job, TOutcome& outcome);
  void SetBusy(bool busy);

  TPost FPost;
  TOnRows FOnRows;
  TOnError FOnError;
  TOnBusy FOnBusy;
  // Owner's thread only.
  uint64_t FLastTicket = 0;
  std::optional<TJob> FWanted;  // the newest read asked for
  bool FBusy = false;
  // A hand-back that comes after the search is gone does nothing.
  std::shared_ptr<char> FLife = std::make_shared<char>();
  std::thread FWorker;
  // Shared with the worker.
  std::mutex FMutex;
  std::condition_variable FWake;
  std::optional<TJob> FPending;
  std::optional<TJob> FRunning;
  uint64_t FWantedTicket = 0;                // 0 after Stop
  std::optional<db::TCanceller> FCanceller;  // of the worker's attachment
  bool FQuit = false;
};

}  // namespace dme
