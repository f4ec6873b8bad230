#include "GuiApp.h"

#include <QApplication>
#include <cstdlib>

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

// GUI tests over a database file run with the database tests' LeakSanitizer
// options, which do not scan thread-local storage (use_tls=0). The blocks that
// glib, fontconfig and the dynamic loader keep for each thread then look lost;
// they are theirs, not ours, and live until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:_dl_map_object_deps\n";
}
