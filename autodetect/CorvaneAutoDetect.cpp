// CorvaneAutoDetect: lists the serial ports and the network bridges of the
// machine's network and scans a chosen channel for controllers.
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#include "CommProfile.h"
#include "Main.h"
#include "Platform.h"
#include "QtPlatform.h"

namespace {

// SIGTERM and SIGINT end the loop like closing the window, so the ports and
// the platform are taken down in order.
int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(autodetect::kApplicationTitle);
  QApplication::setQuitOnLastWindowClosed(true);

  std::unique_ptr<QSocketNotifier> signalNotifier;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) == 0) {
    signalNotifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &app, [] {
      char c;
      [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], &c, 1);
      QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
  }

  auto platform = std::make_unique<platform_qt::QtPlatform>();
  comm::SetPlatform(platform.get());
  // Before any port exists: the tool's probe addresses, probe time-out,
  // description form, discovery order and online test.
  comm::SetCommProfile(comm::TCommProfile::AutoDetectTool());

  int result = 0;
  {
    // The start runs the update check; the window is shown after it.
    auto window = std::make_unique<autodetect::TForm1>();
    window->show();
    result = app.exec();
    // The channels release their ports; the releases run on the next turns.
    window.reset();
  }
  for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
  comm::SetPlatform(nullptr);
  platform.reset();
  signalNotifier.reset();
  return result;
}
