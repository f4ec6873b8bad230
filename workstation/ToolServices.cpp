#include "ToolServices.h"

#include <QApplication>
#include <QIcon>

#include "Exception.h"
#include "Trace.h"
#include "Update.h"
#include "WebUpdate.h"

namespace tool {

TToolServices::TToolServices(report::TVeltranaApplication& app, const std::map<std::string, std::string>& settings)
    : FApp(app),
      FUpdate(update::UpdateConfigFromSettings(settings)),
      FMail(update::ReportMailConfigFromSettings(settings)) {
  // The program's picture: its windows' icon and the report's tray symbol.
  QApplication::setWindowIcon(QIcon(":/VeltranaTool.png"));
}

TToolServices::~TToolServices() = default;

void TToolServices::MainWindowClosed() {
  if (FReport) FReport->MainWindowClosed();
}

mainwin::TMainServices TToolServices::MainServices() {
  mainwin::TMainServices s = mainwin::DefaultMainServices();
  s.InstallExceptionReport = [this](const QString& caption, std::function<void(const std::string&)> systemLog) {
    FReport = std::make_unique<report::TfException>(FMail);
    FReport->Server = false;
    FReport->Product = caption;
    FReport->SystemLog = std::move(systemLog);
    FReport->InstallHandlers(FApp);
  };
  // An error of an action or a post is what an exception reaching the
  // application would have been.
  s.ReportError = [this](const std::string& text) {
    if (FReport)
      FReport->ApplicationException(nullptr, text);
    else
      comm::trace::Error("VeltranaTool", text);
  };
  s.CheckForUpdate = [this](QWidget* parent, const QString& caption, const QString& file, const QString& version) {
    update::TfUpdate dialog(FUpdate, parent);
    return dialog.CheckForUpdate(caption, file, version);
  };
  // The check shows the update dialog when a newer version is out; the
  // question names the program by its file name, the application's title
  // at this moment.
  s.StartupUpdateCheck = [this](QWidget* parent) {
    update::TWebUpdate check(FUpdate, parent);
    return update::AskForSelfUpdate(check, parent, QCoreApplication::applicationName());
  };
  return s;
}

}  // namespace tool
