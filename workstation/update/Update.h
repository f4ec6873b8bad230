// TfUpdate: the small window that shows the running version and runs the
// update check on demand.
#pragma once

#include <QDialog>
#include <QString>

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

  QPlainTextEdit* mLog = nullptr;
  QPushButton* bCheckForUpdate = nullptr;

  QString fAppName, fAppFile, fAppVersion;

 private:
  TUpdateConfig config_;
};

}  // namespace update
