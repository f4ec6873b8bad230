/*
 * Turns SIGTERM and SIGINT into a Qt event. The handler writes one byte to a socket pair; a
 * QSocketNotifier on the read end records the request and exits every running loop. Only the first
 * instance per process sets this up, and only that one restores the default handlers and closes
 * the pair.
 */
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace ui {

namespace {

int gSignalPipe[2] = {-1, -1};
bool gRequested = false;

void OnSignal(int) {
  const char c = 1;
  // write may be called inside a signal handler, unlike Qt calls.
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

void SetHandler(void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // System calls interrupted by the signal resume instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

TTerminationSignals::TTerminationSignals() {
  if (gSignalPipe[0] >= 0) return;  // one owner per process
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
  FNotifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [] {
    char c;
    // Reading the byte keeps the notifier from firing again for it.
    [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], &c, 1);
    gRequested = true;
    // exit() ends every running loop, a modal dialog's too (quit() would
    // do nothing while only a dialog's loop runs).
    QCoreApplication::exit(0);
  });
  SetHandler(OnSignal);
}

bool TTerminationSignals::Requested() { return gRequested; }

TTerminationSignals::~TTerminationSignals() {
  if (!FNotifier) return;
  SetHandler(SIG_DFL);
  FNotifier.reset();
  ::close(gSignalPipe[0]);
  ::close(gSignalPipe[1]);
  gSignalPipe[0] = gSignalPipe[1] = -1;
}

}  // namespace ui
