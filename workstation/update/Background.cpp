/*
 * Runs a callable on a worker thread while the calling thread waits: first quietly for up to
 * quietMs, then inside the dialog's modal loop. A shared block links the worker, the waiting
 * thread and the TWorkControl handed to the work. The worker sets done under the mutex, wakes the
 * waiter and queues the dialog's end through the relay. The waiter sets cancelled only when the
 * dialog ended first, and joins the worker in every case. Without a dialog the work runs inline
 * and no relay exists, so Post does nothing.
 */
#include "Background.h"

#include <QApplication>
#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "Trace.h"

namespace update {

struct TWorkControl::TShared {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::atomic<bool> cancelled{false};
  // Receives the posted calls on the window's thread; none without a window.
  QObject* relay = nullptr;
};

bool TWorkControl::Cancelled() const { return shared_->cancelled.load(); }

void TWorkControl::Post(std::function<void()> call) const {
  if (shared_->relay) QMetaObject::invokeMethod(shared_->relay, std::move(call), Qt::QueuedConnection);
}

bool HasWindowLoop() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

namespace {

// Exceptions are traced and swallowed, so a failing work still counts as ended and none escapes
// the worker thread.
void RunGuarded(const std::function<void(const TWorkControl&)>& work, const TWorkControl& control) {
  try {
    work(control);
  } catch (const std::exception& e) {
    comm::trace::Error("Update", std::string("Background work failed: ") + e.what());
  } catch (...) {
    comm::trace::Error("Update", "Background work failed");
  }
}

}  // namespace

bool RunInBackground(QDialog* dialog, const std::function<void(const TWorkControl&)>& work, int quietMs) {
  auto shared = std::make_shared<TWorkControl::TShared>();
  const TWorkControl control(shared);
  if (dialog == nullptr) {
    RunGuarded(work, control);
    return true;
  }
  // Calls posted to the relay that have not run when it goes are dropped
  // with it, so nothing of this wait reaches a later one.
  QObject relay;
  shared->relay = &relay;
  // Captures by reference; the join below keeps relay, control and work alive for as long as the
  // worker runs.
  std::thread worker([&] {
    RunGuarded(work, control);
    {
      std::lock_guard lock(shared->mutex);
      shared->done = true;
    }
    shared->ended.notify_all();
    QMetaObject::invokeMethod(&relay, [dialog] { dialog->done(QDialog::Accepted); }, Qt::QueuedConnection);
  });
  bool done;
  {
    std::unique_lock lock(shared->mutex);
    // With quietMs 0 the predicate is checked once, so work that has already ended never shows the
    // dialog.
    done = shared->ended.wait_for(lock, std::chrono::milliseconds(quietMs), [&] { return shared->done; });
  }
  if (!done) {
    dialog->exec();
    std::lock_guard lock(shared->mutex);
    // The dialog may have ended through Cancel before the worker finished, so done is read again
    // under the mutex.
    done = shared->done;
  }
  if (!done) shared->cancelled = true;
  // Waits however long the work takes to notice Cancelled.
  worker.join();
  return done;
}

}  // namespace update
