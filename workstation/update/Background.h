// Work that may take long (a download, a file's hash) runs on a worker thread
// while the window's loop keeps running in a modal dialog: the screen paints,
// timers fire and a termination signal ends the wait at once. The dialog ends
// when the work has ended; when it ends first (its Cancel button, a
// termination signal), the work is told to stop and awaited.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

namespace update {

// What the work sees of its wait.
class TWorkControl {
 public:
  struct TShared;
  explicit TWorkControl(std::shared_ptr<TShared> shared) : shared_(std::move(shared)) {}
  // True once the wait has ended before the work: the work should stop.
  bool Cancelled() const;
  // Runs `call` on the window's thread while the wait lasts (dropped after).
  void Post(std::function<void()> call) const;

 private:
  std::shared_ptr<TShared> shared_;
};

// Runs `work` on a worker thread while `dialog` runs modally; the dialog is
// shown only when the work takes longer than quietMs. Without a dialog (a
// program without a window) the work runs on the calling thread. True when
// the work ran to its end, false when it was cancelled.
bool RunInBackground(QDialog* dialog, const std::function<void(const TWorkControl&)>& work, int quietMs = 0);

// Whether a QApplication runs, so that RunInBackground can show a dialog.
bool HasWindowLoop();

}  // namespace update
