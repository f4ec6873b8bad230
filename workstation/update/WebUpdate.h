// The update check against the maker's web server, the update dialog, the
// start-up question and the self-update. The transfers run on a worker while
// the window's loop keeps running in a modal dialog (Background.h), each
// bounded by the limits of TUpdateConfig; the check still ends before its
// caller goes on.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "HttpClient.h"
#include "UpdateSettings.h"
#include "VersionsFile.h"

class QLabel;

namespace update {

class TWorkControl;

// Why self-update cannot work with this configuration ("no update key is
// set", "the update key is not valid"), or "".
std::string UpdateKeyProblem(const TUpdateConfig& config);

// The online test that gates the check and the exception mail.
bool IsInternetOffline();

// Opens an update link through QDesktopServices, but only a strictly valid
// http or https URL with a host; returns whether it was opened.
bool OpenUpdateLink(const QString& target);

// The dialog that offers an update: caption "Corvane Online Update", the
// server's texts escaped, one button "Ok".
class TUpdateDialog : public QDialog {
  Q_OBJECT
 public:
  TUpdateDialog(const std::string& version, const std::string& date, const std::string& html,
                QWidget* parent = nullptr);
  QLabel* Message() const { return message_; }

 private:
  QLabel* message_;
};

class TWebUpdate {
 public:
  // Checks the running program and shows the update dialog (modal) when an
  // update is available.
  TWebUpdate(TUpdateConfig config, QWidget* dialogParent);
  // Checks the named program file; no dialog.
  TWebUpdate(TUpdateConfig config, const std::string& fileName);

  static bool CompareVersionString(const std::string& aOldOne, const std::string& aNewOne) {
    return update::CompareVersionString(aOldOne, aNewOne);
  }

  // Downloads the updater and the new program file of the offered version
  // with their signatures into temporary files of the program's folder
  // (the update window, a child of progressParent, shows the progress and
  // offers Cancel), verifies both against the configured key as signed for
  // their names and that version, puts them in place and starts the
  // updater. True when it started; else LastError() tells why, and nothing
  // was left in the folder or started. A version not newer than the running
  // one is refused before any download.
  bool SelfUpdate(const std::string& InstallPath, const std::string& ApplicatioFileName,
                  QWidget* progressParent = nullptr);
  // GET of URL into FileName (through a temporary file in the same folder).
  bool DownloadFile(const std::string& URL, const std::string& FileName);

  // The cause of the last failure of SelfUpdate or DownloadFile.
  const std::string& LastError() const { return lastError_; }
  // Whether the last SelfUpdate ended by Cancel (or a termination signal).
  bool Cancelled() const { return cancelled_; }
  const TUpdateConfig& Config() const { return config_; }

  bool AvailableUpdate() const { return fAvailableUpdate; }
  const std::string& AppName() const { return fAppName; }
  const std::string& AppVersion() const { return fAppVersion; }
  const std::string& AppServerVersion() const { return fAppServerVersion; }
  const std::string& AppServerDate() const { return fAppServerDate; }
  const std::string& AppServerHTML() const { return fAppServerHTML; }

  // The running program file (/proc/self/exe).
  static std::string RunningProgramFile();
  // The folder of the update files and the versions file's address.
  std::string UpdateFolderUrl() const;
  std::string VersionsUrl() const;

 private:
  void Check(const std::string& fileName, QWidget* waitParent);
  THttpOptions DownloadOptions() const;
  // On the worker: GET of url into file; "" or why it failed.
  std::string DownloadTo(const std::string& url, const std::string& name, const std::filesystem::path& file,
                         const TWorkControl& control, const std::function<void(int64_t, int64_t)>& progress) const;

  TUpdateConfig config_;
  std::string fAppName;
  std::string fAppVersion;
  std::string fAppServerVersion = "0.0.0.0";
  std::string fAppServerDate;
  std::string fAppServerHTML;
  bool fAvailableUpdate = false;
  std::string lastError_;
  bool cancelled_ = false;
};

// Removes what self-updates that were killed left beside the program file:
// the partial downloads ".Patch.exe.XXXXXX" and ".<program>_new.XXXXXX"
// (XXXXXX the random part of a temporary file's name), regular files only.
// Returns how many were removed; each goes to the trace.
int RemoveStalePartialFiles(const std::string& programFile);

// The start-up question: when an update is available, asks whether to update
// itself; Yes runs SelfUpdate for the running program. True means the updater
// was started and the program should end; a failure is shown as
// "Self update failed: <cause>".
bool AskForSelfUpdate(TWebUpdate& check, QWidget* parent, const QString& appTitle,
                      const std::string& programFile = TWebUpdate::RunningProgramFile());

}  // namespace update
