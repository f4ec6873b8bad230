// The start-up and the shutdown of VeltranaTool, as functions the program's
// main calls around its event loop. The main window, the data module and the
// running of the dialogs come through seams, so the whole sequence runs
// in-process with a stand-in window and scripted dialogs; questions and
// messages go through ui::Prompt().
#pragma once

#include <QSplashScreen>
#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DME.h"

class QDialog;

namespace startup {

// What the start-up needs of the main window.
class IMainWindow {
 public:
  virtual ~IMainWindow() = default;
  virtual QString Caption() const = 0;
  virtual void SetCaption(const QString& caption) = 0;
  // Whether the update check of the window's creation started a self-update.
  virtual bool SelfUpdateStarted() const = 0;
  // Binds the window to the data module and the area it opens with, and
  // shows it. A new area row is not yet posted (the window asks for its
  // initial data). The window writes its system log to logFile when it closes.
  virtual void Open(dme::TDME& dataModule, const dme::TAreaRow& area, bool newArea,
                    const std::filesystem::path& logFile) = 0;
  // The lines of the window's system log.
  virtual std::vector<std::string> LogLines() const = 0;
};

// Writes the lines of a system log to `file`, replacing it, readable by its
// owner only (the log names cards and controllers), control characters
// escaped as the trace writes them. False, with the reason in `error`, when
// it cannot.
bool WriteLogFile(const std::filesystem::path& file, const std::vector<std::string>& lines, std::string& error);

struct TStartupSeams {
  // Creates the main window (its creation runs the update check). Required.
  std::function<std::unique_ptr<IMainWindow>()> CreateWindow;
  // Creates the data module on these files; by default dme::TDME.
  std::function<std::unique_ptr<dme::TDME>(const std::filesystem::path& databaseFile,
                                           const std::filesystem::path& settingsFile)>
      CreateDataModule;
  // Runs a modal dialog and gives its result; by default QDialog::exec().
  std::function<int(QDialog& dialog)> RunDialog;
};

// What the start-up leaves for the event loop and the shutdown. Members are
// destroyed data module first, then the window, then the splash screen.
struct TStartup {
  // Whether the event loop is to run; otherwise the program ends with ExitCode.
  bool Run = false;
  int ExitCode = 0;
  // The splash screen when no dialog followed it; it closes itself after 2 s.
  std::unique_ptr<QSplashScreen> Splash;
  std::unique_ptr<IMainWindow> Window;
  std::unique_ptr<dme::TDME> DataModule;
};

// How long the splash screen stays when no dialog follows it.
inline constexpr int SplashMilliseconds = 2000;

// Runs the start-up for the program file at programPath (the database and the
// settings file lie beside it). Needs a QApplication.
//  - a self-update started by the window's creation: ends with 0, no data module;
//  - a database that cannot be opened or upgraded: the message goes to stderr
//    and to a dialog titled "Veltrana Tool"; ends with 1;
//  - "Exit" or "Change" in the area selection, a wrong password or Cancel: ends with 0;
//  - otherwise the window is open on the chosen area and Run is true.
// A start that ends after the window was created writes the window's system
// log to the log file (an open window writes it itself when it closes).
TStartup Start(const std::filesystem::path& programPath, TStartupSeams seams);

// A termination signal ended the event loop while the window is open: closes
// it as the user would, so communication stops and the system log is
// written. A window that refuses because a controller reported a long queue
// is closed after communication was stopped: the program ends either way.
void CloseOnSignal(TStartup& startup);

// After the event loop: communication has stopped, but a port lets the command
// in flight finish first (the RFL200C forgets an event once it has reported
// it, so the reply on its way must still be taken and stored). The loop turns
// until every such port has switched off, at most `limit`.
void FinishPorts(TStartup& startup, std::chrono::milliseconds limit = std::chrono::seconds(5));

// After the event loop: waits for running senders (waitForSenders, when
// given), runs the pending deferred calls (ports released by the last stop
// are freed there), destroys the window while the data module it shows still
// exists, then the data module (which releases any port still open), runs the
// deferred calls again so those ports are freed before the platform goes, and
// destroys the splash screen.
void Shutdown(TStartup& startup, const std::function<void()>& waitForSenders = {});

}  // namespace startup
