// TfException: turns an exception that reaches the application into a text
// report (message, place, station address, product, call stack, active
// controls, machine facts), announces it with a tray balloon (or opens the
// window where no tray exists) and mails it on request through the TLS mail
// notifier. TVeltranaApplication hands every exception escaping an event
// handler to it.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "UpdateSettings.h"

class QAction;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;

namespace report {

using TOnErrorEvent = std::function<void(QObject* Sender, const QString& AErrorMessage, int aLogType)>;

// The application of both programs: notify() catches what an event handler
// throws and hands it to ExceptionHandler (or traces it when none is set),
// so nothing unwinds into the event loop.
class TVeltranaApplication : public QApplication {
  Q_OBJECT
 public:
  TVeltranaApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
  // Sender, and the exception's message (none for an exception of unknown type).
  std::function<void(QObject* Sender, const std::optional<std::string>& message)> ExceptionHandler;
};

class TfException : public QDialog {
  Q_OBJECT
 public:
  explicit TfException(update::TReportMailConfig mail, QWidget* parent = nullptr);
  ~TfException() override;

  // The application's handler: the report "Application Exception." with the
  // sender as place.
  void ApplicationException(QObject* Sender, const std::optional<std::string>& E);
  // Builds the report and announces it.
  void ShowExeptionDialog(const QString& aMessage, const std::optional<std::string>& aE, QObject* aFormModule,
                          const QString& aAdditionalInfo);
  void ShowBaloonInfo(const QString& aTitle, const QString& aText);
  void DoSystemLog(const QString& aMessage, int aLogType);
  // Installs this report as the application's handler and comm's exception hook.
  void InstallHandlers(TVeltranaApplication& app);
  // The program's main window has closed: from now on no report and no mail
  // outcome opens a window or a balloon; each goes to stderr and the trace.
  void MainWindowClosed() { mainWindowClosed_ = true; }

  // The action "Send e-Mail": mails the report and closes with the result 4.
  void aSendMailExecute();

  QString AppLogName() const { return appLogName_; }
  QString AppIniName() const { return appIniName_; }

  bool Server = true;
  QString Product;
  QString Customer;
  TOnErrorEvent OnErrorEvent;
  // Receives one line for the system log with each report: its message and
  // the error's text.
  std::function<void(const std::string& line)> SystemLog;

  // Machine facts come from these files (tests point them elsewhere).
  std::string CpuInfoFile = "/proc/cpuinfo";
  std::string MemInfoFile = "/proc/meminfo";
  // Whether the desktop offers a tray; tests may turn it off.
  bool TrayAvailable;

  QPlainTextEdit* mExceptionDetails = nullptr;
  QPlainTextEdit* mComments = nullptr;
  QAction* aOk = nullptr;
  QAction* aSendMail = nullptr;

  // The "Where" line for a sender ("" when none applies).
  static QString WhereLine(QObject* sender);
  // The active controls section, from the focus widget outwards.
  static QStringList ActiveControls();
  // The main thread's call stack section.
  static QStringList CallStack();
  // The first non-loopback IPv4 address of the station.
  static QString StationIP();

 private:
  QStringList BuildReport(const QString& aMessage, const std::optional<std::string>& aE, QObject* aFormModule,
                          const QString& aAdditionalInfo);
  void Announce(const QString& aMessage, const std::optional<std::string>& aE);
  void ShowMailOutcome(bool sent, const QString& error);
  // What a report or an outcome says once nobody looks at the screen.
  static void WriteUnattended(const QString& text);

  update::TReportMailConfig mail_;
  QSystemTrayIcon* tray_ = nullptr;
  bool building_ = false;
  bool mainWindowClosed_ = false;
  QString appLogName_, appIniName_;
};

}  // namespace report
