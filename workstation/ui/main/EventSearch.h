#pragma once
// The events grid's reads, off the window's thread. Each read runs on a
// worker thread with an attachment of its own to the area database; its rows
// are handed back to the window's thread by a queued call and fed to the
// events model. A read asked for while another runs waits for it; when the
// two read different rows (the search text, the count or the area changed),
// the running one is cancelled in the engine first. Only rows of the newest
// read asked for are shown, and only its error is reported. The busy label
// beside the search box shows while a read runs or waits.
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Database.h"
#include "MainModels.h"

class QWidget;

namespace dme {
class TDME;
}

namespace mainwin {

class TEventSearch : public QObject {
  Q_OBJECT

 public:
  using TErrorHandler = std::function<void(const std::string&)>;

  // The busy label is made as a child of labelParent, hidden; the caller
  // places it. Errors of a read go to onError, on the window's thread.
  TEventSearch(QWidget* labelParent, TEventModel& model, TErrorHandler onError);
  // Cancels the running read and waits for the worker to end.
  ~TEventSearch() override;
  TEventSearch(const TEventSearch&) = delete;
  TEventSearch& operator=(const TEventSearch&) = delete;

  // Reads the events the module's selection and options ask for (error when
  // the module is not connected).
  void Start(dme::TDME& module);
  // Forgets every read asked for; the running one is cancelled.
  void Stop();
  // Whether a read runs or waits.
  bool Busy() const { return FBusy; }
  QLabel* BusyLabel() const { return FLabel; }

  static constexpr const char* BusyLabelName = "lEventsSearching";
  static constexpr const char* BusyText = "Searching...";

 private:
  struct TJob {
    uint64_t Ticket = 0;
    std::filesystem::path File;
    db::TConnectOptions Options;
    dme::TEventQuery Query;
    bool SameRows(const TJob& other) const { return File == other.File && Query == other.Query; }
  };
  struct TOutcome {
    std::vector<dme::TEventRow> Rows;
    std::optional<std::string> Error;
    bool Cancelled = false;
  };

  // The worker thread.
  void Run();
  TOutcome Read(db::TDatabase& database, const TJob& job);
  void Forget(db::TDatabase& database);
  // On the window's thread: a read has ended.
  void Finished(const TJob& job, TOutcome& outcome);
  void SetBusy(bool busy);

  TEventModel& FModel;
  TErrorHandler FOnError;
  QPointer<QLabel> FLabel;
  // Window's thread only.
  uint64_t FLastTicket = 0;
  std::optional<TJob> FWanted;  // the newest read asked for
  bool FBusy = false;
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

}  // namespace mainwin
