// CorvaneAutoDetect: lists the serial ports and the network bridges of the
// machine's network and scans a chosen channel for controllers.
#include <QApplication>
#include <memory>

#include "CommProfile.h"
#include "Main.h"
#include "Platform.h"
#include "QtPlatform.h"
#include "TerminationSignals.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(autodetect::kApplicationTitle);
  QApplication::setQuitOnLastWindowClosed(true);
  const ui::TTerminationSignals quitOnSignals;
  auto platform = std::make_unique<platform_qt::QtPlatform>();
  comm::SetPlatform(platform.get());
  // Before any port exists: the tool's probe addresses, probe time-out,
  // description form, discovery order and online test.
  comm::SetCommProfile(comm::TCommProfile::AutoDetectTool());

  int result = 0;
  {
    // The window lists the serial ports and starts the discovery; the update
    // check follows once the discovery has ended.
    auto window = std::make_unique<autodetect::TForm1>();
    window->show();
    result = app.exec();
    // The channels release their ports; the releases run on the next turns.
    window.reset();
  }
  for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
  comm::SetPlatform(nullptr);
  platform.reset();
  return result;
}
