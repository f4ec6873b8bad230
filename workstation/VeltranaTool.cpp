// VeltranaTool: the service tool with which installers set up and service
// access-control devices. The start-up opens the database beside the program
// and asks for the customer area; the main window then runs until it closes.
#include <sys/prctl.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "CommProfile.h"
#include "Database.h"
#include "Exception.h"
#include "Main.h"
#include "Notifiers.h"
#include "Platform.h"
#include "Prompt.h"
#include "QtPlatform.h"
#include "Settings.h"
#include "Startup.h"
#include "StartupTexts.h"
#include "TerminationSignals.h"
#include "ToolServices.h"
#include "Trace.h"
#include "WebUpdate.h"

namespace {

// The process holds the report mail's password, area passwords and card
// PINs: no core file and no other user's debugger may see its memory.
void KeepMemoryPrivate() {
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) comm::trace::Warning("VeltranaTool", "The process stays dumpable");
#if defined(__SANITIZE_ADDRESS__)
  // The leak check at exit inspects the process from a helper that needs it
  // dumpable again; only the sanitizer builds run it.
  std::atexit([] { prctl(PR_SET_DUMPABLE, 1, 0, 0, 0); });
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
  KeepMemoryPrivate();
  // Its notify() hands an exception of an event handler to the exception report.
  report::TVeltranaApplication app(argc, argv);
  const ui::TTerminationSignals quitOnSignals;
  // The program ends on those signals itself: communication stops first,
  // then the database is detached.
  db::KeepEngineOnSignals();
  auto platform = std::make_unique<platform_qt::QtPlatform>();
  comm::SetPlatform(platform.get());
  comm::SetCommProfile(comm::TCommProfile::ServiceTool());

  // A settings file that someone else could have written names an update
  // server and a mail account of theirs: the program does not start with it.
  std::string refused;
  const auto settings = db::ReadSettings(db::DefaultSettingsFile(), &refused);
  if (!refused.empty()) {
    ui::Prompt().Message(nullptr, QString::fromUtf8(startup::ApplicationTitle.data(),
                                                    static_cast<qsizetype>(startup::ApplicationTitle.size())),
                         QString::fromStdString(refused), ui::TMessageKind::mkError);
    comm::SetPlatform(nullptr);
    return 1;
  }

  int exitCode = 0;
  {
    tool::TToolServices services(app, settings);
    startup::TStartupSeams seams;
    seams.CreateWindow = [&services]() -> std::unique_ptr<startup::IMainWindow> {
      return std::make_unique<mainwin::TfMain>(services.MainServices());
    };
    // A self-update killed during its downloads left partial files beside the program.
    update::RemoveStalePartialFiles(startup::ProgramPath().string());
    startup::TStartup s = startup::Start(startup::ProgramPath(), std::move(seams));
    if (s.Run && !ui::TTerminationSignals::Requested()) app.exec();
    // A signal ended the loop with the window still open: close it as the
    // user would, so communication stops and the system log is written.
    if (ui::TTerminationSignals::Requested()) startup::CloseOnSignal(s);
    startup::FinishPorts(s);
    services.MainWindowClosed();
    startup::Shutdown(s, [] { notify::WaitForNotifiers(notify::kNotifierExitWait); });
    exitCode = s.ExitCode;
  }
  comm::SetPlatform(nullptr);
  platform.reset();
  return exitCode;
}
