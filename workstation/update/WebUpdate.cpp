/*
 * Asks the update server whether a newer version of a program file exists, offers it in a dialog,
 * and downloads single files into place. Check fetches the versions file on a background worker
 * while an optional wait dialog keeps the window loop running. It then fills the f-fields through
 * ReadVersionsEntry and CompareVersionString, and the window constructor shows TUpdateDialog from
 * those fields. DownloadFile shares DownloadOptions and DownloadTo and writes into a temporary
 * file, which is moved to its name only after a download with no problem.
 */
#include "WebUpdate.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "Background.h"
#include "HttpClient.h"
#include "QtText.h"
#include "Signature.h"
#include "Trace.h"
#include "UpdateFiles.h"
#include "VeltranaBase.h"

namespace update {

namespace {

constexpr const char* kVersionsPath = "/files/Veltrana/Updates/Versions.info";
constexpr const char* kUpdateFolderPath = "/files/Veltrana/";

using ui::Q;

std::string TrimSlash(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// A check that answers within this time shows no wait dialog.
constexpr int kQuietMs = 300;
// The versions file is read into memory: a few lines.
constexpr int64_t kMaxVersionsBytes = 1024 * 1024;

// The small modal dialog in which the window's loop runs while a check or a
// download waits; Cancel ends the wait. None without a window.
std::unique_ptr<QDialog> MakeWaitDialog(QWidget* parent, const QString& text) {
  // With no window loop no dialog is made, and callers pass the null pointer on to
  // RunInBackground.
  if (!HasWindowLoop()) return nullptr;
  auto dialog = std::make_unique<QDialog>(parent);
  dialog->setObjectName("UpdateWait");
  dialog->setWindowTitle("Corvane Online Update");
  dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
  dialog->setMinimumWidth(300);
  auto* layout = new QVBoxLayout(dialog.get());
  auto* label = new QLabel(text, dialog.get());
  label->setObjectName("lWait");
  layout->addWidget(label);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton("Cancel", dialog.get());
  cancel->setObjectName("bCancel");
  // Cancel rejects the dialog; that rejection is what ends the wait.
  QObject::connect(cancel, &QPushButton::clicked, dialog.get(), &QDialog::reject);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  return dialog;
}

}  // namespace

using detail::DownloadProblem;
using detail::kCategory;
using detail::NewTemporaryFile;
using detail::PutInPlace;
using detail::RemoveFile;
using detail::TransferProblem;

bool IsInternetOffline() { return !comm::IsOnline(); }

bool OpenUpdateLink(const QString& target) {
  const QUrl url(target, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // StrictMode makes malformed text invalid instead of corrected, and the scheme is lowered so
  // "HTTPS" passes; anything else, including a link without a host, is only traced.
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
    comm::trace::Warning(kCategory, "Update link not opened: " + target.toStdString());
    return false;
  }
  return QDesktopServices::openUrl(url);
}

TUpdateDialog::TUpdateDialog(const std::string& version, const std::string& date, const std::string& html,
                             QWidget* parent)
    : QDialog(parent) {
  setObjectName("UpdateDialog");
  setWindowTitle("Corvane Online Update");
  auto* layout = new QVBoxLayout(this);
  message_ = new QLabel(this);
  message_->setObjectName("lMessage");
  message_->setTextFormat(Qt::RichText);
  message_->setWordWrap(true);
  message_->setMinimumWidth(360);
  // The label never opens links itself; linkActivated routes every click through OpenUpdateLink so
  // its checks apply.
  message_->setOpenExternalLinks(false);
  message_->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // All three server texts are HTML-escaped, so the server cannot add markup; the escaped HTML
  // value becomes the link target.
  message_->setText(QString("The new version of your program is available. Version: %1 from %2. You can"
                            "<a href=\"%3\"> contact us</a> for update instructions.")
                        .arg(Q(version).toHtmlEscaped(), Q(date).toHtmlEscaped(), Q(html).toHtmlEscaped()));
  connect(message_, &QLabel::linkActivated, this, [](const QString& link) { OpenUpdateLink(link); });
  layout->addWidget(message_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton("Ok", this);
  ok->setObjectName("bOk");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
}

std::string TWebUpdate::RunningProgramFile() {
  std::error_code ec;
  // An error yields an empty string instead of throwing.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

TWebUpdate::TWebUpdate(TUpdateConfig config, QWidget* dialogParent) : config_(std::move(config)) {
  // The check finishes inside the constructor, before the modal dialog, which appears only when an
  // update was found.
  Check(RunningProgramFile(), dialogParent);
  if (fAvailableUpdate) {
    TUpdateDialog dialog(fAppServerVersion, fAppServerDate, fAppServerHTML, dialogParent);
    dialog.exec();
  }
}

TWebUpdate::TWebUpdate(TUpdateConfig config, const std::string& fileName) : config_(std::move(config)) {
  // With no parent, any wait dialog is top-level.
  Check(fileName, nullptr);
}

THttpOptions TWebUpdate::DownloadOptions() const {
  THttpOptions options;
  options.ConnectTimeoutMs = config_.ConnectTimeoutMs;
  options.TotalTimeoutMs = config_.DownloadTotalMs;
  options.LowSpeedLimit = config_.LowSpeedLimit;
  options.LowSpeedTimeS = config_.StallTimeoutS;
  options.MaxBytes = config_.MaxFileBytes;
  options.CaFile = config_.CaFile;
  options.Resolve = config_.Resolve;
  return options;
}

std::string TWebUpdate::UpdateFolderUrl() const { return TrimSlash(config_.BaseUrl) + kUpdateFolderPath; }
std::string TWebUpdate::VersionsUrl() const { return TrimSlash(config_.BaseUrl) + kVersionsPath; }

void TWebUpdate::Check(const std::string& fileName, QWidget* waitParent) {
  // When offline, every field keeps its default, so AvailableUpdate stays false.
  if (IsInternetOffline()) return;
  fAppName = std::filesystem::path(fileName).stem().string();
  fAppVersion = comm::GetExeVersion(fileName);
  // Set before the early returns, so a failed read leaves this placeholder version.
  fAppServerVersion = "0.0.0.0";

  // A silence of VersionsTimeoutMs ends the request, as does its whole limit.
  THttpOptions options;
  options.ConnectTimeoutMs = config_.VersionsTimeoutMs;
  options.TotalTimeoutMs = config_.VersionsTotalMs;
  options.LowSpeedLimit = 1;
  // The request ends when under 1 byte per second arrives for the timeout rounded up to whole
  // seconds: 2500 ms gives 3 s, and 200 ms gives the minimum of 1 s.
  options.LowSpeedTimeS = std::max(1L, (config_.VersionsTimeoutMs + 999) / 1000);
  options.MaxBytes = kMaxVersionsBytes;
  options.CaFile = config_.CaFile;
  options.Resolve = config_.Resolve;
  THttpResult r;
  const auto wait = MakeWaitDialog(waitParent, "Checking for a new version...");
  const bool ended = RunInBackground(
      wait.get(),
      [&](const TWorkControl& control) {
        // Abort is set on the worker because control exists only there; HttpGet polls it to stop
        // on Cancel.
        options.Abort = [&control] { return control.Cancelled(); };
        r = HttpGet(VersionsUrl(), options);
      },
      kQuietMs);
  // A cancelled check leaves the result unread and no update offered.
  if (!ended) {
    comm::trace::Note(kCategory, "Versions file not read: the check was cancelled");
    return;
  }
  if (const std::string problem = TransferProblem(r, kMaxVersionsBytes); !problem.empty()) {
    comm::trace::Note(kCategory, "Versions file not read: " + problem);
    return;
  }
  const TVersionsEntry e = ReadVersionsEntry(r.Body, fAppName);
  // A program with no entry in the file keeps the placeholder and no offer.
  if (e.Version.empty()) return;
  fAppServerVersion = e.Version;
  fAppServerDate = e.Date;
  fAppServerHTML = e.HTML;
  fAvailableUpdate = CompareVersionString(fAppVersion, fAppServerVersion) && fAppServerVersion != "0.0.0.0";
}

std::string TWebUpdate::DownloadTo(const std::string& url, const std::string& name,
                                   const std::filesystem::path& file, const TWorkControl& control,
                                   const std::function<void(int64_t, int64_t)>& progress) const {
  THttpOptions options = DownloadOptions();
  options.Abort = [&control] { return control.Cancelled(); };
  options.Progress = progress;
  // The name labels the failure message, and MaxBytes lets DownloadProblem report an oversized
  // body.
  return DownloadProblem(name, HttpGetToFile(url, file, options), options.MaxBytes);
}

bool TWebUpdate::DownloadFile(const std::string& URL, const std::string& FileName) {
  // Cleared so LastError describes only this call.
  lastError_.clear();
  if (!comm::IsOnline()) {
    lastError_ = "download of " + URL + " failed: the computer is offline";
    return false;
  }
  const std::filesystem::path temp = NewTemporaryFile(FileName, lastError_);
  if (temp.empty()) return false;
  const auto wait = MakeWaitDialog(nullptr, "Downloading...");
  RunInBackground(
      wait.get(), [&](const TWorkControl& control) { lastError_ = DownloadTo(URL, URL, temp, control, {}); },
      kQuietMs);
  // The temporary file is removed both when the download reported a problem and when PutInPlace
  // fails.
  if (lastError_.empty() && PutInPlace(temp, FileName, lastError_)) return true;
  RemoveFile(temp);
  return false;
}

std::string UpdateKeyProblem(const TUpdateConfig& config) {
  // The empty key is checked first so it gets its own message rather than "not valid".
  if (config.PublicKey.empty()) return "no update key is set";
  if (!ParsePublicKey(config.PublicKey)) return "the update key is not valid";
  return "";
}

}  // namespace update
