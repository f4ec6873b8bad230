// The self-update: the updater and the new program file downloaded with
// their signatures while the update window (TfUpdate) shows the progress,
// both verified, put in place and the updater started; the start-up
// question that offers it; and the removal at start of the partial
// downloads that killed self-updates left.
#include <QProcess>
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Background.h"
#include "HttpClient.h"
#include "Prompt.h"
#include "QtText.h"
#include "Signature.h"
#include "TerminationSignals.h"
#include "Trace.h"
#include "Update.h"
#include "UpdateFiles.h"
#include "VeltranaBase.h"
#include "WebUpdate.h"

namespace update {

namespace {

// The settings file that holds the update key.
constexpr const char* kSettingsFileName = "VeltranaTool.conf";
// A signature file is read into memory: a few lines.
constexpr int64_t kMaxSignatureBytes = 4096;

using ui::Q;

// One file of the self-update on its way: fetched into a temporary file of
// the program's folder and checked there.
struct TIncoming {
  // The file's name on the update server; its signature is fetched as this name plus ".sig" and
  // must name this file.
  std::string Name;
  std::filesystem::path Target;
  // Cleared once the file is moved to Target, so later cleanup no longer touches that path.
  std::filesystem::path Temp;
};

}  // namespace

using detail::DownloadProblem;
using detail::kCategory;
using detail::kRandomPart;
using detail::NewTemporaryFile;
using detail::PutInPlace;
using detail::RemoveFile;
using detail::TemporaryPrefix;

// Works in three phases: it creates one temporary file per download, then downloads and checks all
// of them in a background run while the window shows progress, and only then moves each into place
// and starts the updater detached. Nothing is replaced unless every file verified. Returns true
// only when the updater started; otherwise lastError_ says why and cancelled_ tells a cancel apart
// from a failure.
bool TWebUpdate::SelfUpdate(const std::string& InstallPath, const std::string& ApplicatioFileName,
                            QWidget* progressParent) {
  namespace fs = std::filesystem;
  // Reset on each call so Cancelled reports only this run.
  cancelled_ = false;
  lastError_ = UpdateKeyProblem(config_);
  if (!lastError_.empty()) return false;
  // Dereferenced only after UpdateKeyProblem reported nothing wrong with the same configuration.
  const std::vector<unsigned char> key = *ParsePublicKey(config_.PublicKey);
  std::string installPath = InstallPath;
  // With no install folder given, the program's own folder is used, or "." for a bare file name.
  if (installPath.empty()) {
    installPath = fs::path(ApplicatioFileName).parent_path().string();
    if (installPath.empty()) installPath = ".";
  }
  // A trailing slash lets file names be joined by plain concatenation: "/opt/app" becomes
  // "/opt/app/".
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
  // The new program goes to <program>_new beside the running file rather than over it; the updater
  // gets both paths when started.
  std::vector<TIncoming> files{{updaterName, installPath + updaterName, {}},
                               {programName, ApplicatioFileName + "_new", {}}};
  // RemoveFile skips empty paths, so this also works for temporaries not yet made or already
  // moved.
  const auto removeTemporaries = [&] {
    for (const TIncoming& f : files) RemoveFile(f.Temp);
  };
  // Each temporary file is made in its target's folder so the final rename stays within one
  // folder; if any cannot be made, those already made are removed.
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
  // The lambda leaves its outcome in error; ended is false when the run was cancelled.
  const bool ended = RunInBackground(window.get(), [&](const TWorkControl& control) {
    for (const TIncoming& f : files) {
      const QString name = Q(f.Name);
      // Starts below -1 so the first call, which gives -1 for an unknown size, is always posted.
      int lastPercent = -2;
      const auto progress = [&](int64_t received, int64_t total) {
        // Only a change of whole percent is posted: 512 of 2048 bytes gives 25, and further calls
        // still at 25 send nothing.
        const int percent = total > 0 ? static_cast<int>(received * 100 / total) : -1;
        if (percent == lastPercent) return;
        lastPercent = percent;
        TfUpdate* w = window.get();
        control.Post([w, name, received, total] { w->DownloadProgress(name, received, total); });
      };
      // Announces the file before any byte arrives, with the size still unknown.
      progress(0, -1);
      THttpOptions sigOptions = DownloadOptions();
      // The signature comes first and is capped at 4096 bytes, so a missing or oversized one ends
      // the run before the large download.
      sigOptions.MaxBytes = kMaxSignatureBytes;
      sigOptions.Abort = [&control] { return control.Cancelled(); };
      const THttpResult sig = HttpGet(UpdateFolderUrl() + f.Name + ".sig", sigOptions);
      error = DownloadProblem(f.Name + ".sig", sig, kMaxSignatureBytes);
      if (!error.empty()) return;
      error = DownloadTo(UpdateFolderUrl() + f.Name, f.Name, f.Temp, control, progress);
      if (!error.empty()) return;
      // The hash is taken from the bytes on disk, the same ones later moved into place; a cancel
      // during hashing also yields none.
      const auto sha256 = Sha256OfFile(f.Temp, [&control] { return control.Cancelled(); });
      if (!sha256) {
        error = control.Cancelled() ? "the update was cancelled" : "the download of " + f.Name + " cannot be read";
        return;
      }
      // Checked against the server version captured before the run, so each file must be signed
      // for exactly that release.
      error = CheckUpdateSignature(key, sig.Body, f.Name, version, *sha256);
      if (!error.empty()) return;
    }
  });
  // A cancel replaces whatever message the lambda left.
  if (!ended) error = "the update was cancelled";
  cancelled_ = !ended;
  // The window is destroyed before the messages and file moves that follow.
  window.reset();
  if (!error.empty()) {
    lastError_ = error;
    removeTemporaries();
    comm::trace::Error(kCategory, "Self update: " + lastError_);
    return false;
  }

  // Files are moved in order; if one fails, the remaining temporaries and the targets already
  // moved before it are removed, so no half update is left.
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
    // Cleared so a later removeTemporaries does not try the moved path.
    f.Temp.clear();
  }
  // The updater started is the file just verified and written.
  QProcess updater;
  updater.setProgram(Q(installPath + updaterName));
  // The updater receives the current program, the new one beside it and "run".
  updater.setArguments({Q(installPath + programName), Q(installPath + programName + "_new"), "run"});
  if (!updater.startDetached()) {
    lastError_ = "the updater could not be started: " + updater.errorString().toStdString();
    // Without a running updater, the placed files are removed again.
    for (const TIncoming& f : files) RemoveFile(f.Target);
    comm::trace::Error(kCategory, "Self update: " + lastError_);
    return false;
  }
  comm::trace::Note(kCategory, "Self update: updater started");
  return true;
}

// Asks only when a newer version is offered and the key is usable; returns true only when the
// updater was started.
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
  // An empty install path makes SelfUpdate use the program's own folder.
  if (check.SelfUpdate("", programFile, parent)) return true;
  // A cancelled update, or one a termination signal ended, needs no box.
  if (!check.Cancelled() && !ui::TTerminationSignals::Requested())
    ui::Prompt().Message(parent, "Error", "Self update failed: " + Q(check.LastError()), ui::TMessageKind::mkError);
  return false;
}

// Deletes the temporary files that a killed self-update left in the program's folder and returns
// how many were removed. A name counts only when it is one of the two prefixes followed by exactly
// six letters or digits, such as ".tool_new.a1B2c3" for a program named tool. Links and entries
// that are not regular files are left alone.
int RemoveStalePartialFiles(const std::string& programFile) {
  namespace fs = std::filesystem;
  const fs::path program(programFile);
  const fs::path folder = program.parent_path().empty() ? "." : program.parent_path();
  const std::string prefixes[] = {TemporaryPrefix(std::string(comm::ProductFileNames[0])),
                                  TemporaryPrefix(program.filename().string() + "_new")};
  int removed = 0;
  std::error_code ec;
  // A folder that cannot be read, or a failed step, ends the scan quietly.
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
    // remove returns false with no error when the file is already gone; that case is neither
    // counted nor warned about.
    if (fs::remove(it->path(), removeError)) {
      ++removed;
      comm::trace::Note(kCategory, "Removed the partial download " + it->path().string());
    } else if (removeError) {
      comm::trace::Warning(kCategory, "Cannot remove " + it->path().string() + ": " + removeError.message());
    }
  }
  return removed;
}

}  // namespace update
