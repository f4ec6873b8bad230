#include "Startup.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDevice>
#include <QSaveFile>
#include <QSplashScreen>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <system_error>

#include "AreaSelect.h"
#include "Locales.h"
#include "Password.h"
#include "Prompt.h"
#include "Settings.h"
#include "StartupTexts.h"
#include "TerminationSignals.h"
#include "Trace.h"

namespace startup {

namespace {

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

void Note(std::string_view text) { comm::trace::Note(TraceCategory, text); }

void TraceLanguage(const std::filesystem::path& programPath) {
  std::optional<QString> language = ui::ReadLanguage(QString::fromStdString(programPath.string()));
  if (!language)
    Note(NoLocalizationText);
  else
    Note("Language of " + programPath.string() + ": \"" + language->toStdString() + "\"");
}

// Says why the database cannot be used: on stderr first (it is there even
// while the dialog waits), then in a dialog.
void ReportDatabaseError(const std::string& message) {
  std::fputs((message + "\n").c_str(), stderr);
  std::fflush(stderr);
  ui::Prompt().Message(nullptr, Q(ApplicationTitle), QString::fromStdString(message), ui::TMessageKind::mkError);
}

bool FileMissing(const std::filesystem::path& file) {
  std::error_code error;
  return !std::filesystem::exists(file, error) && !error;
}

// The start after the window's creation, up to the window open on its area
// (Run) or an early end.
void OpenArea(TStartup& s, const std::filesystem::path& programPath, const TStartupSeams& seams) {
  if (s.Window->SelfUpdateStarted()) {
    Note("A self-update has started: the program ends");
    return;
  }
  // A termination signal during the window's creation (its update check)
  // ends the start before the database is opened.
  if (ui::TTerminationSignals::Requested()) {
    Note("A termination signal came during the start: the program ends");
    return;
  }

  // The application's name is what Qt shows for a window without a title of
  // its own (and on the taskbar); titled windows keep their captions exactly.
  QCoreApplication::setApplicationName(Q(ApplicationTitle));
  const std::filesystem::path folder = programPath.parent_path();
  const std::filesystem::path databaseFile = folder / db::DatabaseFileName;
  const std::filesystem::path settingsFile = folder / db::SettingsFileName;
  dme::TStartStep failedStep = dme::ssOpen;
  std::string startError;
  try {
    s.DataModule = seams.CreateDataModule(databaseFile, settingsFile);
    failedStep = s.DataModule->Data().FailedStep();
    startError = s.DataModule->Data().StartError();
  } catch (const std::exception& e) {
    startError = e.what();
    comm::trace::Error(TraceCategory, startError);
  }
  if (!s.DataModule || !s.DataModule->Data().Connected()) {
    if (failedStep == dme::ssNone) failedStep = dme::ssOpen;
    ReportDatabaseError(DatabaseErrorMessage(failedStep, databaseFile, startError, FileMissing(databaseFile)));
    s.ExitCode = 1;
    return;
  }
  dme::TDME& dm = *s.DataModule;

  auto select = std::make_unique<ui::TfAreaSelect>(QString::fromStdString(programPath.string()));
  const QString version = select->VersionText();
  dm.Data().SetAppVersion(version.toStdString());

  dme::TAreaRow area;
  bool newArea = false;
  std::vector<dme::TAreaRow> areas = dm.Data().Areas();
  if (areas.empty()) {
    area = dm.Data().NewArea();
    newArea = true;
    s.Splash = select->TakeSplash();
    if (s.Splash) QTimer::singleShot(SplashMilliseconds, s.Splash.get(), &QWidget::close);
  } else {
    s.Window->SetCaption(QString::fromStdString(JoinCaption(FreeAppText, version.toStdString())));
    select->SetAreas(std::move(areas));
    const int result = seams.RunDialog(*select);
    if (result == ui::TfAreaSelect::arOk) {
      area = *select->ChosenArea();
    } else if (result == ui::TfAreaSelect::arNew) {
      area = dm.Data().NewArea();
      newArea = true;
    } else {
      Note("No area chosen: the program ends");
      return;
    }
  }
  select.reset();

  if (!newArea && PasswordProtected(area)) {
    ui::TfPassword password;
    const int result = seams.RunDialog(password);
    if (result != ui::TfPassword::prOk || !PasswordMatches(area, password.Typed())) {
      Note("The area stays locked: the program ends");
      return;
    }
  }

  dm.Link().SelectArea(area.A_ID);
  s.Window->SetCaption(QString::fromStdString(JoinCaption(s.Window->Caption().toStdString(), area.A_NAME)));
  s.Window->Open(dm, area, newArea, LogFileName(programPath));
  s.Run = true;
}

}  // namespace

bool WriteLogFile(const std::filesystem::path& file, const std::vector<std::string>& lines, std::string& error) {
  QSaveFile out(QString::fromStdString(file.string()));
  bool ok = out.open(QIODevice::WriteOnly);
  if (ok) ok = out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (ok) {
    // Device texts reach the log: control characters and terminal escapes
    // are written as the trace writes them.
    for (const std::string& line : lines) out.write((comm::trace::Escaped(line) + "\n").c_str());
    ok = out.commit();
  }
  if (!ok) error = QString("Cannot write %1: %2").arg(out.fileName(), out.errorString()).toStdString();
  return ok;
}

TStartup Start(const std::filesystem::path& programPath, TStartupSeams seams) {
  if (!seams.CreateDataModule)
    seams.CreateDataModule = [](const std::filesystem::path& database, const std::filesystem::path& settings) {
      return std::make_unique<dme::TDME>(database, settings);
    };
  if (!seams.RunDialog) seams.RunDialog = [](QDialog& dialog) { return dialog.exec(); };

  TStartup s;
  Note(TraceSeparator);
  Note(FreeAppText);
  TraceLanguage(programPath);

  s.Window = seams.CreateWindow();
  OpenArea(s, programPath, seams);
  if (!s.Run) {
    std::string error;
    if (!WriteLogFile(LogFileName(programPath), s.Window->LogLines(), error)) {
      std::fputs((error + "\n").c_str(), stderr);
      comm::trace::Error(TraceCategory, error);
    }
  }
  return s;
}

void CloseOnSignal(TStartup& s) {
  if (s.Run && s.DataModule && s.DataModule->Session().InQueue()) {
    Note("A termination signal came during a long queue: communication stops");
    try {
      s.DataModule->Session().SetCommunication(false);
    } catch (const std::exception& e) {
      comm::trace::Error(TraceCategory, e.what());
    }
  }
  QApplication::closeAllWindows();
}

void FinishPorts(TStartup& s, std::chrono::milliseconds limit) {
  if (!s.DataModule || s.DataModule->Session().PortsFinishing() == 0) return;
  Note("Communication stopped: the commands in flight finish");
  // The outer loop has ended, so this is no nested loop. A timer wakes it now
  // and then, so the limit holds even when no port reports anything.
  QTimer wake;
  wake.start(50);
  QDeadlineTimer deadline(limit);
  while (s.DataModule->Session().PortsFinishing() > 0 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void Shutdown(TStartup& s, const std::function<void()>& waitForSenders) {
  if (waitForSenders) waitForSenders();
  QCoreApplication::sendPostedEvents();
  s.Window.reset();
  s.DataModule.reset();
  QCoreApplication::sendPostedEvents();
  s.Splash.reset();
}

}  // namespace startup
