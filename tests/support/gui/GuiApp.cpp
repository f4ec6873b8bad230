#include "GuiApp.h"

#include <QApplication>
#include <cstdlib>

// fontconfig, which Qt loads to lay out text once fonts are installed, keeps
// its configuration caches for the life of the process; they are not leaks of
// ours. Every GUI test binary gets this through App().
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace guitest {

QApplication& App() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "gui_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void ProcessEvents() {
  App();
  QCoreApplication::sendPostedEvents(nullptr, 0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace guitest
