// Collects what senders report from their threads.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Notifiers.h"

namespace notifytest {

// Sender threads write results and logs under mutex; changed is signalled on each result, not on
// log lines.
struct TCollector {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int, std::string>> results;
  std::vector<std::string> logs;

  void Attach(notify::TBaseNotifier& n) {
    // The lambdas keep this, so the collector must outlive the sender's thread.
    n.ResultFunction = [this](notify::TBaseNotifier*, int code, const std::string& error) {
      std::lock_guard lock(mutex);
      results.emplace_back(code, error);
      changed.notify_all();
    };
    n.DoLog = [this](notify::TBaseNotifier*, const std::string& line) {
      std::lock_guard lock(mutex);
      logs.push_back(line);
    };
  }
  // Waits for the sender's thread to end (it reports, then deletes itself).
  bool WaitDone(int ms = 20000) {
    std::unique_lock lock(mutex);
    // The predicate also covers a result recorded before the wait began; the lock is dropped
    // before waiting for the thread so its last callbacks can still take it, and each wait may use
    // the full ms.
    if (!changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !results.empty(); })) return false;
    lock.unlock();
    return notify::WaitForNotifiers(std::chrono::milliseconds(ms));
  }
  std::string AllLogs() {
    std::lock_guard lock(mutex);
    std::string out;
    for (const auto& l : logs) out += l + "\n";
    return out;
  }
};

inline QJsonObject Json(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

}  // namespace notifytest
