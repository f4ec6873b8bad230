// TfUpdate: the small window that shows the running version and runs the
// update check on demand.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

#include "UpdateSettings.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace update {

class TfUpdate : public QDialog {
  Q_OBJECT
 public:
  explicit TfUpdate(TUpdateConfig config, QWidget* parent = nullptr);

  // Keeps the arguments, logs the running version, shows the window modally
  // and returns its modal result.
  int CheckForUpdate(const QString& aProduct, const QString& aFile, const QString& aVer);
  // What "Check for update" does.
  void bCheckForUpdateClick();

  // The window as the self-update's progress: "Check for update" is off,
  // the log names each file as its download starts, the bar follows the
  // bytes received (busy while the size is unknown) and Cancel stops.
  void StartDownloads();
  void DownloadProgress(const QString& name, int64_t received, int64_t total);

  QPlainTextEdit* mLog = nullptr;
  QPushButton* bCheckForUpdate = nullptr;
  QProgressBar* pbProgress = nullptr;
  QPushButton* bCancel = nullptr;

  QString fAppName, fAppFile, fAppVersion;

 private:
  TUpdateConfig config_;
  QString downloading_;
};

}  // namespace update
