/*
 * Builds the update window and serves two callers. CheckForUpdate stores the product data, logs
 * the running version and runs the window modally; there "Check for update" asks a new TWebUpdate
 * and logs its answer. During a self-update, StartDownloads is called once, and DownloadProgress
 * then reports each file, logging its name once and driving the bar.
 */
#include "Update.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "WebUpdate.h"

namespace update {

TfUpdate::TfUpdate(TUpdateConfig config, QWidget* parent) : QDialog(parent), config_(std::move(config)) {
  setObjectName("fUpdate");
  setWindowTitle("Update module for Corvane products");
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel("Corvane update", this);
  label->setObjectName("lCorvaneUpdate");
  layout->addWidget(label);
  mLog = new QPlainTextEdit(this);
  mLog->setObjectName("mLog");
  mLog->setReadOnly(true);
  layout->addWidget(mLog);
  pbProgress = new QProgressBar(this);
  pbProgress->setObjectName("pbProgress");
  pbProgress->setValue(0);
  layout->addWidget(pbProgress);
  auto* buttons = new QHBoxLayout;
  bCheckForUpdate = new QPushButton("Check for update", this);
  bCheckForUpdate->setObjectName("bCheckForUpdate");
  // Enabled only when the computer is not offline at the moment the window is built.
  bCheckForUpdate->setEnabled(!IsInternetOffline());
  auto* update = new QPushButton("Update", this);
  update->setObjectName("bUpdate");
  update->setEnabled(false);
  auto* fromFile = new QPushButton("Update  from  file", this);
  fromFile->setObjectName("bUpdateFromFile");
  fromFile->setEnabled(false);
  bCancel = new QPushButton("Cancel", this);
  bCancel->setObjectName("bCancel");
  buttons->addWidget(bCheckForUpdate);
  buttons->addWidget(update);
  buttons->addWidget(fromFile);
  buttons->addStretch();
  buttons->addWidget(bCancel);
  layout->addLayout(buttons);
  connect(bCheckForUpdate, &QPushButton::clicked, this, [this] { bCheckForUpdateClick(); });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The window cannot be resized; its size is fixed to what the layout asks for.
  setFixedSize(sizeHint());
}

int TfUpdate::CheckForUpdate(const QString& aProduct, const QString& aFile, const QString& aVer) {
  fAppName = aProduct;
  fAppFile = aFile;
  fAppVersion = aVer;
  mLog->appendPlainText(QString("You are using %1. Your version is %2. ").arg(aProduct, aVer));
  return exec();
}

void TfUpdate::bCheckForUpdateClick() {
  // A new TWebUpdate on each click, with the window's settings and the window as parent.
  TWebUpdate check(config_, static_cast<QWidget*>(this));
  if (check.AvailableUpdate()) {
    mLog->appendPlainText(QString("The last available version is %1 from %2")
                              .arg(QString::fromStdString(check.AppServerVersion()),
                                   QString::fromStdString(check.AppServerDate())));
  } else {
    mLog->appendPlainText("No available updates.");
  }
}

void TfUpdate::StartDownloads() {
  bCheckForUpdate->setEnabled(false);
  pbProgress->setRange(0, 100);
  pbProgress->setValue(0);
  // Cleared so the first progress call always logs its file name, even a name seen in an earlier
  // run.
  downloading_.clear();
}

void TfUpdate::DownloadProgress(const QString& name, int64_t received, int64_t total) {
  // A file's name is logged once, on its first report.
  if (name != downloading_) {
    downloading_ = name;
    mLog->appendPlainText(QString("Downloading %1").arg(name));
  }
  // A range of 0 to 0 shows the bar as busy while the size is unknown.
  if (total <= 0) {
    pbProgress->setRange(0, 0);
    return;
  }
  pbProgress->setRange(0, 100);
  // Received bytes are capped at total, so the bar never passes 100: 3 MB of 12 MB gives 25.
  pbProgress->setValue(static_cast<int>(std::min<int64_t>(received, total) * 100 / total));
}

}  // namespace update
