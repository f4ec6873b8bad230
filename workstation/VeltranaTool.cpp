// VeltranaTool: the service tool with which installers set up and service
// access-control devices. The start-up opens the database beside the program
// and asks for the customer area; the main window then runs until it closes.
#include <QApplication>
#include <memory>

#include "CommProfile.h"
#include "Database.h"
#include "Exception.h"
#include "Main.h"
#include "Notifiers.h"
#include "Platform.h"
#include "QtPlatform.h"
#include "Settings.h"
#include "Startup.h"
#include "StartupTexts.h"
#include "TerminationSignals.h"
#include "ToolServices.h"

int main(int argc, char* argv[]) {
  // Its notify() hands an exception of an event handler to the exception report.
  report::TVeltranaApplication app(argc, argv);
  const ui::TTerminationSignals quitOnSignals;
  // The program ends on those signals itself: communication stops first,
  // then the database is detached.
  db::KeepEngineOnSignals();
  auto platform = std::make_unique<platform_qt::QtPlatform>();
  comm::SetPlatform(platform.get());
  comm::SetCommProfile(comm::TCommProfile::ServiceTool());

  int exitCode = 0;
  {
    tool::TToolServices services(app, db::ReadSettings(db::DefaultSettingsFile()));
    startup::TStartupSeams seams;
    seams.CreateWindow = [&services]() -> std::unique_ptr<startup::IMainWindow> {
      return std::make_unique<mainwin::TfMain>(services.MainServices());
    };
    startup::TStartup s = startup::Start(startup::ProgramPath(), std::move(seams));
    if (s.Run && !ui::TTerminationSignals::Requested()) app.exec();
    // A signal ended the loop with the window still open: close it as the
    // user would, so communication stops and the system log is written
    // (the window keeps refusing while a controller's queue is long; the
    // shutdown then takes the ports down).
    if (ui::TTerminationSignals::Requested()) QApplication::closeAllWindows();
    services.MainWindowClosed();
    startup::Shutdown(s, [] { notify::WaitForNotifiers(notify::kNotifierExitWait); });
    exitCode = s.ExitCode;
  }
  comm::SetPlatform(nullptr);
  platform.reset();
  return exitCode;
}
