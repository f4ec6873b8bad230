#include "ToolServices.h"

#include <QCoreApplication>

#include "Exception.h"
#include "Trace.h"
#include "Update.h"
#include "WebUpdate.h"

namespace tool {

TToolServices::TToolServices(report::TVeltranaApplication& app, const std::map<std::string, std::string>& settings)
    : FApp(app),
      FUpdate(update::UpdateConfigFromSettings(settings)),
      FMail(update::ReportMailConfigFromSettings(settings)) {}

TToolServices::~TToolServices() = default;

mainwin::TMainServices TToolServices::MainServices() {
  mainwin::TMainServices s = mainwin::DefaultMainServices();
  s.InstallExceptionReport = [this](const QString& caption) {
    FReport = std::make_unique<report::TfException>(FMail);
    FReport->Product = caption;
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
