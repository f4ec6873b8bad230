#include "WebUpdate.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "Background.h"
#include "HttpClient.h"
#include "Prompt.h"
#include "QtText.h"
#include "Signature.h"
#include "TerminationSignals.h"
#include "Trace.h"
#include "Update.h"
#include "VeltranaBase.h"

namespace update {

namespace {

constexpr const char* kCategory = "WebUpdate";
constexpr const char* kVersionsPath = "/files/Veltrana/Updates/Versions.info";
constexpr const char* kUpdateFolderPath = "/files/Veltrana/";
// The settings file that holds the update key.
constexpr const char* kSettingsFileName = "VeltranaTool.conf";

using ui::Q;

std::string TrimSlash(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string SystemError(int err) { return std::strerror(err); }

// A check that answers within this time shows no wait dialog.
constexpr int kQuietMs = 300;
// The versions file and a signature file are read into memory: a few lines.
constexpr int64_t kMaxVersionsBytes = 1024 * 1024;
constexpr int64_t kMaxSignatureBytes = 4096;

std::string SizeText(int64_t bytes) {
  constexpr int64_t mb = 1024 * 1024;
  return bytes % mb == 0 ? std::to_string(bytes / mb) + " MB" : std::to_string(bytes) + " bytes";
}

// The small modal dialog in which the window's loop runs while a check or a
// download waits; Cancel ends the wait. None without a window.
std::unique_ptr<QDialog> MakeWaitDialog(QWidget* parent, const QString& text) {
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
  QObject::connect(cancel, &QPushButton::clicked, dialog.get(), &QDialog::reject);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  return dialog;
}

// The name of a temporary file beside a file named `name`: "." + name + "."
// and a random part of this many characters.
constexpr size_t kRandomPart = 6;
std::string TemporaryPrefix(const std::string& name) { return "." + name + "."; }

// A new empty file beside `target` (its temporary name), or "" with the
// reason in `error`.
std::filesystem::path NewTemporaryFile(const std::filesystem::path& target, std::string& error) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const std::string base = TemporaryPrefix(target.filename().string()) + std::string(kRandomPart, 'X');
  std::string pattern = (folder / base).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = target.string() + " is not writable: " + SystemError(errno);
    return {};
  }
  ::close(fd);
  return std::filesystem::path(name.data());
}

// Makes a written temporary file executable, puts it on disk and moves it
// to `target`.
bool PutInPlace(const std::filesystem::path& temp, const std::filesystem::path& target, std::string& error) {
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced || std::rename(temp.c_str(), target.c_str()) != 0) {
    error = target.string() + " is not writable: " + SystemError(errno);
    return false;
  }
  return true;
}

void RemoveFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (!file.empty()) std::filesystem::remove(file, ec);
}

// Why a download failed, as the messages say it ("" when it did not).
std::string TransferProblem(const THttpResult& r, int64_t limit) {
  if (r.TooLarge) return "it is larger than the limit of " + SizeText(limit);
  if (!r.Completed) return r.Error;
  if (r.Status != 200) return "HTTP status " + std::to_string(r.Status);
  return "";
}

// The same for the download of `name`, as SelfUpdate's and DownloadFile's
// messages say it.
std::string DownloadProblem(const std::string& name, const THttpResult& r, int64_t limit) {
  if (r.Aborted) return "download of " + name + " was cancelled";
  if (const std::string problem = TransferProblem(r, limit); !problem.empty())
    return "download of " + name + " failed: " + problem;
  return "";
}

}  // namespace

bool IsInternetOffline() { return !comm::IsOnline(); }

bool OpenUpdateLink(const QString& target) {
  const QUrl url(target, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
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
  message_->setOpenExternalLinks(false);
  message_->setTextInteractionFlags(Qt::TextBrowserInteraction);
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
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

TWebUpdate::TWebUpdate(TUpdateConfig config, QWidget* dialogParent) : config_(std::move(config)) {
  Check(RunningProgramFile(), dialogParent);
  if (fAvailableUpdate) {
    TUpdateDialog dialog(fAppServerVersion, fAppServerDate, fAppServerHTML, dialogParent);
    dialog.exec();
  }
}

TWebUpdate::TWebUpdate(TUpdateConfig config, const std::string& fileName) : config_(std::move(config)) {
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
  if (IsInternetOffline()) return;
  fAppName = std::filesystem::path(fileName).stem().string();
  fAppVersion = comm::GetExeVersion(fileName);
  fAppServerVersion = "0.0.0.0";

  // A silence of VersionsTimeoutMs ends the request, as does its whole limit.
  THttpOptions options;
  options.ConnectTimeoutMs = config_.VersionsTimeoutMs;
  options.TotalTimeoutMs = config_.VersionsTotalMs;
  options.LowSpeedLimit = 1;
  options.LowSpeedTimeS = std::max(1L, (config_.VersionsTimeoutMs + 999) / 1000);
  options.MaxBytes = kMaxVersionsBytes;
  options.CaFile = config_.CaFile;
  options.Resolve = config_.Resolve;
  THttpResult r;
  const auto wait = MakeWaitDialog(waitParent, "Checking for a new version...");
  const bool ended = RunInBackground(
      wait.get(),
      [&](const TWorkControl& control) {
        options.Abort = [&control] { return control.Cancelled(); };
        r = HttpGet(VersionsUrl(), options);
      },
      kQuietMs);
  if (!ended) {
    comm::trace::Note(kCategory, "Versions file not read: the check was cancelled");
    return;
  }
  if (const std::string problem = TransferProblem(r, kMaxVersionsBytes); !problem.empty()) {
    comm::trace::Note(kCategory, "Versions file not read: " + problem);
    return;
  }
  const TVersionsEntry e = ReadVersionsEntry(r.Body, fAppName);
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
  return DownloadProblem(name, HttpGetToFile(url, file, options), options.MaxBytes);
}

bool TWebUpdate::DownloadFile(const std::string& URL, const std::string& FileName) {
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
  if (lastError_.empty() && PutInPlace(temp, FileName, lastError_)) return true;
  RemoveFile(temp);
  return false;
}

std::string UpdateKeyProblem(const TUpdateConfig& config) {
  if (config.PublicKey.empty()) return "no update key is set";
  if (!ParsePublicKey(config.PublicKey)) return "the update key is not valid";
  return "";
}

namespace {

// One file of the self-update on its way: fetched into a temporary file of
// the program's folder and checked there.
struct TIncoming {
  std::string Name;
  std::filesystem::path Target;
  std::filesystem::path Temp;
};

}  // namespace

bool TWebUpdate::SelfUpdate(const std::string& InstallPath, const std::string& ApplicatioFileName,
                            QWidget* progressParent) {
  namespace fs = std::filesystem;
  cancelled_ = false;
  lastError_ = UpdateKeyProblem(config_);
  if (!lastError_.empty()) return false;
  const std::vector<unsigned char> key = *ParsePublicKey(config_.PublicKey);
  std::string installPath = InstallPath;
  if (installPath.empty()) {
    installPath = fs::path(ApplicatioFileName).parent_path().string();
    if (installPath.empty()) installPath = ".";
  }
  if (installPath.back() != '/') installPath += '/';
  std::error_code ec;
  if (!fs::is_regular_file(ApplicatioFileName, ec)) {
    lastError_ = "the program file " + ApplicatioFileName + " does not exist";
    return false;
  }
  // Only a version newer than the running one is installed, and only files
  // signed for that version.
  if (!fAvailableUpdate) {
    lastError_ = fAppServerVersion == "0.0.0.0"
                     ? "the server offers no version of " + fAppName
                     : "version " + fAppServerVersion + " is not newer than the running version " +
                           (fAppVersion.empty() ? std::string("0.0.0.0") : fAppVersion);
    comm::trace::Error(kCategory, "Self update: " + lastError_);
    return false;
  }
  if (!comm::IsOnline()) {
    lastError_ = "the computer is offline";
    return false;
  }
  const std::string updaterName(comm::ProductFileNames[0]);
  const std::string programName = fs::path(ApplicatioFileName).filename().string();
  std::vector<TIncoming> files{{updaterName, installPath + updaterName, {}},
                               {programName, ApplicatioFileName + "_new", {}}};
  const auto removeTemporaries = [&] {
    for (const TIncoming& f : files) RemoveFile(f.Temp);
  };
  for (TIncoming& f : files) {
    f.Temp = NewTemporaryFile(f.Target, lastError_);
    if (f.Temp.empty()) {
      removeTemporaries();
      comm::trace::Error(kCategory, "Self update: " + lastError_);
      return false;
    }
  }

  // Everything is downloaded and verified before anything is put in place;
  // the update window shows the progress and offers Cancel.
  std::unique_ptr<TfUpdate> window;
  if (HasWindowLoop()) {
    window = std::make_unique<TfUpdate>(config_, progressParent);
    window->StartDownloads();
  }
  std::string error;
  const std::string version = fAppServerVersion;
  const bool ended = RunInBackground(window.get(), [&](const TWorkControl& control) {
    for (const TIncoming& f : files) {
      const QString name = Q(f.Name);
      int lastPercent = -2;
      const auto progress = [&](int64_t received, int64_t total) {
        const int percent = total > 0 ? static_cast<int>(received * 100 / total) : -1;
        if (percent == lastPercent) return;
        lastPercent = percent;
        TfUpdate* w = window.get();
        control.Post([w, name, received, total] { w->DownloadProgress(name, received, total); });
      };
      progress(0, -1);
      THttpOptions sigOptions = DownloadOptions();
      sigOptions.MaxBytes = kMaxSignatureBytes;
      sigOptions.Abort = [&control] { return control.Cancelled(); };
      const THttpResult sig = HttpGet(UpdateFolderUrl() + f.Name + ".sig", sigOptions);
      error = DownloadProblem(f.Name + ".sig", sig, kMaxSignatureBytes);
      if (!error.empty()) return;
      error = DownloadTo(UpdateFolderUrl() + f.Name, f.Name, f.Temp, control, progress);
      if (!error.empty()) return;
      const auto sha256 = Sha256OfFile(f.Temp, [&control] { return control.Cancelled(); });
      if (!sha256) {
        error = control.Cancelled() ? "the update was cancelled" : "the download of " + f.Name + " cannot be read";
        return;
      }
      error = CheckUpdateSignature(key, sig.Body, f.Name, version, *sha256);
      if (!error.empty()) return;
    }
  });
  if (!ended) error = "the update was cancelled";
  cancelled_ = !ended;
  window.reset();
  if (!error.empty()) {
    lastError_ = error;
    removeTemporaries();
    comm::trace::Error(kCategory, "Self update: " + lastError_);
    return false;
  }

  for (TIncoming& f : files) {
    if (!PutInPlace(f.Temp, f.Target, lastError_)) {
      removeTemporaries();
      for (const TIncoming& placed : files) {
        if (&placed == &f) break;
        RemoveFile(placed.Target);
      }
      comm::trace::Error(kCategory, "Self update: " + lastError_);
      return false;
    }
    f.Temp.clear();
  }
  // The updater started is the file just verified and written.
  QProcess updater;
  updater.setProgram(Q(installPath + updaterName));
  updater.setArguments({Q(installPath + programName), Q(installPath + programName + "_new"), "run"});
  if (!updater.startDetached()) {
    lastError_ = "the updater could not be started: " + updater.errorString().toStdString();
    for (const TIncoming& f : files) RemoveFile(f.Target);
    comm::trace::Error(kCategory, "Self update: " + lastError_);
    return false;
  }
  comm::trace::Note(kCategory, "Self update: updater started");
  return true;
}

int RemoveStalePartialFiles(const std::string& programFile) {
  namespace fs = std::filesystem;
  const fs::path program(programFile);
  const fs::path folder = program.parent_path().empty() ? "." : program.parent_path();
  const std::string prefixes[] = {TemporaryPrefix(std::string(comm::ProductFileNames[0])),
                                  TemporaryPrefix(program.filename().string() + "_new")};
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool partial = std::any_of(std::begin(prefixes), std::end(prefixes), [&](const std::string& prefix) {
      return name.size() == prefix.size() + kRandomPart && name.compare(0, prefix.size(), prefix) == 0 &&
             std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](unsigned char c) { return std::isalnum(c) != 0; });
    });
    std::error_code typeError;
    if (!partial || !it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
    std::error_code removeError;
    if (fs::remove(it->path(), removeError)) {
      ++removed;
      comm::trace::Note(kCategory, "Removed the partial download " + it->path().string());
    } else if (removeError) {
      comm::trace::Warning(kCategory, "Cannot remove " + it->path().string() + ": " + removeError.message());
    }
  }
  return removed;
}

bool AskForSelfUpdate(TWebUpdate& check, QWidget* parent, const QString& appTitle,
                      const std::string& programFile) {
  if (!check.AvailableUpdate()) return false;
  // Without a usable key nothing could be installed: say so instead of asking.
  if (const std::string problem = UpdateKeyProblem(check.Config()); !problem.empty()) {
    ui::Prompt().Message(parent, "Information",
                         QString("Version %1 cannot be installed here: %2. The setting %3 in %4 must hold the "
                                 "update key.")
                             .arg(Q(check.AppServerVersion()), Q(problem), kUpdatePublicKeyKey, kSettingsFileName),
                         ui::TMessageKind::mkInformation);
    return false;
  }
  const QString question =
      QString("Would you like to make self update to last version of %1. We strongly suggest to do it!")
          .arg(appTitle);
  if (!ui::Prompt().AskYesNo(parent, "Confirm", question)) return false;
  if (check.SelfUpdate("", programFile, parent)) return true;
  // A cancelled update, or one a termination signal ended, needs no box.
  if (!check.Cancelled() && !ui::TTerminationSignals::Requested())
    ui::Prompt().Message(parent, "Error", "Self update failed: " + Q(check.LastError()), ui::TMessageKind::mkError);
  return false;
}

}  // namespace update
