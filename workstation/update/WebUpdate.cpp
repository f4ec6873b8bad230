#include "WebUpdate.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "HttpClient.h"
#include "Prompt.h"
#include "Signature.h"
#include "Trace.h"
#include "VeltranaBase.h"

namespace update {

namespace {

constexpr const char* kCategory = "WebUpdate";
constexpr const char* kVersionsPath = "/files/Veltrana/Updates/Versions.info";
constexpr const char* kUpdateFolderPath = "/files/Veltrana/";

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string TrimSlash(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string SystemError(int err) { return std::strerror(err); }

// Writes data to a temporary file beside target, mode 0755, and renames it
// into place. On failure the folder keeps what it had.
bool WriteInPlace(const std::filesystem::path& target, const std::string& data, std::string& error) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = target.string() + " is not writable: " + SystemError(errno);
    return false;
  }
  const std::string temp(name.data());
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = target.string() + " is not writable: " + SystemError(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
    error = target.string() + " is not writable: " + SystemError(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  ::close(fd);
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    error = target.string() + " is not writable: " + SystemError(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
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
  Check(RunningProgramFile());
  if (fAvailableUpdate) {
    TUpdateDialog dialog(fAppServerVersion, fAppServerDate, fAppServerHTML, dialogParent);
    dialog.exec();
  }
}

TWebUpdate::TWebUpdate(TUpdateConfig config, const std::string& fileName) : config_(std::move(config)) {
  Check(fileName);
}

std::string TWebUpdate::UpdateFolderUrl() const { return TrimSlash(config_.BaseUrl) + kUpdateFolderPath; }
std::string TWebUpdate::VersionsUrl() const { return TrimSlash(config_.BaseUrl) + kVersionsPath; }

void TWebUpdate::Check(const std::string& fileName) {
  if (IsInternetOffline()) return;
  fAppName = std::filesystem::path(fileName).stem().string();
  fAppVersion = comm::GetExeVersion(fileName);
  fAppServerVersion = "0.0.0.0";

  THttpOptions options;
  options.ConnectTimeoutMs = config_.VersionsTimeoutMs;
  options.TotalTimeoutMs = config_.VersionsTimeoutMs;
  options.LowSpeedTimeS = 0;
  options.CaFile = config_.CaFile;
  options.Resolve = config_.Resolve;
  const THttpResult r = HttpGet(VersionsUrl(), options);
  if (!r.Completed) {
    comm::trace::Note(kCategory, "Versions file not read: " + r.Error);
    return;
  }
  if (r.Status != 200) {
    comm::trace::Note(kCategory, "Versions file not read: HTTP status " + std::to_string(r.Status));
    return;
  }
  const TVersionsEntry e = ReadVersionsEntry(r.Body, fAppName);
  if (e.Version.empty()) return;
  fAppServerVersion = e.Version;
  fAppServerDate = e.Date;
  fAppServerHTML = e.HTML;
  fAvailableUpdate = CompareVersionString(fAppVersion, fAppServerVersion) && fAppServerVersion != "0.0.0.0";
}

bool TWebUpdate::Fetch(const std::string& name, std::string& body) {
  if (!comm::IsOnline()) {
    lastError_ = "download of " + name + " failed: the computer is offline";
    return false;
  }
  THttpOptions options;
  options.ConnectTimeoutMs = config_.ConnectTimeoutMs;
  options.TotalTimeoutMs = 0;
  options.LowSpeedLimit = 1;
  options.LowSpeedTimeS = config_.StallTimeoutS;
  options.CaFile = config_.CaFile;
  options.Resolve = config_.Resolve;
  const THttpResult r = HttpGet(UpdateFolderUrl() + name, options);
  if (!r.Completed) {
    lastError_ = "download of " + name + " failed: " + r.Error;
    return false;
  }
  if (r.Status != 200) {
    lastError_ = "download of " + name + " failed: HTTP status " + std::to_string(r.Status);
    return false;
  }
  body = r.Body;
  return true;
}

bool TWebUpdate::DownloadFile(const std::string& URL, const std::string& FileName) {
  lastError_.clear();
  if (!comm::IsOnline()) {
    lastError_ = "download of " + URL + " failed: the computer is offline";
    return false;
  }
  THttpOptions options;
  options.ConnectTimeoutMs = config_.ConnectTimeoutMs;
  options.LowSpeedTimeS = config_.StallTimeoutS;
  options.CaFile = config_.CaFile;
  options.Resolve = config_.Resolve;
  const THttpResult r = HttpGet(URL, options);
  if (!r.Completed || r.Status != 200) {
    lastError_ = "download of " + URL + " failed: " +
                 (r.Completed ? "HTTP status " + std::to_string(r.Status) : r.Error);
    return false;
  }
  return WriteInPlace(FileName, r.Body, lastError_);
}

bool TWebUpdate::SelfUpdate(const std::string& InstallPath, const std::string& ApplicatioFileName) {
  namespace fs = std::filesystem;
  lastError_.clear();
  if (config_.PublicKey.empty()) {
    lastError_ = "no update key is set";
    return false;
  }
  const auto key = ParsePublicKey(config_.PublicKey);
  if (!key) {
    lastError_ = "the update key is not valid";
    return false;
  }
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
  const std::string updaterName(comm::ProductFileNames[0]);
  const std::string programName = fs::path(ApplicatioFileName).filename().string();

  // Everything is downloaded and verified before anything is written.
  std::string updater, updaterSig, program, programSig;
  if (!Fetch(updaterName, updater) || !Fetch(updaterName + ".sig", updaterSig) ||
      !Fetch(programName, program) || !Fetch(programName + ".sig", programSig)) {
    comm::trace::Error(kCategory, "Self update: " + lastError_);
    return false;
  }
  if (!VerifyEd25519(*key, updater, updaterSig)) {
    lastError_ = "the signature of " + updaterName + " is not valid";
    comm::trace::Error(kCategory, "Self update: " + lastError_);
    return false;
  }
  if (!VerifyEd25519(*key, program, programSig)) {
    lastError_ = "the signature of " + programName + " is not valid";
    comm::trace::Error(kCategory, "Self update: " + lastError_);
    return false;
  }

  const std::string updaterTarget = installPath + updaterName;
  const std::string programTarget = ApplicatioFileName + "_new";
  if (!WriteInPlace(programTarget, program, lastError_)) {
    comm::trace::Error(kCategory, "Self update: " + lastError_);
    return false;
  }
  if (!WriteInPlace(updaterTarget, updater, lastError_)) {
    fs::remove(programTarget, ec);
    comm::trace::Error(kCategory, "Self update: " + lastError_);
    return false;
  }
  // The updater started is the file just verified and written.
  const QStringList arguments{Q(installPath + programName), Q(installPath + programName + "_new"), "run"};
  if (!QProcess::startDetached(Q(updaterTarget), arguments)) {
    lastError_ = "the updater could not be started";
    comm::trace::Error(kCategory, "Self update: " + lastError_);
    return false;
  }
  comm::trace::Note(kCategory, "Self update: updater started");
  return true;
}

bool AskForSelfUpdate(TWebUpdate& check, QWidget* parent, const QString& appTitle,
                      const std::string& programFile) {
  if (!check.AvailableUpdate()) return false;
  const QString question =
      QString("Would you like to make self update to last version of %1. We strongly suggest to do it!")
          .arg(appTitle);
  if (!ui::Prompt().AskYesNo(parent, "Confirm", question)) return false;
  if (check.SelfUpdate("", programFile)) return true;
  ui::Prompt().Message(parent, "Error", "Self update failed: " + Q(check.LastError()), ui::TMessageKind::mkError);
  return false;
}

}  // namespace update
